/*
 * Answers the dialect questions with fixed values for the two kinds of database. Of picks the
 * server answers only for drivers whose name starts with "QPSQL"; any other driver gets the
 * embedded answers. Both instances are function statics, so the references Of returns stay valid
 * for the program's life and are shared by every connection.
 */
#include "agent/engine/store_dialect.h"

namespace vp {

namespace {

class ServerDialect final : public StoreDialect {
  public:
    bool RowLocks() const override { return true; }
    QString LockedRead() const override { return QStringLiteral(" for update"); }
    QString RowId() const override { return QStringLiteral("ctid"); }
    bool FailedStatementEndsTransaction() const override { return true; }
    bool BulkTransfer() const override { return true; }
    bool SharesRuns() const override { return true; }
};

class EmbeddedDialect final : public StoreDialect {
  public:
    bool RowLocks() const override { return false; }
    QString LockedRead() const override { return {}; }
    QString RowId() const override { return QStringLiteral("rowid"); }
    bool FailedStatementEndsTransaction() const override { return false; }
    bool BulkTransfer() const override { return false; }
    bool SharesRuns() const override { return false; }
};

} // namespace

const StoreDialect& StoreDialect::Of(const QSqlDatabase& db) {
    static const ServerDialect server;
    static const EmbeddedDialect embedded;
    if (db.driverName().startsWith(QLatin1String("QPSQL"))) return server;
    return embedded;
}

} // namespace vp
