// Lateness, meal timing, worked time and overtime of whole staff-days.
#include "tests/agent/calculator/calc_fixture.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

using test::CalcDay;

// Books one work-in (code I) and one work-out (code O) under job code 000 and returns the fixture
// for chaining. outDate is only needed when the work-out falls on a later day. Without it the
// out-punch gets an empty date string, which every same-day case here relies on.
void WorkDay(CalcDay& d, const char* in, const char* out, const char* outDate = nullptr) {
    d.Punch(QLatin1String(in), QStringLiteral("I"))
        .Punch(QLatin1String(out), QStringLiteral("O"), QStringLiteral("000"),
               outDate ? QLatin1String(outDate) : QString());
}

// Scheduled start and end are the fixture's own. The cases below imply 0800 and 1730: 0830 with no
// grace gives 30 late, and 1700 gives 30 early.
TEST(DayFigures, LatenessAndEarlyLeaving) {
    struct Case {
        const char* name;
        std::function<void(CalcDay&)> setup;
        // Expected figures are compared as strings: minutes as decimal text, flags as "Y" or "N".
        const char* late_min;
        const char* late;
        const char* early_min;
        const char* early;
    };
    const Case cases[] = {
        {"grace is subtracted",
         [](CalcDay& d) {
             // A 5-minute in-grace is taken off the lateness rather than just hiding it: 0812 is
             // 12 minutes late, and 12 - 5 gives the expected 7.
             d.emp.sysin_grace = QStringLiteral("5");
             WorkDay(d, "0812", "1730");
         },
         "7", "Y", "0", "N"},
        {"within grace",
         [](CalcDay& d) {
             // 0805 is 5 minutes late, no more than the grace, so nothing is counted and the late
             // flag stays N.
             d.emp.sysin_grace = QStringLiteral("5");
             WorkDay(d, "0805", "1730");
         },
         "0", "N", "0", "N"},
        {"early arrival", [](CalcDay& d) { WorkDay(d, "0755", "1730"); }, "0", "N", "0", "N"},
        {"early leaving with grace",
         [](CalcDay& d) {
             // The out-grace works like the in-grace. Leaving at 1700 is 30 minutes before 1730,
             // and 30 - 10 leaves the expected 20 early minutes.
             d.emp.sysout_grace = QStringLiteral("10");
             WorkDay(d, "0800", "1700");
         },
         "0", "N", "20", "Y"},
        {"night shift leaves early on the next day",
         [](CalcDay& d) {
             // For this night shift the work-out is dated the next day. The 0550 out is therefore
             // measured against 0600 on that day, giving 10 early minutes rather than a huge
             // negative or wrapped figure.
             d.Schedule(QStringLiteral("sys_in"), QStringLiteral("2200"));
             d.Schedule(QStringLiteral("sys_out"), QStringLiteral("0600"));
             WorkDay(d, "2158", "0550", "20040106");
         },
         "0", "N", "10", "Y"},
        {"missing out", [](CalcDay& d) { d.Punch(QStringLiteral("0830"), QStringLiteral("I")); }, "30", "Y",
         "0", "N"},
        {"off day clears lateness",
         [](CalcDay& d) {
             // Off-day flag on the attendance record; with the default overtime mode it zeroes
             // both lateness and early leaving.
             d.attend.off = QStringLiteral("Y");
             WorkDay(d, "0830", "1700");
         },
         "0", "N", "0", "N"},
        {"off day in mode E keeps lateness",
         [](CalcDay& d) {
             d.attend.off = QStringLiteral("Y");
             // Overtime mode E keeps the off day's lateness: 30 late from 0830 and 30 early from
             // 1700.
             d.emp.ot.ot_mode = QStringLiteral("E");
             WorkDay(d, "0830", "1700");
         },
         "30", "Y", "30", "Y"},
    };
    for (const Case& c : cases) {
        // A fresh CalcDay for each case, so no punch or option from one case reaches the next.
        CalcDay day;
        c.setup(day);
        // Run computes the day and returns the fixture's attendance record; the assertions read
        // only that record.
        const TAT_Attend& a = day.Run();
        EXPECT_EQ(a.late_min, QLatin1String(c.late_min)) << c.name;
        EXPECT_EQ(a.late, QLatin1String(c.late)) << c.name;
        EXPECT_EQ(a.early_min, QLatin1String(c.early_min)) << c.name;
        EXPECT_EQ(a.early, QLatin1String(c.early)) << c.name;
    }
    // A holiday gets the same treatment as an off day. This check looks only at the calculator's
    // log line, not the figures.
    CalcDay offDay;
    offDay.attend.holiday = QStringLiteral("Y");
    WorkDay(offDay, "0830", "1730");
    offDay.Run();
    EXPECT_TRUE(offDay.Logged(QStringLiteral("No late/early for offday/holiday")));
}

