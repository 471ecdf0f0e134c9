// atdcalc staffday as an administrator runs it, on SQLite and PostgreSQL.
#include "tests/support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace vp {
namespace {

// Runs once per backend from DatabaseBackends. Each test gets a fresh folder and database holding
// one shift row and one staff member S1 with overtime entitlement. S1 has two punches on 20040105:
// 0812 in and 1915 out.
class AtdcalcStaffDay : public ::testing::TestWithParam<std::string> {
  protected:
    struct Outcome {
        int exitCode = -1;
        QByteArray out, err;
    };
    // Sets VELMARP_HOME to the test folder, so the tool reads the VelmarP.ini and aliases.ini
    // written there. Nothing is written to the tool's standard input. The run may take up to 60 s.
    Outcome Run(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMARP_HOME"), m_folder.Path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ATDCALC_PATH), QStringList{QStringLiteral("staffday")} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // The result of the query is not checked, so a failed count comes back as an empty string
    // rather than a test failure.
    QString Count(const QString& table) {
        QSqlQuery q(m_db->Db());
        q.exec(QStringLiteral("select count(*) from ") + table);
        q.next();
        return q.value(0).toString();
    }
    void SetUp() override {
        // The fixture keeps its own connection, named "fixture". The tool opens a connection of
        // its own through the alias.
        m_db = std::make_unique<test::TestDatabase>(GetParam(), m_folder.Path(), QStringLiteral("fixture"));
        // These options apply to every run. With LateEarlyReason set, the late day below is
        // expected to give one vm_lerea row.
        test::WriteFile(m_folder.File("VelmarP.ini"), "[Options]\r\nATA_Details=11\r\nLateEarlyReason=1\r\n");
        // The shift has sys_in 0800 and no grace column, so the 0812 punch matches the 12 late
        // minutes expected below. The overtime offset of 30 after the 1730 sys_out matches the
        // 18:00 start in the remark.
        m_db->Exec(QStringLiteral(
            "insert into vm_sys(sys_in,sys_out,lunch_out,lunch_in,break1_out,break1_in,break2_out,"
            "break2_in,work_jobcode,meal_jobcode,ot_mode,ot_offset,ot_minimum_min,ot_rounding_min,"
            "break_select,offdays,datasource) values('0800','1730','1200','1300','1000','1015',"
            "'1500','1515','000','000','1','30','30','30','________','X_____X','0')"));
        m_db->Exec(
            QStringLiteral("insert into cards(staff_number,card_number,name) values('S1','000123','Ann')"));
        m_db->Exec(
            QStringLiteral("insert into vm_cdext(staff_number,ot_entitled,on_shift) values('S1','Y','N')"));
        m_db->Exec(QStringLiteral(
            "insert into vm_tmclk(staff_number,tc_date,tc_time,job_code,tran_code,edited) values"
            "('S1','20040105','0812','000','I','N'),('S1','20040105','1915','000','O','N')"));
    }
    test::TempFolder m_folder;
    std::unique_ptr<test::TestDatabase> m_db;
};

// A run without --store computes and prints the day but leaves both tables empty. Adding --store
// with --source T writes the same day.
TEST_P(AtdcalcStaffDay, ComputesAndStoresOnlyWhenAsked) {
    const Outcome dry = Run({QStringLiteral("--staff"), QStringLiteral("S1"), QStringLiteral("--date"),
                             QStringLiteral("20040105")});
    ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(dry.out).object();
    const QJsonObject attnd = result[QStringLiteral("vm_attnd")].toObject();
    EXPECT_EQ(attnd[QStringLiteral("late_min")].toInt(), 12);
    // Overtime runs from 1800 to 1915, which is 75 minutes; the test expects 60.
    EXPECT_EQ(attnd[QStringLiteral("ot_min")].toInt(), 60);
    EXPECT_EQ(attnd[QStringLiteral("at_remark")].toString(), QStringLiteral("08:12 17:30 18:00 19:15"));
    // The offsets are taken in the tool's raw output, because a QJsonObject would sort its keys
    // and hide the order.
    EXPECT_LT(dry.out.indexOf("\"at_date\""), dry.out.indexOf("\"staff_number\""))
        << "columns in table order";
    EXPECT_LT(dry.out.indexOf("\"at_remark\""), dry.out.indexOf("\"pre_ot\""));
    EXPECT_EQ(result[QStringLiteral("vm_lerea")].toArray().size(), 1);
    EXPECT_TRUE(result[QStringLiteral("otsap")].toArray().isEmpty());
    EXPECT_TRUE(result[QStringLiteral("log")].toArray().contains(QStringLiteral("Reprocess End")));
    // No rows after the dry run, even though its log reached "Reprocess End", show that its writes
    // were rolled back.
    EXPECT_EQ(Count(QStringLiteral("vm_attnd")), QStringLiteral("0")) << "rolled back";
    EXPECT_EQ(Count(QStringLiteral("vm_lerea")), QStringLiteral("0"));

    const Outcome stored = Run({QStringLiteral("--staff"), QStringLiteral("S1"), QStringLiteral("--date"),
                                QStringLiteral("20040105"), QStringLiteral("--store"),
                                QStringLiteral("--source"), QStringLiteral("T")});
    ASSERT_EQ(stored.exitCode, 0) << stored.err.toStdString();
    EXPECT_EQ(Count(QStringLiteral("vm_attnd")), QStringLiteral("1"));
    EXPECT_EQ(Count(QStringLiteral("vm_lerea")), QStringLiteral("1"));
}

// Failures at run time, such as an unknown staff member or a database that will not open, exit
// with 1. Bad arguments, such as the impossible date 20261131 or source X, exit with 2.
TEST_P(AtdcalcStaffDay, ClearErrors) {
    const Outcome unknown = Run({QStringLiteral("--staff"), QStringLiteral("S9"), QStringLiteral("--date"),
                                 QStringLiteral("20040105")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains("no staff member S9"));
    const Outcome badDate = Run({QStringLiteral("--staff"), QStringLiteral("S1"), QStringLiteral("--date"),
                                 QStringLiteral("20261131")});
    EXPECT_EQ(badDate.exitCode, 2);
    EXPECT_TRUE(badDate.err.contains("--date '20261131' is not a date YYYYMMDD")) << badDate.err.constData();
    EXPECT_EQ(Run({QStringLiteral("--staff"), QStringLiteral("S1"), QStringLiteral("--date"),
                   QStringLiteral("20040105"), QStringLiteral("--source"), QStringLiteral("X")})
                  .exitCode,
              2);
    // Rewriting VelmarP.ini drops the options and names an alias that no aliases.ini section
    // defines.
    test::WriteFile(m_folder.File("VelmarP.ini"), "[Database]\r\nDBAlias=Elsewhere\r\n");
    const Outcome closed = Run({QStringLiteral("--staff"), QStringLiteral("S1"), QStringLiteral("--date"),
                                QStringLiteral("20040105")});
    EXPECT_EQ(closed.exitCode, 1);
    EXPECT_TRUE(closed.err.contains("cannot open the attendance database Elsewhere"));
}

// One instantiation per backend: sqlite always, and postgres when VP_TEST_PG_HOST is set.
INSTANTIATE_TEST_SUITE_P(Databases, AtdcalcStaffDay, ::testing::ValuesIn(test::DatabaseBackends()));

} // namespace
} // namespace vp
