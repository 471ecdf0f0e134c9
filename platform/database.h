#pragma once
// The attendance database reached by alias. aliases.ini in the program folder has one section
// per alias: Driver=SQLITE with Path=, or Driver=POSTGRES with Host=, Port=, Database=, User=,
// Password=. An alias without a section is the embedded default: the SQLite file
// database/<alias>.db under the program folder. Connections are Qt SQL connections by name;
// each is used by one thread.

#include <QSqlDatabase>
#include <QString>
#include <optional>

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

// Closes and removes the named connection; safe when it does not exist.
void CloseDatabase(const QString& connectionName);

// Creates every table and index of the attendance database; idempotent.
bool CreateSchema(QSqlDatabase db, QString* error);

// The statements CreateSchema runs, in order.
QStringList SchemaStatements();

} // namespace vp