// Meal lateness and early leaving against the break selected by break_select. The cases imply a
// 1200-1300 meal.
TEST(DayFigures, MealTiming) {
    const struct {
        const char* leave;
        const char* back;
        const char* early;
        const char* late;
    } cases[] = {{"1155", "1310", "5", "10"}, {"1205", "1255", "0", "0"}, {nullptr, nullptr, "0", "0"}};
    for (const auto& c : cases) {
        CalcDay day;
        // The position of the X in this eight-character mask picks which break is timed. Here it
        // is the meal break.
        day.emp.break_select = QStringLiteral("_X______");
        WorkDay(day, "0800", "1730");
        if (c.leave)
            day.Punch(QLatin1String(c.leave), QStringLiteral("O"))
                .Punch(QLatin1String(c.back), QStringLiteral("I"));
        const TAT_Attend& a = day.Run();
        EXPECT_EQ(a.meal_early_min, QLatin1String(c.early)) << (c.leave ? c.leave : "none");
        EXPECT_EQ(a.meal_late_min, QLatin1String(c.late)) << (c.leave ? c.leave : "none");
    }
}

// Meal times on a night shift must be compared on the shift's next day, where the 0200-0300 meal
// actually lies.
TEST(DayFigures, NightShiftMealIsTimedOnItsOwnDay) {
    // Shift 2200-0600 with the meal 0200-0300 after midnight; a morning half day starts the work
    // at the meal's end but leaves the meal on the shift's own next day.
    const struct {
        const char* name;
        // sysIn is the scheduled start the calculation uses. shiftStart, when not empty, is the
        // full shift's own start, kept for the half-day case.
        const char* sysIn;
        const char* shiftStart;
        const char* leave;
        const char* back;
        const char* early;
        const char* late;
    } cases[] = {
        {"full night", "2200", "", "0155", "0310", "5", "10"},
        {"morning half day", "0300", "2200", nullptr, "0310", "0", "10"},
    };
    for (const auto& c : cases) {
        CalcDay day;
        day.emp.break_select = QStringLiteral("_X______");
        day.Schedule(QStringLiteral("sys_in"), QLatin1String(c.sysIn));
        day.Schedule(QStringLiteral("sys_out"), QStringLiteral("0600"));
        day.Schedule(QStringLiteral("lunch_out"), QStringLiteral("0200"));
        day.Schedule(QStringLiteral("lunch_in"), QStringLiteral("0300"));
        // Half-day leave is set exactly when there is no meal-leave punch, so only the half-day
        // case has no 0155 out.
        day.emp.half_day = c.leave ? QStringLiteral("N") : QStringLiteral("Y");
        // The half day's own start, 0300, sits in sys_in. shift_sys_in keeps 2200 so the meal can
        // still be placed on the shift's next day.
        day.emp.shift_sys_in = QLatin1String(c.shiftStart);
        const QString next = QStringLiteral("20040106");
        // Only the full night has a work-in at 2200 on at_date and a meal-out after midnight. The
        // half day starts directly with the 0310 punch.
        if (c.leave) {
            day.Punch(QStringLiteral("2200"), QStringLiteral("I"));
            day.Punch(QLatin1String(c.leave), QStringLiteral("O"), QStringLiteral("000"), next);
        }
        // This in-punch is the meal return for the full night and the work-in for the half day. In
        // both cases meal_in must read 0310 and count 10 minutes late.
        day.Punch(QLatin1String(c.back), QStringLiteral("I"), QStringLiteral("000"), next)
            .Punch(QStringLiteral("0600"), QStringLiteral("O"), QStringLiteral("000"), next);
        const TAT_Attend& a = day.Run();
        EXPECT_EQ(a.meal_in, QLatin1String(c.back)) << c.name;
        EXPECT_EQ(a.meal_early_min, QLatin1String(c.early)) << c.name;
        EXPECT_EQ(a.meal_late_min, QLatin1String(c.late)) << c.name;
    }
}

