#pragma once
// The statements of a batch read ahead, on one connection: holding its staff members (and their
// otsap rows) against other sessions, reading its rows ahead, writing its kept rows, and asking
// which staff members another session holds. The batch writer runs them on its own connection;
// a batch written in the store's connection runs them there. They open, end or mark no
// transaction: that is the unit of work's (unit_of_work.h).
// One thread per instance: the thread that owns the connection.

#include "agent/engine/kept_writes.h"
#include "agent/engine/staff_day_reads.h"
#include "agent/engine/unit_of_work.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace vp {

class StoreConnection;

class BatchStatements {
  public:
    explicit BatchStatements(StoreConnection& connection) : m_c(connection) {}

    // With row locks: holds the staff members against other agents until the transaction ends
    // (each agent takes them in one order, and waits only while its transaction holds no others,
    // so two agents never wait on each other in a circle); false logged.
    bool LockStaff(const QStringList& staff, StaffLock how = StaffLock::Wait);
    // Holds the plan's staff members and (withOtsap) their otsap rows of its dates; false logged.
    bool LockBatch(const AheadPlan& plan, bool withOtsap, StaffLock how);
    // Reads every row the plan names into rows (emptied first); false (logged) when a read failed.
    // lockOtsap: the otsap rows are read with their locks.
    bool ReadAhead(const AheadPlan& plan, AheadRows& rows, bool lockOtsap);
    // Writes the kept writes; false (logged) when a statement failed.
    bool WriteKept(const KeptWrites& kept, QString* error);
    // With row locks: those of staff whose locks another session holds now (an agent's hold on
    // the staff member, or some of his vm_attnd or otsap rows), found without waiting. The locks
    // the question takes are the caller's to undo.
    QStringList HeldStaff(const QStringList& staff);
    // With row locks: the connection's longest wait for a lock (ms, 0 none; nullopt: the
    // connection's own limit).
    void SetLockWait(std::optional<int> ms);
    // The log line of a batch whose rows were not stored.
    void LogBatchNotStored(int days, const QString& error) const;
    // Statements whose texts vary with the batch are not kept prepared.
    void ForgetBatch();

  private:
    bool ReadTable(AheadRows& rows, const QString& name, const QString& sql, const QVariantList& values,
                   const QStringList& keys);
    // Deletes the rows of the (staff number, date) keys.
    bool DeletePairs(const QString& table, const QString& dateColumn, const std::vector<QVariantList>& keys,
                     QString* error);
    // The rows of head's table, each the tuple with the row's values, sent with COPY.
    bool CopyRows(const QString& head, const QString& tuple, size_t count,
                  const std::function<QVariantList(size_t)>& rowValues, QString* error);
    template <class Row> bool CopyRows(const QString& head, const std::vector<Row>& rows, QString* error) {
        return CopyRows(
            head, RowTuple<Row>(), rows.size(), [&](size_t r) { return RowValues(rows[r]); }, error);
    }

    StoreConnection& m_c;
};

} // namespace vp
