#pragma once
// Prepared statements kept per connection and SQL text, and the column positions of their
// results, so that a statement run for every staff-day is prepared once and its columns are
// looked up by name without rebuilding the result's record. Main thread only. The entries of a
// connection are dropped when it is closed (CloseDatabase).

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

class QSqlDriver;

namespace vp {

// The prepared, forward-only statement for sql on the connection of driver (prepared on first
// use). The caller binds its values and executes it. The returned query shares its result with
// every copy.
QSqlQuery& CachedStatement(const QSqlDriver* driver, const QString& sql);

// Position of column name (any case) in the results of query, or -1.
int CachedColumn(const QSqlQuery& query, const QString& name);

// Drops the statements and column positions of a connection.
void ForgetConnection(const QString& connectionName);

} // namespace vp