// The work punches keep their own dates: a work-out without a work-in, or a work-in after
// midnight, is not timed as if it lay on at_date.
TEST(DayFigures, WorkTimesKeepTheirPunchDates) {
    // Expected lateness, early leaving, worked minutes, pre-shift overtime and the incomplete-day
    // flag inc.
    struct Case {
        const char* name;
        std::function<void(CalcDay&)> setup;
        const char* late_min;
        const char* early_min;
        const char* total_work;
        const char* pre_ot;
        const char* inc;
    };
    // Shared setup: a 2200-0600 night shift whose end lies on the next day.
    const auto night = [](CalcDay& d) {
        d.Schedule(QStringLiteral("sys_in"), QStringLiteral("2200"));
        d.Schedule(QStringLiteral("sys_out"), QStringLiteral("0600"));
    };
    const Case cases[] = {
        {"night shift, work-out without a work-in",
         [&](CalcDay& d) {
             night(d);
             // Only a work-out, at 0550 on the next day. It is still 10 minutes early against 0600
             // on that day, while no worked time is counted and the day is flagged incomplete.
             d.Punch(QStringLiteral("0550"), QStringLiteral("O"), QStringLiteral("000"),
                     QStringLiteral("20040106"));
         },
         "0", "10", "0", "0", "Y"},
        {"night shift, work-in after midnight",
         [&](CalcDay& d) {
             night(d);
             // Pre-shift overtime is switched on, so this case also checks that a late work-in
             // does not turn into negative pre-shift overtime.
             d.options.PreOvertime = d.options.PreOTSplit = true;
             // A work-in at 0100 on the next day is 180 minutes after 2200 the evening before.
             // Work 0100-0600 gives 300 minutes.
             d.Punch(QStringLiteral("0100"), QStringLiteral("I"), QStringLiteral("000"),
                     QStringLiteral("20040106"))
                 .Punch(QStringLiteral("0600"), QStringLiteral("O"), QStringLiteral("000"),
                        QStringLiteral("20040106"));
         },
         "180", "0", "300", "0", "N"},
        {"night shift, morning half-day leave: the work starts after midnight",
         [&](CalcDay& d) {
             night(d);
             // The full shift's 2200 start moves to shift_sys_in, and the half day begins at 0300,
             // which lies on the next day like the punches.
             d.emp.shift_sys_in = d.emp.sys_in;
             d.emp.sys_in = QStringLiteral("0300");
             d.emp.half_day = QStringLiteral("Y");
             // 0305 is 5 minutes after the 0300 half-day start, and 0305-0600 is 175 worked
             // minutes.
             d.Punch(QStringLiteral("0305"), QStringLiteral("I"), QStringLiteral("000"),
                     QStringLiteral("20040106"))
                 .Punch(QStringLiteral("0600"), QStringLiteral("O"), QStringLiteral("000"),
                        QStringLiteral("20040106"));
         },
         "5", "0", "175", "0", "N"},
        {"work-out punched before the work-in",
         [](CalcDay& d) {
             // Out at 1000 before in at 1100 on the same day. Each is timed on its own: 1100 is
             // 180 late, 1000 is 450 early against 1730, and no worked time is counted. The day is
             // still not flagged incomplete, since both punches exist.
             d.Punch(QStringLiteral("1000"), QStringLiteral("O"))
                 .Punch(QStringLiteral("1100"), QStringLiteral("I"));
         },
         "180", "450", "0", "0", "N"},
    };
    for (const Case& c : cases) {
        CalcDay day;
        c.setup(day);
        const TAT_Attend& a = day.Run();
        EXPECT_EQ(a.late_min, QLatin1String(c.late_min)) << c.name;
        EXPECT_EQ(a.early_min, QLatin1String(c.early_min)) << c.name;
        EXPECT_EQ(a.total_work, QLatin1String(c.total_work)) << c.name;
        EXPECT_EQ(a.pre_ot, QLatin1String(c.pre_ot)) << c.name;
        EXPECT_EQ(a.inc, QLatin1String(c.inc)) << c.name;
    }
}

// A formula that misses clockings it names gives no figure and leaves the day incomplete; one
// that needs none of the missing clockings does not.
TEST(DayFigures, FormulaFiguresMissingTheirClockings) {
    // Worked time, overtime and the incomplete flag when a formula names clockings the day lacks.
    struct Case {
        const char* name;
        std::function<void(CalcDay&)> setup;
        const char* total_work;
        const char* ot_min;
        const char* inc;
    };
    // Coded overtime mode C with the given overtime formula, over a normal 0800-1730 work day.
    const auto coded = [](CalcDay& d, const char* formula) {
        d.emp.ot.ot_mode = QStringLiteral("C");
        d.emp.ot.ot_formula = QLatin1String(formula);
        WorkDay(d, "0800", "1730");
    };
    const Case cases[] = {
        {"work formula without the meal punches",
         [](CalcDay& d) {
             // MLI and MLO are named, but no meal punches exist. The formula yields nothing (0
             // worked) and inc becomes Y.
             d.emp.work_formula = QStringLiteral("WKO - WKI - MLI + MLO");
             WorkDay(d, "0800", "1730");
         },
         "0", "0", "Y"},
        {"a formula below zero is no worked time",
         [](CalcDay& d) {
             // Both IIF branches give $V1, so only its sign matters: 0800-1700 is 540, minus 600
             // gives -60. This is recorded as 0, but the clockings are all present, so inc stays
             // N.
             d.emp.work_formula = QStringLiteral("$V1 = WKO - WKI - 600 ; RES = IIF ( _HDAY , $V1 , $V1 ) ;");
             WorkDay(d, "0800", "1700");
         },
         "0", "0", "N"},
        {"overtime-out without its overtime-in",
         [&](CalcDay& d) {
             // With only an overtime-out there is no OTI, so the overtime formula gives 0 and
             // marks the day incomplete. Worked time stays the plain 570 from 0800-1730.
             coded(d, "RES = OTO - OTI ;");
             d.Punch(QStringLiteral("1900"), QStringLiteral("O"), QStringLiteral("001"));
         },
         "570", "0", "Y"},
        {"no overtime clockings at all",
         [&](CalcDay& d) { coded(d, "$V1 = OTO - OTI ; RES = IIF ( _WKIWKO_ONLY , 0 , $V1 ) ;"); }, "570",
         "0", "N"},
    };
    for (const Case& c : cases) {
        CalcDay day;
        c.setup(day);
        const TAT_Attend& a = day.Run();
        EXPECT_EQ(a.total_work, QLatin1String(c.total_work)) << c.name;
        EXPECT_EQ(a.ot_min, QLatin1String(c.ot_min)) << c.name;
        EXPECT_EQ(a.inc, QLatin1String(c.inc)) << c.name;
    }
}

