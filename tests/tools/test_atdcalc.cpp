// The what-if command as a user runs it.
#include "tests/support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace vp {
namespace {

// The exit code and both output streams of one atdcalc run, compared byte for byte by several
// tests.
struct Outcome {
    int exitCode = -1;
    QByteArray out, err;
};

// Runs the tool and writes input to its standard input, then closes that input so a "-" argument
// reads to end of file. A timeout fails the test, but whatever was captured is still returned.
Outcome Atdcalc(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(QStringLiteral(ATDCALC_PATH), args);
    EXPECT_TRUE(p.waitForStarted(10000));
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// Shift fields shared by several cases, written as the inside of a JSON object so they can be
// spliced into each "emp" object after at_date.
const char* const kShift = R"("sys_in": "0800", "sys_out": "1730", "lunch_out": "1200", "lunch_in": "1300",
  "lunchout_lower": "1130", "lunchout_upper": "1230", "lunchin_lower": "1230", "lunchin_upper": "1330",
  "sysin_grace": "5", "sysout_grace": "0", "work_jobcode": "000", "meal_jobcode": "000",
  "break_select": "_X______", "process_mode": "T",
  "ot": {"ot_mode": "A", "ot_offset": "30", "ot_jobcode": "001", "ot_minimum_min": "30", "ot_rounding_min": "30"})";

// Runs the day command, which by default reads json from standard input. When a file is named in
// args, json is empty and nothing is fed. A nonzero exit fails the test, and output that is not
// JSON yields an empty object.
QJsonObject Day(const QByteArray& json,
                const QStringList& args = {QStringLiteral("day"), QStringLiteral("-")}) {
    const Outcome run = Atdcalc(args, json);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out).object();
}

TEST(Atdcalc, WholeDays) {
    struct Case {
        const char* name;
        QByteArray json;
        std::vector<std::pair<const char*, const char*>> expected;
    };
    const QByteArray shift(kShift);
    // Each case checks only the attend fields it lists. In the holiday case, the punches from 0900
    // to 1500 give 360 minutes, and the case expects that full amount as both total work and
    // overtime.
    const Case cases[] = {
        {"late with meal and overtime",
         R"({"emp": {"staff_number": "S1", "at_date": "20040105", )" + shift + R"(},
             "punches": [["20040105","0812","000","I",""],["20040105","1201","000","O",""],
                         ["20040105","1304","000","I",""],["20040105","1915","000","O",""]]})",
         {{"in_time", "0812"},
          {"out_time", "1730"},
          {"late_min", "7"},
          {"late", "Y"},
          {"meal_late_min", "4"},
          {"ot_in", "1800"},
          {"ot_out", "1915"},
          {"ot_min", "60"},
          {"total_work", "663"},
          {"absent", "N"},
          {"on_time", "N"},
          {"staff_number", "S1"}}},
        {"holiday: the day is overtime and lateness does not count",
         R"({"emp": {"staff_number": "S2", "at_date": "20040101", )" + shift + R"(},
             "attend": {"holiday": "Y"},
             "punches": [["20040101","0900","000","I",""],["20040101","1500","000","O",""]]})",
         {{"holiday", "Y"}, {"late_min", "0"}, {"ot_min", "360"}, {"total_work", "360"}, {"inc", "Y"}}},
        {"no punches: absent",
         R"({"emp": {"staff_number": "S3", "at_date": "20040105", )" + shift + R"(}, "punches": []})",
         {{"absent", "Y"}, {"inc", "N"}, {"in_time", "    "}, {"leave", "****"}}},
        {"options by section, night shift",
         R"({"options": {"Options": {"SnapToInTime": 1, "InWorkRangeOffsetMin": 120}, "KTime": {"FILO": false}},
             "emp": {"staff_number": "S4", "at_date": "20040105", "sys_in": "2200", "sys_out": "0600",
                     "sysin_grace": "0", "sysout_grace": "0", "work_jobcode": "000", "process_mode": "T",
                     "break_select": "________", "ot": {"ot_mode": "N", "ot_minimum_min": "0", "ot_rounding_min": "0"}},
             "punches": [["20040105","2150","000","I",""],["20040106","0610","000","O",""]]})",
         {{"in_time", "2150"},
          {"out_time", "0610"},
          {"total_work", "490"},
          {"early_min", "0"},
          {"ot_min", "500"}}},
    };
    // Every case also goes through the same checks below, which apply to any answer of the day
    // command.
    for (const Case& c : cases) {
        const QJsonObject result = Day(c.json);
        const QJsonObject attend = result[QStringLiteral("attend")].toObject();
        for (const auto& [field, value] : c.expected)
            EXPECT_EQ(attend[QLatin1String(field)].toString(), QLatin1String(value))
                << c.name << ": " << field;
        // Every answer carries four leave descriptions, even on an absent day, and a trace that
        // opens with the arrow marker.
        EXPECT_EQ(attend[QStringLiteral("leave_desc")].toArray().size(), 4) << c.name;
        EXPECT_EQ(result[QStringLiteral("log")].toArray().first().toString(),
                  QStringLiteral("------------->"))
            << c.name;
    }
}

