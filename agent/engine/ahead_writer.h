#pragma once
// The writer of the batches read ahead: a thread of its own with a connection of its own, which
// holds the run's write transaction and the staff members' locks while the store's connection
// reads and the main thread computes. Everything it does is asked for by the store, in order;
// Begin, Lock and Commit wait for their outcome, Flush does not.

#include "agent/engine/attend_store.h"
#include "common/mutex.h"

#include <deque>
#include <functional>
#include <future>
#include <thread>

namespace vp {

class AttendStore::Writer {
  public:
    // Opens a copy of the connection sourceName on the writer's thread; Opened tells whether it did.
    // whileWaiting (the store's, outliving the writer) is called on the main thread while it
    // waits for an outcome.
    Writer(const QString& sourceName, Logger& log, const std::function<void()>& whileWaiting);
    ~Writer(); // rolls back what was not committed
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    bool Opened(QString* error);

    // Opens the transaction (on SQLite it takes the database's write lock).
    bool Begin(QString* error);
    // Server: holds the plan's staff members (their advisory locks) and their otsap rows of the
    // plan's dates against other agents and approvals until the commit; false logged (not when
    // Try finds another session holding one of them).
    bool Lock(const AheadPlan& plan, StaffLock how);
    // Takes the plan's locks (without waiting) and reads its rows; TakeRead waits for that and hands the rows to
    // into, false (logged) when they could not be read.
    void Prefetch(const AheadPlan& plan);
    bool TakeRead(AttendStore& into);
    // Writes a batch's kept writes in a savepoint of its own; a batch that fails is rolled back
    // to it. When another session holds some of the batch's staff members (staff) then, the
    // batch is written again at once without them (given by the next Commit as held out);
    // otherwise its ticket is given by the next Commit as failed (logged).
    void Flush(int ticket, std::unique_ptr<Writes> writes, int days, QStringList staff);
    // Waits for the flushes, commits, and gives the batches not stored: the failed flushes, and
    // every batch of the transaction when the commit failed (logged); and the staff members held
    // out of the batches stored.
    Settled Commit();
    // The emptied lists of a batch written, for the next batch to keep its writes in (empty
    // lists when none is back yet).
    Writes TakeSpare();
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
    bool WriteInSavepoint(const Writes& kept, QString* error);

    const QString m_name; // the writer's connection
    Logger& m_log;
    const std::function<void()>& m_whileWaiting; // main thread
    bool m_serving = false;                      // main thread: m_whileWaiting is running
    std::thread m_thread;

    // Shared by the two threads, protected by m_mutex.
    Mutex m_mutex;
    CondVar m_wake;
    std::deque<std::function<void()>> m_jobs GUARDED_BY(m_mutex);
    bool m_stop GUARDED_BY(m_mutex) = false;
    std::shared_ptr<Writes> m_spare GUARDED_BY(m_mutex);

    // The writer thread's own (the main thread reads them only through Call's result).
    std::unique_ptr<AttendStore> m_store; // the store's statements on the writer's connection
    QString m_openError;
    bool m_open = false;
    std::vector<int> m_stored; // tickets written in the open transaction
    std::vector<int> m_failed; // tickets whose flush failed
    std::vector<std::pair<int, QStringList>> m_heldOut; // tickets written without those staff
    int m_days = 0;            // staff-days written in the open transaction
    bool m_readOk = false;     // the last Prefetch read its rows
};

} // namespace vp
