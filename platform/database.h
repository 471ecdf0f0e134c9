#pragma once
// The attendance database reached by alias. aliases.ini in the program folder has one section
// per alias: Driver=SQLITE with Path=, or Driver=POSTGRES with Host=, Port=, Database=, User=,
// Password=. An alias without a section is the embedded default: the SQLite file
// database/<alias>.db under the program folder. Connections are Qt SQL connections by name;
// each is used by one thread.

#include <QSqlDatabase>
#include <QString>
#include <optional>

struct sqlite3;

namespace vp {

struct AliasConfig {
    enum class Driver { Sqlite, Postgres };
    Driver driver = Driver::Sqlite;
    QString path; // SQLite: absolute file path
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;
};

// Resolves alias through aliases.ini in folder (which ends with "/"). An unknown driver name
// is an error (nullopt with error set).
std::optional<AliasConfig> ResolveAlias(const QString& folder, const QString& alias, QString* error);

struct Credentials {
    QString user;
    QString password;
};

enum class OpenMode {
    ExistingOnly,  // a missing SQLite file is an error (the agent and the importer)
    CreateMissing, // the SQLite file and its folder are created (schema set-up)
};

// Opens (or reopens) the connection named connectionName on alias. credentials, when given,
// replace the alias's user and password. On failure returns false with error set; the
// connection then exists but is closed.
bool OpenDatabase(const QString& connectionName, const QString& folder, const QString& alias, OpenMode mode,
                  const std::optional<Credentials>& credentials, QString* error);

// Whether the open connection still reaches its database. ConnectionLost: the server connection
// broke (what was not committed is lost); FileGone: the SQLite file it opened is no longer the
// file at its path (removed or replaced), so everything written through it is lost too. why
// tells the details.
// ConnectionOnly leaves out the SQLite file's check, which asks the file system (a run checks its
// connection before each staff-day, the file once per staff member).
enum class DatabaseState { Reachable, ConnectionLost, FileGone };
enum class DatabaseCheck { Full, ConnectionOnly };
DatabaseState CheckDatabase(const QSqlDatabase& db, QString* why, DatabaseCheck check = DatabaseCheck::Full);

// Proves that db reaches its database with a trivial statement: a server connection broken while
// it was idle still says it is fine until it is used. Otherwise as CheckDatabase.
DatabaseState ProveDatabase(const QSqlDatabase& db, QString* why);

// Time limits of every statement on the connection named connectionName, kept for it and applied
// whenever it is opened (again): a statement that runs longer than statementMs, or waits longer
// than lockMs for a lock, fails with the database's error. On the server statement_timeout and
// lock_timeout; on SQLite a progress handler and the wait for a writer. 0 leaves a limit off
// (SQLite then waits up to 5 s for a writer, as without limits).
struct StatementLimits {
    int statementMs = 0;
    int lockMs = 0;
};
void SetStatementLimits(const QString& connectionName, const StatementLimits& limits);
// The limits kept for the connection named connectionName, if any.
std::optional<StatementLimits> StatementLimitsOf(const QString& connectionName);

// For a termination signal's handler (async-signal-safe): the statement that runs on a
// connection with limits is cancelled, and every later statement on SQLite is refused, so that
// the program reaches its event loop within moments whatever it waited for.
void InterruptDatabaseWork() noexcept;
// Whether InterruptDatabaseWork was called: the work that failed was cut short on purpose.
bool DatabaseWorkInterrupted() noexcept;

// The text of db's last error; when the driver left it empty (a connection that is gone), what
// the server's library or the closed connection says instead.
QString DatabaseErrorText(const QSqlDatabase& db);

// The SQLite handle of an open embedded connection, or null.
sqlite3* EmbeddedHandle(const QSqlDatabase& db);

// Closes and opens db again as it was configured (every copy of the handle follows), after the
// prepared statements of its query components are dropped. A removed SQLite file is not created
// again. False with error set when it does not open.
bool ReopenDatabase(QSqlDatabase db, QString* error);

// Opens copyName as a second connection to the database of the open connection sourceName, with
// its statement limits; callable from any thread, and the copy then belongs to the calling
// thread. False with error set when it does not open (a SQLite file replaced or removed since
// the source opened it is not opened).
bool OpenDatabaseCopy(const QString& sourceName, const QString& copyName, QString* error);

// Closes and removes the named connection; safe when it does not exist.
void CloseDatabase(const QString& connectionName);

// Creates every table and index of the attendance database; idempotent. vm_attnd gets its unique
// key (one row per staff number and date), cards and vm_cdext theirs (one row per staff number);
// when a table already holds more than one row for a key, its key is not added (a plain index
// stands in) and those keys, each as "table: values (rows)", are given in duplicates (when not
// null) for someone to resolve: nothing is deleted.
bool CreateSchema(QSqlDatabase db, QString* error, QStringList* duplicates = nullptr);

// Opens a transaction that is going to write. On SQLite it takes the write lock at once (BEGIN
// IMMEDIATE): a writer of another program is then waited for (the busy time-out) at the start,
// instead of failing half-way when a read turns into a write. False with error set.
bool BeginWriteTransaction(QSqlDatabase db, QString* error);

// The statements CreateSchema runs, in order.
QStringList SchemaStatements();

} // namespace vp
