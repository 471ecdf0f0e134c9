/*
 * Tests the record helpers that turn text into numbers and times: TextToInt's strict integer
 * parse, AddtheRange's shift of an HHMM text by minutes, StampMinutes and MinutesBetween on
 * yyyyMMddHHmm stamps, the display helpers, and ResetAttend's defaults. Each case gets a fresh
 * MemoryLog, so the number of lines it holds shows whether the helper reported bad input.
 */
#include "agent/records/records.h"
#include "agent/records/time_values.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

// Leading spaces and one sign are taken, then digits only. Trailing blanks, tabs, letters, a
// second sign and anything outside the int range give no value. The lowest int is written
// -2147483647 - 1 because the literal 2147483648 alone does not fit in int.
TEST(TimeValues, TextToIntTakesBlanksSignAndDigitsOnly) {
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"0930", 930},
        {"  7", 7},
        {"+5", 5},
        {"-12", -12},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", {}},
        {"-2147483649", {}},
        {"99999999999", {}},
        {"", {}},
        {"   ", {}},
        {"-", {}},
        {"7 ", {}},
        {"1a", {}},
        {"0x1", {}},
        {"+-1", {}},
        {"\t1", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToInt(QString::fromLatin1(c.text)), c.value) << c.text;
}

// The sum in minutes is brought back into range once only: above 1440 loses a day, below 0 gains
// one, and exactly 1440 stays '2400'. For example, '2350' + 30 is 1430 + 30 = 1460, less 1440 is
// 20, which gives '0020'. Likewise '0000' - 3000 is -3000 + 1440 = -1560, which gives '-2600'.
TEST(TimeValues, AddtheRangeWrapsOnce) {
    const struct {
        const char* time;
        int delta;
        const char* expected;
    } cases[] = {{"2330", 30, "2400"},   {"2350", 30, "0020"},     {"0010", -30, "2340"},
                 {"0000", -30, "2330"},  {"0800", 0, "0800"},      {"0800", 480, "1600"},
                 {"2000", 480, "0400"},  {"0100", -480, "1700"},   {"1200", 1440, "1200"},
                 {"0000", 1440, "2400"}, {"0000", -3000, "-2600"}, {"9959", 3000, "12559"}};
    for (const auto& c : cases) {
        MemoryLog log;
        EXPECT_EQ(AddtheRange(QLatin1String(c.time), c.delta, log), QLatin1String(c.expected))
            << c.time << " " << c.delta;
        EXPECT_TRUE(log.Lines().isEmpty());
    }
}

// Blank, empty, non-digit or too-short text gives an empty result and exactly one log line tagged
// <AddtheRange>.
TEST(TimeValues, AddtheRangeOfANonTimeLogsOnceAndGivesEmpty) {
    for (const char* bad : {"    ", "", "ab30", "08x0", "8"}) {
        MemoryLog log;
        EXPECT_EQ(AddtheRange(QLatin1String(bad), 30, log), QString()) << bad;
        ASSERT_EQ(log.Lines().size(), 1) << bad;
        EXPECT_TRUE(log.Lines()[0].startsWith(QStringLiteral("<AddtheRange>"))) << bad;
    }
}

// Minutes are counted from 30 December 1899 00:00. For 1 January 2004 that is 37987 days on, and
// 37987 × 1440 = 54701280, plus 480 for 08:00. A stamp with no time or a blank time gives 0
// silently; an impossible date or time gives 0 and logs once.
TEST(TimeValues, StampMinutesCountsFrom18991230) {
    const struct {
        const char* stamp;
        int expected;
        int logLines;
    } cases[] = {
        {"189912300000", 0, 0},
        {"189912300001", 1, 0},
        {"189912310000", 1440, 0},
        {"189912291200", -720, 0},           // before the epoch
        {"200401010800", 54701280 + 480, 0}, // 37987 days
        {"20040101", 0, 0},                  // no time part: no log
        {"20040101    ", 0, 0},
        {"200401012400", 0, 1}, // hour 24
        {"200401010860", 0, 1}, // minute 60
        {"200402300800", 0, 1}, // 30 February
        {"2004ab010800", 0, 1}, // letters
        {"000001010000", 0, 1}, // year 0
    };
    for (const auto& c : cases) {
        MemoryLog log;
        EXPECT_EQ(StampMinutes(QLatin1String(c.stamp), log), c.expected) << c.stamp;
        EXPECT_EQ(log.Lines().size(), c.logLines) << c.stamp;
        // Unlike AddtheRange, these errors are logged without a tag in front.
        if (c.logLines) {
            EXPECT_FALSE(log.Lines()[0].startsWith(u'<')) << "bare error text";
        }
    }
}

