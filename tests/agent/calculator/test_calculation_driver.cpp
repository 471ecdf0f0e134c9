/*
 * Tests the day-level results of ProAttd through CalcDay. It covers half-day detection for short
 * schedules, the absent, incomplete and on-time flags, and the FILO move of the work-out. It also
 * covers errors that end the calculation in its handler, and clockings with a malformed date or
 * time. Each case builds a fresh CalcDay, adjusts it, runs it and checks attend fields or exact
 * log lines, so the wording of the log is part of what is checked.
 */
#include "agent/records/record_fields.h"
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
    // Places both break-1 windows before the 0800 start and gives work a job code that no punch
    // carries, so these punches can only be taken as early overtime.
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
             // A 0300 punch on the previous day lies before the default in range, which starts at
             // 0000 of the 5th, so no clocking is used and the day is absent.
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
             // These are the same punches as the punctual case; with no underscore turned into an
             // X, the meal needs no clockings.
             d.Punch(QStringLiteral("0800"), QStringLiteral("I"))
                 .Punch(QStringLiteral("1730"), QStringLiteral("O"));
         },
         "N", "N", "Y"},
        {"meal selected, return missing: incomplete yet on time",
         [](CalcDay& d) {
             // The second position selects the meal, so 1200 becomes the meal-out. The missing
             // 1300 return makes the day incomplete, while the 0800 start still counts as on time.
             d.emp.break_select = QStringLiteral("_X______");
             d.Punch(QStringLiteral("0800"), QStringLiteral("I"))
                 .Punch(QStringLiteral("1200"), QStringLiteral("O"))
                 .Punch(QStringLiteral("1730"), QStringLiteral("O"));
         },
         "N", "Y", "Y"},
        {"late is not on time",
         [](CalcDay& d) {
             // With a sysin grace of 0, one minute past sys_in already counts as late.
             d.Punch(QStringLiteral("0801"), QStringLiteral("I"))
                 .Punch(QStringLiteral("1730"), QStringLiteral("O"));
         },
         "N", "N", "N"},
        {"only early overtime punches: not absent",
         [&](CalcDay& d) {
             early(d);
             // 0530 lies in the break-1-in window (0500-0600) and 0630 in the break-1-out window
             // (0600-0700).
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
    // The last swipe (the overtime-out) after the scheduled end moves the work-out to the end;
    // one before it is where the work ended.
    const struct {
        const char* lastSwipe;
        const char* out_time;
        const char* early;
        const char* early_min;
        const char* total_work;
        const char* ot_min;
    } cases[] = {{"1900", "1730", "N", "0", "570", "60"}, {"1600", "1600", "Y", "90", "480", "0"}};
    for (const auto& c : cases) {
        CalcDay day;
        day.options.FILO = true;
        day.emp.ot.ot_mode = QStringLiteral("C");
        day.emp.ot_in = QStringLiteral("1800");
        day.Punch(QStringLiteral("0800"), QStringLiteral("I"))
            .Punch(QStringLiteral("1600"), QStringLiteral("O"))
            .Punch(QLatin1String(c.lastSwipe), QStringLiteral("O"), QStringLiteral("001"));
        const TAT_Attend& a = day.Run();
        EXPECT_TRUE(day.Logged(QStringLiteral("KTM.FILO 2 Swipes: Adjust Out Time from [1600]  to  [") +
                               QLatin1String(c.out_time) + u']'))
            << c.lastSwipe;
        EXPECT_EQ(a.out_time, QLatin1String(c.out_time)) << c.lastSwipe;
        EXPECT_EQ(a.early, QLatin1String(c.early)) << "early leaving is measured after the move";
        EXPECT_EQ(a.early_min, QLatin1String(c.early_min)) << c.lastSwipe;
        EXPECT_EQ(a.total_work, QLatin1String(c.total_work)) << c.lastSwipe;
        EXPECT_EQ(a.ot_min, QLatin1String(c.ot_min)) << c.lastSwipe;
    }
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
        // The staff number set before ProAttd ran survives the error, so the record still names
        // its staff member.
        EXPECT_EQ(day.attend.staff_number, QStringLiteral("S1")) << c.name;
    }
    CalcDay quiet; // the handler logs at level 999 only
    quiet.options.ATA_Details = 500;
    // A two-character date is no date, so this run fails the same way as the first case.
    quiet.emp.at_date = QStringLiteral("xx");
    quiet.Run();
    EXPECT_TRUE(quiet.log.Lines().filter(QStringLiteral("<ProAttd:>")).isEmpty());
}

// Renders every text field of attend as name=value through the member pointers of
// AttendTextFields. Two days can then be compared whole, and a mismatch shows the field's name.
QStringList Figures(const TAT_Attend& a) {
    QStringList figures;
    for (const auto& field : AttendTextFields())
        figures << QLatin1String(field.name) + u'=' + a.*field.member;
    return figures;
}

