/*
 * Builds a default staff-day for the calculator tests and runs the calculation on it. The
 * constructor fills TAT_Emp with a Monday schedule and resets attend; Schedule and Punch then
 * adjust the employee record in chains. Run hands the options, the ignore flag and the log to
 * ProAttd through a CalcContext, and the lines collected in the MemoryLog are searched afterwards
 * by Logged and LoggedStart.
 */
#include "tests/agent/calculator/calc_fixture.h"

namespace vp::test {

CalcDay::CalcDay() {
    // Level 999 makes the log hold every trace line the tests look for, including those of the
    // error handler.
    options.ATA_Details = 999;
    emp.staff_number = QStringLiteral("S1");
    emp.at_date = QStringLiteral("20040105"); // a Monday
    emp.process_mode = QStringLiteral("T");
    emp.half_day = QStringLiteral("N");
    Schedule(QStringLiteral("sys_in"), QStringLiteral("0800"));
    Schedule(QStringLiteral("sys_out"), QStringLiteral("1730"));
    Schedule(QStringLiteral("lunch_out"), QStringLiteral("1200"));
    Schedule(QStringLiteral("lunch_in"), QStringLiteral("1300"));
    Schedule(QStringLiteral("break1_out"), QStringLiteral("1000"));
    Schedule(QStringLiteral("break1_in"), QStringLiteral("1015"));
    Schedule(QStringLiteral("break2_out"), QStringLiteral("1500"));
    Schedule(QStringLiteral("break2_in"), QStringLiteral("1515"));
    emp.sysin_grace = QStringLiteral("0");
    emp.sysout_grace = QStringLiteral("0");
    emp.work_jobcode = emp.meal_jobcode = emp.b1_jobcode = emp.b2_jobcode = QStringLiteral("000");
    emp.ot = {QStringLiteral("A"),  QStringLiteral("30"), QStringLiteral("001"),
              QStringLiteral("30"), QStringLiteral("30"), QString()};
    // The tests read this as two offsets of 480 minutes. The default in range is sys_in 0800 ± 480
    // (0000 to 1600), and the out range is sys_out 1730 ± 480 (0930 to 0130 of the next day).
    emp.work_range_offsets = QStringLiteral("04800480");
    // No break or meal is selected. Tests put an X at the second position to select the meal, or
    // at the first to select break 1.
    emp.break_select = QStringLiteral("________");
    // attend starts with this date and staff number, so staff_number reads "S1" even when the
    // calculation stops on an error.
    ResetAttend(attend, emp.at_date, emp.staff_number);
}

CalcDay& CalcDay::Schedule(const QString& field, const QString& time) {
    struct Window {
        const char* name;
        QString TAT_Emp::*lower;
        QString TAT_Emp::*time;
        QString TAT_Emp::*upper;
    };
    static const Window windows[] = {
        {"sys_in", &TAT_Emp::in_lower, &TAT_Emp::sys_in, &TAT_Emp::in_upper},
        {"sys_out", &TAT_Emp::out_lower, &TAT_Emp::sys_out, &TAT_Emp::out_upper},
        {"lunch_out", &TAT_Emp::lunchout_lower, &TAT_Emp::lunch_out, &TAT_Emp::lunchout_upper},
        {"lunch_in", &TAT_Emp::lunchin_lower, &TAT_Emp::lunch_in, &TAT_Emp::lunchin_upper},
        {"break1_out", &TAT_Emp::break1out_lower, &TAT_Emp::break1_out, &TAT_Emp::break1out_upper},
        {"break1_in", &TAT_Emp::break1in_lower, &TAT_Emp::break1_in, &TAT_Emp::break1in_upper},
        {"break2_out", &TAT_Emp::break2out_lower, &TAT_Emp::break2_out, &TAT_Emp::break2out_upper},
        {"break2_in", &TAT_Emp::break2in_lower, &TAT_Emp::break2_in, &TAT_Emp::break2in_upper},
    };
    // AddtheRange writes to this local log, so setting the schedule adds no lines to the day's
    // log.
    MemoryLog quiet;
    for (const Window& w : windows) {
        // A field name that matches no window changes nothing.
        if (field != QLatin1String(w.name)) continue;
        // For example, 0800 gives the window 0730 to 0830.
        emp.*w.lower = AddtheRange(time, -30, quiet);
        emp.*w.time = time;
        emp.*w.upper = AddtheRange(time, 30, quiet);
    }
    return *this;
}

CalcDay& CalcDay::Punch(const QString& time, const QString& inout, const QString& job, const QString& date,
                        const QString& edited) {
    // An empty date means the staff-day's own date, so clockings on another day must pass their
    // date explicitly.
    emp.raw_list.push_back({date.isEmpty() ? emp.at_date : date, time, job, inout, edited});
    return *this;
}

const TAT_Attend& CalcDay::Run() {
    // The level is applied here, at run time, so a test may still change options.ATA_Details after
    // construction.
    log.SetDetails(options.ATA_Details);
    CalcContext ctx(options, ignoreLEIfWorkOK, log);
    ProAttd(emp, attend, ctx);
    return attend;
}

bool CalcDay::LoggedStart(const QString& start) const {
    // This is a prefix match, for lines whose tail varies, such as error texts or range lines.
    for (const QString& line : log.Lines())
        if (line.startsWith(start)) return true;
    return false;
}

} // namespace vp::test
