/*
 * Supplies the fixtures of the database tests. TestDatabase creates a uniquely named PostgreSQL
 * database through PgAdminExec and writes an aliases.ini entry pointing at it; on SQLite no alias
 * file is written. It then opens the named connection and builds the schema. Its destructor closes
 * the connection and drops any PostgreSQL database it made. Server settings come from VP_TEST_PG_*
 * variables with defaults. The file and admin helpers report failures as GoogleTest expectations
 * rather than return values.
 */
#include "tests/support/test_support.h"

#include "platform/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <gtest/gtest.h>

namespace vp::test {

bool PostgresAvailable() {
    return !qEnvironmentVariable("VP_TEST_PG_HOST").isEmpty();
}

std::vector<std::string> DatabaseBackends() {
    std::vector<std::string> backends{"sqlite"};
    if (PostgresAvailable()) backends.push_back("postgres");
    return backends;
}

QString PgHost() {
    return qEnvironmentVariable("VP_TEST_PG_HOST");
}
int PgPort() {
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so both
    // cases fall back to 5432.
    return qEnvironmentVariableIntValue("VP_TEST_PG_PORT") ? qEnvironmentVariableIntValue("VP_TEST_PG_PORT")
                                                           : 5432;
}
QString PgUser() {
    const QString user = qEnvironmentVariable("VP_TEST_PG_USER");
    return user.isEmpty() ? QStringLiteral("postgres") : user;
}

void PgAdminExec(const QString& sql) {
    // A UUID-based name keeps this admin connection apart from the test's own connection and from
    // other admin connections.
    const QString name = QStringLiteral("pgadmin-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(PgHost());
        db.setPort(PgPort());
        db.setUserName(PgUser());
        db.setDatabaseName(QStringLiteral("postgres"));
        // A failed open ends this function and fails the running test.
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " [" << sql.toStdString() << "]";
        db.close();
    }
    // The handle lived in the inner block, so no copy of it is left when the connection is
    // removed.
    QSqlDatabase::removeDatabase(name);
}

QString WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    return path;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Ending the path with '/' lets File join names by plain concatenation.
TempFolder::TempFolder() : m_path(m_dir.path() + u'/') {}

TestDatabase::TestDatabase(const std::string& backend, const QString& folder, const QString& connectionName,
                           bool withSchema)
    : m_connection(connectionName), m_postgres(backend == "postgres") {
    if (m_postgres) {
        // Id128 gives 32 hex digits without braces or dashes. Twenty of them after "vpt_" make a
        // name that stays unquoted in CREATE and DROP.
        m_pgDatabase = QStringLiteral("vpt_") + QUuid::createUuid().toString(QUuid::Id128).left(20);
        PgAdminExec(QStringLiteral("CREATE DATABASE ") + m_pgDatabase);
        // The section uses CRLF line ends. The chained arg calls fill %1 to %5 in order: alias,
        // host, port, database, user.
        WriteFile(
            folder + QStringLiteral("aliases.ini"),
            QStringLiteral("[%1]\r\nDriver=POSTGRES\r\nHost=%2\r\nPort=%3\r\nDatabase=%4\r\nUser=%5\r\n")
                .arg(m_alias, PgHost())
                .arg(PgPort())
                .arg(m_pgDatabase, PgUser())
                .toUtf8());
    }
    QString error;
    const bool opened =
        OpenDatabase(m_connection, folder, m_alias, OpenMode::CreateMissing, std::nullopt, &error);
    EXPECT_TRUE(opened) << error.toStdString();
    // The schema is only attempted after a successful open, so a failed open yields one failure,
    // not a second one.
    if (opened && withSchema) {
        EXPECT_TRUE(CreateSchema(Db(), &error)) << error.toStdString();
    }
}

TestDatabase::~TestDatabase() {
    CloseConnection();
    // WITH (FORCE) drops the database even if other sessions are still connected to it.
    if (m_postgres)
        PgAdminExec(QStringLiteral("DROP DATABASE IF EXISTS ") + m_pgDatabase +
                    QStringLiteral(" WITH (FORCE)"));
}

void TestDatabase::CloseConnection() {
    CloseDatabase(m_connection);
}

QSqlDatabase TestDatabase::Db() const {
    // Passing false only looks the connection up. It does not reopen a connection that
    // CloseConnection closed.
    return QSqlDatabase::database(m_connection, false);
}

void TestDatabase::Exec(const QString& sql) const {
    QSqlQuery q(Db());
    EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " [" << sql.toStdString() << "]";
}

} // namespace vp::test
