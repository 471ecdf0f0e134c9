#include "agent/engine/ahead_writer.h"

#include "platform/database.h"

namespace vp {

AttendStore::Writer::Writer(const QString& sourceName, Logger& log, const std::function<void()>& whileWaiting)
    : m_name(sourceName + QStringLiteral("-writer")), m_log(log), m_whileWaiting(whileWaiting) {
    m_thread = std::thread([this, sourceName] { Run(sourceName); });
}

AttendStore::Writer::~Writer() {
    {
        MutexLock lock(m_mutex);
        m_stop = true;
    }
    m_wake.NotifyOne();
    m_thread.join();
}

void AttendStore::Writer::Post(std::function<void()> work) {
    {
        MutexLock lock(m_mutex);
        m_jobs.push_back(std::move(work));
    }
    m_wake.NotifyOne();
}

void AttendStore::Writer::Run(const QString& sourceName) {
    m_open = OpenDatabaseCopy(sourceName, m_name, &m_openError);
    if (m_open) m_store = std::make_unique<AttendStore>(QSqlDatabase::database(m_name, false), m_log);
    for (;;) {
        std::function<void()> work;
        {
            MutexLock lock(m_mutex);
            while (!m_stop && m_jobs.empty()) m_wake.Wait(m_mutex);
            if (m_jobs.empty()) break;
            work = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        work();
    }
    // Closing the connection rolls back what was not committed.
    m_store.reset();
    CloseDatabase(m_name);
}

bool AttendStore::Writer::Opened(QString* error) {
    return Call([this, error] {
        if (!m_open && error) *error = m_openError;
        return m_open;
    });
}

bool AttendStore::Writer::Begin(QString* error) {
    return Call([this, error] {
        m_stored.clear();
        m_failed.clear();
        m_heldOut.clear();
        m_days = 0;
        return BeginWriteTransaction(m_store->m_db, error);
    });
}

bool AttendStore::Writer::Lock(const AheadPlan& plan, StaffLock how) {
    return Call([this, &plan, how] { return m_store->LockAhead(plan, true, how); });
}

void AttendStore::Writer::Prefetch(const AheadPlan& plan) {
    Post([this, plan] {
        m_readOk = CatchAndLog(m_log, QStringLiteral("<SavetoAttendFile>"), false,
                               [&] { return m_store->LockAndReadAhead(plan); });
    });
}

bool AttendStore::Writer::TakeRead(AttendStore& into) {
    return Call([this, &into] {
        if (m_readOk) into.TakeAhead(*m_store);
        return m_readOk;
    });
}

bool AttendStore::Writer::WriteInSavepoint(const Writes& kept, QString* error) {
    AttendStore& store = *m_store;
    // Whatever goes wrong, what the batch wrote is rolled back to its savepoint.
    bool ok = store.Command(QStringLiteral("SAVEPOINT ahead_batch"), error) &&
              CatchAndLog(m_log, QStringLiteral("<SavetoAttendFile>"), false,
                          [&] { return store.WriteKept(kept, error); });
    if (ok) ok = store.Command(QStringLiteral("RELEASE SAVEPOINT ahead_batch"), error);
    if (ok) return true;
    store.Command(QStringLiteral("ROLLBACK TO SAVEPOINT ahead_batch"), nullptr);
    store.Command(QStringLiteral("RELEASE SAVEPOINT ahead_batch"), nullptr);
    return false;
}

void AttendStore::Writer::Flush(int ticket, std::unique_ptr<Writes> writes, int days, QStringList staff) {
    Post([this, ticket, days, staff = std::move(staff),
          kept = std::shared_ptr<Writes>(std::move(writes))]() mutable {
        // The lists go back emptied, their rows freed here rather than on the main thread.
        const auto giveBack = [&] {
            kept->Clear();
            MutexLock lock(m_mutex);
            m_spare = std::move(kept);
        };
        QString error;
        if (WriteInSavepoint(*kept, &error)) {
            giveBack();
            m_stored.push_back(ticket);
            m_days += days;
            return;
        }
        // A lock wait that ran out is mostly one staff member whose rows another session holds:
        // those are found without waiting (this transaction's own locks do not count), and the
        // rest of the batch is written at once instead of being computed again.
        const QStringList held = m_store->HeldStaff(staff, true);
        if (!held.isEmpty()) {
            m_log.WriteLog(QStringLiteral("<SavetoAttendFile>the batch is written without %1 (another session "
                                          "holds his rows): ")
                               .arg(held.join(QStringLiteral(", "))) +
                           error);
            const int dropped = kept->DropStaff(held);
            QString again;
            if (WriteInSavepoint(*kept, &again)) {
                giveBack();
                m_stored.push_back(ticket);
                m_heldOut.emplace_back(ticket, held);
                m_days += std::max(0, days - dropped);
                return;
            }
            error = again;
        }
        giveBack();
        m_store->LogBatchNotStored(days, error);
        m_failed.push_back(ticket);
    });
}

void AttendStore::Writer::SetLockWait(std::optional<int> ms) {
    Post([this, ms] {
        if (m_store) m_store->SetLockWait(ms);
    });
}

AttendStore::Writes AttendStore::Writer::TakeSpare() {
    std::shared_ptr<Writes> spare;
    {
        MutexLock lock(m_mutex);
        spare = std::move(m_spare);
    }
    return spare ? std::move(*spare) : Writes();
}

AttendStore::Settled AttendStore::Writer::Commit() {
    return Call([this] {
        Settled settled;
        settled.failed = std::exchange(m_failed, {});
        settled.heldOut = std::exchange(m_heldOut, {});
        std::vector<int>& failed = settled.failed;
        m_store->DropAhead(); // rows read for a batch that did not come
        QSqlDatabase& db = m_store->m_db;
        if (!db.commit()) {
            const QString error = DatabaseErrorText(db);
            db.rollback();
            if (!m_stored.empty()) m_store->LogBatchNotStored(m_days, error);
            failed.insert(failed.end(), m_stored.begin(), m_stored.end());
            settled.heldOut.clear(); // nothing of those batches is stored
        }
        m_stored.clear();
        m_days = 0;
        return settled;
    });
}

} // namespace vp
