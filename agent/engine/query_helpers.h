#pragma once
// How the agent talks to the attendance database. Every statement runs through RunSQL on one of
// the main window's shared query components, one statement at a time, with its values bound as
// parameters ("?" placeholders). Main thread only.

#include "common/log.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace vp {

// The shared query components, all on the connection named "ATA".
struct AgentQueries {
    explicit AgentQueries(const QSqlDatabase& db)
        : CommonQuery(db), Common2Query(db), Common3Query(db), TurboQuery(db), AutoAPQuery(db),
          AutoPOnlyQuery(db), Query1(db) {}
    QSqlQuery CommonQuery;
    QSqlQuery Common2Query;
    QSqlQuery Common3Query;
    QSqlQuery TurboQuery;
    QSqlQuery AutoAPQuery;
    QSqlQuery AutoPOnlyQuery;
    QSqlQuery Query1;
};

// Closes query and runs sql with values bound in order. open true: runs a select and returns
// whether it has at least one row, leaving the query on its first row. open false: executes the
// statement and returns false. An error is logged as "<RunSQL>" + the error text and gives false.
bool RunSQL(QSqlQuery& query, const QString& sql, bool open, Logger& log, const QVariantList& values = {});

// Runs sql with values bound in order on query; true when it ran. Logs nothing: error, when
// given, receives the error text.
bool ExecSQL(QSqlQuery& query, const QString& sql, const QVariantList& values = {}, QString* error = nullptr);

// The first column of the first row of sql (run on common2), or empty when there is no row or
// the query fails.
QString GetDesc(QSqlQuery& common2, const QString& sql, Logger& log, const QVariantList& values = {});

// Double quotes and back-quotes become blanks, single quotes are doubled; for texts placed in a
// single-quoted SQL literal (log lines and statements shown to people).
QString EscapeQuotes(const QString& text);

// sql with each "?" placeholder outside quotes replaced by its value as an SQL literal, for
// log lines that show statements as they would read with their values.
QString SqlWithValues(const QString& sql, const QVariantList& values);

// The value of a column as text; NULL reads as the empty text.
QString FieldText(const QSqlQuery& query, const QString& column);
QString FieldText(const QSqlQuery& query, int column);

// Number of rows of an open select; moves the query back to its first row.
int RecordCount(QSqlQuery& query);

} // namespace vp
