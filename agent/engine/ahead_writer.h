#pragma once
// The writer of the batches read ahead: a thread of its own with a connection of its own, which
// holds the run's write transaction and the staff members' locks while the store's connection
// reads and the main thread computes. It owns only that connection, its thread and the jobs the
// store asks for, in order, running them with the batch statements (batch_statements.h) and the
// connection's transactions (unit_of_work.h). Begin, Lock, TakeRead and Commit wait for their
// outcome, Flush and Prefetch do not.
// Threads: the public methods are called on the main thread (the store's); the jobs run on the
// writer's thread, which alone uses its connection. The job queue and the emptied lists given
// back are shared, under m_mutex.

#include "agent/engine/batch_statements.h"
#include "agent/engine/kept_writes.h"
#include "agent/engine/staff_day_reads.h"
#include "common/log.h"
#include "common/mutex.h"

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace vp {

class StoreConnection;
class Transactions;

class AheadWriter {
  public:
    // Opens a copy of the connection sourceName on the writer's thread; Opened tells whether it did.
    // whileWaiting (the store's, outliving the writer) is called on the main thread while it
    // waits for an outcome.
    AheadWriter(const QString& sourceName, Logger& log, const std::function<void()>& whileWaiting);
    ~AheadWriter(); // rolls back what was not committed
    AheadWriter(const AheadWriter&) = delete;
    AheadWriter& operator=(const AheadWriter&) = delete;
    bool Opened(QString* error);

    // Opens the transaction (on the embedded database it takes the database's write lock).
    bool Begin(QString* error);
    // With row locks: holds the plan's staff members (their advisory locks) and their otsap rows
    // of the plan's dates against other agents and approvals until the commit; false logged (not
    // when Try finds another session holding one of them).
    bool Lock(const AheadPlan& plan, StaffLock how);
    // Takes the plan's locks (without waiting) and reads its rows; TakeRead waits for that and
    // hands the rows to into, false (logged) when they could not be read.
    void Prefetch(const AheadPlan& plan);
    bool TakeRead(AheadRows& into);
    // Writes a batch's kept writes in a savepoint of its own; a batch that fails is rolled back
    // to it. When another session holds some of the batch's staff members (staff) then, the
    // batch is written again at once without them (given by the next Commit as held out);
    // otherwise its ticket is given by the next Commit as failed (logged).
    void Flush(int ticket, std::unique_ptr<KeptWrites> writes, int days, QStringList staff);
    // Waits for the flushes and commits: the tickets whose flushes failed, those written without
    // some held staff members, and whether the commit did (when it did not, logged, every batch
    // of the transaction is not stored and none is held out).
    struct Outcome {
        std::vector<int> failed;
        std::vector<std::pair<int, QStringList>> heldOut;
        bool committed = true;
    };
    Outcome Commit();
    // The emptied lists of a batch written, for the next batch to keep its writes in (empty
    // lists when none is back yet).
    KeptWrites TakeSpare();
    // The writer connection's longest wait for a lock, from the next job on.
    void SetLockWait(std::optional<int> ms);

  private:
    // Runs work on the writer's thread after what was asked before; Call waits for its result.
    void Post(std::function<void()> work);
    template <typename Work> auto Call(Work&& work) -> decltype(work()) {
        std::packaged_task<decltype(work())()> task(std::forward<Work>(work));
        auto result = task.get_future();
        Post([&task] { task(); });
        ServeUntil(result);
        return result.get();
    }
    // Calls m_whileWaiting (not from inside itself) until result is ready.
    template <typename Result> void ServeUntil(const std::future<Result>& result) {
        if (!m_whileWaiting || m_serving) return;
        m_serving = true;
        while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            m_whileWaiting();
        m_serving = false;
    }
    void Run(const QString& sourceName);
    // Writes kept in a savepoint of the writer's transaction; rolled back to it when it fails.
    bool WriteInSavepoint(const KeptWrites& kept, QString* error);
    // With row locks: those of staff another session holds now, asked in a savepoint that is undone.
    QStringList HeldStaff(const QStringList& staff);

    // Constant after construction.
    const QString m_name; // the writer's connection
    Logger& m_log;
    const std::function<void()>& m_whileWaiting;

    // The main thread's own.
    bool m_serving = false; // m_whileWaiting is running
    std::thread m_thread;

    // Shared by the two threads, protected by m_mutex.
    Mutex m_mutex;
    CondVar m_wake;
    std::deque<std::function<void()>> m_jobs GUARDED_BY(m_mutex);
    bool m_stop GUARDED_BY(m_mutex) = false;
    std::shared_ptr<KeptWrites> m_spare GUARDED_BY(m_mutex);

    // The writer thread's own (the main thread reads them only through Call's result).
    std::unique_ptr<StoreConnection> m_connection;
    std::unique_ptr<BatchStatements> m_statements;
    std::unique_ptr<Transactions> m_transactions;
    AheadRows m_read;          // the rows Prefetch read
    bool m_readOk = false;     // the last Prefetch read its rows
    QString m_openError;
    bool m_open = false;
    std::vector<int> m_failed; // tickets whose flush failed in the open transaction
    std::vector<std::pair<int, QStringList>> m_heldOut; // tickets written without those staff
    int m_stored = 0;          // batches written in the open transaction
    int m_days = 0;            // their staff-days
};

} // namespace vp
