#include "platform/sql_query.h"
#include "platform/database.h"
#include "platform/server_direct.h"
#include "common/mutex.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>

namespace vp {

namespace {

// Every query component of the process, so that closing a connection can drop the prepared
// statements of its components. Components are made on several threads (one connection each):
// the list is shared, the components are not.
struct LiveQueryList {
    Mutex mutex;
    std::vector<SqlQuery*> queries GUARDED_BY(mutex);
};
LiveQueryList& LiveQueries() {
    static LiveQueryList live;
    return live;
}

QString EmbeddedError(sqlite3* handle, const char* what) {
    return QString::fromUtf8(sqlite3_errmsg(handle)) + u' ' + QLatin1String(what);
}

// The database keeps its texts in UTF-8; handing them over in that form spares SQLite a
// conversion of its own. The text is kept in buffer, which lives as long as the binding (until
// the statement is bound again), so SQLite need not copy it; the buffer keeps its room from run
// to run.
int BindText(sqlite3_stmt* stmt, int position, QStringView text, std::string& buffer) {
    buffer.resize(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            buffer = text.toUtf8().toStdString();
            break;
        }
        buffer[size_t(i)] = char(c);
    }
    return sqlite3_bind_text(stmt, position, buffer.data(), int(buffer.size()), SQLITE_STATIC);
}

// Binds value at position (1-based) the way the generic driver layer does, except that a text
// is always a text: an empty one (null or not) is stored as the empty text, never as NULL.
int Bind(sqlite3_stmt* stmt, int position, const QVariant& value, std::string& buffer) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return sqlite3_bind_null(stmt, position);
    case QMetaType::QString:
        return BindText(stmt, position, *static_cast<const QString*>(value.constData()), buffer);
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        return sqlite3_bind_int(stmt, position, value.toInt());
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(stmt, position, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, position, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray* bytes = static_cast<const QByteArray*>(value.constData());
        if (bytes->isNull()) return sqlite3_bind_null(stmt, position);
        return sqlite3_bind_blob(stmt, position, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
    }
    default: {
        if (value.isNull()) return sqlite3_bind_null(stmt, position);
        return BindText(stmt, position, value.toString(), buffer);
    }
    }
}

// The server connection under db, or nullptr when db is not an open server connection.

bool ServerCommand(PGconn* conn, const char* command) {
    PGresult* result = PQexec(conn, command);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    return ok;
}

// A statement that opens, ends or marks a point of the transaction itself.
bool IsTransactionControl(const QString& sql) {
    const QStringView text = QStringView(sql).trimmed();
    for (const char* word : {"SAVEPOINT", "RELEASE", "ROLLBACK", "COMMIT", "BEGIN", "START", "END"}) {
        const QLatin1String w(word);
        if (text.startsWith(w, Qt::CaseInsensitive) &&
            (text.size() == w.size() || !text[w.size()].isLetter()))
            return true;
    }
    return false;
}

// On the server a failed statement inside an open transaction makes every later statement of
// that transaction fail until it ends. While a transaction is open, each statement therefore runs
// in a savepoint of its own: a failure undoes that statement alone and the transaction goes on,
// as it does on the embedded database. Outside a transaction a statement stands alone anyway.
class ServerStatementGuard {
  public:
    ServerStatementGuard(const QSqlDatabase& db, const QString& sql) : m_conn(ServerHandle(db)) {
        if (m_conn && (PQtransactionStatus(m_conn) != PQTRANS_INTRANS || IsTransactionControl(sql) ||
                       !ServerCommand(m_conn, "SAVEPOINT vp_statement")))
            m_conn = nullptr;
    }
    ~ServerStatementGuard() {
        if (m_conn)
            ServerCommand(m_conn, m_ok
                                      ? "RELEASE SAVEPOINT vp_statement"
                                      : "ROLLBACK TO SAVEPOINT vp_statement; RELEASE SAVEPOINT vp_statement");
    }
    ServerStatementGuard(const ServerStatementGuard&) = delete;
    ServerStatementGuard& operator=(const ServerStatementGuard&) = delete;
    bool Done(bool ok) {
        m_ok = ok;
        return ok;
    }

