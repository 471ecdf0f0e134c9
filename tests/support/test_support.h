#pragma once
// Shared fixtures of the tests: a temporary program folder, a fresh attendance database with
// the schema on SQLite (always) or PostgreSQL (when the test run started a server and set
// VP_TEST_PG_HOST), and small file helpers.

#include "tests/support/qt_printers.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

namespace vp::test {

// The database kinds the database tests run on: "sqlite", plus "postgres" when a server is there.
std::vector<std::string> DatabaseBackends();
bool PostgresAvailable();

// Writes bytes to path, creating folders; returns path.
QString WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

// A temporary program folder (ends with "/").
class TempFolder {
  public:
    TempFolder();
    const QString& Path() const { return m_path; }
    QString File(const QString& name) const { return m_path + name; }

  private:
    QTemporaryDir m_dir;
    QString m_path;
};

// A fresh database for one test, reachable as alias "VelmarPlus" from folder's aliases.ini,
// with the schema created and a connection named connectionName open on it.
class TestDatabase {
  public:
    TestDatabase(const std::string& backend, const QString& folder, const QString& connectionName,
                 bool withSchema = true);
    ~TestDatabase();
    QSqlDatabase Db() const;
    const QString& Alias() const { return m_alias; }
    bool IsPostgres() const { return m_postgres; }
    // Runs statements and fails the test on error.
    void Exec(const QString& sql) const;
    // Closes the test's connection (the database stays until destruction).
    void CloseConnection();
    // PostgreSQL only: name of the database made for the test.
    const QString& PgDatabase() const { return m_pgDatabase; }

  private:
    QString m_connection;
    QString m_alias = QStringLiteral("VelmarPlus");
    bool m_postgres = false;
    QString m_pgDatabase;
};

// Connection parameters of the test server.
QString PgHost();
int PgPort();
QString PgUser();
// Runs sql on the server's maintenance database; fails the test on error.
void PgAdminExec(const QString& sql);

} // namespace vp::test
