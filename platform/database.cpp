#include "platform/database.h"
#include "platform/server_direct.h"

#include "platform/ini_file.h"
#include "platform/program_folder.h"
#include "platform/sql_query.h"
#include "common/mutex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <QElapsedTimer>
#include <array>
#include <atomic>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>

namespace vp {

namespace {

// The SQLite file each open connection has, by connection name, so that a file removed or
// replaced under an open connection is noticed.
struct FileIdentity {
    QString path;
    QByteArray encodedPath; // the path as the system takes it, kept: the file is checked per staff-day
    dev_t device = 0;
    ino_t inode = 0;
};
Mutex g_filesMutex;
std::map<QString, FileIdentity> g_files GUARDED_BY(g_filesMutex);

std::optional<FileIdentity> IdentityOf(const QString& path, QByteArray encodedPath) {
    struct stat info {};
    if (::stat(encodedPath.constData(), &info) != 0) return std::nullopt;
    return FileIdentity{path, std::move(encodedPath), info.st_dev, info.st_ino};
}

std::optional<FileIdentity> IdentityOf(const QString& path) {
    return IdentityOf(path, QFile::encodeName(path));
}

void Remember(const QString& connectionName, const std::optional<FileIdentity>& identity) {
    MutexLock lock(g_filesMutex);
    if (identity)
        g_files[connectionName] = *identity;
    else
        g_files.erase(connectionName);
}

std::optional<FileIdentity> Remembered(const QString& connectionName) {
    MutexLock lock(g_filesMutex);
    const auto it = g_files.find(connectionName);
    if (it == g_files.end()) return std::nullopt;
    return it->second;
}

// Statement limits by connection name.
std::map<QString, StatementLimits> g_limits GUARDED_BY(g_filesMutex);

} // namespace

std::optional<StatementLimits> StatementLimitsOf(const QString& connectionName) {
    MutexLock lock(g_filesMutex);
    const auto it = g_limits.find(connectionName);
    if (it == g_limits.end()) return std::nullopt;
    return it->second;
}

namespace {

// Set by InterruptDatabaseWork; never cleared (the program is ending).
std::atomic<bool> g_interrupted{false};

// Cancel handles of the open server connections with limits, for the signal handler: slots are
// taken and given back with atomic exchanges, never freed while published. g_cancelOwners names
// the connection of each slot, so that closing one connection withdraws its own handle only.
std::array<std::atomic<PGcancel*>, 8> g_cancels{};
std::array<std::atomic<PGconn*>, 8> g_cancelOwners{};

// The clock of the statement that runs now on one SQLite connection; it restarts whenever a
// statement (or a trigger's) starts.
struct EmbeddedWatch {
    QElapsedTimer since;
    qint64 limitMs = 0;
    int lockMs = 0;
};
// The watches themselves belong to their connection's thread; only the map is shared.
Mutex g_watchMutex;
std::map<sqlite3*, std::unique_ptr<EmbeddedWatch>> g_watches GUARDED_BY(g_watchMutex);

int OnStatementStart(unsigned, void* context, void*, void*) {
    static_cast<EmbeddedWatch*>(context)->since.start();
    return 0;
}

int OnProgress(void* context) {
    const auto* watch = static_cast<EmbeddedWatch*>(context);
    if (g_interrupted.load()) return 1;
    return watch->limitMs > 0 && watch->since.isValid() && watch->since.elapsed() > watch->limitMs ? 1 : 0;
}

// Waits for another program's write lock in steps of 10 ms, up to the lock limit, and not at all
// once the program is ending.
int OnBusy(void* context, int calls) {
    const auto* watch = static_cast<EmbeddedWatch*>(context);
    if (g_interrupted.load() || qint64(calls) * 10 >= watch->lockMs) return 0;
    sqlite3_sleep(10);
    return 1;
}

void ApplyEmbeddedLimits(sqlite3* handle, const StatementLimits& limits) {
    EmbeddedWatch* watch = nullptr;
    {
        MutexLock lock(g_watchMutex);
        auto& slot = g_watches[handle];
        if (!slot) slot = std::make_unique<EmbeddedWatch>();
        watch = slot.get();
    }
    watch->limitMs = limits.statementMs;
    watch->lockMs = limits.lockMs > 0 ? limits.lockMs : 5000;
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, OnStatementStart, watch);
    // Looked at every few thousand steps of the statement's program: a cost too small to see.
    sqlite3_progress_handler(handle, 4000, OnProgress, watch);
    sqlite3_busy_handler(handle, OnBusy, watch);
}

void ForgetEmbedded(sqlite3* handle) {
    MutexLock lock(g_watchMutex);
    g_watches.erase(handle);
}

void PublishCancel(PGconn* conn) {
    PGcancel* cancel = PQgetCancel(conn);
    if (!cancel) return;
    for (size_t i = 0; i < g_cancels.size(); ++i) {
        PGconn* free = nullptr;
        if (!g_cancelOwners[i].compare_exchange_strong(free, conn)) continue;
        g_cancels[i].store(cancel);
        return;
    }
    PQfreeCancel(cancel); // more connections than slots: this one is not cancelled on a signal
}

void WithdrawCancel(PGconn* conn) {
    for (size_t i = 0; i < g_cancels.size(); ++i) {
        if (g_cancelOwners[i].load() != conn) continue;
        if (PGcancel* cancel = g_cancels[i].exchange(nullptr)) PQfreeCancel(cancel);
        g_cancelOwners[i].store(nullptr);
    }
}

bool ApplyServerLimits(QSqlDatabase& db, const StatementLimits& limits, QString* error) {
    QSqlQuery set(db);
    set.prepare(QStringLiteral(
        "select set_config('statement_timeout', ?, false), set_config('lock_timeout', ?, false)"));
    set.addBindValue(QString::number(limits.statementMs));
    set.addBindValue(QString::number(limits.lockMs));
    const bool ok = set.exec();
    if (!ok && error) *error = set.lastError().text();
    set.finish();
    if (ok)
        if (PGconn* conn = ServerHandle(db)) PublishCancel(conn);
    return ok;
}

// Opens db as it is configured; on SQLite the file must then read as a database, and the
// connection takes its working mode. The connection's statement limits, when it has some, are
// applied.
bool OpenConfigured(QSqlDatabase& db, QString* error) {
    if (!db.open()) {
        // The server's own reason alone: the driver's "Unable to connect" after it says nothing more.
        if (error) {
            const QSqlError failure = db.lastError();
            const QString reason = failure.databaseText().trimmed();
            *error = reason.isEmpty() ? failure.text() : reason;
        }
        return false;
    }
    const std::optional<StatementLimits> limits = StatementLimitsOf(db.connectionName());
    if (db.driverName() != u"QSQLITE") {
        if (limits && !ApplyServerLimits(db, *limits, error)) {
            db.close();
            return false;
        }
        return true;
    }
    if (limits)
        if (sqlite3* handle = EmbeddedHandle(db)) ApplyEmbeddedLimits(handle, *limits);
    // Opening an SQLite file reads nothing yet: a text file would open and fail every statement.
    QSqlQuery check(db);
    if (!check.exec(QStringLiteral("select count(*) from sqlite_master"))) {
        if (error) *error = check.lastError().text();
        check.finish();
        db.close();
        return false;
    }
    check.finish();
    // Write-ahead logging lets readers (reports, the importer) work beside the agent, and a
    // commit then needs no sync of its own; a crash loses at most the last commits, never the
    // file's consistency, and every attendance day can be computed again.
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return true;
}

} // namespace