// A clocking whose date or time is no real one, among the day's clockings or in place of one of
// them: the day is the day of the other clockings, and one line names the staff member, the day
// and the clocking as it came.
TEST(CalculationDriver, AMalformedClockingIsLeftOutOfTheDay) {
    struct Case {
        const char* date;
        const char* time;
        const char* inout;
        const char* replaces; // the sound clocking it stands in place of, or none
        const char* reason;
    };
    // Malformed times include 2400, minute 60, empty, blank, partly blank, with a colon and
    // negative. Malformed dates include 30 February, seven digits, empty and letters.
    const Case cases[] = {
        {"20040105", "2400", "O", nullptr, "malformed time"},
        {"20040105", "2400", "O", "1730", "malformed time"},
        {"20040105", "0860", "I", "0757", "malformed time"},
        {"20040105", "0860", "I", nullptr, "malformed time"},
        {"20040105", "", "O", nullptr, "malformed time"},
        {"20040105", "    ", "I", nullptr, "malformed time"},
        {"20040105", "  80", "O", nullptr, "malformed time"},
        {"20040105", "08:12", "I", nullptr, "malformed time"},
        {"20040105", "-800", "I", nullptr, "malformed time"},
        {"20040230", "1730", "O", nullptr, "malformed date"},
        {"2004015", "1730", "O", "1730", "malformed date"},
        {"", "1200", "O", nullptr, "malformed date"},
        {"yyyymmdd", "1200", "O", nullptr, "malformed date"},
    };
    // Builds the meal-selected day 0757, 1200, 1310, 1730, leaving out the punch named by replaced
    // so that the malformed clocking can stand in its place. Level 11 still shows the left-out
    // lines.
    const auto fill = [](CalcDay& d, const char* replaced) {
        d.options.ATA_Details = 11;
        d.emp.break_select = QStringLiteral("_X______");
        for (const auto& [time, inout] :
             {std::pair{"0757", "I"}, {"1200", "O"}, {"1310", "I"}, {"1730", "O"}})
            if (!replaced || qstrcmp(time, replaced) != 0) d.Punch(QLatin1String(time), QLatin1String(inout));
    };
    for (const Case& c : cases) {
        const QString raw =
            QStringLiteral("date [%1] time [%2]").arg(QLatin1String(c.date), QLatin1String(c.time));
        // Both days get the same sound punches, so any difference in their figures can only come
        // from the malformed clocking.
        CalcDay sound, malformed;
        fill(sound, c.replaces);
        fill(malformed, c.replaces);
        sound.Run();
        // Punch would turn an empty date into the day's own date, which is why the date is
        // overwritten on the next line.
        malformed.Punch(QLatin1String(c.time), QLatin1String(c.inout), QStringLiteral("000"),
                        QLatin1String(c.date));
        // The date is given as it is, also when empty.
        malformed.emp.raw_list.back().cd_date = QLatin1String(c.date);
        malformed.Run();
        // Every attend field must match the day without the malformed clocking.
        EXPECT_EQ(Figures(malformed.attend), Figures(sound.attend)) << raw.toStdString();
        const QStringList named =
            malformed.log.Lines().filter(QStringLiteral("Clocking left out of staff S1 day 20040105 (") +
                                         QLatin1String(c.reason) + QStringLiteral("): ") + raw);
        EXPECT_EQ(named.size(), 1) << raw.toStdString();
        // The raw text occurs on exactly one line, so the clocking is reported only once.
        EXPECT_EQ(malformed.log.Lines().filter(raw).size(), 1) << "logged once: " << raw.toStdString();
        EXPECT_EQ(
            malformed.log.Lines().filter(QStringLiteral("  Left out (") + QLatin1String(c.reason)).size(), 1)
            << "the trace shows it: " << raw.toStdString();
        // No error line appears, so a malformed clocking is left out without ending the
        // calculation.
        EXPECT_TRUE(malformed.log.Lines().filter(QStringLiteral("<ProAttd:>")).isEmpty())
            << raw.toStdString();
    }
    // A worked day stays worked beside a malformed clocking.
    CalcDay worked;
    fill(worked, nullptr);
    worked.Punch(QStringLiteral("2400"), QStringLiteral("O"));
    // 573 is the span from 0757 to 1730, so the stray 2400 neither ends the day nor shortens it.
    EXPECT_EQ(worked.Run().total_work, QStringLiteral("573"));
    EXPECT_EQ(worked.attend.out_time, QStringLiteral("1730"));
    EXPECT_EQ(worked.attend.inc, QStringLiteral("N"));
}

} // namespace
} // namespace vp
