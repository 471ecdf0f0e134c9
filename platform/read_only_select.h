#pragma once
// Runs an outside SELECT (the launcher's staff query) so that it cannot change the database,
// whatever its text holds: it is compiled as exactly one statement by the database itself and
// runs inside a read-only guard (SQLite's query_only switch and a statement the library
// reports as read-only; on the server one statement of the extended protocol inside a
// read-only transaction that is rolled back). Nothing here parses SQL text.
//
// Rows are handed over as they are read, so a query of any size needs no more memory than the
// caller keeps. Values read as text; NULL is the empty text. Main thread of the connection.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

namespace vp {

struct ReadOnlyRows {
    // Called once with the result's column names before the first row.
    std::function<void(const QStringList& names)> Columns;
    // Called for each row; returning false stops reading (the rest is discarded).
    std::function<bool(const QStringList& values)> Row;
};

// Runs sql on db (SQLite or PostgreSQL). false with error set when the text is not one
// read-only statement, when it fails, or when the database refuses the guard; rows already
// handed over stay handed over.
bool ReadOnlySelect(const QSqlDatabase& db, const QString& sql, const ReadOnlyRows& rows, QString* error);

} // namespace vp