sqlite3* EmbeddedHandle(const QSqlDatabase& db) {
    if (!db.isOpen() || db.driverName() != u"QSQLITE") return nullptr;
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(handle.constData());
    return nullptr;
}

void SetStatementLimits(const QString& connectionName, const StatementLimits& limits) {
    MutexLock lock(g_filesMutex);
    g_limits[connectionName] = limits;
}

void InterruptDatabaseWork() noexcept {
    g_interrupted.store(true);
    for (auto& slot : g_cancels) {
        char message[256];
        if (PGcancel* cancel = slot.load()) PQcancel(cancel, message, int(sizeof message));
    }
}

QString DatabaseErrorText(const QSqlDatabase& db) {
    QString text = db.lastError().text().trimmed();
    if (!text.isEmpty()) return text;
    if (!db.isOpen()) return QStringLiteral("Database not open");
    if (PGconn* conn = ServerHandle(db)) text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return text.isEmpty() ? QStringLiteral("the database gave no reason") : text;
}

bool DatabaseWorkInterrupted() noexcept {
    return g_interrupted.load();
}

DatabaseState ProveDatabase(const QSqlDatabase& db, QString* why) {
    if (PGconn* conn = ServerHandle(db); conn && PQtransactionStatus(conn) == PQTRANS_IDLE) {
        PGresult* result = PQexec(conn, "select 1");
        const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
        if (!ok && why) *why = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        PQclear(result);
        if (!ok) {
            if (why && why->isEmpty()) *why = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
            return DatabaseState::ConnectionLost;
        }
    }
    return CheckDatabase(db, why);
}

