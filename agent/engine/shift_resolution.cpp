/*
 * Works out which shift applies to a staff member on a date and copies its scheduled times,
 * windows, grace and overtime settings into a TAT_Emp. The shift tag comes from the staff's shift
 * group for that date, or else from the roster. ShiftByTag then supplies the shift row. A table of
 * member pointers pairs each scheduled time of a ScheduleRow with its bounds and with the matching
 * TAT_Emp fields, so both copying paths walk the same eight times. Windows are either copied from
 * the row as stored or built as 30 either side of each time, depending on ShiftDataWindow.
 */
#include "agent/engine/attend_engine.h"
#include "agent/records/time_values.h"

namespace vp {

namespace {

// Member pointers for one scheduled time: the row's lower bound, time and upper bound, and the
// three TAT_Emp fields that receive them.
struct ShiftWindow {
    QString ScheduleRow::*lower;
    QString ScheduleRow::*time;
    QString ScheduleRow::*upper;
    QString TAT_Emp::*empLower;
    QString TAT_Emp::*empTime;
    QString TAT_Emp::*empUpper;
};

// The scheduled times of a shift row with their windows.
using S = ScheduleRow;
// There are eight entries: in, out, lunch out, lunch in, break 1 out and in, and break 2 out and
// in. Overtime windows are not listed here and are copied separately.
const ShiftWindow kWindows[] = {
    {&S::in_lower, &S::sys_in, &S::in_upper, &TAT_Emp::in_lower, &TAT_Emp::sys_in, &TAT_Emp::in_upper},
    {&S::out_lower, &S::sys_out, &S::out_upper, &TAT_Emp::out_lower, &TAT_Emp::sys_out, &TAT_Emp::out_upper},
    {&S::lunchout_lower, &S::lunch_out, &S::lunchout_upper, &TAT_Emp::lunchout_lower, &TAT_Emp::lunch_out,
     &TAT_Emp::lunchout_upper},
    {&S::lunchin_lower, &S::lunch_in, &S::lunchin_upper, &TAT_Emp::lunchin_lower, &TAT_Emp::lunch_in,
     &TAT_Emp::lunchin_upper},
    {&S::break1out_lower, &S::break1_out, &S::break1out_upper, &TAT_Emp::break1out_lower,
     &TAT_Emp::break1_out, &TAT_Emp::break1out_upper},
    {&S::break1in_lower, &S::break1_in, &S::break1in_upper, &TAT_Emp::break1in_lower, &TAT_Emp::break1_in,
     &TAT_Emp::break1in_upper},
    {&S::break2out_lower, &S::break2_out, &S::break2out_upper, &TAT_Emp::break2out_lower,
     &TAT_Emp::break2_out, &TAT_Emp::break2out_upper},
    {&S::break2in_lower, &S::break2_in, &S::break2in_upper, &TAT_Emp::break2in_lower, &TAT_Emp::break2_in,
     &TAT_Emp::break2in_upper},
};

// Settings read from a row are never left empty: " 15 " gives "15", and "   " gives "0".
QString ZeroWhenEmpty(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? QStringLiteral("0") : t;
}

} // namespace

void AttendEngine::SetTimeWindow(const QString& time, QString& lower, QString& value, QString& upper) {
    // The bounds lie 30 before and 30 after the scheduled time, as AddtheRange moves it. The time
    // itself is stored as given.
    lower = AddtheRange(time, -30, m_log);
    value = time;
    upper = AddtheRange(time, 30, m_log);
}

void AttendEngine::FillWindows(TAT_Emp& emp, const ScheduleRow& row) {
    // Only each row's scheduled time is used. The row's own lower and upper bounds are ignored and
    // rebuilt from that time.
    for (const ShiftWindow& w : kWindows)
        SetTimeWindow(row.*w.time, emp.*w.empLower, emp.*w.empTime, emp.*w.empUpper);
    emp.shift_sys_in.clear(); // a shift chosen after a half-day adjustment starts where it says
}

QString AttendEngine::WorkRangeOffsets() const {
    // Each offset is zero padded to at least four digits and the two are joined, so 15 and 30 give
    // "00150030".
    return QString::asprintf("%4.4d%4.4d", m_options.InWorkRangeOffsetMin, m_options.OutWorkRangeOffsetMin);
}

bool AttendEngine::GetShiftInfo(const QString& at_date, const QString& staff_number, TAT_Emp& emp) {
    // A failure after the shift tag was found leaves the shift as far as it was read.
    return CatchAndLog(m_log, QStringLiteral("<GetShiftInfo>:"), true, [&]() -> bool {
        VP_DETAIL(m_log, 0,
                  QStringLiteral("  GetShiftInfo: Date = ") + at_date + QStringLiteral(";   Staff = ") +
                      staff_number);
        // The tag stays empty until a group or roster read supplies one. A blank tag ends the
        // method with false.
        QString shiftTag;
        StoreRows q = m_store.ShiftGroup(staff_number);
        if (q) {
            const ShiftGroupRow group = q.Get(kShiftGroupColumns);
            q.finish();
            VP_DETAIL(m_log, 0, QStringLiteral("    Grouped to ") + group.shift_grp);
            // A group marked none skips the group-shift read, so the roster below decides.
            if (!group.none) {
                if (StoreRows g = m_store.GroupShift(group.shift_grp, at_date))
                    shiftTag = g.Get(kShiftTagColumn).text;
                VP_DETAIL(m_log, 0, QStringLiteral("    Group is not NONE, ThisShift = ") + shiftTag);
            } else {
                VP_DETAIL(m_log, 0, QStringLiteral("    Shift Group = NONE"));
            }
        }
        q.finish();
        // This is also reached when the staff has no group row or the group has no shift for the
        // date.
        if (shiftTag.isEmpty()) {
            if (StoreRows r = m_store.Roster(staff_number, at_date)) shiftTag = r.Get(kShiftTagColumn).text;
        }
        VP_DETAIL(m_log, 0, QStringLiteral("    ThisShift = [") + shiftTag + u']');
        if (shiftTag.trimmed().isEmpty()) {
            if (m_options.ATA_Details > 0) m_log.WriteLog(QStringLiteral("    Shift not found"));
            return false;
        }

        // If no shift row has this tag, emp is left as it was and the method still returns true.
        StoreRows found = m_store.ShiftByTag(shiftTag);
        if (found) {
            const ScheduleRow s = found.Get(kShiftColumns);
            found.finish();
            const bool trace = m_options.ATA_Details > 0;
            if (trace) m_log.WriteLog(QStringLiteral("    [Shift In Out]=") + s.sys_in + u':' + s.sys_out);
            // With ShiftDataWindow set, bounds are taken as stored in the shift row, along with
            // the overtime windows. The other path leaves the overtime windows untouched.
            if (m_options.ShiftDataWindow) {
                if (trace)
                    m_log.WriteLog(QStringLiteral("    ShiftDataWindow.GraceIn = ") + s.sysin_grace +
                                   QStringLiteral(";   ShiftDataWindow.GraceOut = ") + s.sysout_grace);
                for (const ShiftWindow& w : kWindows) {
                    emp.*w.empLower = s.*w.lower;
                    emp.*w.empTime = s.*w.time;
                    emp.*w.empUpper = s.*w.upper;
                }
                emp.otout_lower = s.otout_lower;
                emp.ot_out = s.ot_out;
                emp.otout_upper = s.otout_upper;
                emp.otin_lower = s.otin_lower;
                emp.ot_in = s.ot_in;
                emp.otin_upper = s.otin_upper;
                // An option value of 1 or more overrides the row's grace; otherwise the row's
                // value is used, with blank read as "0". GraceInMin 0 with row grace " " gives
                // "0"; GraceInMin 5 gives "5".
                emp.sysin_grace = m_options.GraceInMin < 1 ? ZeroWhenEmpty(s.sysin_grace)
                                                           : QString::number(m_options.GraceInMin);
                emp.sysout_grace = m_options.GraceOutMin < 1 ? ZeroWhenEmpty(s.sysout_grace)
                                                             : QString::number(m_options.GraceOutMin);
            } else {
                // Windows are built from the scheduled times, and grace comes only from the
                // options.
                FillWindows(emp, s);
                emp.sysin_grace = QString::number(m_options.GraceInMin);
                emp.sysout_grace = QString::number(m_options.GraceOutMin);
            }
            emp.ot.ot_minimum_min = ZeroWhenEmpty(s.ot_minimum_min);
            emp.ot.ot_rounding_min = ZeroWhenEmpty(s.ot_rounding_min);
            emp.work_range_offsets = WorkRangeOffsets();
            // Formula tags are turned into formula text. An unknown tag yields an empty string.
            emp.ot.ot_formula = GetFormula(s.ot_formula);
            emp.work_formula = GetFormula(s.work_formula);
        }
        return true;
    });
}

} // namespace vp