// Days whose operands are missing or lie past midnight: the figures stay within the day.
TEST(Atdcalc, OddDaysGiveSensibleFigures) {
    // Each case names a stored day file and the attend fields expected from it.
    const struct {
        const char* file;
        std::vector<std::pair<const char*, const char*>> expected;
    } cases[] = {
        // Night shift without a work-in: the work-out at 0506 lies on the next day, 5 minutes
        // before the scheduled 0511.
        {"night-shift-early-1445.json",
         {{"out_time", "0506"},
          {"early_min", "5"},
          {"early", "Y"},
          {"total_work", "0"},
          {"ot_min", "0"},
          {"inc", "Y"}}},
        // The formula takes 600 minutes off a span of 518: worked time is none, not negative.
        {"negative-worked-time.json",
         {{"in_time", "1946"}, {"out_time", "0424"}, {"total_work", "0"}, {"early_min", "0"}, {"inc", "N"}}},
        // The work formula is the meal return alone, a date's minute number: it fails.
        {"worked-time-65-million.json",
         {{"meal_in", "1223"}, {"total_work", "0"}, {"late_min", "4"}, {"ot_min", "120"}, {"inc", "N"}}},
        // An overtime-out without its overtime-in: no overtime, and the day is incomplete.
        {"overtime-65-million.json",
         {{"ot_in", "    "}, {"ot_out", "2015"}, {"ot_min", "0"}, {"total_work", "0"}, {"inc", "Y"}}},
        // No overtime clocked under a formula that names the overtime-out: none, not missing.
        {"incomplete-without-overtime.json", {{"total_work", "540"}, {"ot_min", "0"}, {"inc", "N"}}},
        // A night shift's flexible meal after midnight, on the shift's next day.
        {"night-meal-after-midnight.json",
         {{"meal_out", "0200"}, {"meal_in", "0235"}, {"total_work", "480"}, {"inc", "N"}}},
        // Overtime-in 0348, work 1033-2145, overtime-out 0530 the next day: the overtime is the
        // time before the work and after it, 405 + 465 minutes.
        {"overtime-over-the-worked-day.json", {{"total_work", "672"}, {"ot_min", "870"}}},
    };
    for (const auto& c : cases) {
        // These cases pass a file path to the day command instead of feeding the day on standard
        // input.
        const QString file = QStringLiteral(ODD_DAYS_DIR "/") + QLatin1String(c.file);
        const QJsonObject attend =
            Day({}, {QStringLiteral("day"), file})[QStringLiteral("attend")].toObject();
        for (const auto& [field, value] : c.expected)
            EXPECT_EQ(attend[QLatin1String(field)].toString(), QLatin1String(value))
                << c.file << ": " << field;
    }
}

