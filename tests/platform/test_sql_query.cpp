/*
 * Exercises SqlQuery, which runs statements with positional values on a QSqlDatabase connection
 * and reads cells as text, and, on PostgreSQL only, ServerCopyIn and ServerSelectCells. Each test
 * runs once per backend against a fresh table t with a text key, a text, an integer and a double
 * column. The tests pin down these rules: a failure leaves both the component and an open
 * transaction usable; null and empty texts read alike; prepared texts can be interleaved; counting
 * rows keeps the position.
 */
#include "platform/server_direct.h"
#include "platform/sql_query.h"
#include "tests/support/test_support.h"

#include <QSqlError>
#include <algorithm>
#include <gtest/gtest.h>

namespace vp {
namespace {

class SqlQueryTest : public ::testing::TestWithParam<std::string> {
  protected:
    test::TempFolder folder;
    test::TestDatabase db{GetParam(), folder.Path(), QStringLiteral("sqlquery"), false};

    void SetUp() override {
        db.Exec(
            QStringLiteral("create table t (k varchar(10), s varchar(40), n integer, r double precision)"));
    }
};

// Failed statements inside the caller's transaction, including one inside the caller's own
// savepoint, must neither undo earlier work nor block later statements, so both inserted rows
// survive the commit and the count is 2. PostgreSQL otherwise refuses every statement after an
// error until the transaction ends, so there this test fails if a failed Exec leaves that state
// behind.
TEST_P(SqlQueryTest, AFailedStatementInsideATransactionUndoesItselfAlone) {
    QSqlDatabase d = db.Db();
    ASSERT_TRUE(d.transaction());
    SqlQuery q(d);
    ASSERT_TRUE(q.Exec(QStringLiteral("insert into t(k) values (?)"), {QStringLiteral("before")}));
    // The error text names the missing table, so the driver's message reaches error().
    EXPECT_FALSE(q.Exec(QStringLiteral("select * from missing where k=?"), {QStringLiteral("x")}));
    EXPECT_TRUE(q.error().contains(QStringLiteral("missing"))) << q.error().toStdString();
    EXPECT_FALSE(q.Exec(QStringLiteral("select * from missing")));
    EXPECT_FALSE(q.Exec(QStringLiteral("insert into t(nothing) values (?)"), {QStringLiteral("x")}));
    ASSERT_TRUE(q.Exec(QStringLiteral("SAVEPOINT own"))) << q.error().toStdString();
    ASSERT_TRUE(q.Exec(QStringLiteral("insert into t(k) values (?)"), {QStringLiteral("after")}))
        << q.error().toStdString();
    EXPECT_FALSE(q.Exec(QStringLiteral("select * from missing")));
    ASSERT_TRUE(q.Exec(QStringLiteral("RELEASE SAVEPOINT own"))) << q.error().toStdString();
    ASSERT_TRUE(d.commit()) << d.lastError().text().toStdString();
    ASSERT_TRUE(q.Exec(QStringLiteral("select count(*) from t")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.Text(0), QStringLiteral("2"));
}

TEST_P(SqlQueryTest, ValuesRoundTripAsTheGenericLayerBindsAndReadsThem) {
    SqlQuery q(db.Db());
    const QString insert = QStringLiteral("insert into t values (?,?,?,?)");
    ASSERT_TRUE(q.Exec(insert, {QStringLiteral("null"), QString(), QVariant(), QVariant()}))
        << q.error().toStdString();
    ASSERT_TRUE(q.Exec(insert, {QStringLiteral("empty"), QStringLiteral(""), 0, 0.0}));
    ASSERT_TRUE(q.Exec(insert, {QStringLiteral("nums"), QStringLiteral("x"), 42, 2.5}));
    ASSERT_TRUE(q.Exec(insert, {QStringLiteral("wide"), QStringLiteral("Zoë Ñandú – 東京 'q' \"d\""),
                                qlonglong(-7), -0.125}));

    // A text is stored as a text, also when it is empty or null; only an invalid value is NULL.
    // Both read as the empty text.
    const auto count = [&](const char* where) {
        return q.Exec(QStringLiteral("select count(*) from t where ") + QLatin1String(where)) && q.next()
                   ? q.Text(0)
                   : QStringLiteral("failed");
    };
    // Worked counts: s is the empty text in both the null and the empty row, giving 2 and no
    // NULLs; n is NULL only in the null row, whose number was an invalid QVariant, while the empty
    // row stored 0.
    EXPECT_EQ(count("s is null"), QStringLiteral("0")) << "a null QString is an empty text";
    EXPECT_EQ(count("s = ''"), QStringLiteral("2"));
    EXPECT_EQ(count("n is null"), QStringLiteral("1"));

    // 2.5 and -0.125 are exact binary fractions, so their text is the same on every backend. The
    // empty row's text is expected as QString(), which QString compares equal to the empty text.
    const struct {
        const char* key;
        QString s, n, r;
    } rows[] = {{"null", QString(), QString(), QString()},
                {"empty", QString(), QStringLiteral("0"), QStringLiteral("0")},
                {"nums", QStringLiteral("x"), QStringLiteral("42"), QStringLiteral("2.5")},
                {"wide", QStringLiteral("Zoë Ñandú – 東京 'q' \"d\""), QStringLiteral("-7"),
                 QStringLiteral("-0.125")}};
    for (const auto& row : rows) {
        ASSERT_TRUE(q.Exec(QStringLiteral("select s, n, r from t where k=?"), {QLatin1String(row.key)}));
        ASSERT_TRUE(q.next()) << row.key;
        EXPECT_EQ(q.Text(0), row.s) << row.key;
        EXPECT_EQ(q.Text(1), row.n) << row.key;
        EXPECT_EQ(q.Text(2), row.r) << row.key;
        // Appended in place, each value gives the same text, and NULL appends nothing.
        for (int c = 0; c < 3; ++c) {
            QString appended = QStringLiteral(">");
            // AppendText adds the cell's text after what the string already holds, here the marker
            // '>', and returns false only for NULL, which leaves the marker alone.
            const bool value = q.AppendText(c, appended);
            EXPECT_EQ(appended, u'>' + q.Text(c)) << row.key << c;
            // Only the "null" row's number columns are NULL (its text is stored as the empty text).
            EXPECT_EQ(value, !(QLatin1String(row.key) == u"null" && c > 0)) << row.key << c;
        }
        EXPECT_FALSE(q.next());
        EXPECT_EQ(q.Text(0), QString()) << "no row reads as empty";
    }
    // A text outside ASCII finds its row when compared in the database.
    ASSERT_TRUE(q.Exec(QStringLiteral("select k from t where s=?"), {rows[3].s}));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.Text(0), QStringLiteral("wide"));
}

TEST_P(SqlQueryTest, PreparedStatementsKeepTheirOwnValuesWhenInterleaved) {
    db.Exec(QStringLiteral("insert into t (k, s) values ('a', 'first'), ('b', 'second'), ('c', 'third')"));
    SqlQuery q(db.Db());
    const QString byKey = QStringLiteral("select s from t where k=?");
    const QString byText = QStringLiteral("select k from t where s=? or s=?");
    // Each text is prepared once and run again with new values; running another text between two
    // runs must not disturb the values of the first.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(q.Exec(byKey, {QStringLiteral("b")}));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.Text(0), QStringLiteral("second"));
        // The second value matches no row, so only the third row comes back; a value carried over
        // from byKey's run would change which rows match.
        ASSERT_TRUE(
            q.Exec(byText, {QStringLiteral("third"), QStringLiteral("a long text that is not there")}));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.Text(0), QStringLiteral("c"));
        EXPECT_FALSE(q.next());
        ASSERT_TRUE(q.Exec(byKey, {QStringLiteral("a")}));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.Text(0), QStringLiteral("first"));
    }
    // Two components on one connection read their rows side by side.
    SqlQuery other(db.Db());
    ASSERT_TRUE(q.Exec(QStringLiteral("select k from t order by k")));
    ASSERT_TRUE(other.Exec(QStringLiteral("select s from t order by k desc")));
    QStringList seen;
    while (q.next() && other.next())
        seen << q.Text(0) + u'=' + other.Text(0);
    // q reads keys ascending while other reads texts in descending key order, so the pairs are
    // a=third, b=second, c=first; the loop stops once either query runs out of rows.
    EXPECT_EQ(seen, QStringList(
                        {QStringLiteral("a=third"), QStringLiteral("b=second"), QStringLiteral("c=first")}));
}

