#include "platform/statement_cache.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlRecord>

namespace vp {

namespace {

struct Caches {
    QHash<const QSqlDriver*, QHash<QString, QSqlQuery>> statements; // connection's driver -> sql -> statement
    // (driver, sql) -> lower-case column name -> position
    QHash<const QSqlDriver*, QHash<QString, QHash<QString, int>>> columns;
};

Caches& TheCaches() {
    static Caches caches;
    return caches;
}

} // namespace

QSqlQuery& CachedStatement(const QSqlDriver* driver, const QString& sql) {
    QHash<QString, QSqlQuery>& statements = TheCaches().statements[driver];
    auto it = statements.find(sql);
    if (it == statements.end()) {
        QSqlQuery query(driver->createResult());
        // PostgreSQL reads forward-only results row by row from the server, which would stop any
        // other statement on the connection while the rows are read; there the whole result is
        // fetched at once.
        query.setForwardOnly(driver->dbmsType() != QSqlDriver::PostgreSQL);
        query.prepare(sql);
        it = statements.insert(sql, query);
    }
    return it.value();
}

int CachedColumn(const QSqlQuery& query, const QString& name) {
    QHash<QString, int>& positions = TheCaches().columns[query.driver()][query.lastQuery()];
    // Names are kept as the callers spell them, so the usual look-up needs no lower-casing.
    if (const auto it = positions.constFind(name); it != positions.cend()) return it.value();
    const QSqlRecord record = query.record();
    int position = -1;
    for (int k = 0; k < record.count() && position < 0; ++k)
        if (record.fieldName(k).compare(name, Qt::CaseInsensitive) == 0) position = k;
    if (record.count() > 0) positions.insert(name, position);
    return position;
}

void ForgetConnection(const QString& connectionName) {
    if (!QSqlDatabase::contains(connectionName)) return;
    const QSqlDriver* driver = QSqlDatabase::database(connectionName, false).driver();
    Caches& caches = TheCaches();
    caches.statements.remove(driver);
    caches.columns.remove(driver);
}

} // namespace vp
