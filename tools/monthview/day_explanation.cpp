/*
 * Explains one stored staff-day as a JSON object for the month view. ExplainDay reads the stored
 * attendance row and then computes the same day again with the staff-day calculation at full
 * detail. A compute-only hook captures the computed row and the staff card, and a MemoryLog
 * collects the calculator's trace. The two rows are compared column by column. The card, computed
 * row and trace then feed the helpers that match punches to the day's times, reword the trace's
 * reasons, describe the shift, explain each figure and list approvals. The only state the helpers
 * share is their static regular expressions and tables.
 */
#include "tools/monthview/day_explanation.h"

#include "agent/calculator/staff_day_rows.h"
#include "common/text_values.h"
#include "tools/monthview/view_store.h"
#include "tools/staffday/staff_day_calculation.h"
#include "tools/stored_attendance.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlField>
#include <map>

namespace vp {

namespace {

// Empty text is not digits. QChar::isDigit accepts any Unicode decimal digit, not only ASCII ones.
bool IsDigits(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// "0812" as "08:12"; blank as "none".
QString ClockText(const QString& hhmm) {
    // Trimmed first, so " 0812 " also gives "08:12". Any other non-blank value, such as "812" or
    // "8:12", is shown quoted as it is stored, so odd stored times stay visible.
    const QString t = hhmm.trimmed();
    if (t.isEmpty()) return QStringLiteral("none");
    if (t.size() == 4 && IsDigits(t)) return t.left(2) + u':' + t.mid(2);
    return u'"' + t + u'"';
}

// For example, 15 gives "15 min"; negative counts are printed as they are.
QString Minutes(long long m) {
    return QStringLiteral("%1 min").arg(m);
}

QString DateText(const QString& yyyymmdd) {
    // The C locale keeps weekday names in English whatever the system locale is. Text that is not
    // a valid date comes back unchanged.
    const QDate d = ParseYmd(yyyymmdd);
    return d.isValid() ? QLocale::c().toString(d, QStringLiteral("ddd dd/MM/yyyy")) : yyyymmdd;
}

// A stamp "yyyymmddhhmm" as "hh:mm", with its day when it is not date.
QString StampText(const QString& stamp, const QString& date) {
    // Characters 9 to 12 are the hhmm after the 8-digit date. A stamp shorter than that gives
    // blank, which prints as "none".
    const QString time = ClockText(stamp.mid(8, 4));
    if (stamp.left(8) == date) return time;
    const QDate d = ParseYmd(stamp.left(8));
    return (d.isValid() ? QLocale::c().toString(d, QStringLiteral("dd/MM")) : stamp.left(8)) + u' ' + time;
}

// The steps of the calculator that pair punches, by the mode letter its trace names.
QString StepName(QChar mode) {
    // An unknown letter, and the null QChar a trace gives before its first "Break type=" line,
    // both fall back to "calculation".
    switch (mode.unicode()) {
    case u'O':
        return QStringLiteral("work");
    case u'L':
        return QStringLiteral("meal");
    case u'1':
        return QStringLiteral("break 1");
    case u'2':
        return QStringLiteral("break 2");
    case u'V':
        return QStringLiteral("early overtime");
    case u'T':
    case u'E':
        return QStringLiteral("overtime");
    default:
        return QStringLiteral("calculation");
    }
}

// What the calculator's trace says about each punch, by its stamp: one sentence per reason,
// worded for a clerk where the reason is a known one, as the calculator gave it otherwise.
std::multimap<QString, QString> PunchReasons(const QStringList& trace, const QString& date) {
    // The step letter lasts from one "Break type=" line until the next, so each punch line is
    // worded with the most recent step.
    static const QRegularExpression mode(QStringLiteral("Break type=(\\S)"));
    // A punch line starts with a 12-character stamp (8 digits then 4 characters), then two words
    // and " : " and the message. Only the third field is used, as the punch's job code.
    static const QRegularExpression aboutPunch(QStringLiteral("^\\s*(\\d{8}.{4}) (\\S*) ?(\\S*) : (.+)$"));
    static const QRegularExpression window(
        QStringLiteral("(?:Wrong code or )?Out of (In|Out)\\s+range \\[(\\S+), (\\S+)\\]"));
    static const QRegularExpression jobCode(QStringLiteral("Job Code Error \\[(.*)\\]"));
    std::multimap<QString, QString> reasons;
    QChar step;
    for (const QString& line : trace) {
        // The step is updated before the punch match, so a line carrying both already uses its new
        // step.
        if (const auto m = mode.match(line); m.hasMatch()) step = m.captured(1).front();
        const auto p = aboutPunch.match(line);
        if (!p.hasMatch()) continue;
        const QString what = p.captured(4).trimmed();
        QString reason;
        // Window messages name the step and "in" or "out", with both bounds shown relative to the
        // day by StampText. For example, "Out of In range [..]" while in step O reads "outside the
        // work in window (...)".
        if (const auto w = window.match(what); w.hasMatch())
            reason = QStringLiteral("outside the %1 %2 window (%3 to %4)")
                         .arg(StepName(step), w.captured(1).toLower(), StampText(w.captured(2), date),
                              StampText(w.captured(3), date));
        else if (const auto j = jobCode.match(what); j.hasMatch())
            reason = QStringLiteral("job code %1 is not the %2 job code %3")
                         .arg(p.captured(3).isEmpty() ? QStringLiteral("(none)") : p.captured(3),
                              StepName(step), j.captured(1));
        else
            reason = what;
        // The key is the raw stamp, which must equal cd_date + cd_time as Punches builds it. A
        // multimap keeps every reason one punch gets across the trace.
        reasons.emplace(p.captured(1), reason);
    }
    return reasons;
}

// The times of the computed row that punches can be taken as, with their words and the punch
// code they are expected with.
struct TakenField {
    // Pointer to the AttendRow member holding the time, so one loop can visit every slot.
    QString AttendRow::*field;
    const char* words;
    QChar code;
};
// The table's order decides the order of the words when one punch fills several slots. The code is
// the in/out mark preferred when several punches share the slot's time.
const TakenField kTaken[] = {
    {&AttendRow::in_time, "work in", u'I'},           {&AttendRow::out_time, "work out", u'O'},
    {&AttendRow::meal_out, "out for the meal", u'O'}, {&AttendRow::meal_in, "back from the meal", u'I'},
    {&AttendRow::brk1_out, "out for break 1", u'O'},  {&AttendRow::brk1_in, "back from break 1", u'I'},
    {&AttendRow::brk2_out, "out for break 2", u'O'},  {&AttendRow::brk2_in, "back from break 2", u'I'},
    {&AttendRow::ot_in, "overtime in", u'I'},         {&AttendRow::ot_out, "overtime out", u'O'},
};

// Why the calculator left a clocking out before pairing, in a clerk's words.
QString LeftOutReason(const LeftOutPunch& left) {
    // Only these two calculator reasons are reworded; any other reason is passed through as given.
    if (left.reason == u"malformed time")
        return QStringLiteral("the time %1 is not a real time of day").arg(left.punch.cd_time.trimmed());
    if (left.reason == u"malformed date")
        return QStringLiteral("the date %1 is not a real date").arg(left.punch.cd_date.trimmed());
    return left.reason;
}

QJsonObject PunchJson(const TCD_Source& p, const QString& takenAs, bool leftOut, const QStringList& why,
                      const QString& reason) {
    // Codes other than "I" and "O" are kept as stored. "edited" is true only for an exact "Y",
    // with no trimming.
    return QJsonObject{
        {"date", p.cd_date},
        {"date_text", DateText(p.cd_date)},
        {"time", ClockText(p.cd_time)},
        {"code", p.cd_inout == u"I"   ? QStringLiteral("in")
                 : p.cd_inout == u"O" ? QStringLiteral("out")
                                      : p.cd_inout},
        {"job_code", p.cd_jobcode},
        {"edited", p.cd_edited == u"Y"},
        {"taken_as", takenAs},
        {"left_out", leftOut},
        {"reasons", QJsonArray::fromStringList(why)},
        {"reason", reason},
    };
}

QJsonArray Punches(const TAT_Emp& emp, const AttendRow* row, const QStringList& trace) {
    const RawClockList& list = emp.raw_list;
    std::vector<QStringList> taken(list.size());
    // With no computed row, no slot is filled and every punch of the day is shown as left out.
    if (row) {
        for (const TakenField& f : kTaken) {
            const QString time = (row->*f.field).trimmed();
            if (time.isEmpty()) continue;
            std::optional<size_t> chosen;
            for (size_t i = 0; i < list.size(); ++i) {
                if (list[i].cd_time != time) continue;
                if (!chosen || (list[i].cd_inout == f.code && list[*chosen].cd_inout != f.code)) chosen = i;
            }
            if (chosen) taken[*chosen] << QLatin1String(f.words);
        }
    }
    // The day's date is passed so that window bounds on the same day print as bare times.
    const std::multimap<QString, QString> reasons = PunchReasons(trace, emp.at_date);
    QJsonArray punches;
    for (size_t i = 0; i < list.size(); ++i) {
        const TCD_Source& p = list[i];
        // The clockings of the days either side are read too; those not taken belong to them.
        if (p.cd_date != emp.at_date && taken[i].isEmpty()) continue;
        const QString stamp = p.cd_date + p.cd_time;
        QStringList why;
        // All trace reasons for this stamp, with repeats dropped in first-seen order.
        const auto [first, last] = reasons.equal_range(stamp);
        for (auto it = first; it != last; ++it)
            if (!why.contains(it->second)) why << it->second;
        const bool leftOut = taken[i].isEmpty();
        QString reason;
        if (!leftOut) {
            reason = QStringLiteral("The %1 time of the day.").arg(taken[i].join(QStringLiteral(" and ")));
        } else {
            // The index j comes from pointer arithmetic on the list, so the punch itself is
            // excluded. Only a taken punch with the same date and time counts as its double.
            const auto same = std::find_if(list.begin(), list.end(), [&](const TCD_Source& o) {
                const size_t j = size_t(&o - list.data());
                return j != i && !taken[j].isEmpty() && o.cd_date == p.cd_date && o.cd_time == p.cd_time;
            });
            // Precedence is: doubled, then the trace's own reasons, then the default
            // first-in/last-out explanation.
            if (same != list.end())
                reason = QStringLiteral("Doubled: the same time as the punch taken as %1.")
                             .arg(taken[size_t(same - list.begin())].join(QStringLiteral(" and ")));
            else if (!why.isEmpty())
                reason = QStringLiteral("Left out: ") + why.join(QStringLiteral("; ")) + u'.';
            else
                reason =
                    QStringLiteral("Left out: within the windows, but the day's first in and last out are "
                                   "the punches taken.");
        }
        // taken_as joins the slot words with ", ", while the reason text joins them with " and ".
        punches.append(PunchJson(p,
                                 leftOut ? QStringLiteral("left out") : taken[i].join(QStringLiteral(", ")),
                                 leftOut, why, reason));
    }
    // Clockings whose date or time is no real one never reached the pairing; those of the day
    // (and any whose date is unreadable, which were read for it) are shown with their fault.
    for (const LeftOutPunch& left : emp.left_out) {
        // A punch with an unreadable date cannot be placed on any day, so it is shown on the day
        // it was read for.
        if (left.punch.cd_date != emp.at_date && left.reason != u"malformed date") continue;
        const QString why = LeftOutReason(left);
        punches.append(PunchJson(left.punch, QStringLiteral("left out"), true, {why},
                                 QStringLiteral("Left out: ") + why + u'.'));
    }
    return punches;
}

// Both bounds go through ClockText, so a blank bound prints "none".
QString Window(const QString& lower, const QString& upper) {
    return ClockText(lower) + QStringLiteral(" to ") + ClockText(upper);
}

// Builds label/value lines for display, plus the scheduled times and grace minutes as separate
// fields.
QJsonObject Shift(const TAT_Emp& emp, const AgentOptions& o) {
    QJsonArray lines;
    const auto line = [&](const QString& label, const QString& value) {
        lines.append(QJsonObject{{"label", label}, {"value", value}});
    };
    QString scheduled = ClockText(emp.sys_in) + QStringLiteral(" to ") + ClockText(emp.sys_out);
    // A shift start that differs from the scheduled in is shown as moved by a half day of leave.
    if (!emp.shift_sys_in.isEmpty() && emp.shift_sys_in != emp.sys_in)
        scheduled += QStringLiteral(" (moved by a half day of leave; the shift starts at %1)")
                         .arg(ClockText(emp.shift_sys_in));
    line(QStringLiteral("Scheduled"), scheduled);
    line(QStringLiteral("Grace"), QStringLiteral("%1 min after the start, %2 min before the end")
                                      .arg(emp.sysin_grace.trimmed(), emp.sysout_grace.trimmed()));
    // The source of the work windows is chosen in this order: the shift's own window, then the
    // site-wide InRange when its start is set, then offsets. In the offsets case,
    // work_range_offsets holds the in minutes in characters 1-4 and the out minutes in 5-8, so
    // "00300060" gives 30 and 60. Non-numeric text counts as 0.
    if (emp.shift_data_window) {
        line(QStringLiteral("Work in taken between"), Window(emp.in_lower, emp.in_upper));
        line(QStringLiteral("Work out taken between"), Window(emp.out_lower, emp.out_upper));
    } else if (!o.InRange.from.isEmpty()) {
        line(QStringLiteral("Work in taken between"), Window(o.InRange.from, o.InRange.to));
        line(QStringLiteral("Work out taken between"), Window(o.OutRange.from, o.OutRange.to));
    } else {
        line(QStringLiteral("Work in taken within"),
             QStringLiteral("%1 min of the start").arg(emp.work_range_offsets.mid(0, 4).toInt()));
        line(QStringLiteral("Work out taken within"),
             QStringLiteral("%1 min of the end").arg(emp.work_range_offsets.mid(4, 4).toInt()));
    }
    // Optional parts of the shift, such as the meal and the two breaks, get a line only when their
    // out time is not blank.
    if (!emp.lunch_out.trimmed().isEmpty())
        line(QStringLiteral("Meal"), QStringLiteral("%1 to %2 (leaving %3, back %4)")
                                         .arg(ClockText(emp.lunch_out), ClockText(emp.lunch_in),
                                              Window(emp.lunchout_lower, emp.lunchout_upper),
                                              Window(emp.lunchin_lower, emp.lunchin_upper)));
    if (!emp.break1_out.trimmed().isEmpty())
        line(QStringLiteral("Break 1"),
             ClockText(emp.break1_out) + QStringLiteral(" to ") + ClockText(emp.break1_in));
    if (!emp.break2_out.trimmed().isEmpty())
        line(QStringLiteral("Break 2"),
             ClockText(emp.break2_out) + QStringLiteral(" to ") + ClockText(emp.break2_in));
    const QString& mode = emp.ot.ot_mode;
    // Only process_mode "T" is entitled. Modes A, C and E are described; any other mode prints
    // "none".
    QString overtime =
        emp.process_mode != u"T" ? QStringLiteral("not entitled")
        : mode == u"A"           ? QStringLiteral("after the scheduled end plus %1 min").arg(emp.ot.ot_offset)
        : mode == u"C" ? QStringLiteral("punches with the overtime job code %1").arg(emp.ot.ot_jobcode)
        : mode == u"E"
            ? QStringLiteral("punches in the overtime windows (%1, %2)")
                  .arg(Window(emp.otin_lower, emp.otin_upper), Window(emp.otout_lower, emp.otout_upper))
            : QStringLiteral("none");
    // The minimum and rounding are added for every entitled mode except "N", including unknown
    // modes.
    if (emp.process_mode == u"T" && mode != u"N")
        overtime += QStringLiteral("; at least %1 min, rounded down to %2 min")
                        .arg(emp.ot.ot_minimum_min, emp.ot.ot_rounding_min);
    line(QStringLiteral("Overtime"), overtime);
    if (!emp.work_formula.isEmpty() && emp.work_formula != u"NONE")
        line(QStringLiteral("Worked time formula"), emp.work_formula);
    if (emp.half_day == u"Y") line(QStringLiteral("Half day of leave"), QStringLiteral("yes"));
    return QJsonObject{{"scheduled_in", ClockText(emp.sys_in)},
                       {"scheduled_out", ClockText(emp.sys_out)},
                       {"grace_in_min", emp.sysin_grace.trimmed().toInt()},
                       {"grace_out_min", emp.sysout_grace.trimmed().toInt()},
                       {"lines", lines}};
}

// value holds the raw JSON number, bool or string, which the summary reads. value_text is its
// display form.
QJsonObject Figure(const QString& name, const QJsonValue& value, const QString& valueText,
                   const QString& reason) {
    return QJsonObject{{"name", name}, {"value", value}, {"value_text", valueText}, {"reason", reason}};
}

bool Yes(const QString& flag) {
    // Trims before comparing, unlike the exact "Y" test on punch edits.
    return flag.trimmed() == u"Y";
}

// Gives one explained figure per computed value, worded from the computed row, the card and the
// site options.
QJsonArray Figures(const AttendRow& r, const TAT_Emp& emp, const AgentOptions& o) {
    QJsonArray figures;
    // Rest days and holidays skip the lateness and early-leaving explanations whatever the minutes
    // are.
    const bool dayOff = Yes(r.off_day) || Yes(r.holiday);
    const QString in = ClockText(r.in_time), out = ClockText(r.out_time);
    // A blank or non-numeric grace counts as 0.
    const int graceIn = emp.sysin_grace.trimmed().toInt(), graceOut = emp.sysout_grace.trimmed().toInt();

    // The gap from the start is rebuilt as lateness plus grace. For example, late_min 5 with a
    // grace of 10 reads "15 min after the scheduled start ... less the grace of 10 min: late 5
    // min".
    QString late;
    if (dayOff)
        late = QStringLiteral("A rest day or holiday has no lateness.");
    else if (r.in_time.trimmed().isEmpty())
        late = QStringLiteral("No work-in punch was taken, so lateness is not counted.");
    else if (r.late_min > 0)
        late =
            QStringLiteral("Came in at %1, %2 after the scheduled start %3; less the grace of %4: late %5.")
                .arg(in, Minutes(r.late_min + graceIn), ClockText(emp.sys_in), Minutes(graceIn),
                     Minutes(r.late_min));
    else
        late = QStringLiteral("Came in at %1, not later than the scheduled start %2 plus the grace of %3.")
                   .arg(in, ClockText(emp.sys_in), Minutes(graceIn));
    figures.append(Figure(QStringLiteral("Late"), r.late_min, Minutes(r.late_min), late));

    QString early;
    if (dayOff)
        early = QStringLiteral("A rest day or holiday has no early leaving.");
    else if (r.out_time.trimmed().isEmpty())
        early = QStringLiteral("No work-out punch was taken, so early leaving is not counted.");
    else if (r.early_min > 0)
        early = QStringLiteral("Left at %1, %2 before the scheduled end %3; less the grace of %4: early %5.")
                    .arg(out, Minutes(r.early_min + graceOut), ClockText(emp.sys_out), Minutes(graceOut),
                         Minutes(r.early_min));
    else
        early = QStringLiteral("Left at %1, not earlier than the scheduled end %2 less the grace of %3.")
                    .arg(out, ClockText(emp.sys_out), Minutes(graceOut));
    figures.append(Figure(QStringLiteral("Early leaving"), r.early_min, Minutes(r.early_min), early));

    // The same text serves with or without a formula; only the named punches change.
    QString worked =
        !emp.work_formula.isEmpty() && emp.work_formula != u"NONE"
            ? QStringLiteral("By the site's worked time formula %1, with work in %2, work out %3, "
                             "meal out %4 and back %5.")
                  .arg(emp.work_formula, in, out, ClockText(r.meal_out), ClockText(r.meal_in))
            : QStringLiteral("From work in %1 to work out %2.").arg(in, out);
    // The site options are appended so the clerk sees why worked time may start at the shift start
    // or leave out overtime.
    if (o.SnapToInTime)
        worked += QStringLiteral(" A work in before the scheduled start counts from the start.");
    worked += o.WorkHrExcOT ? QStringLiteral(" Overtime is taken off (it is counted under Overtime).")
                            : QStringLiteral(" Overtime is included.");
    figures.append(Figure(QStringLiteral("Worked"), r.total_wmin, HoursMinutes(r.total_wmin), worked));

    QString overtime;
    if (emp.process_mode != u"T")
        overtime = QStringLiteral("Not entitled to overtime.");
    else if (r.ot_in.trimmed().isEmpty() && r.ot_out.trimmed().isEmpty())
        overtime = QStringLiteral("No overtime punch was taken.");
    else
        overtime =
            QStringLiteral("From overtime in %1 to overtime out %2; counted only from %3 min, in steps of "
                           "%4 min.")
                .arg(ClockText(r.ot_in), ClockText(r.ot_out), emp.ot.ot_minimum_min, emp.ot.ot_rounding_min);
    // The approval note is added even when the staff member is not entitled. States other than "N"
    // and "Y" add nothing.
    if (r.ot_approved.trimmed() == u"N")
        overtime += QStringLiteral(" The overtime is not approved, so it counts 0.");
    else if (Yes(r.ot_approved))
        overtime +=
            QStringLiteral(" Approved") +
            (r.ot_approved_by.trimmed().isEmpty() ? QString()
                                                  : QStringLiteral(" by ") + r.ot_approved_by.trimmed()) +
            u'.';
    figures.append(Figure(QStringLiteral("Overtime"), r.ot_min, HoursMinutes(r.ot_min), overtime));

    // Each break figure has its minutes, the punches that bound it and the scheduled time the
    // minutes are measured against: the back time for "late back" and the out time for "left
    // early".
    const struct {
        const char* name;
        qlonglong AttendRow::*minutes;
        QString AttendRow::*from;
        QString AttendRow::*to;
        QString scheduled;
    } breaks[] = {
        {"Meal late back", &AttendRow::meal_late_min, &AttendRow::meal_out, &AttendRow::meal_in,
         ClockText(emp.lunch_in)},
        {"Meal left early", &AttendRow::meal_early_min, &AttendRow::meal_out, &AttendRow::meal_in,
         ClockText(emp.lunch_out)},
        {"Break 1 late back", &AttendRow::brk1_late_min, &AttendRow::brk1_out, &AttendRow::brk1_in,
         ClockText(emp.break1_in)},
        {"Break 1 left early", &AttendRow::brk1_early_min, &AttendRow::brk1_out, &AttendRow::brk1_in,
         ClockText(emp.break1_out)},
        {"Break 2 late back", &AttendRow::brk2_late_min, &AttendRow::brk2_out, &AttendRow::brk2_in,
         ClockText(emp.break2_in)},
        {"Break 2 left early", &AttendRow::brk2_early_min, &AttendRow::brk2_out, &AttendRow::brk2_in,
         ClockText(emp.break2_out)},
    };
    for (const auto& b : breaks) {
        // A break figure is left out only when it has no minutes and no out punch.
        if (r.*b.minutes == 0 && (r.*b.from).trimmed().isEmpty()) continue;
        figures.append(Figure(QLatin1String(b.name), r.*b.minutes, Minutes(r.*b.minutes),
                              QStringLiteral("Out %1, back %2; scheduled %3.")
                                  .arg(ClockText(r.*b.from), ClockText(r.*b.to), b.scheduled)));
    }
    // Incomplete and Absent carry bool values; the summary lists them by name when true.
    figures.append(Figure(
        QStringLiteral("Incomplete"), Yes(r.inc), Yes(r.inc) ? QStringLiteral("yes") : QStringLiteral("no"),
        Yes(r.inc) ? QStringLiteral("A punch the day needs is missing (work in %1, work out %2), or "
                                    "the worked time formula names one that is missing.")
                         .arg(in, out)
                   : QStringLiteral("Every punch the day needs is there.")));
    figures.append(Figure(
        QStringLiteral("Absent"), Yes(r.absent), Yes(r.absent) ? QStringLiteral("yes") : QStringLiteral("no"),
        Yes(r.absent) ? QStringLiteral("A working day without any punch taken and without leave.")
                      : QStringLiteral("Not absent.")));
    // The Remark figure carries a string value, which the summary skips.
    figures.append(Figure(QStringLiteral("Remark"), r.at_remark, r.at_remark,
                          QStringLiteral("The day's times and marks as reports print them.")));
    return figures;
}

// Nulls become empty strings. Doubles are cut to whole numbers, so 7.5 becomes 7. Other types
// become text.
QJsonValue ColumnValue(const QVariant& v) {
    if (v.isNull()) return QString();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double)
        return v.toLongLong();
    return v.toString();
}

// One key per field. A field name that appears twice keeps its last value.
QJsonObject RecordJson(const QSqlRecord& record) {
    QJsonObject o;
    for (int i = 0; i < record.count(); ++i)
        o.insert(record.fieldName(i), ColumnValue(record.value(i)));
    return o;
}

// Each column becomes a string or a number by which member pointer it has. Columns with neither
// are left out.
QJsonObject AttendJson(const AttendRow& row) {
    QJsonObject o;
    for (const StoredColumn<AttendRow>& c : RowColumns<AttendRow>::kColumns) {
        if (c.text)
            o.insert(QLatin1String(c.name), row.*c.text);
        else if (c.number)
            o.insert(QLatin1String(c.name), row.*c.number);
    }
    return o;
}

// Numbers become integer text and strings are trimmed, so padded stored text matches unpadded
// computed text. A missing key compares as empty.
QString Comparable(const QJsonValue& v) {
    return v.isDouble() ? QString::number(v.toInteger()) : v.toString().trimmed();
}

// Lists approval and hand-edit facts: one line per overtime approval row, one per hand-edit row,
// one per punch entered by hand, and one if the stored day is flagged as edited.
QStringList Approvals(const std::vector<QSqlRecord>& otsap, const std::vector<QSqlRecord>& edits,
                      const QSqlRecord& stored, const QJsonArray& punches) {
    QStringList lines;
    const auto text = [](const QSqlRecord& r, const char* column) {
        return r.value(QLatin1String(column)).toString().trimmed();
    };
    for (const QSqlRecord& r : otsap) {
        const QString state = text(r, "ot_approved");
        QString line = QStringLiteral("Overtime %1 to %2")
                           .arg(ClockText(text(r, "ot_in")), ClockText(text(r, "ot_out")));
        // "N" counts as refused only when an approver is named; otherwise, like any other state,
        // the overtime is still waiting.
        line += state == u"Y" ? QStringLiteral(" approved")
                : state == u"N" && !text(r, "ot_approved_by").isEmpty()
                    ? QStringLiteral(" not approved")
                    : QStringLiteral(" waiting for approval");
        if (!text(r, "ot_approved_by").isEmpty()) line += QStringLiteral(" by ") + text(r, "ot_approved_by");
        if (!text(r, "approved_date").isEmpty())
            line += QStringLiteral(" on ") + DateText(text(r, "approved_date"));
        if (!text(r, "ot_approved_hours").isEmpty())
            line += QStringLiteral(" (%1 hours approved)").arg(text(r, "ot_approved_hours"));
        lines << line + u'.';
    }
    for (const QSqlRecord& r : edits)
        lines << QStringLiteral(
                     "Times edited by hand: in %1, out %2, overtime in %3, overtime out %4; they take "
                     "the place of the punches.")
                     .arg(ClockText(text(r, "in_time")), ClockText(text(r, "out_time")),
                          ClockText(text(r, "ot_in")), ClockText(text(r, "ot_out")));
    // Reads the punches JSON, so only punches shown for the day are reported.
    for (const QJsonValue& p : punches)
        if (p[QStringLiteral("edited")].toBool())
            lines << QStringLiteral("The punch at %1 was entered by hand.")
                         .arg(p[QStringLiteral("time")].toString());
    if (text(stored, "edited") == u"Y")
        lines << QStringLiteral("The stored day is marked as edited by hand.");
    return lines;
}

} // namespace

// Gives nullopt with the message in problem when no row is stored; problem must then be writable.
// Every other case gives an explanation, even when the day cannot be computed again.
std::optional<QJsonObject> ExplainDay(QSqlDatabase db, const AgentOptions& site, const QString& folder,
                                      const QString& staff, const QString& date, QString* problem) {
    const std::optional<QSqlRecord> stored = StoredAttendRow(db, staff, date);
    if (!stored) {
        *problem = QStringLiteral("Nothing is stored for staff member %1 on %2.").arg(staff, date);
        return std::nullopt;
    }
    AgentOptions options = site;
    // The site options are copied and the detail level is raised, so the trace holds every line
    // the reason parsers need without changing the caller's settings.
    options.ATA_Details = 999;
    MemoryLog log;
    log.SetDetails(999);
    std::optional<AttendRow> recomputed;
    TAT_Emp emp;
    bool known = false;
    {
        StaffDayCalculation calculation(options, folder, db, log);
        calculation.Engine().SetComputeOnly([&](const StaffDayRows& rows, const TAT_Emp& e) {
            recomputed = rows.attend;
            emp = e;
        });
        // A false result is taken to mean the staff member has no card. recomputed can also stay
        // empty when Compute returns true.
        known = calculation.Compute(staff, date);
    }
    const QStringList trace = log.Lines();
    const QJsonObject storedJson = RecordJson(*stored);
    const QJsonObject recomputedJson = recomputed ? AttendJson(*recomputed) : QJsonObject();

    QJsonArray columns;
    int differences = 0;
    // Fixed columns are not compared. With no computed row, every column shows an empty computed
    // value and none counts as differing.
    for (const StoredColumn<AttendRow>& c : RowColumns<AttendRow>::kColumns) {
        if (c.fixed) continue;
        const QString name = QLatin1String(c.name);
        const QString s = Comparable(storedJson.value(name));
        const QString r = recomputed ? Comparable(recomputedJson.value(name)) : QString();
        const bool differs = recomputed && s != r;
        // Each differing column adds 1, as the bool converts to 0 or 1.
        differences += differs;
        columns.append(QJsonObject{{"label", name}, {"stored", s}, {"recomputed", r}, {"differs", differs}});
    }
    const QString comparison =
        !known ? QStringLiteral("The staff member has no card now, so the day cannot be computed again.")
        : !recomputed
            ? QStringLiteral("The day could not be computed again; the calculation steps below say why.")
        : differences == 0
            ? QStringLiteral("The stored row is what the calculation gives now.")
            : QStringLiteral(
                  "%1 value(s) differ: the day changed since it was last computed (punches, shift, "
                  "leave or settings); the agent's next run for the day stores the values computed now.")
                  .arg(differences);

    // Punches are built even without a computed row, in which case none are taken.
    const QJsonArray punches = Punches(emp, recomputed ? &*recomputed : nullptr, trace);
    const QString name = storedJson.value(QStringLiteral("name")).toString().trimmed();
    QJsonObject result{
        {"staff", staff},
        {"name", name},
        {"date", date},
        {"title", QStringLiteral("%1 (%2), %3").arg(name, staff, DateText(date))},
        {"stored", storedJson},
        {"recomputed", recomputed ? QJsonValue(recomputedJson) : QJsonValue()},
        {"columns", columns},
        {"differences", differences},
        {"comparison", comparison},
        {"shift", known ? Shift(emp, options) : QJsonObject{{"lines", QJsonArray()}}},
        {"punches", punches},
        {"figures", recomputed ? Figures(*recomputed, emp, options) : QJsonArray()},
        {"approvals", QJsonArray::fromStringList(Approvals(OvertimeApprovalRows(db, staff, date),
                                                           HandEditRows(db, staff, date), *stored, punches))},
        {"trace", QJsonArray::fromStringList(trace)},
    };
    // The summary keeps the non-zero figures with their display text, plus Incomplete and Absent
    // when they are true. For example, late 5 with incomplete gives "Late 5 min, incomplete."
    QStringList summary;
    for (const QJsonValue& f : result[QStringLiteral("figures")].toArray()) {
        const QString n = f[QStringLiteral("name")].toString();
        if (n == u"Remark" || n == u"Incomplete" || n == u"Absent") {
            if (f[QStringLiteral("value")].toBool() && n != u"Remark") summary << n.toLower();
            continue;
        }
        const QJsonValue v = f[QStringLiteral("value")];
        if (v.toInteger() != 0) summary << n.toLower() + u' ' + f[QStringLiteral("value_text")].toString();
    }
    QString summaryText = summary.join(QStringLiteral(", "));
    // Only the first character is capitalised; an empty summary becomes "Nothing to note."
    if (!summaryText.isEmpty()) summaryText[0] = summaryText[0].toUpper();
    result.insert(QStringLiteral("summary"),
                  summaryText.isEmpty() ? QStringLiteral("Nothing to note.") : summaryText + u'.');
    return result;
}

} // namespace vp
