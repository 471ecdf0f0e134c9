/*
 * Tests how the calculator places and picks clockings. It covers AddMinutes on twelve-digit
 * date-and-time stamps, the in and out ranges per mode as logged, and break windows crossing
 * midnight. It also covers which punches become the in and out, the edited mark, meal and overtime
 * modes, and flexible meals and days. Each test sets up a CalcDay, runs ProAttd and checks attend
 * fields or the logged range lines, whose exact spacing is part of the check.
 */
#include "agent/calculator/calculator_internal.h"
#include "tests/agent/calculator/calc_fixture.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

using test::CalcDay;

TEST(Stamps, AddMinutesMovesAcrossDaysMonthsAndYears) {
    // Stamps are the date followed by hhmm. Taking 481 minutes from 0800 crosses back to 2359 of
    // 30 September. 2024 is a leap year, so 1 March minus one minute is 29 February. 366 days from
    // 1 October 2026 land on 2 October 2027. Minute 60, letters, month 13 and a move past year
    // 9999 all throw CalcError.
    const struct {
        const char* stamp;
        int minutes;
        const char* moved; // nullptr: a calculation error
    } cases[] = {
        {"202610010800", 30, "202610010830"},
        {"202610010800", -480, "202610010000"},
        {"202610010800", -481, "202609302359"},
        {"202610312330", 45, "202611010015"},
        {"202612312359", 1, "202701010000"},
        {"202403010000", -1, "202402292359"},
        {"202610010000", -1440 * 3, "202609280000"},
        {"202610010000", 1440 * 366, "202710020000"},
        {"202610012460", 0, nullptr},
        {"2026100108xx", 0, nullptr},
        {"202613010800", 0, nullptr},
        {"999912312330", 60, nullptr},
    };
    for (const auto& c : cases) {
        if (c.moved)
            EXPECT_EQ(calc::AddMinutes(QLatin1String(c.stamp), c.minutes), QLatin1String(c.moved)) << c.stamp;
        else
            EXPECT_THROW(calc::AddMinutes(QLatin1String(c.stamp), c.minutes), calc::CalcError) << c.stamp;
    }
}

TEST(ClockPairing, WorkRangesByMode) {
    struct Case {
        const char* name;
        std::function<void(CalcDay&)> setup;
        const char* inRange;
        const char* outRange;
    };
    const Case cases[] = {
        {"default offsets around the schedule", [](CalcDay&) {}, "200401050000 to 200401051600",
         "200401050930 to 200401060130"},
        {"InRange option",
         [](CalcDay& d) {
             // InRange and OutRange replace the offsets. An out range whose end (0200) is below
             // its start (1600) ends on the next day.
             d.options.InRange = {QStringLiteral("0600"), QStringLiteral("1000")};
             d.options.OutRange = {QStringLiteral("1600"), QStringLiteral("0200")};
         },
         "200401050600 to 200401051000", "200401051600 to 200401060200"},
        {"data window, in_lower after sys_in goes to the previous day",
         [](CalcDay& d) {
             // With the data window, each range is the scheduled ±30 window. in_lower 2340 is
             // after sys_in 0010 on the clock, so it is dated the day before.
             d.emp.shift_data_window = true;
             d.Schedule(QStringLiteral("sys_in"), QStringLiteral("0010"));
             d.Schedule(QStringLiteral("sys_out"), QStringLiteral("0800"));
         },
         "200401042340 to 200401050040", "200401050730 to 200401050830"},
        {"data window, night shift out window on the next day",
         [](CalcDay& d) {
             // sys_out 0600 is before sys_in 2200, so the out window 0530-0630 is dated the 6th.
             d.emp.shift_data_window = true;
             d.Schedule(QStringLiteral("sys_in"), QStringLiteral("2200"));
             d.Schedule(QStringLiteral("sys_out"), QStringLiteral("0600"));
         },
         "200401052130 to 200401052230", "200401060530 to 200401060630"},
        {"data window, half day in mode E spans both windows",
         [](CalcDay& d) {
             // For a half day in mode E, both ranges run from in_lower 0730 to out_upper 1800, the
             // whole scheduled day.
             d.emp.shift_data_window = true;
             d.emp.half_day = QStringLiteral("Y");
             d.emp.ot.ot_mode = QStringLiteral("E");
         },
         "200401050730 to 200401051800", "200401050730 to 200401051800"},
    };
    for (const Case& c : cases) {
        CalcDay day;
        c.setup(day);
        day.Run();
        EXPECT_TRUE(day.Logged(QStringLiteral("    In Range  = ") + QLatin1String(c.inRange))) << c.name;
        EXPECT_TRUE(day.LoggedStart(QStringLiteral("    Out Range = ") + QLatin1String(c.outRange)))
            << c.name;
    }
}