  private:
    PGconn* m_conn;
    bool m_ok = false;
};

// A value as the server receives it: a text stays a text, also when it is empty.
QVariant ServerValue(const QVariant& value) {
    if (value.typeId() == QMetaType::QString && static_cast<const QString*>(value.constData())->isNull())
        return QVariant(QStringLiteral(""));
    return value;
}

} // namespace

SqlQuery::SqlQuery(const QSqlDatabase& db, Server server)
    : m_db(db), m_connection(db.connectionName()), m_embedded(db.driverName() == u"QSQLITE"),
      m_direct(!m_embedded && server == Server::Direct) {
    LiveQueryList& live = LiveQueries();
    MutexLock lock(live.mutex);
    live.queries.push_back(this);
}

SqlQuery::~SqlQuery() {
    Release();
    LiveQueryList& live = LiveQueries();
    MutexLock lock(live.mutex);
    live.queries.erase(std::remove(live.queries.begin(), live.queries.end(), this), live.queries.end());
}

void SqlQuery::ForgetConnection(const QString& connectionName) {
    // A connection and its components belong to the calling thread; only the list is shared.
    LiveQueryList& live = LiveQueries();
    MutexLock lock(live.mutex);
    for (SqlQuery* query : live.queries)
        if (query->m_connection == connectionName) query->Release();
}

void SqlQuery::Release() {
    finish();
    for (auto& [sql, prepared] : m_prepared)
        if (prepared.stmt) sqlite3_finalize(prepared.stmt);
    m_prepared.clear();
    m_unprepared = Prepared();
    m_current = nullptr;
    m_handle = nullptr;
}

bool SqlQuery::Exec(const QString& sql, const QVariantList& values) {
    finish();
    m_sql = sql;
    m_error.clear();
    const bool ok = m_embedded ? ExecEmbedded(sql, values) : ExecServer(sql, values);
    m_active = ok;
    return ok;
}

bool SqlQuery::ExecEmbedded(const QString& sql, const QVariantList& values) {
    if (!m_handle) {
        m_handle = EmbeddedHandle(m_db);
        if (!m_handle) {
            m_error = QStringLiteral("Database not open");
            return false;
        }
    }
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) {
        sqlite3_stmt* stmt = nullptr;
        const void* tail = nullptr;
        const int rc = sqlite3_prepare16_v3(m_handle, sql.utf16(), int(sql.size() * sizeof(QChar)),
                                            SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
        if (rc != SQLITE_OK) {
            m_error = EmbeddedError(m_handle, "Unable to execute statement");
            sqlite3_finalize(stmt);
            return false;
        }
        const qsizetype used = static_cast<const QChar*>(tail) - reinterpret_cast<const QChar*>(sql.utf16());
        if (!sql.mid(used).trimmed().isEmpty()) {
            sqlite3_finalize(stmt);
            m_error = QStringLiteral("Unable to execute multiple statements at a time");
            return false;
        }
        if (!stmt) {
            m_error = QStringLiteral("Unable to execute statement");
            return false;
        }
        it = m_prepared.emplace(sql, Prepared{stmt, QSqlQuery(), {}}).first;
    }
    m_current = &it->second;
    sqlite3_stmt* stmt = m_current->stmt;
    if (sqlite3_bind_parameter_count(stmt) != values.size()) {
        m_error = QStringLiteral("Parameter count mismatch");
        return false;
    }
    if (m_bound.size() < size_t(values.size())) m_bound.resize(size_t(values.size()));
    for (int i = 0; i < values.size(); ++i) {
        if (Bind(stmt, i + 1, values[i], m_bound[size_t(i)]) != SQLITE_OK) {
            m_error = EmbeddedError(m_handle, "Unable to bind parameters");
            return false;
        }
    }
    // The first step runs the statement: a change is made here, a select finds its first row.
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        m_rowWaiting = true;
    } else if (rc == SQLITE_DONE) {
        m_done = true;
    } else {
        m_error = EmbeddedError(m_handle, "Unable to fetch row");
        sqlite3_reset(stmt);
        return false;
    }
    return true;
}

