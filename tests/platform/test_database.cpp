/*
 * Tests opening attendance databases by alias and building their schema. ResolveAlias reads
 * aliases.ini in the given folder, matches section names without regard to case and makes relative
 * SQLite paths absolute under that folder. An alias without a section becomes database/<alias>.db
 * there, and an unknown driver fails with its name in the error. OpenDatabase goes through that
 * resolution and creates a missing file only with OpenMode::CreateMissing. SchemaTest repeats its
 * checks on every backend from test::DatabaseBackends.
 */
#include "platform/database.h"
#include "platform/sql_query.h"
#include "tests/support/test_support.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vp {
namespace {

TEST(DatabaseAlias, ResolvesThroughAliasesIni) {
    test::TempFolder folder;
    test::WriteFile(folder.File("aliases.ini"), "[Lite]\r\nDriver=SQLITE\r\nPath=data/x.db\r\n"
                                                "[Abs]\r\nDriver=sqlite\r\nPath=/var/x.db\r\n"
                                                "[Server]\r\nDriver=POSTGRES\r\nHost=db1\r\nPort=5433\r\n"
                                                "Database=att\r\nUser=u\r\nPassword=p\r\n"
                                                "[Odd]\r\nDriver=STANDARD\r\n");
    QString error;
    // The lower-case alias finds [Lite], and its relative path is joined to the folder that holds
    // aliases.ini.
    EXPECT_EQ(ResolveAlias(folder.Path(), QStringLiteral("lite"), &error)->path, folder.File("data/x.db"));
    EXPECT_EQ(ResolveAlias(folder.Path(), QStringLiteral("Abs"), &error)->path, QStringLiteral("/var/x.db"));
    const auto server = ResolveAlias(folder.Path(), QStringLiteral("SERVER"), &error);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->driver, AliasConfig::Driver::Postgres);
    EXPECT_EQ(server->host, QStringLiteral("db1"));
    EXPECT_EQ(server->port, 5433);
    EXPECT_EQ(server->database, QStringLiteral("att"));
    EXPECT_EQ(server->user, QStringLiteral("u"));
    EXPECT_EQ(server->password, QStringLiteral("p"));
    // VelmarPlus has no section, yet it resolves to the SQLite file database/VelmarPlus.db under
    // the folder.
    const auto embedded = ResolveAlias(folder.Path(), QStringLiteral("VelmarPlus"), &error);
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded->driver, AliasConfig::Driver::Sqlite);
    EXPECT_EQ(embedded->path, folder.File("database/VelmarPlus.db"));
    // A driver the resolver does not know makes it fail, and the error names that driver.
    EXPECT_FALSE(ResolveAlias(folder.Path(), QStringLiteral("Odd"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("STANDARD")));
}

