#pragma once
// How the agent talks to the attendance database. Every statement runs through RunSQL or ExecSQL on
// a query component, one statement at a time, with its values bound as parameters ("?"
// placeholders). The functions keep no state: each runs on the thread that owns its query's
// connection (the main thread's, or the read-ahead writer's own on the writer's thread).

#include "common/log.h"
#include "platform/sql_query.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

namespace vp {

// The shared query components, all on the connection named "ATA".
struct AgentQueries {
    explicit AgentQueries(const QSqlDatabase& db)
        : CommonQuery(db), Common2Query(db), Common3Query(db), TurboQuery(db), AutoAPQuery(db),
          AutoPOnlyQuery(db), Query1(db) {}
    SqlQuery CommonQuery;
    SqlQuery Common2Query;
    SqlQuery Common3Query;
    SqlQuery TurboQuery;
    SqlQuery AutoAPQuery;
    SqlQuery AutoPOnlyQuery;
    SqlQuery Query1;
};

// Closes query and runs sql with values bound in order. open true: runs a select and returns
// whether it has at least one row, leaving the query on its first row. open false: executes the
// statement and returns false. An error is logged as "<RunSQL>" + the error text and gives false.
bool RunSQL(SqlQuery& query, const QString& sql, bool open, Logger& log, const QVariantList& values = {});

// Runs sql with values bound in order on query; true when it ran. Logs nothing: error, when
// given, receives the error text.
bool ExecSQL(SqlQuery& query, const QString& sql, const QVariantList& values = {}, QString* error = nullptr);

// The first column of the first row of sql (run on common2), or empty when there is no row or
// the query fails.
QString GetDesc(SqlQuery& common2, const QString& sql, Logger& log, const QVariantList& values = {});

// Double quotes and back-quotes become blanks, single quotes are doubled; for texts placed in a
// single-quoted SQL literal (log lines and statements shown to people).
QString EscapeQuotes(const QString& text);

// sql with each "?" placeholder outside quotes replaced by its value as an SQL literal, for
// log lines that show statements as they would read with their values.
QString SqlWithValues(const QString& sql, const QVariantList& values);

// The value of a column as text; NULL reads as the empty text.
QString FieldText(const SqlQuery& query, const QString& column);
QString FieldText(const SqlQuery& query, int column);

// Number of rows of an open select; moves the query back to its first row.
int RecordCount(SqlQuery& query);

} // namespace vp