TEST_P(SqlQueryTest, ColumnsCountsAndFinishing) {
    db.Exec(QStringLiteral("insert into t (k, s) values ('a', 'x'), ('b', 'y')"));
    SqlQuery q(db.Db());
    // ColumnIndex matches K and the alias Label regardless of case, and gives -1 for a name not in
    // the select list.
    ASSERT_TRUE(q.Exec(QStringLiteral("select K, s as Label from t order by k")));
    EXPECT_TRUE(q.isActive());
    EXPECT_EQ(q.ColumnCount(), 2);
    EXPECT_EQ(q.ColumnIndex(QStringLiteral("k")), 0);
    EXPECT_EQ(q.ColumnIndex(QStringLiteral("LABEL")), 1);
    EXPECT_EQ(q.ColumnIndex(QStringLiteral("nothing")), -1);
    ASSERT_TRUE(q.next());
    // Indexes outside 0 to ColumnCount()-1 read as the empty text.
    EXPECT_EQ(q.Text(-1), QString());
    EXPECT_EQ(q.Text(5), QString());
    ASSERT_TRUE(q.next());
    // CountRows counts every row of the result, 2 here, and leaves the query on the first row, not
    // where next had left it.
    EXPECT_EQ(q.CountRows(), 2);
    EXPECT_TRUE(q.isValid());
    EXPECT_EQ(q.Text(0), QStringLiteral("a")) << "counting stands on the first row again";
    // finish closes the result: the query is inactive and reads no rows or cells until the next
    // Exec.
    q.finish();
    EXPECT_FALSE(q.isActive());
    EXPECT_FALSE(q.next());
    EXPECT_EQ(q.Text(0), QString());

    ASSERT_TRUE(q.Exec(QStringLiteral("select k from t where k=?"), {QStringLiteral("none")}));
    EXPECT_TRUE(q.isActive()) << "an empty select stays open";
    EXPECT_EQ(q.CountRows(), 0);
    EXPECT_FALSE(q.next());
    // A change statement has no rows, so next is false and CountRows gives 0, the same as a select
    // that matched nothing.
    ASSERT_TRUE(q.Exec(QStringLiteral("update t set n=1")));
    EXPECT_FALSE(q.next()) << "a change has no rows";
    EXPECT_EQ(q.CountRows(), 0);
}