TEST(Atdcalc, TraceFollowsTheDetailLevel) {
    const QByteArray day = R"({"emp": {"staff_number": "S1", "at_date": "20040105", )" + QByteArray(kShift) +
                           R"(}, "punches": [["20040105","0800","000","I",""]]})";
    const QStringList full = [&] {
        QStringList lines;
        for (const auto v : Day(day)[QStringLiteral("log")].toArray())
            lines << v.toString();
        return lines;
    }();
    // With no options, the trace includes the GetFILO lines.
    EXPECT_FALSE(full.filter(QStringLiteral("GetFILO=I")).isEmpty()) << "level 30 shows by default";

    test::TempFolder folder;
    QByteArray quiet = day;
    // The option is put in by rewriting the start of the JSON, so the day itself stays identical
    // to the one run above.
    quiet.replace("{\"emp\"", "{\"options\": {\"Options\": {\"ATA_Details\": 1}}, \"emp\"");
    // This run reads the day from a file in a temporary folder rather than from standard input.
    test::WriteFile(folder.File("day.json"), quiet);
    QStringList lines;
    for (const auto v :
         Day({}, {QStringLiteral("day"), folder.File("day.json")})[QStringLiteral("log")].toArray())
        lines << v.toString();
    EXPECT_EQ(lines.first(), QStringLiteral("------------->"));
    // With ATA_Details at 1 the GetFILO lines are gone, while the opening and closing markers
    // remain.
    EXPECT_TRUE(lines.filter(QStringLiteral("GetFILO")).isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("<-------------"));
}