// Worked minutes in total_work, from plain punch differences, snapping, night shifts and work
// formulas.
TEST(DayFigures, WorkedTime) {
    struct Case {
        const char* name;
        std::function<void(CalcDay&)> setup;
        const char* total;
    };
    const Case cases[] = {
        {"plain difference", [](CalcDay& d) { WorkDay(d, "0800", "1700"); }, "540"},
        {"snap to the scheduled start",
         [](CalcDay& d) {
             // Snapping moves a 0745 work-in to the scheduled 0800, so 0800-1700 gives 540. The
             // next case without snapping counts the full 555.
             d.options.SnapToInTime = true;
             WorkDay(d, "0745", "1700");
         },
         "540"},
        {"no snap", [](CalcDay& d) { WorkDay(d, "0745", "1700"); }, "555"},
        {"night shift",
         [](CalcDay& d) {
             d.Schedule(QStringLiteral("sys_in"), QStringLiteral("2200"));
             d.Schedule(QStringLiteral("sys_out"), QStringLiteral("0600"));
             // 2200 to 0600 the next day is 480 minutes. The out-punch date keeps this from coming
             // out negative.
             WorkDay(d, "2200", "0600", "20040106");
         },
         "480"},
        {"work formula deducting the meal",
         [](CalcDay& d) {
             d.emp.break_select = QStringLiteral("_X______");
             // The formula takes the meal out: 540 worked between 0800 and 1700, minus 1300 - 1200
             // = 60, leaves 480.
             d.emp.work_formula = QStringLiteral("WKO - WKI - MLI + MLO");
             WorkDay(d, "0800", "1700");
             d.Punch(QStringLiteral("1200"), QStringLiteral("O"))
                 .Punch(QStringLiteral("1300"), QStringLiteral("I"));
         },
         "480"},
        {"meal leave punched before the work-in",
         [](CalcDay& d) {
             d.emp.break_select = QStringLiteral("_X______");
             d.emp.work_formula = QStringLiteral("WKO - WKI - MLI + MLO");
             // Meal punches carry job code 002 here, and the meal lies before the 1230 work-in.
             // They are still read as the meal: 1230-1730 is 300, minus 60 gives 240.
             d.emp.meal_jobcode = QStringLiteral("002");
             WorkDay(d, "1230", "1730");
             d.Punch(QStringLiteral("1200"), QStringLiteral("O"), QStringLiteral("002"))
                 .Punch(QStringLiteral("1300"), QStringLiteral("I"), QStringLiteral("002"));
         },
         "240"},
        {"a flexible day's meal return before its leave takes no time",
         [](CalcDay& d) {
             // On a flexible day a meal return at 0819 before the meal leave at 0829 adds nothing.
             // 0454-1256 stays at 482 rather than gaining 10 minutes.
             d.emp.flexi_hour = QStringLiteral("Y");
             d.emp.work_formula = QStringLiteral("WKO - WKI - MLI + MLO");
             WorkDay(d, "0454", "1256");
             d.Punch(QStringLiteral("0819"), QStringLiteral("I"))
                 .Punch(QStringLiteral("0829"), QStringLiteral("O"));
         },
         "482"},
        {"statement formula on a half working day",
         [](CalcDay& d) {
             // A 0800-1200 schedule makes this a half working day, so _HDAY is true and the
             // formula returns 240 rather than 240 - 60 = 180.
             d.Schedule(QStringLiteral("sys_out"), QStringLiteral("1200")); // under six hours
             d.emp.work_formula = QStringLiteral("$V1 = WKO - WKI - 60 ; RES = IIF ( _HDAY , 240 , $V1 ) ;");
             WorkDay(d, "0800", "1200");
         },
         "240"},
        {"formula on an incomplete day",
         [](CalcDay& d) {
             // A constant formula needs no clockings, so even a day with only a work-in gets its
             // 480 minutes.
             d.emp.work_formula = QStringLiteral("480");
             d.Punch(QStringLiteral("0800"), QStringLiteral("I"));
         },
         "480"},
    };
    for (const Case& c : cases) {
        CalcDay day;
        c.setup(day);
        EXPECT_EQ(day.Run().total_work, QLatin1String(c.total)) << c.name;
    }
}