TEST(ClockPairing, BreakWindowsCrossingMidnight) {
    // The 2330-0030 break-out window is dated from the 5th to the 6th whether the shift starts at
    // 2300, 0015 or 2200.
    const struct {
        const char* sysIn;
        const char* outRange;
    } cases[] = {{"2300", "200401052330 to 200401060030"},
                 {"0015", "200401052330 to 200401060030"},
                 {"2200", "200401052330 to 200401060030"}};
    for (const auto& c : cases) {
        CalcDay day;
        day.Schedule(QStringLiteral("sys_in"), QLatin1String(c.sysIn));
        // The first position selects break 1, and the logged Out Range is then the break-1-out
        // window set below.
        day.emp.break_select = QStringLiteral("X_______");
        day.emp.break1out_lower = QStringLiteral("2330");
        day.emp.break1out_upper = QStringLiteral("0030");
        day.Run();
        EXPECT_TRUE(day.LoggedStart(QStringLiteral("    Out Range = ") + QLatin1String(c.outRange)))
            << c.sysIn;
    }
    CalcDay night; // a break window after midnight of a night shift lies on the next day
    night.Schedule(QStringLiteral("sys_in"), QStringLiteral("2200"));
    night.Schedule(QStringLiteral("sys_out"), QStringLiteral("0600"));
    night.emp.break_select = QStringLiteral("X_______");
    // The window 0130-0200 lies after midnight of the 2200-0600 shift, so it is dated the 6th, and
    // the 0145 punch of the 6th becomes b1_in.
    night.emp.break1in_lower = QStringLiteral("0130");
    night.emp.break1in_upper = QStringLiteral("0200");
    night.Punch(QStringLiteral("2200"), QStringLiteral("I"))
        .Punch(QStringLiteral("0145"), QStringLiteral("I"), QStringLiteral("000"), QStringLiteral("20040106"))
        .Punch(QStringLiteral("0600"), QStringLiteral("O"), QStringLiteral("000"),
               QStringLiteral("20040106"));
    EXPECT_EQ(night.Run().b1_in, QStringLiteral("0145"));
    EXPECT_TRUE(night.Logged(QStringLiteral("    In Range  = 200401060130 to 200401060200")));
}

