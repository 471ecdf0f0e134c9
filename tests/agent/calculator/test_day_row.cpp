// The rules between the calculation and the stored row: which lateness and early leaving a day
// cancels, which times it blanks, and what its remark says.

#include "agent/calculator/day_row.h"

#include <gtest/gtest.h>

#include <functional>

namespace vp {
namespace {

// A working day with both faults flagged: lateness of 12 minutes and early leaving of 7, overtime
// mode A, no half day and a meal from 1200 to 1300. Each case and block builds a fresh one, so no
// setup leaks into the next.
struct Day {
    Day() {
        ResetAttend(a, QStringLiteral("20261005"), QStringLiteral("S1"));
        a.late = a.early = QStringLiteral("Y");
        a.late_min = QStringLiteral("12");
        a.early_min = QStringLiteral("7");
        emp.ot.ot_mode = QStringLiteral("A");
        emp.half_day = QStringLiteral("N");
        emp.lunch_out = QStringLiteral("1200");
        emp.lunch_in = QStringLiteral("1300");
    }
    TAT_Attend a;
    TAT_Emp emp;
    AgentOptions o;
    MemoryLog log;
};

// A flag counts as kept only if its "Y" and its minutes both survive ApplyDayRules unchanged. A
// cancelled flag fails that check if either part changes.
TEST(DayRules, LatenessAndEarlyLeavingCancelledByTheDay) {
    struct Case {
        const char* name;
        std::function<void(Day&)> setup;
        bool lateKept, earlyKept;
    } cases[] = {
        {"a working day keeps both", [](Day&) {}, true, true},
        {"a rest day cancels both", [](Day& d) { d.a.off = QStringLiteral("Y"); }, false, false},
        {"a holiday cancels both", [](Day& d) { d.a.holiday = QStringLiteral("Y"); }, false, false},
        {"a full day of leave cancels both", [](Day& d) { d.a.leave = QStringLiteral("AL"); }, false, false},
        {"half-day leave cancels neither",
         [](Day& d) {
             // Leave HL together with half_day Y keeps both faults, unlike the full-day AL case
             // above.
             d.a.leave = QStringLiteral("HL");
             d.emp.half_day = QStringLiteral("Y");
         },
         true, true},
        {"extended control: morning half-day cancels lateness only",
         [](Day& d) {
             // Under ExtendedLeaveControl, cancel_inout together with a morning half-day
             // (am_half_day) clears lateness only. Early leaving stays.
             d.o.ExtendedLeaveControl = 1;
             d.emp.cancel_inout = 1;
             d.emp.half_day = QStringLiteral("Y");
             d.emp.am_half_day = true;
         },
         false, true},
        {"extended control: leave without cancel_inout cancels neither",
         [](Day& d) {
             // Without cancel_inout, even a full-day AL leave cancels nothing under extended
             // control, the opposite of the default rule.
             d.o.ExtendedLeaveControl = 1;
             d.a.leave = QStringLiteral("AL");
         },
         true, true},
        {"enforced lateness keeps both on a holiday",
         [](Day& d) {
             // EnforceLatenessCal overrides the holiday cancellation, so both faults stay.
             d.o.EnforceLatenessCal = true;
             d.a.holiday = QStringLiteral("Y");
         },
         true, true},
    };
    for (const Case& c : cases) {
        Day d;
        c.setup(d);
        ApplyDayRules(d.a, d.emp, d.o, d.log);
        EXPECT_EQ(d.a.late == u"Y" && d.a.late_min == u"12", c.lateKept) << c.name;
        EXPECT_EQ(d.a.early == u"Y" && d.a.early_min == u"7", c.earlyKept) << c.name;
    }
}

// Five spaces is what the stored row holds for a blanked time.
TEST(DayRules, TimesBlankedWhereTheyDoNotApply) {
    Day d;
    d.a.holiday = QStringLiteral("Y");
    d.a.in_time = QStringLiteral("0900");
    d.a.out_time = QStringLiteral("1500");
    d.a.ot_min = QStringLiteral("360");
    // Setting lunch_in equal to lunch_out gives a shift without a meal. The clocked meal_out of
    // 1200 is then expected to be blanked.
    d.emp.lunch_in = d.emp.lunch_out;
    d.a.meal_out = QStringLiteral("1200");
    ApplyDayRules(d.a, d.emp, d.o, d.log);
    EXPECT_EQ(d.a.in_time, QStringLiteral("     ")) << "a holiday worked is overtime only";
    EXPECT_EQ(d.a.meal_out, QStringLiteral("     ")) << "a shift without a meal shows none";

    Day n;
    // An ot_in of 1800 with zero overtime minutes is expected to be blanked.
    n.a.ot_in = QStringLiteral("1800");
    n.a.ot_min = QStringLiteral("0");
    ApplyDayRules(n.a, n.emp, n.o, n.log);
    EXPECT_EQ(n.a.ot_in, QStringLiteral("     ")) << "overtime times without overtime minutes";

    Day bad;
    // A non-numeric ot_min is expected to throw std::runtime_error rather than be read as zero.
    bad.a.ot_min = QStringLiteral("x");
    EXPECT_THROW(ApplyDayRules(bad.a, bad.emp, bad.o, bad.log), std::runtime_error);
}

TEST(DayRemark, WhatTheRemarkSays) {
    {
        // With no times at all, the remark is only AbsentText in brackets, and the day is marked
        // absent.
        Day d; // absent all day
        RemarkFacts f;
        f.AbsentText = QStringLiteral("Absent");
        EXPECT_EQ(ComposeRemark(d.a, d.emp, d.o, f, d.log), QStringLiteral("[Absent]"));
        EXPECT_EQ(d.a.absent, QStringLiteral("Y"));
    }
    {
        Day d; // a worked day with its meal shown, and a holiday description
        d.a.in_time = QStringLiteral("0812");
        d.a.out_time = QStringLiteral("1733");
        d.a.meal_out = QStringLiteral("1201");
        d.a.meal_in = QStringLiteral("1255");
        RemarkFacts f;
        // The X in the second position of BreakSelect brings the meal times into the remark. The
        // expected text gives in, meal out, meal in and out as HH:MM, then the holiday description
        // in brackets.
        f.BreakSelect = QStringLiteral("_X______");
        f.HolDesc = QStringLiteral("National Day");
        const QString r = ComposeRemark(d.a, d.emp, d.o, f, d.log);
        EXPECT_EQ(r, QStringLiteral("08:12  12:01 12:55 17:33 [National Day]"));
        EXPECT_EQ(d.a.absent, QStringLiteral("N")) << "a remark with times marks the day attended";
    }
    {
        Day d; // no shift wins over everything before it; overtime leaves the worked minutes
        // With WorkHrExcOT, the stored worked time loses the overtime: 600 - 90 = 510. This
        // happens even though the remark shows only "[Shift Not Defined]".
        d.o.WorkHrExcOT = true;
        d.a.in_time = QStringLiteral("0800");
        d.a.total_work = QStringLiteral("600");
        d.a.ot_min = QStringLiteral("90");
        RemarkFacts f;
        f.ShiftNotDefined = true;
        EXPECT_EQ(ComposeRemark(d.a, d.emp, d.o, f, d.log), QStringLiteral("[Shift Not Defined]"));
        EXPECT_EQ(d.a.total_work, QStringLiteral("510"));
    }
    {
        Day d; // extended leave: leave descriptions and time-off after the day's description
        // The expected order is the day's description, then the leave descriptions, then the
        // time-offs, each in its own brackets.
        d.o.ExtendedLeaveControl = 1;
        d.a.leave_desc[0] = QStringLiteral("Annual");
        RemarkFacts f;
        f.HolDesc = QStringLiteral("Rest Day");
        f.TimeOffs = {QStringLiteral("Dentist")};
        EXPECT_EQ(ComposeRemark(d.a, d.emp, d.o, f, d.log), QStringLiteral("[Rest Day] [Annual] [Dentist]"));
    }
}

} // namespace
} // namespace vp