bool SqlQuery::ExecServer(const QString& sql, const QVariantList& values) {
    if (!m_savepoints) return m_direct ? ExecDirect(sql, values) : ExecServerStatement(sql, values);
    ServerStatementGuard guard(m_db, sql);
    return guard.Done(m_direct ? ExecDirect(sql, values) : ExecServerStatement(sql, values));
}

bool SqlQuery::ExecDirect(const QString& sql, const QVariantList& values) {
    m_current = &m_unprepared;
    m_result = ServerExec(m_db, sql, values, &m_error);
    m_resultRow = -1;
    return m_result != nullptr;
}

namespace {

// A statement's error; a connection that broke leaves the statement's own text empty.
QString ServerFailure(const QSqlQuery& q, const QSqlDatabase& db) {
    const QString text = q.lastError().text().trimmed();
    return text.isEmpty() ? DatabaseErrorText(db) : text;
}

} // namespace

bool SqlQuery::ExecServerStatement(const QString& sql, const QVariantList& values) {
    if (values.isEmpty()) {
        // Statements without values run as they are (the server does not prepare every kind).
        m_unprepared = Prepared();
        m_unprepared.server = QSqlQuery(m_db);
        m_current = &m_unprepared;
        if (!m_unprepared.server.exec(sql)) {
            m_error = ServerFailure(m_unprepared.server, m_db);
            return false;
        }
        return true;
    }
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) {
        Prepared prepared;
        prepared.server = QSqlQuery(m_db);
        // Results are fetched whole: a forward-only result is read row by row from the server,
        // which would hold up every other statement on the connection while its rows are read.
        prepared.server.setForwardOnly(false);
        if (!prepared.server.prepare(sql)) {
            m_error = ServerFailure(prepared.server, m_db);
            return false;
        }
        it = m_prepared.emplace(sql, std::move(prepared)).first;
    }
    m_current = &it->second;
    QSqlQuery& q = m_current->server;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, ServerValue(values[i]));
    if (!q.exec()) {
        m_error = ServerFailure(q, m_db);
        return false;
    }
    return true;
}

bool SqlQuery::StepEmbedded() {
    const int rc = sqlite3_step(m_current->stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) m_error = EmbeddedError(m_handle, "Unable to fetch row");
    m_done = true;
    return false;
}

bool SqlQuery::next() {
    if (!m_active || !m_current) return false;
    if (m_result) return m_onRow = ++m_resultRow < PQntuples(m_result);
    if (!m_embedded) return m_onRow = m_current->server.next();
    if (m_rowWaiting) {
        m_rowWaiting = false;
        return m_onRow = true;
    }
    if (m_done) return m_onRow = false;
    return m_onRow = StepEmbedded();
}

void SqlQuery::finish() {
    if (m_result) {
        PQclear(m_result);
        m_result = nullptr;
    }
    if (m_current) {
        if (m_current->stmt)
            sqlite3_reset(m_current->stmt);
        else
            m_current->server.finish();
    }
    m_active = m_onRow = m_rowWaiting = m_done = false;
}

int SqlQuery::ColumnCount() const {
    if (m_result) return PQnfields(m_result);
    if (!m_current) return 0;
    return m_current->stmt ? sqlite3_column_count(m_current->stmt) : m_current->server.record().count();
}

QString SqlQuery::ColumnName(int column) const {
    if (!m_current || column < 0 || column >= ColumnCount()) return QString();
    if (m_result) return QString::fromUtf8(PQfname(m_result, column));
    return m_current->stmt ? QString::fromUtf8(sqlite3_column_name(m_current->stmt, column))
                           : m_current->server.record().fieldName(column);
}