TEST(ClockPairing, SelectionOfPunches) {
    struct Case {
        const char* name;
        std::function<void(CalcDay&)> setup;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"single in punch", [](CalcDay& d) { d.Punch(QStringLiteral("0800"), QStringLiteral("I")); }, "0800",
         "    "},
        {"punches on the range bounds are inside",
         [](CalcDay& d) {
             // Range bounds are inclusive, so punches exactly at 0700 and 1800 are taken.
             d.options.InRange = {QStringLiteral("0700"), QStringLiteral("0900")};
             d.options.OutRange = {QStringLiteral("1700"), QStringLiteral("1800")};
             d.Punch(QStringLiteral("0700"), QStringLiteral("I"))
                 .Punch(QStringLiteral("1800"), QStringLiteral("O"));
         },
         "0700", "1800"},
        {"a punch just outside is skipped",
         [](CalcDay& d) {
             d.options.InRange = {QStringLiteral("0700"), QStringLiteral("0900")};
             d.options.OutRange = {QStringLiteral("1700"), QStringLiteral("1800")};
             // One minute past either bound (0659 and 1801) leaves both in and out blank.
             d.Punch(QStringLiteral("0659"), QStringLiteral("I"))
                 .Punch(QStringLiteral("1801"), QStringLiteral("O"));
         },
         "    ", "    "},
        {"earliest in, latest out, duplicates kept",
         [](CalcDay& d) {
             // The earliest of 0810, 0755 and 0755 and the latest of 1700, 1745 and 1730 are
             // taken; the repeated 0755 does no harm.
             for (const char* t : {"0810", "0755", "0755"})
                 d.Punch(QLatin1String(t), QStringLiteral("I"));
             for (const char* t : {"1700", "1745", "1730"})
                 d.Punch(QLatin1String(t), QStringLiteral("O"));
         },
         "0755", "1745"},
        {"an out punch with the meal job code is not a work-out",
         [](CalcDay& d) {
             // With a separate meal job code, the 1800 out coded 002 is not considered for the
             // work-out, so 1700 stays.
             d.emp.meal_jobcode = QStringLiteral("002");
             d.Punch(QStringLiteral("0800"), QStringLiteral("I"))
                 .Punch(QStringLiteral("1700"), QStringLiteral("O"))
                 .Punch(QStringLiteral("1800"), QStringLiteral("O"), QStringLiteral("002"));
         },
         "0800", "1700"},
        {"codes ignored: one punch alone in its minute gives only the in",
         [](CalcDay& d) {
             d.options.IgnoreInOutCOde = true;
             // With codes ignored, a single punch becomes the in whatever its in/out and job codes
             // are.
             d.Punch(QStringLiteral("1000"), QStringLiteral("X"), QStringLiteral("999"));
         },
         "1000", "    "},
        {"codes ignored: two punches in one minute give in and out",
         [](CalcDay& d) {
             d.options.IgnoreInOutCOde = true;
             // Two punches in the same minute both count, the first as the in and the second as
             // the out.
             d.Punch(QStringLiteral("1000"), QStringLiteral("I"))
                 .Punch(QStringLiteral("1000"), QStringLiteral("I"));
         },
         "1000", "1000"},
        {"same-minute clockings dropped by option",
         [](CalcDay& d) {
             d.options.IgnoreInOutCOde = true;
             // Dropping same-minute clockings leaves one punch of the pair, which becomes the in.
             d.options.IgnoreSameMinClocking = true;
             d.Punch(QStringLiteral("1000"), QStringLiteral("I"))
                 .Punch(QStringLiteral("1000"), QStringLiteral("I"));
         },
         "1000", "    "},
        {"codes honoured: other codes change nothing",
         [](CalcDay& d) { d.Punch(QStringLiteral("0800"), QStringLiteral("X")); }, "    ", "    "},
        {"malformed punches are left out and do not stop the day",
         [](CalcDay& d) {
             // A punch dated xx with time ab, and the two-digit time 17, are left out. The 0800 in
             // remains, and there is no out.
             d.Punch(QStringLiteral("ab"), QStringLiteral("I"), QStringLiteral("000"), QStringLiteral("xx"))
                 .Punch(QStringLiteral("0800"), QStringLiteral("I"))
                 .Punch(QStringLiteral("17"), QStringLiteral("O"));
         },
         "0800", "    "},
    };
    for (const Case& c : cases) {
        CalcDay day;
        c.setup(day);
        const TAT_Attend& a = day.Run();
        // A blank in or out time is four spaces, not an empty string.
        EXPECT_EQ(a.in_time, QLatin1String(c.in)) << c.name;
        EXPECT_EQ(a.out_time, QLatin1String(c.out)) << c.name;
    }
}