// With ignoreLEIfWorkOK, a day that works at least the scheduled length drops its lateness. Here
// 0810-1830 is 620 minutes, more than the 540 of 0800-1700.
TEST(DayFigures, EnoughHoursForgiveLateness) {
    CalcDay day;
    day.ignoreLEIfWorkOK = true;
    day.Schedule(QStringLiteral("sys_out"), QStringLiteral("1700"));
    day.emp.ot.ot_mode = QStringLiteral("N");
    // Overtime mode N with no minimum; the case checks that this leaves total_work at the full
    // 620.
    day.emp.ot.ot_minimum_min = QStringLiteral("0");
    WorkDay(day, "0810", "1830");
    const TAT_Attend& a = day.Run();
    EXPECT_EQ(a.total_work, QStringLiteral("620"));
    EXPECT_EQ(a.late_min, QStringLiteral("0"));
    EXPECT_EQ(a.late, QStringLiteral("N"));
    EXPECT_EQ(a.on_time, QStringLiteral("Y"));

    // Night check: 2230 to 0000 on the next day is 90 minutes, far under the 480 of 2200-0600, so
    // the 30 minutes late stay.
    CalcDay night; // a night shift is measured to its end on the next day
    night.ignoreLEIfWorkOK = true;
    night.Schedule(QStringLiteral("sys_in"), QStringLiteral("2200"));
    night.Schedule(QStringLiteral("sys_out"), QStringLiteral("0600"));
    WorkDay(night, "2230", "0000", "20040106");
    night.Run();
    EXPECT_EQ(night.attend.total_work, QStringLiteral("90"));
    EXPECT_EQ(night.attend.late_min, QStringLiteral("30")) << "90 worked minutes of 480 forgive nothing";
}

// With SetWorkOutIfNotEnoughOT, an out-punch in the overtime-out range that earns no overtime
// becomes the work-out instead.
TEST(DayFigures, WorkOutFromUnearnedOvertime) {
    CalcDay day;
    day.options.FILO = true;
    day.options.SetWorkOutIfNotEnoughOT = true;
    day.options.OTInRange = {QStringLiteral("1800"), QStringLiteral("2000")};
    // 1820 falls in the overtime-out range. From the 1800 overtime start it gives only 20 minutes,
    // and the expected 0 shows that is not enough.
    day.options.OTOutRange = {QStringLiteral("1800"), QStringLiteral("2359")};
    day.Schedule(QStringLiteral("sys_out"), QStringLiteral("1700"));
    day.emp.ot.ot_mode = QStringLiteral("E");
    day.emp.ot_in = QStringLiteral("1800");
    day.Punch(QStringLiteral("0800"), QStringLiteral("I")).Punch(QStringLiteral("1820"), QStringLiteral("O"));
    const TAT_Attend& a = day.Run();
    EXPECT_EQ(a.ot_min, QStringLiteral("0"));
    EXPECT_EQ(a.out_time, QStringLiteral("1820"));
    // The overtime times are blanked, and the work runs 0800 to 1820 for 620 minutes. Blanks are
    // compared exactly, so the five-space width matters.
    EXPECT_EQ(a.ot_in, QStringLiteral("     "));
    EXPECT_EQ(a.ot_out, QStringLiteral("     "));
    EXPECT_EQ(a.total_work, QStringLiteral("620"));

    // An overtime-out punched before the scheduled end is the work-out on its own day.
    CalcDay early;
    // Second case: an overtime-coded out at 1650 lies inside the overtime-out range 1600-1720, but
    // before the 1700 scheduled end.
    early.options.FILO = early.options.SetWorkOutIfNotEnoughOT = true;
    early.options.OTInRange = {QStringLiteral("1800"), QStringLiteral("2000")};
    early.options.OTOutRange = {QStringLiteral("1600"), QStringLiteral("1720")};
    early.Schedule(QStringLiteral("sys_out"), QStringLiteral("1700"));
    early.emp.ot.ot_mode = QStringLiteral("E");
    early.emp.ot_in = QStringLiteral("1800");
    early.Punch(QStringLiteral("0800"), QStringLiteral("I"))
        .Punch(QStringLiteral("1650"), QStringLiteral("O"), QStringLiteral("001"));
    early.Run();
    // The 1650 punch becomes the work-out on at_date, so the day counts 0800-1650 for 530 minutes.
    EXPECT_EQ(early.attend.out_time, QStringLiteral("1650"));
    EXPECT_EQ(early.attend.total_work, QStringLiteral("530"));
}