std::optional<AliasConfig> ResolveAlias(const QString& folder, const QString& alias, QString* error) {
    const IniFile ini(FindFileCaseInsensitive(folder, QStringLiteral("aliases.ini")));
    AliasConfig config;
    const QString driver = ini.ReadString(alias, QStringLiteral("Driver")).trimmed().toUpper();
    if (driver.isEmpty() && !ini.KeyExists(alias, QStringLiteral("Path"))) {
        config.path = folder + QStringLiteral("database/") + alias + QStringLiteral(".db");
        return config;
    }
    if (driver == u"SQLITE" || driver.isEmpty()) {
        QString path = ini.ReadString(alias, QStringLiteral("Path"));
        if (path.isEmpty()) path = QStringLiteral("database/") + alias + QStringLiteral(".db");
        config.path = QDir::isAbsolutePath(path) ? path : folder + path;
        return config;
    }
    if (driver == u"POSTGRES" || driver == u"POSTGRESQL") {
        config.driver = AliasConfig::Driver::Postgres;
        config.host = ini.ReadString(alias, QStringLiteral("Host"), QStringLiteral("localhost"));
        config.port = ini.ReadInteger(alias, QStringLiteral("Port"), 5432);
        config.database = ini.ReadString(alias, QStringLiteral("Database"), alias);
        config.user = ini.ReadString(alias, QStringLiteral("User"));
        config.password = ini.ReadString(alias, QStringLiteral("Password"));
        return config;
    }
    if (error) *error = QStringLiteral("Unknown database driver \"%1\" for alias %2").arg(driver, alias);
    return std::nullopt;
}

void CloseDatabase(const QString& connectionName) {
    Remember(connectionName, std::nullopt);
    SqlQuery::ForgetConnection(connectionName);
    if (!QSqlDatabase::contains(connectionName)) return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (sqlite3* handle = EmbeddedHandle(db)) ForgetEmbedded(handle);
        if (PGconn* conn = ServerHandle(db)) WithdrawCancel(conn);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

bool OpenDatabase(const QString& connectionName, const QString& folder, const QString& alias, OpenMode mode,
                  const std::optional<Credentials>& credentials, QString* error) {
    QString err;
    const std::optional<AliasConfig> config = ResolveAlias(folder, alias, &err);
    CloseDatabase(connectionName);
    const bool sqlite = !config || config->driver == AliasConfig::Driver::Sqlite;
    QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
                                                connectionName);
    if (!config) {
        if (error) *error = err;
        return false;
    }
    if (sqlite) {
        const QFileInfo file(config->path);
        if (mode == OpenMode::ExistingOnly && !file.exists()) {
            if (error) *error = QStringLiteral("Database file not found: %1").arg(config->path);
            return false;
        }
        if (mode == OpenMode::CreateMissing) QDir().mkpath(file.absolutePath());
        db.setDatabaseName(config->path);
        // Waits for a writer of another program instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db.setHostName(config->host);
        db.setPort(config->port);
        db.setDatabaseName(config->database);
        db.setUserName(credentials ? credentials->user : config->user);
        db.setPassword(credentials ? credentials->password : config->password);
        // The server's notices ("relation ... already exists, skipping") would reach standard error
        // through the driver; the programs have nobody to read them. Warnings and errors still come.
        db.setConnectOptions(QStringLiteral("connect_timeout=10;options='-c client_min_messages=warning'"));
    }
    if (!OpenConfigured(db, error)) return false;
    Remember(connectionName, sqlite ? IdentityOf(config->path) : std::nullopt);
    return true;
}

