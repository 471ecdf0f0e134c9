/*
 * Marks a staff-day's off day, rest day, holiday and leave on the attend and emp records. IsOffDay
 * checks the weekday against the settings' off-day digits and flags Sunday as a rest day in m_day.
 * CheckIfHolOffLeav calls it, then sets DayMark for alternate Saturdays or a weekly off day, reads
 * the holiday table and the roster's leave tags, and fills HolDesc. Both run inside CatchAndLog,
 * so an exception from ParseYmdOrThrow is handled there.
 */
#include "agent/engine/attend_engine.h"
#include "agent/records/time_values.h"

#include <QDate>
#include <stdexcept>

namespace vp {

namespace {

// Weekday number with Sunday 1 ... Saturday 7.
int WeekdayNumber(const QDate& date) {
    // dayOfWeek gives Monday 1 to Sunday 7. Trace: Sunday 7 % 7 + 1 = 1, Monday 1 % 7 + 1 = 2,
    // Saturday 6 % 7 + 1 = 7.
    return date.dayOfWeek() % 7 + 1;
}

} // namespace

bool AttendEngine::IsOffDay(const QString& at_date) {
    // Reset before the check, so a failed or non-off day never keeps the previous day's rest flag.
    m_day.IsRestDay = false;
    return CatchAndLog(m_log, QStringLiteral("<IsOffDay>"), false, [&] {
        const int w = WeekdayNumber(ParseYmdOrThrow(at_date));
        // OffDayDigits is searched for the weekday's single digit, so "17" makes Sunday and
        // Saturday off days.
        const bool off = m_settings.OffDayDigits.contains(QString::number(w));
        if (off && w == 1) m_day.IsRestDay = true;
        return off;
    });
}

void AttendEngine::CheckIfHolOffLeav(const QString& at_date, const QString& staff_number,
                                     const QString& on_shift, TAT_Emp& emp, QString& DayMark,
                                     QString& HolDesc, TAT_Attend& attend) {
    CatchAndLog(m_log, QStringLiteral("<CheckIFHolOffLeav>"), [&] {
        VP_DETAIL(m_log, 10,
                  QStringLiteral("    Check Holiday or Leave: Date = ") + at_date +
                      QStringLiteral("  Staff = ") + staff_number);
        HolDesc.clear();
        // A staff member rostered on a shift that day is not given the off-day text.
        if (!m_settings.AltOffDayFlag && IsOffDay(at_date) && on_shift != u"Y") {
            HolDesc = m_texts.LoadLanguageStr(502, QStringLiteral("Off Day"));
            if (!m_options.OffRestDayId || m_day.IsRestDay)
                HolDesc = m_texts.LoadLanguageStr(206, QStringLiteral("Rest Day"));
            attend.off = QStringLiteral("Y");
        }
        const QDate date = ParseYmdOrThrow(at_date);
        const QDate first(date.year(), date.month(), 1);
        const int firstWeekday = WeekdayNumber(first);
        if (m_options.GovFTWRDay) {
            // f is the month's first Saturday: a month starting on Wednesday (4) gives first plus
            // 3 days. It and f plus 14 days, the third Saturday, are marked.
            const QDate f = first.addDays(7 - firstWeekday);
            if (date == f || (date == f.addDays(14) && WeekdayNumber(date) == 7))
                DayMark = QStringLiteral("Alt.Saturday");
        }
        if (const int n = m_options.SetOffDayTO; n != 0) {
            // b is the day numbered n+1 in the week of the 1st, which may fall in the previous
            // month. Trace: n 6 with the 1st on Wednesday gives first minus 4 plus 7, Saturday the
            // 4th, then the 11th, 18th, 25th, and the 32nd-day step only if a Saturday.
            const QDate b = first.addDays(-firstWeekday + n + 1);
            if (date == b || date == b.addDays(7) || date == b.addDays(14) || date == b.addDays(21) ||
                (date == b.addDays(28) && WeekdayNumber(date) == 7))
                DayMark = QStringLiteral("Off Day");
        }

        // Zidazidad outside Paradox keys holidays as dd/mm/yy, cut from the yyyymmdd at_date.
        const QString holidayValue =
            m_options.Integrated == u"ZIDAZIDAD" && m_options.DBType != u"PARADOX"
                ? at_date.mid(6, 2) + u'/' + at_date.mid(4, 2) + u'/' + at_date.mid(2, 2)
                : at_date;
        if (StoreRows h = m_store.Holiday(holidayValue, m_options.DBType == u"PARADOX")) {
            attend.holiday = QStringLiteral("Y");
            // A holiday's description replaces any off-day or rest-day text set above.
            HolDesc = FieldText(h, 1); // the description is the second column
        }

        StoreRows q = m_store.Roster(staff_number, at_date);
        const bool found = q.found();
        std::array<QString, 4> leaveList;
        QString tag;
        if (found) {
            const RosterLeaveRow roster = q.Get(kRosterLeaveColumns);
            if (m_options.ExtendedLeaveControl == 1) {
                leaveList = {roster.leave_tag, roster.shift2_tag, roster.shift3_tag, roster.shift4_tag};
                VP_DETAIL(m_log, 10,
                          QStringLiteral("    Leave_list 1..4: ") + leaveList[0] + u',' + leaveList[1] +
                              u',' + leaveList[2] + u',' + leaveList[3]);
            }
            tag = roster.leave_tag;
        }
        if (m_log.DetailWanted(20))
            m_store.LogRead(QStringLiteral("    Leave: "), AttendStore::LoggedRead::Roster,
                            {staff_number, at_date});
        VP_DETAIL(m_log, 0,
                  QStringLiteral("    Leave: Found = %1;  ExtendedLeave Option = %2")
                      .arg(found ? q.Count() : 0)
                      .arg(m_options.ExtendedLeaveControl));
        q.finish();

        // An empty leave tag means no leave.
        if (found && !tag.isEmpty()) {
            attend.leave = tag;
            if (m_options.ExtendedLeaveControl == 1) {
                // Under extended leave control, attend.leave stays empty, and up to four leave
                // descriptions are filled instead.
                attend.leave.clear();
                VP_DETAIL(m_log, 1, QStringLiteral("ExtendedLeaveControl"));
                for (size_t i = 0; i < leaveList.size(); ++i) {
                    if (leaveList[i].isEmpty()) {
                        attend.leave_desc[i].clear();
                        continue;
                    }
                    q = m_store.LeaveType(leaveList[i]);
                    // A tag with no leave-type row leaves that slot's description as it was.
                    if (!q) continue;
                    const LeaveTypeRow type = q.Get(kLeaveTypeColumns);
                    if (type.cancelInOut) emp.cancel_inout = 1;
                    attend.leave_desc[i] = type.leave_desc;
                    if (type.halfDay) {
                        emp.half_day = QStringLiteral("Y");
                        if (type.morning)
                            emp.am_half_day = true;
                        else
                            emp.pm_half_day = true;
                    }
                }
                q.finish();
            } else {
                q = m_store.Leave(tag);
                const bool leave = q.found();
                VP_DETAIL(m_log, 20,
                          QStringLiteral("    Looks for ") + tag +
                              QStringLiteral(" cnt=%1").arg(leave ? q.Count() : 0));
                if (leave) {
                    const LeaveRow row = q.Get(kLeaveColumns);
                    // A leave description is appended after any holiday or off-day text, joined by
                    // a comma.
                    HolDesc = HolDesc.isEmpty() ? row.leave_desc : HolDesc + u',' + row.leave_desc;
                    emp.half_day = row.half_day;
                }
                q.finish();
            }
        }
    });
}

} // namespace vp