// Default mode A overtime. The cases imply it starts 30 minutes after the 1730 end (the offset),
// is rounded to whole 30-minute steps, and moves out_time back to 1730 when earned.
TEST(DayFigures, OvertimeModeA) {
    struct Case {
        const char* name;
        std::function<void(CalcDay&)> setup;
        const char* ot_min;
        const char* ot_in;
        const char* ot_out;
        const char* out_time;
    };
    const Case cases[] = {
        {"after the cut-off, rounded down", [](CalcDay& d) { WorkDay(d, "0800", "1915"); }, "60", "1800",
         "1915", "1730"},
        {"below the minimum", [](CalcDay& d) { WorkDay(d, "0800", "1815"); }, "0", "     ", "     ", "1815"},
        {"before the cut-off", [](CalcDay& d) { WorkDay(d, "0800", "1745"); }, "0", "    ", "    ", "1745"},
        {"holiday: the whole day",
         [](CalcDay& d) {
             // On a holiday the whole 0900-1500 span is overtime. Rounding 0 keeps the raw 360
             // minutes.
             d.attend.holiday = QStringLiteral("Y");
             d.emp.ot.ot_rounding_min = QStringLiteral("0");
             WorkDay(d, "0900", "1500");
         },
         "360", "0900", "1500", "1730"},
        {"rounding factor: 44 minutes",
         [](CalcDay& d) {
             // A 15-minute rounding factor: 44 minutes is one 30-minute step plus 14, under 15, so
             // 30. 45 minutes reaches the factor and rounds up to 60.
             d.options.OTRoundingFactorMin = 15;
             WorkDay(d, "0800", "1844");
         },
         "30", "1800", "1844", "1730"},
        {"rounding factor: 45 minutes",
         [](CalcDay& d) {
             d.options.OTRoundingFactorMin = 15;
             WorkDay(d, "0800", "1845");
         },
         "60", "1800", "1845", "1730"},
        {"not entitled",
         [](CalcDay& d) {
             // process_mode N: no overtime at all, and 1915 stays the work-out.
             d.emp.process_mode = QStringLiteral("N");
             WorkDay(d, "0800", "1915");
         },
         "0", "    ", "    ", "1915"},
        {"offset 0",
         [](CalcDay& d) {
             // Offset 0 starts overtime right at 1730: 1730 to 1830 is 60.
             d.emp.ot.ot_offset = QStringLiteral("0");
             WorkDay(d, "0800", "1830");
         },
         "60", "1730", "1830", "1730"},
        {"formula",
         [](CalcDay& d) {
             // A formula gives 60 minutes but leaves ot_in and ot_out blank and the work-out at
             // 1915, unlike the computed mode A cases.
             d.emp.ot.ot_formula = QStringLiteral("OTO - OTI");
             WorkDay(d, "0800", "1915");
         },
         "60", "     ", "     ", "1915"},
    };
    for (const Case& c : cases) {
        CalcDay day;
        c.setup(day);
        const TAT_Attend& a = day.Run();
        EXPECT_EQ(a.ot_min, QLatin1String(c.ot_min)) << c.name;
        EXPECT_EQ(a.ot_in, QLatin1String(c.ot_in)) << c.name;
        EXPECT_EQ(a.ot_out, QLatin1String(c.ot_out)) << c.name;
        EXPECT_EQ(a.out_time, QLatin1String(c.out_time)) << c.name;
    }
}

// Overtime by ranges with the codes ignored: work 0800-1730, overtime 1805 to 0105 the next day;
// the work-out's range takes 0105 as well.
void RangedOvertimeCodesIgnored(CalcDay& d) {
    d.emp.ot.ot_mode = QStringLiteral("E");
    d.options.IgnoreInOutCOde = true;
    d.options.OTInRange = {QStringLiteral("1800"), QStringLiteral("1900")};
    d.options.OTOutRange = {QStringLiteral("1900"), QStringLiteral("0200")};
    WorkDay(d, "0800", "1730");
    d.Punch(QStringLiteral("1805"), QStringLiteral("I"))
        .Punch(QStringLiteral("0105"), QStringLiteral("O"), QStringLiteral("000"),
               QStringLiteral("20040106"));
}