// The result is the second stamp less the first. The leap-day case spans 28 February 23:30 to 1
// March 00:30 of 2004, which is 1440 + 60 = 1500 minutes. A blank time on either side gives 0
// without a log line.
TEST(TimeValues, MinutesBetweenNeedsBothTimes) {
    const struct {
        const char* from;
        const char* to;
        int expected;
    } cases[] = {{"200401010800", "200401011730", 570}, {"200401011730", "200401010800", -570},
                 {"200401012300", "200401020100", 120}, {"200402282330", "200403010030", 1500}, // leap day
                 {"200401010800", "20040101    ", 0},   {"20040101    ", "200401010800", 0},
                 {"200401010800", "200401010800", 0}};
    for (const auto& c : cases) {
        MemoryLog log;
        EXPECT_EQ(MinutesBetween(QLatin1String(c.from), QLatin1String(c.to), log), c.expected)
            << c.from << " " << c.to;
        EXPECT_TRUE(log.Lines().isEmpty());
    }
    // Hour 24 is not blank but invalid, so it gives 0 and logs once.
    MemoryLog log;
    EXPECT_EQ(MinutesBetween(QStringLiteral("200401010800"), QStringLiteral("200401012400"), log), 0);
    EXPECT_EQ(log.Lines().size(), 1);
}

// FormatHHMM checks that the trimmed length is 4 but builds the text from the first four
// characters as given. Anything else becomes five spaces. TrimRightSpaces drops trailing spaces
// only, and all-space text gives an empty string.
TEST(TimeValues, DisplayHelpers) {
    EXPECT_EQ(FormatHHMM(QStringLiteral("0800")), QStringLiteral("08:00"));
    EXPECT_EQ(FormatHHMM(QStringLiteral("    ")), QStringLiteral("     "));
    EXPECT_EQ(FormatHHMM(QStringLiteral("800")), QStringLiteral("     "));
    EXPECT_EQ(FormatHHMM(QStringLiteral(" 0800 ")),
              QStringLiteral(" 0:80")); // trimmed length decides, untrimmed shown
    EXPECT_EQ(TrimRightSpaces(QStringLiteral("  a b  ")), QStringLiteral("  a b"));
    EXPECT_EQ(TrimRightSpaces(QStringLiteral("    ")), QString());
}

// ResetAttend clears an earlier day's values, leave_desc included, and fills in the defaults
// checked below.
TEST(Records, ResetAttendAndRawListKeepsDuplicates) {
    TAT_Attend attend;
    attend.leave_desc[2] = QStringLiteral("old");
    ResetAttend(attend, QStringLiteral("20040102"), QStringLiteral("S1"));
    EXPECT_EQ(attend.staff_number, QStringLiteral("S1"));
    EXPECT_EQ(attend.absent, QStringLiteral("Y"));
    EXPECT_EQ(attend.late, QStringLiteral("N"));
    EXPECT_EQ(attend.leave, QStringLiteral("****"));
    EXPECT_EQ(attend.in_time, QStringLiteral("    "));
    EXPECT_EQ(attend.early_ot_out, QStringLiteral("    "));
    EXPECT_EQ(attend.pre_ot, QStringLiteral("0"));
    EXPECT_EQ(attend.leave_desc[2], QString());

    TAT_Emp emp;
    const TCD_Source punch{QStringLiteral("20040102"), QStringLiteral("0800"), QStringLiteral("000"),
                           QStringLiteral("I"), QString()};
    // raw_list keeps the same punch twice; nothing merges duplicates.
    emp.raw_list.push_back(punch);
    emp.raw_list.push_back(punch);
    EXPECT_EQ(emp.raw_list.size(), 2u);
}

} // namespace
} // namespace vp