// Each bad text must fail with an error and leave no open result, and the same SqlQuery must still
// run the count afterwards.
TEST_P(SqlQueryTest, RefusalsAndErrorsLeaveTheComponentUsable) {
    SqlQuery q(db.Db());
    const struct {
        const char* sql;
        QVariantList values;
    } bad[] = {
        {"select * from no_such_table", {}},
        {"select k from t where k=? and s=?", {QStringLiteral("only one")}},
        {"select k from t where k=?", {QStringLiteral("a"), QStringLiteral("b")}},
        {"selec k from t", {}},
        // One statement at a time (the server runs a text without values as it stands; its
        // callers that take outside texts check them first).
        {"insert into t (k) values ('x'); delete from t", {}},
    };
    for (const auto& c : bad) {
        // On PostgreSQL the semicolon case is skipped, so the count of 0 below proves that case
        // only on the other backends.
        if (db.IsPostgres() && QLatin1String(c.sql).contains(u';')) continue;
        EXPECT_FALSE(q.Exec(QLatin1String(c.sql), c.values)) << c.sql;
        EXPECT_FALSE(q.error().isEmpty()) << c.sql;
        EXPECT_FALSE(q.isActive()) << c.sql;
        EXPECT_FALSE(q.next()) << c.sql;
    }
    ASSERT_TRUE(q.Exec(QStringLiteral("select count(*) from t")));
    EXPECT_TRUE(q.error().isEmpty());
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.Text(0), QStringLiteral("0")) << "the two-statement text ran nothing";
    // A single statement followed by a semicolon and spaces still counts as one statement and is
    // accepted.
    EXPECT_TRUE(q.Exec(QStringLiteral("select k from t;  ")));
}

TEST_P(SqlQueryTest, AClosedConnectionFailsItsStatementsInsteadOfCrashing) {
    SqlQuery q(db.Db());
    ASSERT_TRUE(q.Exec(QStringLiteral("select k from t where k=?"), {QStringLiteral("a")}));
    // The connection is closed under an open result; next and a new Exec must then fail with an
    // error.
    db.CloseConnection();
    EXPECT_FALSE(q.next());
    EXPECT_FALSE(q.Exec(QStringLiteral("select k from t where k=?"), {QStringLiteral("a")}));
    EXPECT_FALSE(q.error().isEmpty());
}

TEST_P(SqlQueryTest, CopiedRowsAndCellsReadBackAsTheyWere) {
    if (!db.IsPostgres()) GTEST_SKIP() << "COPY and the cell reads are the server's";
    // The texts hold tabs, line ends, backslashes with a literal \N, a character beyond the Basic
    // Multilingual Plane and the empty text, and each must come back byte for byte.
    const std::vector<QStringList> rows = {{"tab", "a\tb"},
                                           {"lines", "one\ntwo\r\nthree"},
                                           {"slash", "back\\slash \\N"},
                                           {"wide", "Zoë Ñandú – 東京 😀"},
                                           {"empty", ""}};
    QString error;
    ASSERT_TRUE(
        ServerCopyIn(db.Db(), QStringLiteral("t"), {QStringLiteral("k"), QStringLiteral("s")}, rows, &error))
        << error.toStdString();
    std::vector<QStringList> read;
    QStringList names;
    // ServerSelectCells passes the column names once, then each row as raw cells, with an empty
    // optional for NULL; the bound "-" matches no key, so every row is read.
    ASSERT_TRUE(ServerSelectCells(
        db.Db(), QStringLiteral("select k, s, n from t where k<>? order by k"), {QStringLiteral("-")},
        [&](const QStringList& columns) { names = columns; },
        [&](const ServerCells& cells) {
            QStringList line;
            // A NULL cell becomes the word NULL so it stays distinct from the empty row's empty
            // text.
            for (const std::optional<QByteArrayView>& cell : cells)
                line << (cell ? QString::fromUtf8(*cell) : QStringLiteral("NULL"));
            read.push_back(line);
        },
        &error))
        << error.toStdString();
    EXPECT_EQ(names, QStringList({"k", "s", "n"}));
    std::vector<QStringList> expected;
    // Column n was never copied in, so each expected row ends with NULL; sorting these keys gives
    // the order of the query's order by k.
    for (const QStringList& row : rows)
        expected.push_back(row + QStringList{QStringLiteral("NULL")});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(read, expected);
}

INSTANTIATE_TEST_SUITE_P(Databases, SqlQueryTest, ::testing::ValuesIn(test::DatabaseBackends()));

} // namespace
} // namespace vp
