/*
 * Talks to PostgreSQL through the libpq connection beneath a Qt QPSQL database, found by
 * ServerHandle, which every other function here starts from and which gives null for any other
 * database. Statements use "?" placeholders, renumbered by Numbered and filled with text
 * parameters; ServerExec returns the raw result, ServerSelectCells hands rows over as byte views
 * and ServerSelect as texts. ServerCopyIn streams rows in COPY's text form, built through CopyRow
 * in one buffer sent in chunks.
 */
#include "platform/server_direct.h"

#include <QSqlDriver>
#include <QVariant>
#include <libpq-fe.h>

namespace vp {

pg_conn* ServerHandle(const QSqlDatabase& db) {
    if (!db.isOpen() || db.driverName() != u"QPSQL") return nullptr;
    const QVariant handle = db.driver()->handle();
    // PGconn names struct pg_conn, so the variant's type may carry either spelling; it holds the
    // pointer itself.
    if (handle.isValid() &&
        (qstrcmp(handle.typeName(), "PGconn*") == 0 || qstrcmp(handle.typeName(), "pg_conn*") == 0))
        return *static_cast<PGconn* const*>(handle.constData());
    return nullptr;
}

namespace {

// "?" placeholders outside quotes become $1, $2, ...
QByteArray Numbered(const QString& sql) {
    QString out;
    out.reserve(sql.size() + 16);
    bool inQuotes = false;
    int n = 0;
    for (const QChar c : sql) {
        // A doubled quote inside a literal toggles twice and stays inside: "a = ? and b = 'it''s
        // ?'" becomes "a = $1 and b = 'it''s ?'".
        if (c == u'\'') inQuotes = !inQuotes;
        if (c == u'?' && !inQuotes)
            out += u'$' + QString::number(++n);
        else
            out += c;
    }
    return out.toUtf8();
}

QString ErrorOf(PGconn* conn, const PGresult* result) {
    const char* message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
    // An empty result message falls back to the connection's.
    return QString::fromUtf8(message && *message ? message : PQerrorMessage(conn)).trimmed();
}

// COPY's text form of one value: backslash, tab, newline and carriage return escaped.
void AppendCopyValue(QByteArray& out, QStringView value) {
    const auto escaped = [&](char c) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    };
    // A value with any character from 0x80 up is escaped byte by byte from its UTF-8 form, whose
    // multibyte sequences hold only bytes of 0x80 or more, so none is mistaken for a character
    // that needs escaping; otherwise each character is already one byte, and "a<tab>b" becomes a,
    // backslash, t, b.
    for (const QChar c : value)
        if (c.unicode() >= 0x80) {
            for (const char b : value.toUtf8())
                escaped(b);
            return;
        }
    for (const QChar c : value)
        escaped(char(c.unicode()));
}

} // namespace

PGresult* ServerExec(const QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error) {
    PGconn* conn = ServerHandle(db);
    if (!conn) {
        if (error) *error = QStringLiteral("no server connection");
        return nullptr;
    }
    std::vector<QByteArray> texts(size_t(values.size()));
    std::vector<const char*> pointers(size_t(values.size()), nullptr);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant& value = values[i];
        // An invalid value keeps a null pointer, which sends SQL NULL.
        if (!value.isValid()) continue;
        QByteArray& text = texts[size_t(i)];
        text = value.toString().toUtf8();
        // libpq reads text parameters up to their zero byte, so a value holding one is refused
        // before anything is sent.
        if (text.contains('\0')) {
            if (error)
                *error =
                    QStringLiteral("value %1 holds a NUL byte, which the server cannot store").arg(i + 1);
            return nullptr;
        }
        pointers[size_t(i)] = text.constData();
    }
    // texts keeps the bytes alive until the call returns; no types are given, so the server infers
    // them, and results come as text.
    PGresult* result = PQexecParams(conn, Numbered(sql).constData(), int(pointers.size()), nullptr,
                                    pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        if (error) *error = ErrorOf(conn, result);
        PQclear(result);
        return nullptr;
    }
    // The caller owns the result and must clear it; on failure it was cleared here and null is
    // returned.
    return result;
}

bool ServerSelectCells(const QSqlDatabase& db, const QString& sql, const QStringList& values,
                       const std::function<void(const QStringList& columns)>& columns,
                       const std::function<void(const ServerCells& row)>& row, QString* error) {
    PGconn* conn = ServerHandle(db);
    if (!conn) {
        if (error) *error = QStringLiteral("no server connection");
        return false;
    }
    std::vector<QByteArray> texts;
    texts.reserve(size_t(values.size()));
    std::vector<const char*> pointers;
    for (const QString& v : values)
        texts.push_back(v.toUtf8());
    for (const QByteArray& t : texts)
        pointers.push_back(t.constData());
    PGresult* result = PQexecParams(conn, Numbered(sql).constData(), int(pointers.size()), nullptr,
                                    pointers.data(), nullptr, nullptr, 0);
    // Only a row-returning result passes: a statement that returns no rows gives false.
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        if (error) *error = ErrorOf(conn, result);
        PQclear(result);
        return false;
    }
    const int fields = PQnfields(result);
    QStringList names;
    for (int f = 0; f < fields; ++f)
        names << QString::fromUtf8(PQfname(result, f));
    columns(names);
    const int rows = PQntuples(result);
    // cells is reused for every row and its views point into result, which is cleared after the
    // loop: they are valid only during the call to row.
    ServerCells cells(static_cast<size_t>(fields));
    for (int r = 0; r < rows; ++r) {
        for (int f = 0; f < fields; ++f)
            cells[size_t(f)] =
                PQgetisnull(result, r, f)
                    ? std::nullopt
                    : std::optional(QByteArrayView(PQgetvalue(result, r, f), PQgetlength(result, r, f)));
        row(cells);
    }
    PQclear(result);
    return true;
}

