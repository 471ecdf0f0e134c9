#include "agent/engine/ahead_writer.h"

#include "agent/engine/store_connection.h"
#include "agent/engine/unit_of_work.h"
#include "platform/database.h"

namespace vp {

AheadWriter::AheadWriter(const QString& sourceName, Logger& log, const std::function<void()>& whileWaiting)
    : m_name(sourceName + QStringLiteral("-writer")), m_log(log), m_whileWaiting(whileWaiting) {
    m_thread = std::thread([this, sourceName] { Run(sourceName); });
}

AheadWriter::~AheadWriter() {
    {
        MutexLock lock(m_mutex);
        m_stop = true;
    }
    m_wake.NotifyOne();
    m_thread.join();
}

void AheadWriter::Post(std::function<void()> work) {
    {
        MutexLock lock(m_mutex);
        m_jobs.push_back(std::move(work));
    }
    m_wake.NotifyOne();
}

void AheadWriter::Run(const QString& sourceName) {
    m_open = OpenDatabaseCopy(sourceName, m_name, &m_openError);
    if (m_open) {
        m_connection = std::make_unique<StoreConnection>(QSqlDatabase::database(m_name, false), m_log);
        m_statements = std::make_unique<BatchStatements>(*m_connection);
        m_transactions = std::make_unique<Transactions>(*m_connection);
    }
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
    m_read = AheadRows();
    m_transactions.reset();
    m_statements.reset();
    m_connection.reset();
    CloseDatabase(m_name);
}

bool AheadWriter::Opened(QString* error) {
    return Call([this, error] {
        if (!m_open && error) *error = m_openError;
        return m_open;
    });
}

bool AheadWriter::Begin(QString* error) {
    return Call([this, error] {
        m_failed.clear();
        m_heldOut.clear();
        m_stored = m_days = 0;
        return m_transactions->Begin(error);
    });
}

bool AheadWriter::Lock(const AheadPlan& plan, StaffLock how) {
    return Call([this, &plan, how] { return m_statements->LockBatch(plan, true, how); });
}

void AheadWriter::Prefetch(const AheadPlan& plan) {
    Post([this, plan] {
        // The writer's transaction holds the batch before it: the locks are taken without
        // waiting. The read of the otsap rows takes their locks (for update) in this transaction.
        m_readOk = CatchAndLog(m_log, QStringLiteral("<SavetoAttendFile>"), false, [&] {
            return m_statements->LockBatch(plan, false, StaffLock::Try) &&
                   m_statements->ReadAhead(plan, m_read, true);
        });
    });
}

bool AheadWriter::TakeRead(AheadRows& into) {
    return Call([this, &into] {
        if (m_readOk) {
            into.Drop();
            std::swap(into, m_read);
            m_read.Drop();
        }
        return m_readOk;
    });
}

bool AheadWriter::WriteInSavepoint(const KeptWrites& kept, QString* error) {
    using Savepoint = Transactions::Savepoint;
    // Whatever goes wrong, what the batch wrote is rolled back to its savepoint.
    bool ok = m_transactions->Mark(Savepoint::AheadBatch, error) &&
              CatchAndLog(m_log, QStringLiteral("<SavetoAttendFile>"), false,
                          [&] { return m_statements->WriteKept(kept, error); });
    if (ok) ok = m_transactions->Release(Savepoint::AheadBatch, error);
    if (ok) return true;
    m_transactions->Undo(Savepoint::AheadBatch);
    return false;
}

QStringList AheadWriter::HeldStaff(const QStringList& staff) {
    if (!m_connection->Dialect().RowLocks() || staff.isEmpty()) return {};
    // Asked in a savepoint that is undone: the locks it gets go with it.
    using Savepoint = Transactions::Savepoint;
    QString error;
    if (!m_transactions->Mark(Savepoint::HeldStaff, &error)) {
        m_connection->LogSave(error);
        return {};
    }
    const QStringList held = m_statements->HeldStaff(staff);
    m_transactions->Undo(Savepoint::HeldStaff);
    return held;
}

void AheadWriter::Flush(int ticket, std::unique_ptr<KeptWrites> writes, int days, QStringList staff) {
    Post([this, ticket, days, staff = std::move(staff),
          kept = std::shared_ptr<KeptWrites>(std::move(writes))]() mutable {
        // The lists go back emptied, their rows freed here rather than on the main thread.
        const auto giveBack = [&] {
            kept->Clear();
            MutexLock lock(m_mutex);
            m_spare = std::move(kept);
        };
        QString error;
        if (WriteInSavepoint(*kept, &error)) {
            giveBack();
            ++m_stored;
            m_days += days;
            return;
        }
        // A lock wait that ran out is mostly one staff member whose rows another session holds:
        // those are found without waiting (this transaction's own locks do not count), and the
        // rest of the batch is written at once instead of being computed again.
        const QStringList held = HeldStaff(staff);
        if (!held.isEmpty()) {
            m_log.WriteLog(QStringLiteral("<SavetoAttendFile>the batch is written without %1 (another session "
                                          "holds his rows): ")
                               .arg(held.join(QStringLiteral(", "))) +
                           error);
            const int dropped = kept->DropStaff(held);
            QString again;
            if (WriteInSavepoint(*kept, &again)) {
                giveBack();
                ++m_stored;
                m_heldOut.emplace_back(ticket, held);
                m_days += std::max(0, days - dropped);
                return;
            }
            error = again;
        }
        giveBack();
        m_statements->LogBatchNotStored(days, error);
        m_failed.push_back(ticket);
    });
}

void AheadWriter::SetLockWait(std::optional<int> ms) {
    Post([this, ms] {
        if (m_statements) m_statements->SetLockWait(ms);
    });
}

KeptWrites AheadWriter::TakeSpare() {
    std::shared_ptr<KeptWrites> spare;
    {
        MutexLock lock(m_mutex);
        spare = std::move(m_spare);
    }
    return spare ? std::move(*spare) : KeptWrites();
}

AheadWriter::Outcome AheadWriter::Commit() {
    return Call([this] {
        Outcome outcome;
        outcome.failed = std::exchange(m_failed, {});
        outcome.heldOut = std::exchange(m_heldOut, {});
        m_read.Drop(); // rows read for a batch that did not come
        QString error;
        outcome.committed = m_transactions->Commit(&error);
        if (!outcome.committed) {
            if (m_stored > 0) m_statements->LogBatchNotStored(m_days, error);
            outcome.heldOut.clear(); // nothing of those batches is stored
        }
        m_stored = m_days = 0;
        return outcome;
    });
}

} // namespace vp
