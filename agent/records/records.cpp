/*
 * Resets a computed staff-day to its "absent, nothing worked" starting state, and sorts a day's
 * raw clockings into those that can be placed in time and those left out. PunchFault is the one
 * test: AddPunch applies it to each clocking as it is read, and LeaveOutMalformedPunches applies
 * it again to a list already filled. That second path rebuilds raw_list through AddPunch, so both
 * paths log and keep a left-out clocking the same way.
 */
#include "agent/records/records.h"

#include "common/text_values.h"

#include <QDate>
#include <algorithm>

namespace vp {

void ResetAttend(TAT_Attend& a, const QString& at_date, const QString& staff_number) {
    const QString no = QStringLiteral("N");
    const QString blankTime = QStringLiteral("    ");
    const QString zero = QStringLiteral("0");
    a.staff_number = staff_number;
    a.at_date = at_date;
    a.inc = no;
    a.leave = QStringLiteral("****");
    a.holiday = no;
    a.off = no;
    a.on_time = no;
    a.absent = QStringLiteral("Y");
    a.edited = no;
    for (QString* time : {&a.in_time, &a.out_time, &a.b1_in, &a.b1_out, &a.meal_in, &a.meal_out, &a.b2_in,
                          &a.b2_out, &a.ot_in, &a.ot_out, &a.early_ot_in, &a.early_ot_out})
        *time = blankTime;
    a.late = no;
    a.early = no;
    for (QString* count : {&a.early_min, &a.late_min, &a.total_work, &a.meal_early_min, &a.meal_late_min,
                           &a.ot_min, &a.pre_ot})
        *count = zero;
    for (QString& desc : a.leave_desc)
        desc.clear();
}

namespace {

bool IsTimeOfDay(const QString& time) {
    if (time.size() != 4) return false;
    for (const QChar c : time)
        if (c < u'0' || c > u'9') return false;
    // The bounds are compared as texts, which orders correctly because both sides hold exactly two
    // digits: "2359" passes, "2360" fails on "60" above "59", and "2400" fails on "24" above "23".
    return time.left(2) <= u"23" && time.mid(2) <= u"59";
}

void LogLeftOut(const TAT_Emp& emp, const TCD_Source& punch, const QString& reason, Logger& log) {
    log.WriteLog(QStringLiteral("Clocking left out of staff ") + emp.staff_number + QStringLiteral(" day ") +
                 emp.at_date + QStringLiteral(" (") + reason + QStringLiteral("): date [") + punch.cd_date +
                 QStringLiteral("] time [") + punch.cd_time + QStringLiteral("] code [") + punch.cd_inout +
                 u']');
}

} // namespace

QString PunchFault(const TCD_Source& punch) {
    const QDate date = ParseYmd(punch.cd_date);
    if (!date.isValid() || date.year() < 1) return QStringLiteral("malformed date");
    if (!IsTimeOfDay(punch.cd_time)) return QStringLiteral("malformed time");
    return QString();
}

void AddPunch(TAT_Emp& emp, TCD_Source punch, Logger& log) {
    QString reason = PunchFault(punch);
    if (reason.isEmpty()) {
        emp.raw_list.push_back(std::move(punch));
        return;
    }
    // Logged before the move below, because the log line reads the clocking's own texts.
    LogLeftOut(emp, punch, reason, log);
    emp.left_out.push_back({std::move(punch), std::move(reason)});
}

bool LeaveOutMalformedPunches(TAT_Emp& emp, Logger& log) {
    const auto sound = [](const TCD_Source& punch) { return PunchFault(punch).isEmpty(); };
    if (std::all_of(emp.raw_list.begin(), emp.raw_list.end(), sound)) return false;
    RawClockList punches;
    // Swapping empties raw_list, so AddPunch refills it with the sound clockings in their old
    // order and appends the faulty ones to left_out after any already there.
    punches.swap(emp.raw_list);
    for (TCD_Source& punch : punches)
        AddPunch(emp, std::move(punch), log);
    return true;
}

} // namespace vp