bool ServerSelect(const QSqlDatabase& db, const QString& sql, const QStringList& values,
                  const std::function<void(const QStringList& columns)>& columns,
                  const std::function<void(QStringList&& row)>& row, QString* error) {
    return ServerSelectCells(
        db, sql, values, columns,
        [&](const ServerCells& cells) {
            QStringList line;
            line.reserve(qsizetype(cells.size()));
            for (const std::optional<QByteArrayView>& cell : cells)
                line << (cell ? QString::fromUtf8(*cell) : QString());
            row(std::move(line));
        },
        error);
}

// For the texts a and b"c the literal is {"a","b\"c"}; an empty list gives {}.
QString ServerArray(const QStringList& texts) {
    // Every element quoted, its quotes and backslashes escaped: no element is read as NULL or
    // split at a comma or brace.
    QString array = QStringLiteral("{");
    for (const QString& text : texts) {
        if (array.size() > 1) array += u',';
        array += u'"';
        for (const QChar c : text) {
            if (c == u'"' || c == u'\\') array += u'\\';
            array += c;
        }
        array += u'"';
    }
    return array + u'}';
}

void CopyRow::Add(QStringView value) {
    // A tab goes before every value but the first.
    if (m_values++ > 0) m_buffer += '\t';
    AppendCopyValue(m_buffer, value);
}

bool ServerCopyIn(const QSqlDatabase& db, const QString& table, const QStringList& columns,
                  const std::vector<QStringList>& rows, QString* error) {
    return ServerCopyIn(
        db, table, columns, rows.size(),
        [&](size_t row, CopyRow& line) {
            // Each row's values are added in their order, one per column.
            for (const QString& value : rows[row])
                line.Add(value);
        },
        error);
}

bool ServerCopyIn(const QSqlDatabase& db, const QString& table, const QStringList& columns, size_t rows,
                  const std::function<void(size_t row, CopyRow& line)>& fill, QString* error) {
    // No rows means nothing to do, even without a server connection.
    if (rows == 0) return true;
    PGconn* conn = ServerHandle(db);
    if (!conn) {
        if (error) *error = QStringLiteral("no server connection");
        return false;
    }
    // Table and column names come from the program, never from outside input.
    const QString command =
        QStringLiteral("copy ") + table +
        (columns.isEmpty() ? QString() : QStringLiteral(" (") + columns.join(u',') + u')') +
        QStringLiteral(" from stdin");
    PGresult* start = PQexec(conn, command.toUtf8().constData());
    // The server must answer with the copy-in state before any row may be sent.
    if (PQresultStatus(start) != PGRES_COPY_IN) {
        if (error) *error = ErrorOf(conn, start);
        PQclear(start);
        return false;
    }
    PQclear(start);
    QByteArray buffer;
    bool sent = true;
    for (size_t row = 0; row < rows; ++row) {
        // Each CopyRow appends its row to the shared buffer, which goes to the server once it
        // passes 65536 bytes.
        CopyRow line(buffer);
        fill(row, line);
        buffer += '\n';
        if (buffer.size() > (1 << 16)) {
            sent = PQputCopyData(conn, buffer.constData(), int(buffer.size())) == 1;
            buffer.truncate(0); // keeps its memory for the next rows
            if (!sent) break;
        }
    }
    if (sent && !buffer.isEmpty()) sent = PQputCopyData(conn, buffer.constData(), int(buffer.size())) == 1;
    // The send failure is read before PQputCopyEnd; a non-null message there makes the server end
    // the copy with an error and keep none of the rows.
    const QString failure = sent ? QString() : ErrorOf(conn, nullptr);
    PQputCopyEnd(conn, sent ? nullptr : "the rows could not be sent");
    bool ok = sent;
    // All results are drained; a send failure is reported in place of the server's own message.
    while (PGresult* result = PQgetResult(conn)) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK) {
            ok = false;
            if (error) *error = failure.isEmpty() ? ErrorOf(conn, result) : failure;
        }
        PQclear(result);
    }
    // When the server reported nothing, the send failure is the error.
    if (!ok && error && error->isEmpty()) *error = failure;
    return ok;
}

} // namespace vp
