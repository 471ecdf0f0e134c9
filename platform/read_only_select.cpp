/*
 * Runs one outside query through the native SQLite or libpq handle of a Qt connection, chosen by
 * ReadOnlySelect. The SQLite path compiles the text and refuses it unless it is one statement the
 * library reports as read-only, then steps it with query_only on. The server path opens a
 * read-only transaction, sends the text as one extended-protocol statement in single-row mode,
 * hands rows over as they arrive and always rolls back.
 */
#include "platform/read_only_select.h"
#include "platform/database.h"
#include "platform/server_direct.h"

#include <QSqlDriver>
#include <QVariant>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace vp {

namespace {

// Stores text when error is given and returns false, so a caller can return the result at once.
bool Fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

bool EmbeddedStatement(sqlite3* handle, sqlite3_stmt* stmt, const ReadOnlyRows& rows, QString* error) {
    if (!sqlite3_stmt_readonly(stmt)) return Fail(error, QStringLiteral("the staff query is not read-only"));
    const int columns = sqlite3_column_count(stmt);
    QStringList names;
    for (int i = 0; i < columns; ++i)
        names << QString::fromUtf8(sqlite3_column_name(stmt, i));
    // Column names go out before the first step, so a query with no rows still reports its
    // columns.
    if (rows.Columns) rows.Columns(names);
    QStringList values;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_ROW) return Fail(error, QString::fromUtf8(sqlite3_errmsg(handle)));
        values.clear();
        // A NULL column gives a null pointer and zero bytes, which read as the empty text.
        for (int i = 0; i < columns; ++i)
            values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                        sqlite3_column_bytes(stmt, i));
        // A caller that stops reading ends the query as a success.
        if (rows.Row && !rows.Row(values)) return true;
    }
}

bool Embedded(sqlite3* handle, const QString& sql, const ReadOnlyRows& rows, QString* error) {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &stmt, &tail) != SQLITE_OK)
        return Fail(error, QString::fromUtf8(sqlite3_errmsg(handle)));
    // A text of only blanks or comments compiles without error to no statement.
    if (!stmt) return Fail(error, QStringLiteral("the staff query is empty"));
    // Whatever follows the first statement must compile to nothing (blanks, comments, ";").
    sqlite3_stmt* next = nullptr;
    const char* end = text.constData() + text.size();
    // A second statement, or trailing text that fails to compile, refuses the whole query before
    // anything of it runs.
    const int rcTail = sqlite3_prepare_v2(handle, tail, int(end - tail), &next, nullptr);
    const bool single = rcTail == SQLITE_OK && next == nullptr;
    sqlite3_finalize(next);
    if (!single) {
        sqlite3_finalize(stmt);
        return Fail(error, QStringLiteral("the staff query must be one statement"));
    }
    if (sqlite3_exec(handle, "PRAGMA query_only = 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return Fail(error, QString::fromUtf8(sqlite3_errmsg(handle)));
    }
    const bool ok = EmbeddedStatement(handle, stmt, rows, error);
    sqlite3_finalize(stmt);
    // The switch is turned off whatever the outcome, so later writes on the same connection still
    // work; its own result is not checked.
    sqlite3_exec(handle, "PRAGMA query_only = 0", nullptr, nullptr, nullptr);
    return ok;
}

QString ServerError(PGconn* conn, const PGresult* result) {
    const char* text = result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
    return QString::fromUtf8(text).trimmed();
}

bool ServerCommand(PGconn* conn, const char* command, QString* error) {
    PGresult* result = PQexec(conn, command);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok && error) *error = ServerError(conn, result);
    PQclear(result);
    return ok;
}

// Reads the rows of the query sent, one at a time; always drains the connection.
bool ServerRows(PGconn* conn, const ReadOnlyRows& rows, QString* error) {
    // named keeps Columns to one call, reading goes false once Row stops, and ok keeps only the
    // first error.
    bool ok = true, named = false, reading = true;
    QStringList values;
    // Every result must be taken until none is left, or the connection cannot run the ROLLBACK
    // that follows.
    while (PGresult* result = PQgetResult(conn)) {
        const ExecStatusType status = PQresultStatus(result);
        // Single-row mode gives each row its own result and ends with one holding no rows; the
        // first of them supplies the names, so an empty result still reports its columns.
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
            if (!named) {
                QStringList names;
                for (int i = 0; i < PQnfields(result); ++i)
                    names << QString::fromUtf8(PQfname(result, i));
                if (rows.Columns) rows.Columns(names);
                named = true;
            }
            for (int r = 0; reading && r < PQntuples(result); ++r) {
                values.clear();
                for (int i = 0; i < PQnfields(result); ++i)
                    values << QString::fromUtf8(PQgetvalue(result, r, i), PQgetlength(result, r, i));
                if (rows.Row && !rows.Row(values)) {
                    reading = false;
                    // The rest is not wanted: ask the server to stop sending it.
                    if (PGcancel* cancel = PQgetCancel(conn)) {
                        char buffer[256];
                        PQcancel(cancel, buffer, int(sizeof buffer));
                        PQfreeCancel(cancel);
                    }
                }
            }
        } else if (status != PGRES_COMMAND_OK && ok && reading) {
            ok = false;
            if (error) *error = ServerError(conn, result);
        }
        PQclear(result);
    }
    return ok;
}

bool Server(PGconn* conn, const QString& sql, const ReadOnlyRows& rows, QString* error) {
    // Outside a transaction the BEGIN below starts a fresh one, so the ROLLBACK undoes only this
    // query's work.
    if (PQtransactionStatus(conn) != PQTRANS_IDLE)
        return Fail(error, QStringLiteral("the staff query needs a connection outside a transaction"));
    if (!ServerCommand(conn, "BEGIN TRANSACTION READ ONLY", error)) return false;
    // The extended protocol takes exactly one statement: a text that holds several is refused by
    // the server before anything of it runs.
    const QByteArray text = sql.toUtf8();
    bool ok = PQsendQueryParams(conn, text.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    if (!ok) {
        if (error) *error = ServerError(conn, nullptr);
    } else {
        // Single-row mode must be set right after sending and before the first PQgetResult.
        PQsetSingleRowMode(conn);
        ok = ServerRows(conn, rows, error);
    }
    QString rollbackError;
    // The rollback runs after success and failure alike; its error is reported only when nothing
    // failed before it.
    if (!ServerCommand(conn, "ROLLBACK", &rollbackError) && ok) {
        ok = false;
        if (error) *error = rollbackError;
    }
    return ok;
}

} // namespace

bool ReadOnlySelect(const QSqlDatabase& db, const QString& sql, const ReadOnlyRows& rows, QString* error) {
    // An SQLite handle is tried first; neither handle means the database is not open.
    if (sqlite3* handle = EmbeddedHandle(db)) return Embedded(handle, sql, rows, error);
    if (PGconn* conn = ServerHandle(db)) return Server(conn, sql, rows, error);
    return Fail(error, QStringLiteral("Database not open"));
}

} // namespace vp
