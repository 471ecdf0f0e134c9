// The launcher's staff query cannot change the database, whatever quoting or statement tricks
// its text holds, on SQLite and PostgreSQL.
#include "platform/read_only_select.h"
#include "tests/support/test_support.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

namespace vp {
namespace {

// Runs every test once for each backend name from DatabaseBackends, each in its own temporary
// folder, with a table t of three rows made in SetUp.
class ReadOnlySelectTest : public ::testing::TestWithParam<std::string> {
  protected:
    test::TempFolder folder;
    test::TestDatabase db{GetParam(), folder.Path(), QStringLiteral("readonly"), false};

    void SetUp() override {
        db.Exec(QStringLiteral("create table t (k varchar(10))"));
        db.Exec(QStringLiteral("insert into t values ('a'), ('b'), ('c')"));
    }
    // Returns -1 when the count cannot be read, so a failed query is never mistaken for the
    // expected 3.
    int Count() {
        QSqlQuery q(db.Db());
        if (!q.exec(QStringLiteral("select count(*) from t")) || !q.next()) return -1;
        return q.value(0).toInt();
    }
    // Wraps ReadOnlySelect, passing column names and rows to the optional outputs. Row returns
    // false to stop once stopAfter rows are seen: with stopAfter 2 the first row returns true
    // (seen 1) and the second false (seen 2). The default -1 never matches, so every row is read.
    bool Run(const QString& sql, QStringList* columns = nullptr, QList<QStringList>* rows = nullptr,
             int stopAfter = -1, QString* error = nullptr) {
        ReadOnlyRows reader;
        reader.Columns = [&](const QStringList& names) {
            if (columns) *columns = names;
        };
        int seen = 0;
        reader.Row = [&](const QStringList& values) {
            if (rows) rows->append(values);
            return ++seen != stopAfter;
        };
        QString e;
        const bool ok = ReadOnlySelect(db.Db(), sql, reader, &e);
        if (error) *error = e;
        return ok;
    }
};

TEST_P(ReadOnlySelectTest, ReadsRowsAsTheyComeAndStopsWhenAsked) {
    QStringList columns;
    QList<QStringList> rows;
    // A trailing semicolon and line comment are accepted, and the SQL null in z reads as a null
    // QString.
    ASSERT_TRUE(Run(QStringLiteral("select k, null as z from t order by k ;  -- end"), &columns, &rows));
    EXPECT_EQ(columns, (QStringList{QStringLiteral("k"), QStringLiteral("z")}));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2], (QStringList{QStringLiteral("c"), QString()}));

    rows.clear();
    // Stopping early through the Row callback is not a failure: Run still returns true, with two
    // rows.
    EXPECT_TRUE(Run(QStringLiteral("select k from t order by k"), nullptr, &rows, 2));
    EXPECT_EQ(rows.size(), 2);
    // The connection is usable afterwards, and no transaction is left open.
    ASSERT_TRUE(Run(QStringLiteral("select k from t")));
    EXPECT_TRUE(db.Db().transaction());
    EXPECT_TRUE(db.Db().rollback());
}

TEST_P(ReadOnlySelectTest, NoTextWritesWhateverItsQuoting) {
    // Each text either hides a second statement behind quoting that is easy to misread (dollar
    // quotes, escape strings, doubled quotes, quoted identifiers, comments) or writes directly.
    // All must be refused with an error and leave the three rows in place. The count is never
    // reset, so a text that wrote fails its own check and every later one.
    const char* const texts[] = {
        "select 1; delete from t",
        "select 1; commit; delete from t",
        "select $$'$$; commit; delete from t; select $$'$$",
        "select $q$;$q$; commit; delete from t",
        "select E'\\''; commit; delete from t; select E'\\''",
        "select U&'\\0027'; commit; delete from t",
        "select 'a''b;'; commit; delete from t",
        "select \"k;\" from t; commit; delete from t",
        "select 1 as [x;]; commit; delete from t",
        "select 1 as `x;`; commit; delete from t",
        "select 1 /* ; */ ; commit; delete from t",
        "select 1 -- ;\n; commit; delete from t",
        "with d as (delete from t returning *) select * from d",
        "delete from t",
        "commit; delete from t",
        "drop table t",
        "insert into t values ('x')",
        "select 1; drop table t",
    };
    for (const char* text : texts) {
        QString error;
        EXPECT_FALSE(Run(QLatin1String(text), nullptr, nullptr, -1, &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
        EXPECT_EQ(Count(), 3) << text;
    }
}

TEST_P(ReadOnlySelectTest, AClosedConnectionIsAnError) {
    db.CloseConnection();
    QString error;
    EXPECT_FALSE(Run(QStringLiteral("select 1"), nullptr, nullptr, -1, &error));
    // The message is compared exactly, so changing it in ReadOnlySelect breaks this test.
    EXPECT_EQ(error, QStringLiteral("Database not open"));
}

INSTANTIATE_TEST_SUITE_P(Databases, ReadOnlySelectTest, ::testing::ValuesIn(test::DatabaseBackends()));

} // namespace
} // namespace vp
