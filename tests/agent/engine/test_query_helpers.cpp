/*
 * Checks the SQL helpers against every database backend. EscapeQuotes doubles single quotes and
 * blanks out double quotes and backticks, and SqlWithValues writes bound values into the ? marks
 * to show a statement as it runs. RunSQL binds values and runs a statement on a query, answering
 * true only for a select that returns a row, while RecordCount, FieldText and GetDesc read its
 * result. Failures are logged and read as no rows, and the connection stays usable.
 */
#include "agent/engine/query_helpers.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

TEST(QueryHelpers, EscapeQuotes) {
    EXPECT_EQ(EscapeQuotes(QStringLiteral("O'Neil")), QStringLiteral("O''Neil"));
    // Traced: each double quote and backtick turns into one space, so the blank before `now` and
    // the one from the backtick give three spaces.
    EXPECT_EQ(EscapeQuotes(QStringLiteral("say \"hi\" `now`")), QStringLiteral("say  hi   now "));
    EXPECT_EQ(EscapeQuotes(QString()), QString());
}

TEST(QueryHelpers, SqlWithValuesShowsTheStatementAsItReads) {
    // A ? inside quotes is left alone, and text values are quoted with their single quotes
    // doubled.
    EXPECT_EQ(SqlWithValues(QStringLiteral("select * from cards where staff_number=? and name=? and x='?'"),
                            {QStringLiteral("S1"), QStringLiteral("O'Neil")}),
              QStringLiteral("select * from cards where staff_number='S1' and name='O''Neil' and x='?'"));
    // Numbers are written without quotes.
    EXPECT_EQ(SqlWithValues(QStringLiteral("values (?,?)"), {42, QStringLiteral("a")}),
              QStringLiteral("values (42,'a')"));
}

class QueryHelpersDb : public ::testing::TestWithParam<std::string> {};

TEST_P(QueryHelpersDb, RunSqlOpenAndExecute) {
    test::TempFolder folder;
    test::TestDatabase db(GetParam(), folder.Path(), QStringLiteral("ATA"));
    AgentQueries queries(db.Db());
    MemoryLog log;

    // No row in cards yet, so the select answers false.
    EXPECT_FALSE(RunSQL(queries.CommonQuery, QStringLiteral("select * from cards where staff_number=?"), true,
                        log, {QStringLiteral("S1")}));
    EXPECT_TRUE(queries.CommonQuery.isActive()) << "an empty select stays open";

    // Executing always answers false, also when rows changed.
    EXPECT_FALSE(RunSQL(queries.CommonQuery,
                        QStringLiteral("insert into cards (staff_number, card_number, name) values (?,?,?)"),
                        false, log,
                        {QStringLiteral("S1"), QStringLiteral("000123"), QStringLiteral("O'Neil \"Jr\"")}));
    EXPECT_FALSE(RunSQL(queries.CommonQuery, QStringLiteral("insert into cards (staff_number) values (?)"),
                        false, log, {QStringLiteral("S2")}));
    // Nothing failed, so nothing was logged.
    EXPECT_TRUE(log.Lines().isEmpty());

    ASSERT_TRUE(
        RunSQL(queries.CommonQuery, QStringLiteral("select * from cards order by staff_number"), true, log));
    EXPECT_EQ(FieldText(queries.CommonQuery, QStringLiteral("name")), QStringLiteral("O'Neil \"Jr\""))
        << "values are stored as they are";
    // Two rows: the insert with only staff_number S2 also counts.
    EXPECT_EQ(RecordCount(queries.CommonQuery), 2);
    EXPECT_EQ(FieldText(queries.CommonQuery, QStringLiteral("staff_number")), QStringLiteral("S1"))
        << "counting leaves the query on its first row";

    // GetDesc answers the first column of the first row. A NULL cell and a select without rows
    // both give the empty text.
    EXPECT_EQ(GetDesc(queries.Common2Query,
                      QStringLiteral("select card_number from cards where staff_number=?"), log,
                      {QStringLiteral("S1")}),
              QStringLiteral("000123"));
    EXPECT_EQ(GetDesc(queries.Common2Query, QStringLiteral("select name from cards where staff_number=?"),
                      log, {QStringLiteral("S2")}),
              QString())
        << "NULL reads as the empty text";
    EXPECT_EQ(GetDesc(queries.Common2Query,
                      QStringLiteral("select name from cards where staff_number='none'"), log),
              QString());
}

TEST_P(QueryHelpersDb, FailedStatementIsLoggedAndReadsAsNoRows) {
    test::TempFolder folder;
    test::TestDatabase db(GetParam(), folder.Path(), QStringLiteral("ATA"));
    AgentQueries queries(db.Db());
    MemoryLog log;
    // An unknown table answers false and adds one <RunSQL> line; GetDesc on it logs the second.
    EXPECT_FALSE(RunSQL(queries.CommonQuery, QStringLiteral("select * from no_such_table"), true, log));
    ASSERT_EQ(log.Lines().size(), 1);
    EXPECT_TRUE(log.Lines()[0].startsWith(QStringLiteral("<RunSQL>")));
    EXPECT_EQ(GetDesc(queries.Common2Query, QStringLiteral("select x from no_such_table"), log), QString());
    EXPECT_EQ(log.Lines().size(), 2);
    // The connection is still usable afterwards.
    EXPECT_FALSE(RunSQL(queries.CommonQuery, QStringLiteral("select * from cards"), true, log));
    EXPECT_EQ(log.Lines().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Databases, QueryHelpersDb, ::testing::ValuesIn(test::DatabaseBackends()));

} // namespace
} // namespace vp