DatabaseState CheckDatabase(const QSqlDatabase& db, QString* why, DatabaseCheck check) {
    if (!db.isOpen()) {
        if (why) *why = QStringLiteral("Database not open");
        return DatabaseState::ConnectionLost;
    }
    if (PGconn* conn = ServerHandle(db)) {
        if (PQstatus(conn) == CONNECTION_OK) return DatabaseState::Reachable;
        if (why) *why = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        return DatabaseState::ConnectionLost;
    }
    if (check == DatabaseCheck::ConnectionOnly) return DatabaseState::Reachable;
    const std::optional<FileIdentity> opened = Remembered(db.connectionName());
    if (!opened) return DatabaseState::Reachable;
    const std::optional<FileIdentity> now = IdentityOf(opened->path, opened->encodedPath);
    if (now && now->device == opened->device && now->inode == opened->inode) return DatabaseState::Reachable;
    if (why)
        *why = QStringLiteral("the database file %1 was %2 after it was opened")
                   .arg(opened->path, now ? QStringLiteral("replaced") : QStringLiteral("removed"));
    return DatabaseState::FileGone;
}

bool OpenDatabaseCopy(const QString& sourceName, const QString& copyName, QString* error) {
    CloseDatabase(copyName);
    if (const std::optional<StatementLimits> limits = StatementLimitsOf(sourceName))
        SetStatementLimits(copyName, *limits);
    const std::optional<FileIdentity> opened = Remembered(sourceName);
    QSqlDatabase db = QSqlDatabase::cloneDatabase(sourceName, copyName);
    if (!db.isValid()) {
        if (error) *error = QStringLiteral("no connection named %1").arg(sourceName);
        return false;
    }
    // The copy must reach the file the source reached, not a file put at its path since.
    if (opened) {
        const std::optional<FileIdentity> now = IdentityOf(opened->path);
        if (!now || now->device != opened->device || now->inode != opened->inode) {
            if (error) *error = QStringLiteral("Database file not found: %1").arg(opened->path);
            return false;
        }
    }
    if (!OpenConfigured(db, error)) return false;
    if (opened) Remember(copyName, IdentityOf(opened->path));
    return true;
}

bool ReopenDatabase(QSqlDatabase db, QString* error) {
    const std::optional<FileIdentity> opened = Remembered(db.connectionName());
    SqlQuery::ForgetConnection(db.connectionName());
    if (sqlite3* handle = EmbeddedHandle(db)) ForgetEmbedded(handle);
    if (PGconn* conn = ServerHandle(db)) WithdrawCancel(conn);
    db.close();
    // A removed SQLite file is not made afresh: an empty database would take the results.
    if (opened && !QFileInfo::exists(opened->path)) {
        if (error) *error = QStringLiteral("Database file not found: %1").arg(opened->path);
        return false;
    }
    if (!OpenConfigured(db, error)) return false;
    if (opened) Remember(db.connectionName(), IdentityOf(opened->path));
    return true;
}