QString SqlQuery::Text(int column) const {
    if (!m_onRow || column < 0) return QString();
    if (m_result) {
        if (column >= PQnfields(m_result) || PQgetisnull(m_result, m_resultRow, column)) return QString();
        return QString::fromUtf8(PQgetvalue(m_result, m_resultRow, column),
                                 PQgetlength(m_result, m_resultRow, column));
    }
    if (!m_embedded) {
        const QVariant v = m_current->server.value(column);
        return v.isNull() ? QString() : v.toString();
    }
    sqlite3_stmt* stmt = m_current->stmt;
    if (column >= sqlite3_column_count(stmt)) return QString();
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return QString();
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column)).toString();
    case SQLITE_BLOB:
        return QString::fromUtf8(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    default:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    }
}

void AppendUtf8(QString& text, QByteArrayView utf8) {
    // Plain ASCII (dates, times, codes, staff numbers) is copied as it stands.
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) {
            text += QString::fromUtf8(utf8);
            return;
        }
    text += QLatin1StringView(utf8.data(), utf8.size());
}

bool SqlQuery::AppendText(int column, QString& text) const {
    if (!m_onRow || column < 0) return false;
    if (m_result) {
        if (column >= PQnfields(m_result) || PQgetisnull(m_result, m_resultRow, column)) return false;
        AppendUtf8(text, QByteArrayView(PQgetvalue(m_result, m_resultRow, column),
                                        PQgetlength(m_result, m_resultRow, column)));
        return true;
    }
    if (m_embedded && column < sqlite3_column_count(m_current->stmt)) {
        sqlite3_stmt* stmt = m_current->stmt;
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
            return false;
        case SQLITE_TEXT:
            AppendUtf8(text, QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                            sqlite3_column_bytes(stmt, column)));
            return true;
        default:
            break;
        }
    }
    const QString value = Text(column);
    text += value;
    return !value.isNull();
}

int SqlQuery::ColumnIndex(const QString& name) const {
    if (!m_current) return -1;
    // Names are kept as the callers spell them, so the usual look-up needs no lower-casing.
    QHash<QString, int>& positions = m_current->columns;
    if (const auto it = positions.constFind(name); it != positions.cend()) return it.value();
    int position = -1;
    if (m_result) {
        const int count = PQnfields(m_result);
        for (int k = 0; k < count && position < 0; ++k)
            if (QString::fromUtf8(PQfname(m_result, k)).compare(name, Qt::CaseInsensitive) == 0) position = k;
        // The same text may be a different statement next time: positions are not kept.
        return position;
    }
    if (m_current->stmt) {
        const int count = sqlite3_column_count(m_current->stmt);
        for (int k = 0; k < count && position < 0; ++k)
            if (QString::fromUtf8(sqlite3_column_name(m_current->stmt, k))
                    .compare(name, Qt::CaseInsensitive) == 0)
                position = k;
        if (count == 0) return -1;
    } else {
        const QSqlRecord record = m_current->server.record();
        for (int k = 0; k < record.count() && position < 0; ++k)
            if (record.fieldName(k).compare(name, Qt::CaseInsensitive) == 0) position = k;
        if (record.isEmpty()) return -1;
    }
    positions.insert(name, position);
    return position;
}

int SqlQuery::CountRows() {
    if (!m_active || !m_current) return 0;
    if (m_result) {
        m_resultRow = 0;
        m_onRow = PQntuples(m_result) > 0;
        return PQntuples(m_result);
    }
    if (!m_embedded) {
        QSqlQuery& q = m_current->server;
        if (!q.isSelect()) return 0;
        int count = q.size();
        if (count < 0) count = q.last() ? q.at() + 1 : 0;
        m_onRow = q.first();
        return count;
    }
    sqlite3_stmt* stmt = m_current->stmt;
    if (sqlite3_column_count(stmt) == 0) return 0;
    // Run again from the start with the same values (a reset keeps them), count, and stand on
    // the first row.
    sqlite3_reset(stmt);
    int count = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        ++count;
    sqlite3_reset(stmt);
    m_rowWaiting = false;
    m_done = false;
    m_onRow = StepEmbedded();
    return count;
}

} // namespace vp