TEST(DatabaseAlias, MissingSqliteFileFailsUnlessCreating) {
    test::TempFolder folder;
    QString error;
    // ExistingOnly refuses to create the missing database/Nope.db and leaves a message.
    // CreateMissing then opens it and writes the file, which is looked for after closing.
    EXPECT_FALSE(OpenDatabase(QStringLiteral("t"), folder.Path(), QStringLiteral("Nope"),
                              OpenMode::ExistingOnly, std::nullopt, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(OpenDatabase(QStringLiteral("t"), folder.Path(), QStringLiteral("Nope"),
                             OpenMode::CreateMissing, std::nullopt, &error));
    CloseDatabase(QStringLiteral("t"));
    EXPECT_TRUE(QFile::exists(folder.File("database/Nope.db")));
}

TEST(DatabaseAlias, AFileThatIsNotADatabaseDoesNotOpen) {
    test::TempFolder folder;
    // The file sits where the alias Text resolves, so opening reaches it and rejects its contents.
    test::WriteFile(folder.File("database/Text.db"), "[Database]\r\nthis is a text file, not a database\r\n");
    QString error;
    EXPECT_FALSE(OpenDatabase(QStringLiteral("t"), folder.Path(), QStringLiteral("Text"), OpenMode::ExistingOnly,
                              std::nullopt, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not a database"))) << error.toStdString();
    CloseDatabase(QStringLiteral("t"));
}

class SchemaTest : public ::testing::TestWithParam<std::string> {};

// Every table the programs use, with the columns whose order an insert without column names
// relies on.
// The second run says nothing: the server's notices ("relation ... already exists, skipping")
// would reach the programs' standard error.
TEST_P(SchemaTest, CreatesEveryTableIdempotently) {
    test::TempFolder folder;
    test::TestDatabase db(GetParam(), folder.Path(), QStringLiteral("schema"));
    QString error;
    QTemporaryFile said;
    ASSERT_TRUE(said.open());
    std::fflush(stderr);
    // Standard error points at the temporary file while CreateSchema runs. The C stream is flushed
    // before each switch so no buffered text lands in the wrong place, and the saved descriptor
    // puts the old target back.
    const int standardError = ::dup(STDERR_FILENO);
    ::dup2(said.handle(), STDERR_FILENO);
    const bool created = CreateSchema(db.Db(), &error);
    std::fflush(stderr);
    ::dup2(standardError, STDERR_FILENO);
    ::close(standardError);
    // TestDatabase has already built the schema, so this call must succeed on existing tables
    // without printing anything.
    ASSERT_TRUE(created) << "second run: " << error.toStdString();
    said.seek(0);
    EXPECT_EQ(said.readAll(), QByteArray());

    const QStringList tables = {"vm_sys",        "vm_ini",   "vm_acti",  "vm_formu",           "cards",
                                "usertmp",       "vm_cdext", "tempcard", "extended_card_info", "department",
                                "job_title",     "vm_orgtr", "vm_shift", "vm_sfgrp",           "vm_ssche",
                                "vm_afchi",      "holdate",  "vm_leave", "vm_leavetype",       "vm_timeoff",
                                "vm_annle",      "trans_r",  "trans_c",  "vm_tmclk",           "vm_atdedit",
                                "clock_reasons", "vm_attnd", "otsap",    "vm_lerea",           "m_server"};
    const QStringList existing = db.Db().tables();
    for (const QString& table : tables)
        EXPECT_TRUE(existing.contains(table)) << table.toStdString();

    const struct {
        const char* table;
        int columns;
    } ordered[] = {{"vm_attnd", 43}, {"cards", 11},   {"usertmp", 11},   {"vm_cdext", 18}, {"vm_tmclk", 11},
                   {"otsap", 20},    {"vm_lerea", 7}, {"department", 2}, {"job_title", 2}, {"vm_orgtr", 4},
                   {"vm_annle", 6},  {"vm_ssche", 8}, {"vm_ini", 4}};
    for (const auto& t : ordered)
        EXPECT_EQ(db.Db().record(QLatin1String(t.table)).count(), t.columns) << t.table;

    const QSqlRecord attnd = db.Db().record(QStringLiteral("vm_attnd"));
    // Positions count from one and fieldName counts from zero, so {2, "staff_number"} checks
    // fieldName(1).
    const struct {
        int position;
        const char* name;
    } named[] = {{1, "at_date"},     {2, "staff_number"}, {19, "in_time"}, {22, "ot_out"},
                 {24, "total_wmin"}, {26, "late_min"},    {28, "ot_min"},  {29, "at_remark"},
                 {30, "meal_out"},   {35, "brk2_in"}};
    for (const auto& n : named)
        EXPECT_EQ(attnd.fieldName(n.position - 1), QLatin1String(n.name)) << n.name;
    EXPECT_EQ(db.Db().record(QStringLiteral("holdate")).fieldName(1), QStringLiteral("description"));
}

TEST_P(SchemaTest, RowsNameOnlyTheColumnsTheyKnowAndNullReadsEmpty) {
    test::TempFolder folder;
    test::TestDatabase db(GetParam(), folder.Path(), QStringLiteral("schema"));
    // Only two columns are named, so the rest of the row is null.
    db.Exec(QStringLiteral("insert into otsap(at_date,staff_number) values('20040102','S1')"));
    db.Exec(QStringLiteral("insert into vm_sys(break_select) values('_X______')"));
    SqlQuery q(db.Db());
    // The columns are selected under mixed-case names. ColumnIndex still finds OT_Approved under
    // its lower-case spelling, and Text gives an empty string for each null.
    ASSERT_TRUE(q.Exec(QStringLiteral("select ot_approved, OT_Approved_By, staff_number from otsap")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.Text(q.ColumnIndex(QStringLiteral("OT_Approved"))), QString());
    EXPECT_EQ(q.Text(1), QString());
    EXPECT_EQ(q.Text(q.ColumnIndex(QStringLiteral("staff_number"))), QStringLiteral("S1"));
    // Mixed-case names of the product's statements reach the lower-case columns on both databases.
    ASSERT_TRUE(q.Exec(QStringLiteral("select Break_Select, OffDays from VM_SYS")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.Text(0), QStringLiteral("_X______"));
    // The where clause names a column called date. The statement must run on each backend, whether
    // or not it finds rows.
    ASSERT_TRUE(q.Exec(QStringLiteral("select * from holdate where date='20040102'")));
}

// Each schema test runs once for each backend name that test::DatabaseBackends gives.
INSTANTIATE_TEST_SUITE_P(Databases, SchemaTest, ::testing::ValuesIn(test::DatabaseBackends()));

} // namespace
} // namespace vp
