#pragma once
// The attendance database's two kinds (the embedded file and the server) differ in a few ways the
// store must know; each is a question of the dialect, chosen once from the connection's driver
// when a store (or a run's shared state) is made. Nothing else in the agent asks which kind of
// database it has. Stateless; safe on any thread.

#include <QSqlDatabase>
#include <QString>

namespace vp {

class StoreDialect {
  public:
    // The dialect of db's driver.
    static const StoreDialect& Of(const QSqlDatabase& db);

    // Whether staff members and rows are held against other sessions by locks of their own
    // (advisory locks on staff numbers, "for update", a lock wait limit, the question which staff
    // another session holds). Otherwise a write transaction holds the whole database.
    virtual bool RowLocks() const = 0;
    // The text that makes a read take its rows' locks (appended to the statement), or none.
    virtual QString LockedRead() const = 0;
    // The column that gives rows in the order they were stored ("ctid", "rowid").
    virtual QString RowId() const = 0;
    // Whether a failed statement fails its whole transaction (which must then be rolled back).
    virtual bool FailedStatementEndsTransaction() const = 0;
    // Whether a batch's rows are read as the protocol's cells and written with COPY and
    // many-row deletes; otherwise by the query component, one prepared statement per row.
    virtual bool BulkTransfer() const = 0;
    // Whether several agents can share a run (its batches and leases live in the database).
    virtual bool SharesRuns() const = 0;

  protected:
    ~StoreDialect() = default;
};

} // namespace vp
