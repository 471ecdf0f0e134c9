#include "tests/agent/calculator/calc_fixture.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

using test::CalcDay;

TEST(CalculationDriver, ShortShiftsAreHalfWorkingDays) {
    const struct {
        const char* in;
        const char* out;
        bool half;
    } cases[] = {
        {"0800", "1330", true}, {"0800", "1400", false}, {"2200", "0400", false}, {"2200", "0300", true}};
    for (const auto& c : cases) {
        CalcDay day;
        day.Schedule(QStringLiteral("sys_in"), QLatin1String(c.in));
        day.Schedule(QStringLiteral("sys_out"), QLatin1String(c.out));
        day.Run();
        EXPECT_EQ(day.Logged(QStringLiteral("Office hour < 6 hours, turn on System Param WORK_HALF_DAY.")),
                  c.half)
            << c.in << "-" << c.out;
    }
}

TEST(CalculationDriver, DayFlags) {
    struct Case {
        const char* name;
        std::function<void(CalcDay&)> setup;
        const char* absent;
        const char* inc;
        const char* on_time;
    };
    const auto early = [](CalcDay& d) {
        d.options.Break1AsEarlyOT = true;
        d.emp.break1in_lower = QStringLiteral("0500");
        d.emp.break1in_upper = QStringLiteral("0600");
        d.emp.break1out_lower = QStringLiteral("0600");
        d.emp.break1out_upper = QStringLiteral("0700");
        d.emp.work_jobcode = QStringLiteral("009"); // the work pairing takes none of them
    };
    const Case cases[] = {
        {"no clockings of use",
         [](CalcDay& d) {
             d.Punch(QStringLiteral("0300"), QStringLiteral("I"), QStringLiteral("000"),
                     QStringLiteral("20040104"));
         },
         "Y", "N", "N"},
        {"complete and punctual",
         [](CalcDay& d) {
             d.Punch(QStringLiteral("0800"), QStringLiteral("I"))
                 .Punch(QStringLiteral("1730"), QStringLiteral("O"));
         },
         "N", "N", "Y"},
        {"no work-out", [](CalcDay& d) { d.Punch(QStringLiteral("0800"), QStringLiteral("I")); }, "N", "Y",
         "N"},
        {"meal not selected: missing meal is fine",
         [](CalcDay& d) {
             d.Punch(QStringLiteral("0800"), QStringLiteral("I"))
                 .Punch(QStringLiteral("1730"), QStringLiteral("O"));
         },
         "N", "N", "Y"},
        {"meal selected, return missing: incomplete yet on time",
         [](CalcDay& d) {
             d.emp.break_select = QStringLiteral("_X______");
             d.Punch(QStringLiteral("0800"), QStringLiteral("I"))
                 .Punch(QStringLiteral("1200"), QStringLiteral("O"))
                 .Punch(QStringLiteral("1730"), QStringLiteral("O"));
         },
         "N", "Y", "Y"},
        {"late is not on time",
         [](CalcDay& d) {
             d.Punch(QStringLiteral("0801"), QStringLiteral("I"))
                 .Punch(QStringLiteral("1730"), QStringLiteral("O"));
         },
         "N", "N", "N"},
        {"only early overtime punches: not absent",
         [&](CalcDay& d) {
             early(d);
             d.Punch(QStringLiteral("0530"), QStringLiteral("I"), QStringLiteral("000"))
                 .Punch(QStringLiteral("0630"), QStringLiteral("O"), QStringLiteral("000"));
         },
         "N", "Y", "N"},
    };
    for (const Case& c : cases) {
        CalcDay day;
        c.setup(day);
        const TAT_Attend& a = day.Run();
        EXPECT_EQ(a.absent, QLatin1String(c.absent)) << c.name;
        EXPECT_EQ(a.inc, QLatin1String(c.inc)) << c.name;
        EXPECT_EQ(a.on_time, QLatin1String(c.on_time)) << c.name;
    }
}

TEST(CalculationDriver, FiloMovesTheWorkOutToTheSchedule) {
    CalcDay day;
    day.options.FILO = true;
    day.emp.ot.ot_mode = QStringLiteral("C");
    day.emp.ot_in = QStringLiteral("1800");
    day.Punch(QStringLiteral("0800"), QStringLiteral("I"))
        .Punch(QStringLiteral("1600"), QStringLiteral("O"))
        .Punch(QStringLiteral("1900"), QStringLiteral("O"), QStringLiteral("001"));
    const TAT_Attend& a = day.Run();
    EXPECT_TRUE(day.Logged(QStringLiteral("KTM.FILO 2 Swipes: Adjust Out Time from [1600]  to  [1730]")));
    EXPECT_EQ(a.out_time, QStringLiteral("1730"));
    EXPECT_EQ(a.early, QStringLiteral("N")) << "early leaving is measured after the move";
    EXPECT_EQ(a.total_work, QStringLiteral("570"));
    EXPECT_EQ(a.ot_min, QStringLiteral("60"));
}

TEST(CalculationDriver, ErrorsEndTheCalculationThroughItsHandler) {
    struct Case {
        const char* name;
        std::function<void(CalcDay&)> setup;
        const char* error;
    };
    const Case cases[] = {
        {"at_date not a date", [](CalcDay& d) { d.emp.at_date = QStringLiteral("2004"); }, "<ProAttd:>"},
        {"work range offsets missing", [](CalcDay& d) { d.emp.work_range_offsets.clear(); },
         "<ProAttd:>'' is not a valid integer value"},
        {"grace not a number", [](CalcDay& d) { d.emp.sysin_grace = QStringLiteral("five"); },
         "<ProAttd:>'five' is not a valid integer value"},
        {"overtime offset empty", [](CalcDay& d) { d.emp.ot.ot_offset.clear(); }, "<ProAttd:>"},
    };
    for (const Case& c : cases) {
        CalcDay day;
        day.Punch(QStringLiteral("0812"), QStringLiteral("I"))
            .Punch(QStringLiteral("1900"), QStringLiteral("O"));
        c.setup(day);
        day.Run();
        EXPECT_TRUE(day.LoggedStart(QLatin1String(c.error))) << c.name;
        EXPECT_FALSE(day.Logged(QStringLiteral("<-------------"))) << c.name;
        EXPECT_EQ(day.attend.staff_number, QStringLiteral("S1")) << c.name;
    }
    CalcDay quiet; // the handler logs at level 999 only
    quiet.options.ATA_Details = 500;
    quiet.emp.at_date = QStringLiteral("xx");
    quiet.Run();
    EXPECT_TRUE(quiet.log.Lines().filter(QStringLiteral("<ProAttd:>")).isEmpty());
}

} // namespace
} // namespace vp