QStringList SchemaStatements() {
    QFile file(QStringLiteral(":/vp/schema.sql"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList statements;
    QString current;
    for (const QString& rawLine : QString::fromUtf8(file.readAll()).split(u'\n')) {
        QString line = rawLine;
        const qsizetype comment = line.indexOf(QStringLiteral("--"));
        if (comment >= 0) line.truncate(comment);
        line = line.trimmed();
        if (line.isEmpty()) continue;
        current += line + u' ';
        if (line.endsWith(u';')) {
            current = current.trimmed();
            current.chop(1);
            statements << current;
            current.clear();
        }
    }
    return statements;
}

bool BeginWriteTransaction(QSqlDatabase db, QString* error) {
    if (db.driverName() != QLatin1String("QSQLITE")) {
        if (db.transaction()) return true;
        if (error) *error = DatabaseErrorText(db);
        return false;
    }
    QSqlQuery begin(db);
    if (begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) return true;
    if (error) *error = begin.lastError().text();
    return false;
}

namespace {

// A key that a table's use implies: one vm_attnd row per staff-day, one card holder and one
// attendance extension per staff number. Added where no rows stand in its way (nothing is
// deleted); otherwise the table keeps a plain index of those columns.
struct UniqueKey {
    const char* table;
    const char* columns;
    const char* keyIndex;
    const char* plainIndex;
};
constexpr UniqueKey kUniqueKeys[] = {
    {"vm_attnd", "staff_number, at_date", "vm_attnd_staff_day", "vm_attnd_staff_date"},
    {"cards", "staff_number", "cards_staff_key", "cards_staff"},
    {"vm_cdext", "staff_number", "vm_cdext_staff_key", "vm_cdext_staff"},
};

// Each unique key, or the plain index and the list of values that keep it from being added.
bool AddUniqueKeys(QSqlDatabase db, QString* error, QStringList* duplicates) {
    QSqlQuery query(db);
    QStringList found;
    for (const UniqueKey& key : kUniqueKeys) {
        const QString table = QLatin1String(key.table), columns = QLatin1String(key.columns);
        const int count = int(columns.count(u',')) + 1;
        if (!query.exec(
                QStringLiteral("select %1, count(*) from %2 group by %1 having count(*) > 1 order by %1")
                    .arg(columns, table))) {
            if (error) *error = query.lastError().text();
            return false;
        }
        bool blocked = false;
        while (query.next()) {
            QStringList values;
            for (int c = 0; c < count; ++c)
                values << query.value(c).toString();
            found << table + QStringLiteral(": ") + values.join(u' ') +
                         QStringLiteral(" (%1 rows)").arg(query.value(count).toLongLong());
            blocked = true;
        }
        query.finish();
        const QStringList statements =
            !blocked
                ? QStringList{QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                                  .arg(QLatin1String(key.keyIndex), table, columns),
                              QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(key.plainIndex))}
                : QStringList{QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                                  .arg(QLatin1String(key.plainIndex), table, columns)};
        for (const QString& sql : statements) {
            if (!query.exec(sql)) {
                if (error) *error = query.lastError().text() + QStringLiteral(" [") + sql + u']';
                return false;
            }
        }
    }
    if (duplicates) *duplicates = found;
    return true;
}

} // namespace

bool CreateSchema(QSqlDatabase db, QString* error, QStringList* duplicates) {
    const QStringList statements = SchemaStatements();
    if (statements.isEmpty()) {
        if (error) *error = QStringLiteral("schema resource missing");
        return false;
    }
    if (!db.transaction()) {
        if (error) *error = db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    for (const QString& sql : statements) {
        if (!query.exec(sql)) {
            if (error) *error = query.lastError().text() + QStringLiteral(" [") + sql + u']';
            db.rollback();
            return false;
        }
    }
    if (!AddUniqueKeys(db, error, duplicates)) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        if (error) *error = db.lastError().text();
        return false;
    }
    return true;
}

} // namespace vp
