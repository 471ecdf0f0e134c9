// The month page: staff by department, one coloured cell per day, hover texts and printed details,
// totals per staff member and per day; and the same range as CSV.
#include "tests/support/test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace vp {
namespace {

// The fixture is parameterised by database backend. Each test gets a fresh folder and database
// holding two leave codes.
class MonthPage : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        m_db = std::make_unique<test::TestDatabase>(GetParam(), m_folder.Path(),
                                                    QStringLiteral("monthpage_test"));
        // The third column sets HL apart from AL, and the tests below count an HL day as half
        // present and half on leave.
        m_db->Exec(QStringLiteral(
            "insert into vm_leave values('AL','Annual leave','N'),('HL','Half-day leave','Y')"));
    }
    void TearDown() override { m_db.reset(); }

    // One stored staff-day; flags are "Y" or "N".
    void Day(const QString& staff, const QString& date, const QString& absent, const QString& late,
             const QString& early, const QString& off, const QString& holiday, const QString& leave,
             int worked, int overtime, int lateMin, const QString& remark,
             const QString& name = QStringLiteral("Ann Lee")) {
        // Positional binds in column order. early_min is always 0, and in/out are always
        // 0812/1730, whatever day is stored.
        QSqlQuery q(m_db->Db());
        q.prepare(QStringLiteral(
            "insert into vm_attnd (at_date, staff_number, name, absent, late, early, off_day, holiday, "
            "leave_tag, total_wmin, late_min, early_min, ot_min, in_time, out_time, at_remark) "
            "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        // lateMin must come before the literal 0 for early_min, and overtime after it, to match
        // the column list.
        for (const QVariant& v :
             {QVariant(date), QVariant(staff), QVariant(name), QVariant(absent), QVariant(late),
              QVariant(early), QVariant(off), QVariant(holiday), QVariant(leave), QVariant(worked),
              QVariant(lateMin), QVariant(0), QVariant(overtime), QVariant(QStringLiteral("0812")),
              QVariant(QStringLiteral("1730")), QVariant(remark)})
            q.addBindValue(v);
        // An ASSERT in a void helper returns from the helper only; the calling test goes on.
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    struct Result {
        int exitCode = -1;
        QByteArray out, err;
    };
    // Runs monthpage by default, or sitegen when a program is given, with VELMARP_HOME pointing at
    // the test folder. Waits up to 60 s and collects the exit code and both outputs.
    Result Run(const QStringList& args, const QString& program = QStringLiteral(MONTHPAGE_PATH)) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMARP_HOME"), m_folder.Path());
        p.setProcessEnvironment(env);
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    test::TempFolder m_folder;
    std::unique_ptr<test::TestDatabase> m_db;
};

TEST_P(MonthPage, EachDayColouredByWhatWasStored) {
    // "****" is stored for a day with no leave; the CSV shows it as an empty leave_tag.
    const QString Y = QStringLiteral("Y"), N = QStringLiteral("N"), none = QStringLiteral("****");
    Day("S1", "20261001", N, N, N, N, N, none, 480, 0, 0, "08:12 17:30");
    Day("S1", "20261002", N, Y, N, N, N, none, 468, 30, 12, "08:12 17:30 17:30 18:00");
    Day("S1", "20261003", N, N, N, Y, N, none, 0, 0, 0, "[Rest Day]");
    Day("S1", "20261005", N, N, Y, N, N, none, 400, 0, 0, "08:00 15:30");
    Day("S1", "20261006", Y, N, N, N, N, none, 0, 0, 0, "[Absent]");
    Day("S1", "20261007", N, N, N, N, N, "AL", 0, 0, 0, "[Annual leave]");
    Day("S1", "20261008", N, N, N, N, N, "HL", 240, 0, 0, "13:02 17:30 [Half-day leave]");
    Day("S1", "20261009", N, N, N, N, Y, none, 0, 0, 0, "[Founders Day]");
    Day("S2", "20261001", N, N, N, N, N, none, 510, 60, 0, "say \"hi\" <b>", "Bo <&> Kim");
    // Moves every S1 day into department D2 and names D2, so S1 is grouped under "D2 Packing" and
    // S2 under "No department".
    m_db->Exec(QStringLiteral("update vm_attnd set dp_code='D2' where staff_number='S1'"));
    m_db->Exec(QStringLiteral("insert into department values('D2','Packing')"));

    const QString out = m_folder.File("month.html");
    const auto r = Run({"--from", "20261001", "--to", "20261010", "--out", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The written page must be neither readable nor writable by other users.
    EXPECT_EQ(QFileInfo(out).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    const QString page = QString::fromUtf8(test::ReadFile(out));

    EXPECT_TRUE(page.startsWith("<!DOCTYPE html>"));
    EXPECT_FALSE(page.contains("<script")) << "self-contained and static";
    EXPECT_FALSE(page.contains("http")) << "nothing loaded from elsewhere";
    EXPECT_TRUE(page.contains("<title>Attendance 1 Oct 2026 &ndash; 10 Oct 2026</title>"));
    // Counts day cells by class. The class string must directly follow "d ".
    const auto cells = [&](const QString& cls) {
        return page.count(QStringLiteral("<td class=\"d %1\"").arg(cls));
    };
    // Two present cells: S1 and S2 on 1 October.
    EXPECT_EQ(cells("present"), 2);
    EXPECT_EQ(cells("late"), 1);
    EXPECT_EQ(cells("early"), 1);
    EXPECT_EQ(cells("absent"), 1);
    EXPECT_EQ(cells("leave"), 1);
    EXPECT_EQ(cells("halfday"), 1);
    EXPECT_EQ(cells("rest"), 1);
    EXPECT_EQ(cells("holiday"), 1);
    // Over 1–10 October, S1 has 8 stored days, missing the 4th and 10th, and S2 has 1, leaving 2 +
    // 9 = 11 empty cells.
    EXPECT_EQ(cells("none"), 2 + 9); // S1: 4 and 10 October; S2: every day but the first
    // Worked 468 min shows as 7:48 and overtime 30 min as 0:30. The remark follows unchanged.
    const QString lateDay =
        QStringLiteral("Late; in 08:12, out 17:30; late 12 min; worked 7:48; overtime 0:30; "
                       "08:12 17:30 17:30 18:00");
    EXPECT_TRUE(page.contains("<td class=\"d late\" title=\"Fri 02/10/2026: " + lateDay + "\">L</td>"));
    // The same details print below the table.
    EXPECT_TRUE(page.contains("<td>Fri 02/10/2026</td><td>" + lateDay + "</td>"));
    EXPECT_TRUE(page.contains("title=\"Thu 08/10/2026: Half day (HL); "));
    EXPECT_TRUE(page.contains("title=\"Sun 04/10/2026: nothing stored\""));
    // S2's remark is escaped inside the title attribute of its present cell.
    EXPECT_TRUE(page.contains("say &quot;hi&quot; &lt;b&gt;\">P</td>"));
    EXPECT_TRUE(page.contains("<td class=\"name\" title=\"Bo &lt;&amp;&gt; Kim\">Bo &lt;&amp;&gt; Kim</td>"));
    // Per row: days present (present, late, early, half of the half day), absent and on leave
    // (with the other half of the half day), late and early minutes, worked and overtime hours as
    // hours:minutes of the minutes' sums (26:28, not 26.5).
    EXPECT_TRUE(page.contains("<td class=\"staff\">S1</td>"));
    const auto totals = [](const QStringList& values) {
        return QStringLiteral("<td class=\"num\">") + values.join(QStringLiteral("</td><td class=\"num\">")) +
               QStringLiteral("</td></tr>");
    };
    // S1: present 1 + 1 + 1 + 0.5 = 3.5 (1st, 2nd late, 5th early, half of the 8th); absent 1;
    // leave 1 + 0.5 = 1.5; late 12. Worked is 480 + 468 + 400 + 240 = 1588 min = 26:28. The rest
    // day and the holiday add to none of these.
    EXPECT_TRUE(page.contains(totals({"3.5", "1", "1.5", "12", "0", "26:28", "0:30"})));
    // S2: one present day, 510 min worked = 8:30, 60 min overtime = 1:00.
    EXPECT_TRUE(page.contains(totals({"1", "0", "0", "0", "0", "8:30", "1:00"})));
    // Per day: 1 October had both present.
    EXPECT_TRUE(page.contains("<td class=\"label\">Present</td><td>2</td><td>1</td>"));
    // Grouped by department: the staff without one first.
    const qsizetype noDept = page.indexOf(QStringLiteral(">No department</td>"));
    const qsizetype packing = page.indexOf(QStringLiteral(">D2 Packing</td>"));
    ASSERT_GE(noDept, 0);
    // The order is: the no-department group with S2, then the Packing heading, then S1.
    EXPECT_GT(packing, page.indexOf(QStringLiteral("<td class=\"staff\">S2</td>")));
    EXPECT_GT(page.indexOf(QStringLiteral("<td class=\"staff\">S1</td>")), packing);
    EXPECT_TRUE(page.contains(">Late (1)</span>"));
    EXPECT_TRUE(page.contains(">Present (2)</span>"));

    // sitegen's summary counts the same way: the half day half present and half on leave.
    const auto summary =
        Run({"summary", "--from", "20261001", "--to", "20261010"}, QStringLiteral(SITEGEN_PATH));
    ASSERT_EQ(summary.exitCode, 0) << summary.err.toStdString();
    // sitegen prints fixed-width columns. The all-staff line adds S2's 1 present to S1's 3.5,
    // giving 4.5.
    EXPECT_TRUE(summary.out.contains("\nS1       Ann Lee                3.5      1   1.5 "))
        << summary.out.toStdString();
    EXPECT_TRUE(summary.out.contains("\nall staff                       4.5      1   1.5 "))
        << summary.out.toStdString();
}

TEST_P(MonthPage, RowsLimitStandardOutputAndErrors) {
    const QString N = QStringLiteral("N"), none = QStringLiteral("****");
    Day("S1", "20261001", N, N, N, N, N, none, 480, 0, 0, "");
    Day("S2", "20261001", N, N, N, N, N, none, 480, 0, 0, "");
    // Without --out the page goes to standard output. --rows 1 keeps only the first staff member
    // and reports how many were left out.
    const auto r = Run({"--from", "20261001", "--to", "20261001", "--rows", "1"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("1 staff of 2, 1 days."));
    EXPECT_TRUE(r.out.contains(">S1<"));
    EXPECT_FALSE(r.out.contains(">S2<"));

    // A command line it cannot use names what is wrong.
    const struct {
        QStringList args;
        const char* says;
    } usage[] = {
        {{"--from", "20261002", "--to", "20261001"}, "--to 20261001 is before --from 20261002"},
        {{"--from", "20261001"}, "--from and --to are both needed"},
        {{"--form", "20261001", "--to", "20261001"}, "unknown option '--form'"},
        {{"--from", "2026-11-01", "--to", "20261130"}, "--from '2026-11-01' is not a date YYYYMMDD"},
        {{"--from", "20250101", "--to", "20260102"}, "the range has 367 days"},
        {{"--from", "20250101", "--to", "20260103"}, "the range has 368 days; at most 367"},
        {{"--from", "20261001", "--to", "20261001", "--rows"}, "--rows needs a value"},
    };
    for (const auto& c : usage) {
        const auto bad = Run(c.args);
        // The accepted 367-day range is checked only for exit code 0; it has no error text.
        const bool allowed = QByteArray(c.says) == "the range has 367 days";
        EXPECT_EQ(bad.exitCode, allowed ? 0 : 2) << c.says;
        if (!allowed) {
            EXPECT_TRUE(bad.err.startsWith("monthpage: " + QByteArray(c.says))) << bad.err.toStdString();
        }
    }
    // An unusable --alias exits with 1, apart from the usage code 2.
    const auto missing = Run({"--from", "20261001", "--to", "20261001", "--alias", "Nowhere"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.startsWith("monthpage: "));
}

// The CSV for payroll: one line per stored staff-day, quoted where needed, whole minutes.
TEST_P(MonthPage, CsvOfTheSameRange) {
    const QString N = QStringLiteral("N"), Y = QStringLiteral("Y"), none = QStringLiteral("****");
    // The remark holds a comma, so it must be quoted.
    Day("S1", "20261002", N, Y, N, N, N, none, 468, 30, 12, "08:12 17:30, 18:00");
    Day("S1", "20261003", N, N, N, Y, N, none, 0, 0, 0, "[Rest Day]");
    // The name holds a comma and the remark holds double quotes, which are doubled inside the
    // quoted field.
    Day("S2", "20261001", N, N, N, N, N, none, 510, 60, 0, "say \"hi\"", "Bo, Kim");
    const auto r = Run({"--from", "20261001", "--to", "20261031", "--csv", "--rows", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Rows are ordered by staff number then date: S1's days come before S2's, although S2's date
    // is earlier. "****" becomes an empty leave_tag, and 0812 becomes 08:12.
    EXPECT_EQ(r.out,
              QByteArray("\xEF\xBB\xBF"
                         "staff_number,name,department,date,kind,marks,present,leave_tag,in_time,out_time,"
                         "late_min,early_min,worked_min,overtime_min,remark\r\n"
                         "S1,Ann Lee,,2026-10-02,Late,late,1,,08:12,17:30,12,0,468,30,\"08:12 17:30, 18:00\"\r\n"
                         "S1,Ann Lee,,2026-10-03,Rest day,,0,,08:12,17:30,0,0,0,0,[Rest Day]\r\n"
                         "S2,\"Bo, Kim\",,2026-10-01,Present,,1,,08:12,17:30,0,0,510,60,\"say \"\"hi\"\"\"\r\n"))
        << "every staff member, whatever --rows says";
}

// A spreadsheet opening the CSV runs no formula from a stored text, reads times as times and
// names in UTF-8; the summary has one line per staff member with the range's totals.
TEST_P(MonthPage, CsvIsSafeForSpreadsheets) {
    const QString N = QStringLiteral("N"), Y = QStringLiteral("Y"), none = QStringLiteral("****");
    // Both the remark and the name start with '='. A day both late and early tests the combined
    // marks.
    Day("S1", "20261001", N, Y, Y, N, N, none, 400, 0, 5, "=HYPERLINK(\"http://x\")", "=cmd|' /C calc'!A0");
    Day("S1", "20261002", N, N, N, N, N, "HL", 240, 0, 0, "+1", "=cmd|' /C calc'!A0");
    Day("S2", "20261001", Y, N, N, N, N, none, 0, 0, 0, "-2", "@Zo\u00eb");

    const auto days = Run({"--from", "20261001", "--to", "20261031", "--csv"});
    ASSERT_EQ(days.exitCode, 0) << days.err.toStdString();
    ASSERT_TRUE(days.out.startsWith("\xEF\xBB\xBF"));
    const QString csv = QString::fromUtf8(days.out.mid(3));
    // Each risky field gains a leading apostrophe. The remark with embedded quotes is also wrapped
    // in quotes, with the apostrophe inside them.
    for (const char* neutralised : {"\"'=HYPERLINK(\"\"http://x\"\")\"", ",'=cmd|' /C calc'!A0,", ",'+1\r\n",
                                    ",'-2\r\n", ",'@Zo\u00eb,"})
        EXPECT_TRUE(csv.contains(QString::fromUtf8(neutralised))) << neutralised;
    // No field may start with a bare '=' or "+1".
    EXPECT_FALSE(csv.contains(QStringLiteral(",=")));
    EXPECT_FALSE(csv.contains(QStringLiteral(",+1")));
    // The non-ASCII character survives as UTF-8 after the apostrophe.
    EXPECT_TRUE(csv.contains(QStringLiteral("@Zo\u00eb")));
    EXPECT_TRUE(csv.contains(QStringLiteral(",08:12,17:30,")));
    EXPECT_TRUE(csv.contains(QStringLiteral(",2026-10-01,Late,late; early leaving,1,")))
        << "a day late and early says both";
    // The half-day row is kind Half day with present 0.5 and leave tag HL.
    EXPECT_TRUE(csv.contains(QStringLiteral(",2026-10-02,Half day,,0.5,HL,")));

    const auto summary = Run({"--from", "20261001", "--to", "20261031", "--csv-summary"});
    ASSERT_EQ(summary.exitCode, 0) << summary.err.toStdString();
    // Only the header and S1's line are compared. Present 1 + 0.5 = 1.5; early minutes 0, because
    // Day stores early_min 0; worked 400 + 240 = 640 min = 10:40.
    EXPECT_EQ(QString::fromUtf8(summary.out.mid(3)).split(QStringLiteral("\r\n")).mid(0, 2),
              QStringList({"staff_number,name,department,present_days,absent_days,leave_days,late_days,late_min,"
                           "early_days,early_min,worked,overtime,worked_min,overtime_min",
                           "S1,'=cmd|' /C calc'!A0,,1.5,0,0.5,1,5,1,0,10:40,0:00,640,0"}));
}

// Every mark of a day shows in its cell and in the legend's counts; the printed details list the
// exceptions only; the printout is landscape and keeps its totals.
TEST_P(MonthPage, MarksCountsAndPrintout) {
    const QString N = QStringLiteral("N"), Y = QStringLiteral("Y"), none = QStringLiteral("****");
    // Late and early on one day gives the cell "LE".
    Day("S1", "20261001", N, Y, Y, N, N, none, 400, 0, 5, "");
    Day("S1", "20261002", N, N, N, N, N, none, 480, 0, 0, "plain day");
    Day("S1", "20261005", N, N, N, N, N, "HL", 240, 0, 0, "");
    Day("S1", "20261006", N, N, N, N, N, none, 480, 0, 0, "");
    // Marks 6 October incomplete and edited, which the cell shows as "P?*".
    m_db->Exec(QStringLiteral("update vm_attnd set inc='Y', edited='Y' where at_date='20261006'"));
    const auto r = Run({"--from", "20261001", "--to", "20261006"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString page = QString::fromUtf8(r.out);
    EXPECT_TRUE(page.contains("title=\"Thu 01/10/2026: Late; early leaving; in 08:12, out 17:30; late 5 min; "
                              "worked 6:40\">LE</td>"));
    EXPECT_TRUE(page.contains(">P?*</td>")) << "incomplete and edited by hand";
    EXPECT_TRUE(page.contains(">Late (1)</span>"));
    EXPECT_TRUE(page.contains(">Early leaving (1)</span>"));
    EXPECT_TRUE(page.contains("Worked includes overtime."));
    // 3.5 present + 0 absent + 0.5 leave = the 4 working days stored.
    EXPECT_TRUE(page.contains("<td class=\"num\">3.5</td><td class=\"num\">0</td><td class=\"num\">0.5</td>"));
    EXPECT_TRUE(page.contains(">All staff total</td>"));
    EXPECT_TRUE(page.contains("@page { size: landscape;"));
    // Everything after the Day details heading is searched. Plain and half days are expected to be
    // absent from it.
    const QString details = page.mid(page.indexOf(QStringLiteral("<h2>Day details")));
    EXPECT_TRUE(details.contains("Thu 01/10/2026"));
    EXPECT_TRUE(details.contains("Tue 06/10/2026"));
    EXPECT_FALSE(details.contains("Fri 02/10/2026")) << "a plain day is no exception";
    EXPECT_FALSE(details.contains("Mon 05/10/2026"));

    // VelmarP.ini goes in the VELMARP_HOME folder. Setting WorkHrExcOT changes the note under the
    // table.
    test::WriteFile(m_folder.File("VelmarP.ini"), "[Options]\r\nWorkHrExcOT=1\r\n");
    EXPECT_TRUE(Run({"--from", "20261001", "--to", "20261006"}).out.contains("Worked excludes overtime."));
}

// Every MonthPage test runs once for each backend that DatabaseBackends returns.
INSTANTIATE_TEST_SUITE_P(Backends, MonthPage, testing::ValuesIn(test::DatabaseBackends()));

} // namespace
} // namespace vp
