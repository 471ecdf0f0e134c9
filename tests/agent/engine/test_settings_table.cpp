/*
 * Checks ReadVMINI and WriteVMINI on the vm_ini settings table, keyed by section and key, for
 * every backend. A read with no row leaves the default in value. A write updates the row it finds
 * instead of adding one, and writes under i_user '-'. Values come back as stored, spaces and
 * quotes included. Without the table, the read leaves value untouched, the write answers false,
 * and each call logs under its own tag.
 */
#include "agent/engine/query_helpers.h"
#include "agent/engine/settings_table.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

class SettingsTable : public ::testing::TestWithParam<std::string> {};

TEST_P(SettingsTable, ReadAndWrite) {
    test::TempFolder folder;
    test::TestDatabase db(GetParam(), folder.Path(), QStringLiteral("ATA"));
    AgentQueries q(db.Db());
    MemoryLog log;
    const QString attend = QStringLiteral("Attend");

    QString value;
    ReadVMINI(q.CommonQuery, log, attend, QStringLiteral("IgnoreLEIfWorkOK"), value, QStringLiteral("0"));
    EXPECT_EQ(value, QStringLiteral("0")) << "no row gives the default";

    EXPECT_TRUE(
        WriteVMINI(q.AutoAPQuery, log, attend, QStringLiteral("LastAAPDate"), QStringLiteral("20040101")));
    EXPECT_TRUE(
        WriteVMINI(q.AutoAPQuery, log, attend, QStringLiteral("LastAAPDate"), QStringLiteral("20040105")));
    ReadVMINI(q.CommonQuery, log, attend, QStringLiteral("LastAAPDate"), value, QStringLiteral("x"));
    EXPECT_EQ(value, QStringLiteral("20040105"));
    // Two writes of the same key leave one row, so the second write updated the first.
    EXPECT_EQ(GetDesc(q.Common2Query, QStringLiteral("select count(*) from vm_ini where i_user='-'"), log),
              QStringLiteral("1"));

    // A row of another owner alone: found, nothing updated, nothing inserted, still true.
    db.Exec(QStringLiteral("insert into vm_ini values ('admin','Attend','IgnoreLEIfWorkOK','1 ')"));
    EXPECT_TRUE(
        WriteVMINI(q.AutoAPQuery, log, attend, QStringLiteral("IgnoreLEIfWorkOK"), QStringLiteral("0")));
    ReadVMINI(q.CommonQuery, log, attend, QStringLiteral("IgnoreLEIfWorkOK"), value, QStringLiteral("0"));
    // The other owner's value is read back with its trailing space, untrimmed.
    EXPECT_EQ(value, QStringLiteral("1 "));
    // Still two rows, the admin row and LastAAPDate: the write of 0 added nothing.
    EXPECT_EQ(GetDesc(q.Common2Query, QStringLiteral("select count(*) from vm_ini"), log),
              QStringLiteral("2"));

    // Values with quotes are stored as they are.
    EXPECT_TRUE(WriteVMINI(q.AutoAPQuery, log, attend, QStringLiteral("Note"), QStringLiteral("it's")));
    ReadVMINI(q.CommonQuery, log, attend, QStringLiteral("Note"), value, QString());
    EXPECT_EQ(value, QStringLiteral("it's"));
    EXPECT_TRUE(log.Lines().isEmpty());
}

TEST_P(SettingsTable, MissingTableLeavesValueAndReportsFailure) {
    test::TempFolder folder;
    // Built without a schema, so vm_ini does not exist.
    test::TestDatabase db(GetParam(), folder.Path(), QStringLiteral("ATA"), /*withSchema=*/false);
    AgentQueries q(db.Db());
    MemoryLog log;
    QString value = QStringLiteral("kept");
    ReadVMINI(q.CommonQuery, log, QStringLiteral("Attend"), QStringLiteral("LastAAPDate"), value,
              QStringLiteral("d"));
    EXPECT_EQ(value, QStringLiteral("kept"));
    ASSERT_EQ(log.Lines().size(), 1);
    EXPECT_TRUE(log.Lines()[0].startsWith(QStringLiteral("<ReadVMINI>")));
    EXPECT_FALSE(WriteVMINI(q.AutoAPQuery, log, QStringLiteral("Attend"), QStringLiteral("LastAAPDate"),
                            QStringLiteral("20040101")));
    ASSERT_EQ(log.Lines().size(), 2);
    EXPECT_TRUE(log.Lines()[1].startsWith(QStringLiteral("<WriteVMIni>")));
}

INSTANTIATE_TEST_SUITE_P(Databases, SettingsTable, ::testing::ValuesIn(test::DatabaseBackends()));

} // namespace
} // namespace vp