TEST(Atdcalc, MalformedInputIsRefused) {
    const QByteArray inputs[] = {
        "not json",
        "[1,2]",
        R"({"emp": "S1"})",
        R"({"emp": {"staff_number": 12}})",
        R"({"emp": {"staff_number": "S1"}, "punches": [["20040105","0800","000","I"]]})",
        R"({"emp": {"staff_number": "S1"}, "punches": [[1,2,3,4,5]]})",
        R"({"emp": {"staff_number": "S1", "shift_data_window": "yes"}})",
        R"({"options": {"Options": 1}, "emp": {}})",
        R"({"options": {"Options": {"X": "a\nb"}}, "emp": {}})",
        QByteArray("\x00\x01\x02\xff", 4),
    };
    // The inputs cover broken JSON, wrong top-level types, wrong field types, a punch with four
    // fields, an option value holding a newline, and raw binary.
    for (const QByteArray& input : inputs) {
        const Outcome run = Atdcalc({QStringLiteral("day"), QStringLiteral("-")}, input);
        // A refusal means exit code 2, an error message starting with "atdcalc: ", and nothing on
        // standard output.
        EXPECT_EQ(run.exitCode, 2) << input.toStdString();
        EXPECT_TRUE(run.err.startsWith("atdcalc: ")) << input.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // A missing file and a call with no command are refused the same way.
    EXPECT_EQ(Atdcalc({QStringLiteral("day"), QStringLiteral("/nonexistent.json")}).exitCode, 2);
    EXPECT_EQ(Atdcalc({}).exitCode, 2);
    // Bad times of the working record are the calculation's business, not a crash.
    const Outcome bad = Atdcalc({QStringLiteral("day"), QStringLiteral("-")},
                                R"({"emp": {"at_date": "2004", "sys_in": "xx"}})");
    // A wrong-length date and a non-numeric sys_in still exit with 0.
    EXPECT_EQ(bad.exitCode, 0) << bad.err.toStdString();
}

// A punch whose date or time is no real one is left out as the agent leaves it out: the same
// figures as without it, a warning, and the punch with its reason in the answer.
TEST(Atdcalc, MalformedPunchesAreLeftOut) {
    // head leaves the punches array open, so each run appends either "]}" or a comma, one more
    // punch and "]}".
    const QByteArray head =
        R"({"emp": {"staff_number": "S1", "at_date": "20040105", )" + QByteArray(kShift) +
        R"(}, "punches": [["20040105","0757","000","I",""],["20040105","1730","000","O",""])";
    // sound is the answer for the same day without a bad punch. Each case must give exactly the
    // same attend object.
    const QJsonObject sound = Day(head + "]}");
    const struct {
        QByteArray punch, reason, named;
    } cases[] = {
        {R"(["20040105","2400","000","O",""])", "malformed time", "date [20040105] time [2400] code [O]"},
        {R"(["20040105","08:12","000","I",""])", "malformed time", "date [20040105] time [08:12] code [I]"},
        {R"(["2004015","0800","000","I",""])", "malformed date", "date [2004015] time [0800] code [I]"},
        {R"(["??","ab","","I",""])", "malformed date", "date [??] time [ab] code [I]"},
    };
    for (const auto& c : cases) {
        const Outcome run =
            Atdcalc({QStringLiteral("day"), QStringLiteral("-")}, head + ',' + c.punch + "]}");
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // The warning names the staff member, the day, the reason, and the punch's date, time and
        // code in brackets.
        EXPECT_EQ(run.err, "atdcalc: warning: Clocking left out of staff S1 day 20040105 (" + c.reason +
                               "): " + c.named + '\n');
        const QJsonObject result = QJsonDocument::fromJson(run.out).object();
        EXPECT_EQ(result[QStringLiteral("attend")], sound[QStringLiteral("attend")]) << c.punch.toStdString();
        const QJsonArray leftOut = result[QStringLiteral("left_out")].toArray();
        ASSERT_EQ(leftOut.size(), 1);
        EXPECT_EQ(leftOut[0][QStringLiteral("reason")].toString(), QString::fromUtf8(c.reason));
        // The punch that was left out comes back exactly as it was given, with all five fields.
        EXPECT_EQ(leftOut[0][QStringLiteral("punch")].toArray(), QJsonDocument::fromJson(c.punch).array());
    }
    // A day whose punches are all sound reports an empty left_out list.
    EXPECT_TRUE(sound[QStringLiteral("left_out")].toArray().isEmpty());
}

// Arguments after the formula are NAME=value inputs. Standard output holds the value line and then
// a trace line. In the cases, a lower-case input name and an unspaced "WKO-WKI" both fail, where
// the spaced formula with both inputs gives 540.
TEST(Atdcalc, Formula) {
    // A formula the evaluator cannot evaluate is exit code 1 with its reason on standard error.
    const struct {
        QStringList args;
        const char* out;
        int exitCode;
        const char* err;
    } cases[] = {
        {{"WKO - WKI", "WKI=480", "WKO=1020"}, "540\n\n", 0, ""},
        // A missing input (0) leaves the formula without a value: the agent stores 0.
        {{"WKO - WKI", "WKI=480"},
         "0\n\n",
         1,
         "atdcalc: the formula does not evaluate: Error Parsing Formula, uninitialized WKI,WKO, etc.\n"},
        {{"$V1 = WKO - WKI - 60 ; RES = IIF ( _HDAY , 240 , $V1 ) ;", "WKI=480", "WKO=1020", "HDAY=1"},
         "240\n\n",
         0,
         ""},
        {{"RES = WKO - WKI ;", "wki=480"},
         "0\nGetTK - Unknown Identifier: -480\n",
         1,
         "atdcalc: the formula does not evaluate: GetTK - Unknown Identifier: -480\n"},
        {{"RES = IIF ( _WKIOTO_ONLY , 1 , 2 ) ;", "WKIOTO_ONLY=1"}, "1\n\n", 0, ""},
        // The evaluator sets no error text for these; the last line of its trace says why.
        {{"WKO-WKI", "WKI=480", "WKO=1020"},
         "0\n\n",
         1,
         "atdcalc: the formula does not evaluate: Error Parsing Formula, uninitialized WKI,WKO, etc.\n"},
        {{"FOO + 1"},
         "0\n\n",
         1,
         "atdcalc: the formula does not evaluate: Error Parsing Formula, uninitialized WKI,WKO, etc.\n"},
    };
    // A failing case still prints 0 as its value, so standard output is checked along with the
    // exit code.
    for (const auto& c : cases) {
        const Outcome run = Atdcalc(QStringList{QStringLiteral("formula")} + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(u' ').toStdString();
        EXPECT_EQ(run.out, QByteArray(c.out)) << c.args.join(u' ').toStdString();
        EXPECT_EQ(run.err, QByteArray(c.err)) << c.args.join(u' ').toStdString();
    }
    // An unknown input name or a non-numeric value is a usage error, exit 2. An evaluation failure
    // exits with 1 instead.
    EXPECT_EQ(Atdcalc({QStringLiteral("formula"), QStringLiteral("WKO"), QStringLiteral("WKX=1")}).exitCode,
              2);
    EXPECT_EQ(Atdcalc({QStringLiteral("formula"), QStringLiteral("WKO"), QStringLiteral("WKI=abc")}).exitCode,
              2);
}

} // namespace
} // namespace vp