TEST(DayFigures, CodedRangedAndPlainOvertime) {
    struct Case {
        const char* name;
        std::function<void(CalcDay&)> setup;
        const char* ot_min;
        const char* ot_in;
        const char* ot_out;
    };
    // Coded mode C: overtime punches carry job code 001 after a normal 0800-1730 day.
    const auto coded = [](CalcDay& d, const char* from, const char* to) {
        d.emp.ot.ot_mode = QStringLiteral("C");
        WorkDay(d, "0800", "1730");
        d.Punch(QLatin1String(from), QStringLiteral("I"), QStringLiteral("001"))
            .Punch(QLatin1String(to), QStringLiteral("O"), QStringLiteral("001"));
    };
    const Case cases[] = {
        {"coded below the minimum", [&](CalcDay& d) { coded(d, "1800", "1810"); }, "0", "1800", "1810"},
        {"coded, negative allowed",
         [&](CalcDay& d) {
             // AllowNegativeOT with no rounding lets the 10 minutes below the minimum stand.
             d.options.AllowNegativeOT = true;
             d.emp.ot.ot_rounding_min = QStringLiteral("0");
             coded(d, "1800", "1810");
         },
         "10", "1800", "1810"},
        {"coded, negative allowed, pair in the wrong order",
         [&](CalcDay& d) {
             d.options.AllowNegativeOT = true;
             d.emp.ot.ot_rounding_min = QStringLiteral("0");
             // 1900 in and 1800 out is the wrong order. Even with negative overtime allowed, this
             // gives 0, not -60.
             coded(d, "1900", "1800");
         },
         "0", "1900", "1800"},
        {"coded, no overtime clockings: the rounding factor makes none",
         [&](CalcDay& d) {
             // A rounding factor of 30 must not create overtime from nothing when there are no
             // coded overtime punches.
             d.options.OTRoundingFactorMin = 30;
             d.emp.ot.ot_mode = QStringLiteral("C");
             WorkDay(d, "0800", "1730");
         },
         "0", "    ", "    "},
        {"snapped to the scheduled range",
         [&](CalcDay& d) {
             // Snapping clips the punches to the scheduled 1800-2000 range before counting, giving
             // 120 minutes. The punches 1745 and 2030 are still shown unchanged.
             d.options.SnapToOTRange = true;
             d.emp.ot_in = QStringLiteral("1800");
             d.emp.ot_out = QStringLiteral("2000");
             coded(d, "1745", "2030");
         },
         "120", "1745", "2030"},
        {"snapped night overtime without its overtime-in",
         [](CalcDay& d) {
             d.options.SnapToOTRange = true;
             d.emp.ot.ot_mode = QStringLiteral("C");
             d.Schedule(QStringLiteral("sys_in"), QStringLiteral("2200"));
             d.Schedule(QStringLiteral("sys_out"), QStringLiteral("0600"));
             // The scheduled overtime range 0630-0830 lies after the night shift ends. Only a
             // coded out at 0800 the next day exists, so there is no overtime-in, no minutes, and
             // a blank ot_in.
             d.emp.ot_in = QStringLiteral("0630");
             d.emp.ot_out = QStringLiteral("0830");
             WorkDay(d, "2200", "0600", "20040106");
             d.Punch(QStringLiteral("0800"), QStringLiteral("O"), QStringLiteral("001"),
                     QStringLiteral("20040106"));
         },
         "0", "    ", "0800"},
        {"ranges, codes ignored", RangedOvertimeCodesIgnored, "420", "1805", "0105"},
        {"mode N: the work span",
         [](CalcDay& d) {
             // Mode N pays the whole work span, 0800-1730 = 570, and reports the work punches as
             // the overtime times.
             d.emp.ot.ot_mode = QStringLiteral("N");
             WorkDay(d, "0800", "1730");
         },
         "570", "0800", "1730"},
    };
    for (const Case& c : cases) {
        CalcDay day;
        c.setup(day);
        const TAT_Attend& a = day.Run();
        EXPECT_EQ(a.ot_min, QLatin1String(c.ot_min)) << c.name;
        EXPECT_EQ(a.ot_in, QLatin1String(c.ot_in)) << c.name;
        EXPECT_EQ(a.ot_out, QLatin1String(c.ot_out)) << c.name;
    }
}

// Overtime from clockings of its own and the worked time never pay a minute twice: the minutes
// both cover come off the longer of the two.
TEST(DayFigures, OvertimeAndWorkedTimePayNoMinuteTwice) {
    // Expected worked minutes and overtime minutes after any shared minutes are taken off one of
    // them.
    struct Case {
        const char* name;
        std::function<void(CalcDay&)> setup;
        const char* total_work;
        const char* ot_min;
    };
    const QString next = QStringLiteral("20040106");
    // Coded overtime with its own 001 punches. otOutDate lets the overtime-out land on the next
    // day.
    const auto coded = [](CalcDay& d, const char* in, const char* out, const char* otIn, const char* otOut,
                          const QString& otOutDate = QString()) {
        d.emp.ot.ot_mode = QStringLiteral("C");
        WorkDay(d, in, out);
        d.Punch(QLatin1String(otIn), QStringLiteral("I"), QStringLiteral("001"))
            .Punch(QLatin1String(otOut), QStringLiteral("O"), QStringLiteral("001"), otOutDate);
    };
    const Case cases[] = {
        {"overtime after the work", [&](CalcDay& d) { coded(d, "0800", "1730", "1800", "2000"); }, "570",
         "120"},
        {"overtime around the work: the time before and after it",
         [&](CalcDay& d) { coded(d, "1033", "2145", "0348", "0530", next); }, "672", "870"},
        {"overtime-in before the work-out: the work ends where the overtime begins",
         [&](CalcDay& d) { coded(d, "0800", "1740", "1730", "1900"); }, "570", "90"},
        {"the work-out is the overtime-out too", RangedOvertimeCodesIgnored, "605", "420"},
    };
    for (const Case& c : cases) {
        CalcDay day;
        c.setup(day);
        const TAT_Attend& a = day.Run();
        EXPECT_EQ(a.total_work, QLatin1String(c.total_work)) << c.name;
        EXPECT_EQ(a.ot_min, QLatin1String(c.ot_min)) << c.name;
    }
}