TEST(ClockPairing, EditedPunchMarksTheDay) {
    CalcDay day;
    // The fifth argument Y marks the 0800 in as edited; since the pairing takes that punch as the
    // in, the day is marked.
    day.Punch(QStringLiteral("0800"), QStringLiteral("I"), QStringLiteral("000"), QString(),
              QStringLiteral("Y"))
        .Punch(QStringLiteral("1730"), QStringLiteral("O"));
    EXPECT_EQ(day.Run().edited, QStringLiteral("Y"));
    CalcDay unused; // an edited punch that the pairing did not take leaves the mark off
    // The edited 0300 punch of the 4th lies before the in range, so no edited punch is used and
    // the day stays unmarked.
    unused.Punch(QStringLiteral("0800"), QStringLiteral("I"))
        .Punch(QStringLiteral("1730"), QStringLiteral("O"))
        .Punch(QStringLiteral("0300"), QStringLiteral("O"), QStringLiteral("000"), QStringLiteral("20040104"),
               QStringLiteral("Y"));
    EXPECT_EQ(unused.Run().edited, QStringLiteral("N"));
}

TEST(ClockPairing, MealAndOvertimeModes) {
    CalcDay meal; // codes ignored: the earlier meal punch is the leave
    meal.options.IgnoreInOutCOde = true;
    meal.emp.break_select = QStringLiteral("_X______");
    // With codes ignored, 1205 and 1250 are taken in their order: the first as meal-out, the
    // second as meal-in.
    meal.Punch(QStringLiteral("0800"), QStringLiteral("I"))
        .Punch(QStringLiteral("1205"), QStringLiteral("I"))
        .Punch(QStringLiteral("1250"), QStringLiteral("O"))
        .Punch(QStringLiteral("1730"), QStringLiteral("O"));
    EXPECT_EQ(meal.Run().meal_out, QStringLiteral("1205"));
    EXPECT_EQ(meal.attend.meal_in, QStringLiteral("1250"));

    CalcDay halfDay; // half-day leave in mode E: no meal times
    halfDay.emp.break_select = QStringLiteral("_X______");
    halfDay.emp.half_day = QStringLiteral("Y");
    halfDay.emp.ot.ot_mode = QStringLiteral("E");
    halfDay.Punch(QStringLiteral("1200"), QStringLiteral("O"))
        .Punch(QStringLiteral("1300"), QStringLiteral("I"));
    halfDay.Run();
    EXPECT_EQ(halfDay.attend.meal_out, QString());
    EXPECT_EQ(halfDay.attend.meal_in, QString());
    EXPECT_TRUE(halfDay.Logged(QStringLiteral("No meal in/out for half-day leave")));

    CalcDay coded; // mode T without data window: from 0000 of the day to 0800 of the next
    coded.emp.ot.ot_mode = QStringLiteral("C");
    // Overtime in at 1800 and out at 0800 of the next day, both coded 001, gives 1800 to 0800 =
    // 840 minutes.
    coded.Punch(QStringLiteral("0800"), QStringLiteral("I"))
        .Punch(QStringLiteral("1730"), QStringLiteral("O"))
        .Punch(QStringLiteral("1800"), QStringLiteral("I"), QStringLiteral("001"))
        .Punch(QStringLiteral("0800"), QStringLiteral("O"), QStringLiteral("001"),
               QStringLiteral("20040106"));
    coded.Run();
    EXPECT_TRUE(coded.Logged(QStringLiteral("    In Range  = 200401050000 to 200401060800")));
    EXPECT_EQ(coded.attend.ot_in, QStringLiteral("1800"));
    EXPECT_EQ(coded.attend.ot_out, QStringLiteral("0800"));
    EXPECT_EQ(coded.attend.ot_min, QStringLiteral("840"));

    CalcDay filo; // FILO: an overtime-out gives ot_in the scheduled time, and out_time the schedule
    filo.options.FILO = true;
    filo.emp.ot.ot_mode = QStringLiteral("C");
    filo.emp.ot_in = QStringLiteral("1800");
    // The 1755 overtime-in is replaced by the scheduled ot_in of 1800, so 1800 to 2000 gives 120
    // minutes, and the 1900 work-out moves back to 1730.
    filo.Punch(QStringLiteral("0800"), QStringLiteral("I"))
        .Punch(QStringLiteral("1900"), QStringLiteral("O"))
        .Punch(QStringLiteral("1755"), QStringLiteral("I"), QStringLiteral("001"))
        .Punch(QStringLiteral("2000"), QStringLiteral("O"), QStringLiteral("001"));
    filo.Run();
    EXPECT_EQ(filo.attend.ot_in, QStringLiteral("1800"));
    EXPECT_EQ(filo.attend.ot_out, QStringLiteral("2000"));
    EXPECT_EQ(filo.attend.out_time, QStringLiteral("1730"));
    EXPECT_EQ(filo.attend.ot_min, QStringLiteral("120"));
}

