/*
 * Chooses a staff member's shift from his first clock-in and last clock-out. GetAutoFitPattern
 * loads AFRecList by grouping consecutive store rows by pattern tag, and GetShiftInOutRange
 * computes each candidate shift's in and out windows. GetAFShiftInfo depends on that list being
 * loaded. It looks up the staff member's pattern and takes the first candidate whose in or out
 * window holds the day's times. All times are compared as four-digit text moved one day forward by
 * Adjust4DTime, so text order matches time order even for windows that reach back before midnight.
 * The choice is kept in m_day.AutoFitShift, and its windows are filled into the employee.
 */
#include "agent/engine/attend_engine.h"
#include "agent/records/time_values.h"

namespace vp {

// Parses HHMM, adds 1440 minutes so that taking up to a day away never goes negative, then applies
// the signed offset. For example, "0100" minus 120 gives 60+1440-120=1380, which is "2300", and
// "2200" plus 360 gives 1320+1440+360=3120, which is "5200". Hours above 23 therefore mean a later
// day.
QString AttendEngine::Adjust4DTime(const QString& time, QChar sign, int minutes) {
    const std::optional<int> h = TextToInt(time.mid(0, 2));
    const std::optional<int> m = TextToInt(time.mid(2, 2));
    // A non-numeric hour or minute throws, and the message names the bad part.
    if (!h || !m)
        throw std::invalid_argument(NotAnIntegerText(!h ? time.mid(0, 2) : time.mid(2, 2)).toStdString());
    int total = *h * 60 + *m + 1440;
    total += sign == u'-' ? -minutes : minutes;
    const QString result = QStringLiteral("%1%2")
                               .arg(total / 60, 2, 10, QLatin1Char('0'))
                               .arg(total % 60, 2, 10, QLatin1Char('0'));
    if (m_options.ATA_Details > 0) m_log.WriteLog(QStringLiteral("Adjust4DTime=") + result);
    return result;
}

void AttendEngine::GetShiftInOutRange(const QString& tag, QString& inLow, QString& inUp, QString& outLow,
                                      QString& outUp) {
    // Failures inside the lambda are logged under this tag by CatchAndLog.
    CatchAndLog(m_log, QStringLiteral("<GetShiftInOutRange>"), [&] {
        StoreRows s = m_store.ShiftByTag(tag);
        if (s) {
            // A blank time stays blank on the two-day scale.
            const auto scale = [this](const QString& time, QChar sign, int minutes) {
                return time.trimmed().isEmpty() ? QStringLiteral("    ") : Adjust4DTime(time, sign, minutes);
            };
            const ScheduleRow shift = s.Get(kShiftColumns);
            // With ShiftDataWindow the shift's own window bounds are used, only moved onto the
            // two-day scale. Otherwise each window runs from two hours before to six hours after
            // the shift's system time. For example, sys_in "0800" gives the in window
            // "3000".."3800".
            if (m_options.ShiftDataWindow) {
                inLow = scale(shift.in_lower, u'+', 0);
                inUp = scale(shift.in_upper, u'+', 0);
                outLow = scale(shift.out_lower, u'+', 0);
                outUp = scale(shift.out_upper, u'+', 0);
            } else {
                inLow = scale(shift.sys_in, u'-', 120);
                inUp = scale(shift.sys_in, u'+', 360);
                outLow = scale(shift.sys_out, u'-', 120);
                outUp = scale(shift.sys_out, u'+', 360);
            }
        } else {
            // A candidate without a shift row gets empty windows, which never fit.
            inLow = inUp = outLow = outUp = QString();
        }
        // The query is finished whether or not a row was found.
        s.finish();
    });
}

// An UnknownColumn that reaches this point is logged and the load ends without rethrowing.
// AFRecList keeps whatever was added before the throw.
void AttendEngine::GetAutoFitPattern() {
    try {
        ReadAutoFitPatterns();
    } catch (const UnknownColumn& e) {
        m_log.WriteLog(QStringLiteral("<GetAutoFitPattern>") + e.Text());
    }
}

void AttendEngine::ReadAutoFitPatterns() {
    const bool trace = m_options.ATA_Details > 0;
    CatchAndLog(m_log, QStringLiteral("<GetAutoFitPattern>"), [&] {
        // Clearing first makes each load replace the patterns rather than add to them.
        AFRecList.clear();
        if (trace) m_log.WriteLog(QStringLiteral("--- GetAutoFitPattern Started ---"));
        StoreRows q = m_store.AutoFitPatterns();
        const bool rows = q.found();
        if (trace)
            m_log.WriteLog(QStringLiteral("GetAutoFitPattern: vm_afchi count=%1").arg(rows ? q.Count() : 0));
        bool patternsFull = false;
        if (rows) {
            do {
                const auto [tag, shift] = q.Get(kAutoFitColumns);
                // Consecutive rows with the same tag join one record. A change of tag starts a new
                // record.
                if (AFRecList.empty() || AFRecList.back().Tag != tag) {
                    // Once kMaxPatterns records exist, rows of any further tag are skipped. Only
                    // the first skipped tag is logged, through patternsFull.
                    if (int(AFRecList.size()) == kMaxPatterns) {
                        if (!patternsFull)
                            m_log.WriteLog(
                                QStringLiteral("GetAutoFitPattern: more than %1 patterns, ignored from ")
                                    .arg(kMaxPatterns) +
                                tag);
                        patternsFull = true;
                        // In a do-while, continue still evaluates q.next(), so the loop moves on
                        // to the next row.
                        continue;
                    }
                    if (!AFRecList.empty() && trace) m_log.WriteLog(QStringLiteral("Old_aftag,=") + tag);
                    AutoFitRecord record;
                    record.Tag = tag;
                    AFRecList.push_back(record);
                }
                AutoFitRecord& r = AFRecList.back();
                // Shifts beyond kMaxCandidates are dropped from the pattern, and each dropped
                // shift is logged.
                if (r.Count == kMaxCandidates) {
                    m_log.WriteLog(QStringLiteral("GetAutoFitPattern: pattern ") + tag +
                                   QStringLiteral(" has more than %1 shifts, ignored: ").arg(kMaxCandidates) +
                                   shift);
                    continue;
                }
                const int b = r.Count;
                r.Shift[b] = shift;
                GetShiftInOutRange(shift, r.InLow[b], r.InUp[b], r.OutLow[b], r.OutUp[b]);
                // Count grows only after slot b has its shift and windows, so the slots below
                // Count are always complete.
                r.Count = b + 1;
                if (trace)
                    m_log.WriteLog(QStringLiteral("List Of Records= ") + r.InLow[b] + QStringLiteral("  ") +
                                   r.InUp[b] + QStringLiteral("  ") + r.OutLow[b] + QStringLiteral("  ") +
                                   r.OutUp[b]);
            } while (q.next());
        }
        q.finish();
        if (trace) {
            for (const AutoFitRecord& r : AFRecList) {
                m_log.WriteLog(QStringLiteral("sp_AFList Debug =   %1").arg(AFRecList.size()));
                m_log.WriteLog(QStringLiteral("Tag=") + r.Tag);
                for (int j = 0; j < r.Count; ++j) {
                    m_log.WriteLog(QStringLiteral("Shift%1=").arg(j + 1) + r.Shift[j]);
                    m_log.WriteLog(QStringLiteral("InLow=") + r.InLow[j]);
                    m_log.WriteLog(QStringLiteral("InUp=") + r.InUp[j]);
                    m_log.WriteLog(QStringLiteral("OutLow=") + r.OutLow[j]);
                    m_log.WriteLog(QStringLiteral("OutUp=") + r.OutUp[j]);
                }
            }
            m_log.WriteLog(QStringLiteral("--- GetAutoFitPattern Ended ---"));
        }
    });
}

bool AttendEngine::GetAFShiftInfo(const QString& firstIn, const QString& lastOut, TAT_Emp& emp,
                                  const QString& staff_number, const QString& at_date) {
    const bool trace = m_options.ATA_Details > 0;
    return CatchAndLog(m_log, QStringLiteral("<GetAFShiftInfo>:"), true, [&]() -> bool {
        if (trace)
            m_log.WriteLog(QStringLiteral("GetAFSftInfo :-") + at_date + u' ' + staff_number +
                           QStringLiteral(" FI=[") + firstIn + QStringLiteral("] LO=[") + lastOut + u']');
        // Cleared first so that a day with no match, or with pattern NONE, keeps no shift from an
        // earlier call.
        m_day.AutoFitShift.clear();
        QString chosen;
        StoreRows q = m_store.CardMisc(staff_number);
        if (q) {
            const auto [misc, pattern] = q.Get(kAutoFitPatternColumns);
            q.finish();
            // Blank times are not rescaled. A blank first-in skips every candidate below, so no
            // shift is chosen and the call returns false.
            const bool inBlank = firstIn.trimmed().isEmpty();
            const QString in = inBlank ? firstIn : Adjust4DTime(firstIn, u'+', 0);
            const QString out = lastOut.trimmed().isEmpty() ? lastOut : Adjust4DTime(lastOut, u'+', 0);
            if (trace)
                m_log.WriteLog(QStringLiteral("GetAFShiftInfo :- AutoFit Pattern=[") + misc +
                               QStringLiteral("]  FirstIn=") + in + QStringLiteral(" LastOut=") + out);
            if (pattern == u"NONE") {
                if (trace) m_log.WriteLog(QStringLiteral("Pattern=NONE"));
            } else {
                // The first record whose tag equals the pattern is searched. Its candidates are
                // tried in stored order, and the search stops at the first match.
                for (const AutoFitRecord& r : AFRecList) {
                    if (!chosen.isEmpty()) break;
                    if (trace)
                        m_log.WriteLog(QStringLiteral("Tagname=") + r.Tag + QStringLiteral("  Misc=") +
                                       misc.toUpper());
                    if (r.Tag != pattern) continue;
                    for (int j = 0; j < r.Count && chosen.isEmpty(); ++j) {
                        if (trace)
                            m_log.WriteLog(QStringLiteral("FirstIn=") + in + QStringLiteral("  LastOut=") +
                                           out + QStringLiteral("Shift=") + r.Shift[j]);
                        if (inBlank) continue;
                        // Either an arrival inside the in window or a departure inside the out
                        // window is enough, and both bounds count as inside. For example, first-in
                        // "0915" becomes "3315", which fits the window "3000".."3800".
                        const bool arrives = !r.InLow[j].isEmpty() && r.InLow[j] <= in && in <= r.InUp[j];
                        const bool leaves = !r.OutLow[j].isEmpty() && r.OutLow[j] <= out && out <= r.OutUp[j];
                        if (arrives || leaves) chosen = r.Shift[j];
                    }
                }
                m_day.AutoFitShift = chosen;
                if (trace)
                    m_log.WriteLog(QStringLiteral("GetAFShiftInfo :- Pattern Not NONE - ThisShift=") +
                                   chosen);
            }
        }
        q.finish();
        // With no choice, emp is left untouched.
        if (chosen.isEmpty()) return false;
        StoreRows s = m_store.ShiftByTag(chosen);
        // If the chosen shift has no row, the call still returns true, but emp's windows and
        // offsets stay as they were.
        if (s) {
            FillWindows(emp, s.Get(kShiftColumns));
            emp.work_range_offsets = WorkRangeOffsets();
        }
        s.finish();
        return true;
    });
}

} // namespace vp