// Overtime before the scheduled 0800 start goes to pre_ot when split, and is otherwise added to
// ot_min. early_ot_in and early_ot_out record its span.
TEST(DayFigures, PreShiftOvertime) {
    struct Case {
        const char* name;
        std::function<void(CalcDay&)> setup;
        const char* pre_ot;
        const char* ot_min;
        const char* early_in;
        const char* early_out;
    };
    const Case cases[] = {
        {"split",
         [](CalcDay& d) {
             // Split: 0630 to 0800 is 90 minutes of pre-shift overtime, kept apart from ot_min.
             d.options.PreOvertime = d.options.PreOTSplit = true;
             WorkDay(d, "0630", "1730");
         },
         "90", "0", "0630", "0800"},
        {"below the minimum",
         [](CalcDay& d) {
             d.options.PreOvertime = d.options.PreOTSplit = true;
             // 0750 gives only 10 minutes before the start, under the minimum, so nothing and
             // blank early times.
             WorkDay(d, "0750", "1730");
         },
         "0", "0", "    ", "    "},
        {"late arrival is no negative overtime",
         [](CalcDay& d) {
             d.options.PreOvertime = true;
             // With no minimum, a late 0820 arrival would be -20. It is recorded as 0, not
             // negative overtime.
             d.emp.ot.ot_minimum_min = QStringLiteral("0");
             WorkDay(d, "0820", "1730");
         },
         "0", "0", "    ", "    "},
        {"not split: added to mode A overtime",
         [](CalcDay& d) {
             d.options.PreOvertime = true;
             // Not split: 60 pre-shift minutes from 0700, plus 30 mode A minutes from 1800 to
             // 1830, give 90.
             WorkDay(d, "0700", "1830");
         },
         "0", "90", "0700", "0800"},
        {"not split, mode A result 0 keeps the pre-shift minutes",
         [](CalcDay& d) {
             d.options.PreOvertime = true;
             // 1745 earns no mode A overtime, yet the 60 pre-shift minutes still reach ot_min.
             WorkDay(d, "0700", "1745");
         },
         "0", "60", "0700", "0800"},
        {"break 1 as early overtime, split",
         [](CalcDay& d) {
             d.options.Break1AsEarlyOT = d.options.PreOTSplit = true;
             // Break 1's in and out windows, 0600-0700 and 0700-0800, make these punches early
             // overtime under Break1AsEarlyOT.
             d.emp.break1in_lower = QStringLiteral("0600");
             d.emp.break1in_upper = QStringLiteral("0700");
             d.emp.break1out_lower = QStringLiteral("0700");
             d.emp.break1out_upper = QStringLiteral("0800");
             // The only punches lie in break 1's windows. 0615 to 0750 is 95 minutes, and the
             // expected 90 shows they are rounded down.
             d.Punch(QStringLiteral("0615"), QStringLiteral("I"))
                 .Punch(QStringLiteral("0750"), QStringLiteral("O"));
         },
         "90", "0", "0615", "0750"},
        {"break 1 early overtime then coded overtime",
         [](CalcDay& d) {
             d.options.Break1AsEarlyOT = true;
             d.emp.ot.ot_mode = QStringLiteral("C");
             d.emp.break1in_lower = QStringLiteral("0600");
             d.emp.break1in_upper = QStringLiteral("0700");
             d.emp.break1out_lower = QStringLiteral("0700");
             d.emp.break1out_upper = QStringLiteral("0800");
             // 0600-0700 is 60 break-1 minutes. Not split, these join the 30 coded minutes from
             // 1800-1830 for 90 in ot_min.
             d.Punch(QStringLiteral("0600"), QStringLiteral("I"))
                 .Punch(QStringLiteral("0700"), QStringLiteral("O"));
             WorkDay(d, "0800", "1730");
             d.Punch(QStringLiteral("1800"), QStringLiteral("I"), QStringLiteral("001"))
                 .Punch(QStringLiteral("1830"), QStringLiteral("O"), QStringLiteral("001"));
         },
         "0", "90", "0600", "0700"},
    };
    for (const Case& c : cases) {
        CalcDay day;
        c.setup(day);
        const TAT_Attend& a = day.Run();
        EXPECT_EQ(a.pre_ot, QLatin1String(c.pre_ot)) << c.name;
        EXPECT_EQ(a.ot_min, QLatin1String(c.ot_min)) << c.name;
        EXPECT_EQ(a.early_ot_in, QLatin1String(c.early_in)) << c.name;
        EXPECT_EQ(a.early_ot_out, QLatin1String(c.early_out)) << c.name;
    }
}

} // namespace
} // namespace vp
