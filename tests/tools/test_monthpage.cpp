// The month page: one row per staff member, one coloured cell per day, hover texts and totals.
#include "tests/support/test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace vp {
namespace {

class MonthPage : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        m_db = std::make_unique<test::TestDatabase>(GetParam(), m_folder.Path(),
                                                    QStringLiteral("monthpage_test"));
        m_db->Exec(QStringLiteral(
            "insert into vm_leave values('AL','Annual leave','N'),('HL','Half-day leave','Y')"));
    }
    void TearDown() override { m_db.reset(); }

    // One stored staff-day; flags are "Y" or "N".
    void Day(const QString& staff, const QString& date, const QString& absent, const QString& late,
             const QString& early, const QString& off, const QString& holiday, const QString& leave,
             int worked, int overtime, int lateMin, const QString& remark,
             const QString& name = QStringLiteral("Ann Lee")) {
        QSqlQuery q(m_db->Db());
        q.prepare(QStringLiteral(
            "insert into vm_attnd (at_date, staff_number, name, absent, late, early, off_day, holiday, "
            "leave_tag, total_wmin, late_min, early_min, ot_min, in_time, out_time, at_remark) "
            "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        for (const QVariant& v :
             {QVariant(date), QVariant(staff), QVariant(name), QVariant(absent), QVariant(late),
              QVariant(early), QVariant(off), QVariant(holiday), QVariant(leave), QVariant(worked),
              QVariant(lateMin), QVariant(0), QVariant(overtime), QVariant(QStringLiteral("0812")),
              QVariant(QStringLiteral("1730")), QVariant(remark)})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    struct Result {
        int exitCode = -1;
        QByteArray out, err;
    };
    Result Run(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMARP_HOME"), m_folder.Path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(MONTHPAGE_PATH), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    test::TempFolder m_folder;
    std::unique_ptr<test::TestDatabase> m_db;
};

TEST_P(MonthPage, EachDayColouredByWhatWasStored) {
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

    const QString out = m_folder.File("month.html");
    const auto r = Run({"--from", "20261001", "--to", "20261010", "--out", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QFileInfo(out).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    const QString page = QString::fromUtf8(test::ReadFile(out));

    EXPECT_TRUE(page.startsWith("<!DOCTYPE html>"));
    EXPECT_FALSE(page.contains("<script")) << "self-contained and static";
    EXPECT_FALSE(page.contains("http")) << "nothing loaded from elsewhere";
    EXPECT_TRUE(page.contains("<title>Attendance 1 Oct 2026 &ndash; 10 Oct 2026</title>"));
    const auto cells = [&](const QString& cls) {
        return page.count(QStringLiteral("<td class=\"d %1\"").arg(cls));
    };
    EXPECT_EQ(cells("present"), 2);
    EXPECT_EQ(cells("late"), 1);
    EXPECT_EQ(cells("early"), 1);
    EXPECT_EQ(cells("absent"), 1);
    EXPECT_EQ(cells("leave"), 1);
    EXPECT_EQ(cells("halfday"), 1);
    EXPECT_EQ(cells("rest"), 1);
    EXPECT_EQ(cells("holiday"), 1);
    EXPECT_EQ(cells("none"), 2 + 9); // S1: 4 and 10 October; S2: every day but the first
    EXPECT_TRUE(
        page.contains("<td class=\"d late\" title=\"Fri 02/10/2026: Late&#10;In 0812  Out 1730&#10;"
                      "late 12 min, worked 7:48, overtime 0:30&#10;08:12 17:30 17:30 18:00\">L</td>"));
    EXPECT_TRUE(page.contains("title=\"Thu 08/10/2026: Half day (HL)&#10;"));
    EXPECT_TRUE(page.contains("title=\"Sun 04/10/2026: nothing stored\""));
    EXPECT_TRUE(page.contains("say &quot;hi&quot; &lt;b&gt;\">P</td>"));
    EXPECT_TRUE(page.contains("<td class=\"name\" title=\"Bo &lt;&amp;&gt; Kim\">Bo &lt;&amp;&gt; Kim</td>"));
    // Worked and overtime hours per row.
    EXPECT_TRUE(page.contains("<td class=\"staff\">S1</td>"));
    EXPECT_TRUE(page.contains("<td class=\"num\">26.5</td><td class=\"num\">0.5</td></tr>"));
    EXPECT_TRUE(page.contains("<td class=\"num\">8.5</td><td class=\"num\">1.0</td></tr>"));
    EXPECT_TRUE(page.contains(">Late (1)</span>"));
    EXPECT_TRUE(page.contains(">Present (2)</span>"));
}

TEST_P(MonthPage, RowsLimitStandardOutputAndErrors) {
    const QString N = QStringLiteral("N"), none = QStringLiteral("****");
    Day("S1", "20261001", N, N, N, N, N, none, 480, 0, 0, "");
    Day("S2", "20261001", N, N, N, N, N, none, 480, 0, 0, "");
    const auto r = Run({"--from", "20261001", "--to", "20261001", "--rows", "1"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("1 staff of 2, 1 days."));
    EXPECT_TRUE(r.out.contains(">S1<"));
    EXPECT_FALSE(r.out.contains(">S2<"));

    EXPECT_EQ(Run({"--from", "20261002", "--to", "20261001"}).exitCode, 2);
    EXPECT_EQ(Run({"--from", "20261001"}).exitCode, 2);
    EXPECT_EQ(Run({"--form", "20261001", "--to", "20261001"}).exitCode, 2);
    const auto missing = Run({"--from", "20261001", "--to", "20261001", "--alias", "Nowhere"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.startsWith("monthpage: "));
}

INSTANTIATE_TEST_SUITE_P(Backends, MonthPage, testing::ValuesIn(test::DatabaseBackends()));

} // namespace
} // namespace vp