TEST(ClockPairing, FlexibleMealAndFlexibleDay) {
    CalcDay meal;
    // The flexible meal accepts 1130 even though it is half an hour before the 1200 schedule;
    // meal_early_min 30 is 1200 minus 1130.
    meal.options.FlexibleMealHour = true;
    meal.emp.break_select = QStringLiteral("_X______");
    meal.Punch(QStringLiteral("0800"), QStringLiteral("I"))
        .Punch(QStringLiteral("1130"), QStringLiteral("O"))
        .Punch(QStringLiteral("1215"), QStringLiteral("I"))
        .Punch(QStringLiteral("1730"), QStringLiteral("O"));
    meal.Run();
    EXPECT_TRUE(meal.Logged(QStringLiteral("FlexiMeal Enabled.")));
    EXPECT_EQ(meal.attend.meal_out, QStringLiteral("1130"));
    EXPECT_EQ(meal.attend.meal_in, QStringLiteral("1215"));
    EXPECT_EQ(meal.attend.meal_early_min, QStringLiteral("30"));

    CalcDay flex;
    flex.options.IgnoreInOutCOde = true;
    // With flexi_hour Y and codes ignored, the four punches are taken in order as in, meal-out,
    // meal-in and out.
    flex.emp.flexi_hour = QStringLiteral("Y");
    for (const char* t : {"0800", "1200", "1300", "1700"})
        flex.Punch(QLatin1String(t), QStringLiteral("I"));
    const TAT_Attend& a = flex.Run();
    EXPECT_EQ(a.in_time, QStringLiteral("0800"));
    EXPECT_EQ(a.out_time, QStringLiteral("1700"));
    EXPECT_EQ(a.meal_out, QStringLiteral("1200"));
    EXPECT_EQ(a.meal_in, QStringLiteral("1300"));
    // 540 is the whole span from 0800 to 1700, so the hour between the meal punches is not taken
    // off.
    EXPECT_EQ(a.total_work, QStringLiteral("540"));
    EXPECT_EQ(a.absent, QStringLiteral("Y")) << "a flexible day leaves the day flags as they came";
    EXPECT_EQ(a.on_time, QStringLiteral("N"));
    EXPECT_TRUE(flex.Logged(QStringLiteral("It is Flexible working hour ...")));

    CalcDay single; // one punch: an in, no out, no meal, no worked time
    single.emp.flexi_hour = QStringLiteral("Y");
    single.options.IgnoreInOutCOde = true;
    single.Punch(QStringLiteral("0900"), QStringLiteral("I"));
    single.Run();
    EXPECT_EQ(single.attend.in_time, QStringLiteral("0900"));
    EXPECT_EQ(single.attend.out_time, QStringLiteral("    "));
    // With no out, total_work is "0" rather than blank.
    EXPECT_EQ(single.attend.total_work, QStringLiteral("0"));
}

} // namespace
} // namespace vp
