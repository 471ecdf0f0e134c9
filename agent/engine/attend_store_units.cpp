// The store's units of work: the batch, the staff-day, the batches read ahead and their writer.
// The states and transitions are described in unit_of_work.h.
#include "agent/engine/attend_store.h"

#include "agent/engine/ahead_writer.h"
#include "agent/engine/batch_statements.h"
#include "agent/engine/staff_day_reads.h"
#include "agent/engine/store_connection.h"
#include "common/text_values.h"

#include <QDate>
#include <algorithm>

namespace vp {

using Savepoint = Transactions::Savepoint;
using OutcomeState = BatchOutcome::State;

// ---- the batch and the staff-day -------------------------------------------------------------

AttendStore::Batch::Batch(AttendStore& store, AheadWrites writes, BatchOutcomes* outcomes) : m_store(store) {
    m_store.m_overlap = writes == AheadWrites::Overlapped;
    m_store.m_ownOutcomes.Clear();
    m_store.m_outcomes = outcomes ? outcomes : &m_store.m_ownOutcomes;
    m_store.BeginBatch();
}

AttendStore::Batch::~Batch() {
    m_store.SettleAhead();
    m_store.EndBatch();
    m_store.ReleaseAhead();
}

int AttendStore::PendingDays() const {
    const BatchOutcomes& outcomes = m_outcomes ? *m_outcomes : m_ownOutcomes;
    return (m_unit.Ahead() ? m_keptDays : m_unit.batchDays) + outcomes.PendingDays();
}

bool AttendStore::BeginTransaction() {
    SettleWriter();
    QString error;
    if (m_transactions->Begin(&error)) return true;
    m_connection->LogSave(error);
    return false;
}

void AttendStore::BeginBatch() {
    SettleWriter();
    if (m_outer || m_unit.InBatch()) return;
    if (BeginTransaction()) m_unit.OpenBatch();
    m_unit.batchDays = 0;
}

void AttendStore::EndBatch() {
    if (!m_unit.InBatch()) return;
    m_unit.EndBatch();
    QString error;
    if (!m_transactions->Commit(&error)) m_connection->LogSave(error);
}

bool AttendStore::LockStaff(const QStringList& staff, StaffLock how) {
    return m_batchStatements->LockStaff(staff, how);
}

AttendStore::StaffDay::StaffDay(AttendStore& store, const QString& staff)
    : m_store(store), m_ahead(store.m_unit.Ahead()), m_inside(store.m_outer || store.m_unit.InBatch()) {
    if (m_ahead) {
        m_store.BeginDay();
        m_begun = m_open = true;
        return;
    }
    // Another agent computing the same staff member waits until this staff-day is stored. A
    // batch's open transaction holds the staff members before him: it waits for him only once
    // that is committed (never holding others while it waits, see BeginAheadOverlapped).
    const bool had = m_inside && !m_store.m_outer && m_store.LockStaff({staff}, StaffLock::Try);
    if (m_inside && !m_store.m_outer && !had) {
        m_store.EndBatch();
        m_store.BeginBatch();
    }
    QString error;
    if (m_inside) {
        m_store.SettleWriter();
        m_begun = m_store.m_transactions->Mark(Savepoint::StaffDay, &error);
    } else {
        m_begun = m_store.BeginTransaction();
    }
    if (!m_begun && m_inside) m_store.m_connection->LogSave(error);
    m_open = had || m_store.LockStaff({staff});
}

bool AttendStore::StaffDay::Finish(bool keep) {
    m_finished = true;
    if (m_ahead) {
        m_store.EndDay(keep);
        return keep;
    }
    if (!m_begun) return keep;
    Transactions& transactions = *m_store.m_transactions;
    if (m_inside) {
        m_store.SettleWriter();
        if (keep)
            transactions.Release(Savepoint::StaffDay, nullptr);
        else
            transactions.Undo(Savepoint::StaffDay);
        if (m_store.m_unit.InBatch() && ++m_store.m_unit.batchDays >= kBatchDays) {
            m_store.EndBatch();
            m_store.BeginBatch();
        }
        return keep;
    }
    if (!keep) {
        transactions.Rollback();
        return false;
    }
    QString error;
    if (!transactions.Commit(&error)) {
        m_store.m_connection->LogSave(error);
        return false;
    }
    return true;
}

void AttendStore::BeginDay() {
    m_dayMark = m_kept.Marked();
}

void AttendStore::EndDay(bool keep) {
    if (!m_unit.Ahead()) return;
    if (keep)
        ++m_keptDays;
    else
        m_kept.TruncateTo(m_dayMark);
}

QStringList AttendStore::HeldStaff(const QStringList& staff) {
    if (!m_connection->Dialect().RowLocks() || staff.isEmpty()) return {};
    SettleWriter();
    // Asked in a transaction (or savepoint) of its own that is undone: the locks it gets go with it.
    const bool inside = m_outer || m_unit.InBatch();
    QString error;
    if (!(inside ? m_transactions->Mark(Savepoint::HeldStaff, &error) : BeginTransaction())) {
        if (inside) m_connection->LogSave(error);
        return {};
    }
    const QStringList held = m_batchStatements->HeldStaff(staff);
    if (inside)
        m_transactions->Undo(Savepoint::HeldStaff);
    else
        m_transactions->Rollback();
    return held;
}

void AttendStore::SetLockWait(std::optional<int> ms) {
    if (!m_connection->Dialect().RowLocks()) return;
    m_batchStatements->SetLockWait(ms);
    if (m_writer) m_writer->SetLockWait(ms);
}

// ---- batches read ahead ----------------------------------------------------------------------

bool AttendStore::ReadAhead(const AheadPlan& plan, bool lockOtsap) {
    DropAhead(); // the tables keep their memory for this batch
    if (!m_batchStatements->ReadAhead(plan, *m_ahead, lockOtsap)) return false;
    StartKeeping();
    return true;
}

void AttendStore::StartKeeping() {
    const AheadPlan& plan = m_ahead->plan;
    m_unit.ReadAhead();
    m_kept.Clear();
    // One vm_attnd row per staff-day at most: the rows are not moved again while they are kept.
    const qint64 days = ParseYmd(plan.firstDate).daysTo(ParseYmd(plan.lastDate)) + 1;
    m_kept.attend.reserve(size_t(plan.staff.size()) * size_t(std::max<qint64>(1, days)));
    m_keptDays = 0;
}

bool AttendStore::BeginAhead(const AheadPlan& plan, int ticket, const AheadPlan* next) {
    if (m_outer) return false;
    Outcomes().At(ticket).state = OutcomeState::Computing;
    if (m_overlap && WriterReady()) return BeginAheadOverlapped(plan, ticket, next);
    // The batch's reads and writes are one transaction, which holds the batch's staff members
    // against other agents from its first read to its commit.
    EndBatch();
    BeginBatch();
    if (!m_unit.InBatch()) return false;
    if (!LockStaff(plan.staff)) return false;
    m_ticket = ticket;
    if (ReadAhead(plan, true)) return true;
    // A failed read on the server fails the transaction: the batch starts a fresh one.
    if (m_connection->Dialect().FailedStatementEndsTransaction()) {
        m_transactions->Rollback();
        m_unit.EndBatch();
        BeginBatch();
    }
    return false;
}

bool AttendStore::EndAhead() {
    if (!m_unit.Ahead()) return true;
    BatchOutcome& outcome = Outcomes().At(m_ticket);
    outcome.days = m_keptDays;
    if (m_unit.InWriter()) {
        // Written by the writer once the next batch has been read (or when settled).
        m_unit.EndAhead();
        m_parked = Parked{m_ticket, m_keptDays, std::make_unique<KeptWrites>(std::move(m_kept)), m_ahead->plan.staff};
        // The lists of a batch the writer has written, emptied, keep their memory for the next.
        m_kept = m_writer->TakeSpare();
        outcome.state = OutcomeState::Writing;
        m_keptDays = 0;
        DropAhead();
        m_batchStatements->ForgetBatch();
        return true;
    }
    const int days = m_keptDays;
    QString error;
    bool ok = FlushAhead(&error);
    bool rolledBack = false;
    if (ok && m_unit.InBatch()) {
        m_unit.EndBatch();
        ok = m_transactions->Commit(&error);
        rolledBack = !ok;
    }
    if (!ok) {
        if (!rolledBack) m_transactions->Rollback();
        m_unit.EndBatch();
        m_batchStatements->LogBatchNotStored(days, error);
    }
    // Refused in the connection, the batch is computed again by the caller at once.
    outcome.state = ok ? OutcomeState::Stored : OutcomeState::Retried;
    BeginBatch();
    return ok;
}

bool AttendStore::FlushAhead(QString* error) {
    if (!m_unit.Ahead()) return true;
    m_unit.EndAhead();
    const bool ok = m_batchStatements->WriteKept(m_kept, error);
    DropAhead();
    m_batchStatements->ForgetBatch();
    return ok;
}

bool AttendStore::WriterReady() {
    if (m_writer) return true;
    if (m_writerBroken) return false;
    auto writer = std::make_unique<AheadWriter>(m_connection->Name(), m_connection->Log(), m_whileWaiting);
    QString error;
    if (!writer->Opened(&error)) {
        m_writerBroken = true;
        m_connection->LogSave(
            QStringLiteral("the run writes its batches on its own connection, a second one did not open: ") + error);
        return false;
    }
    m_writer = std::move(writer);
    return true;
}

bool AttendStore::BeginAheadOverlapped(const AheadPlan& plan, int ticket, const AheadPlan* next) {
    // Whether the writer's open transaction has a batch's staff members already, and whether it
    // takes one more batch.
    const auto writtenAgain = [&](const AheadPlan& batch) {
        return std::any_of(batch.staff.begin(), batch.staff.end(),
                           [&](const QString& staff) { return m_chainStaff.contains(staff); });
    };
    const auto chainHasRoom = [&] {
        return m_chainBatches < kChainBatches && m_chainSince.elapsed() < kChainMs;
    };
    // The store's connection only reads while the writer holds the transaction.
    EndBatch();
    bool prefetched = m_unit.InWriter() && m_prefetch && *m_prefetch == plan.staff;
    m_prefetch.reset();
    // The transaction waits for a batch's locks only while it holds no others, so that two
    // agents never wait on each other in a circle: a batch added to an open transaction takes
    // them without waiting, and when another agent has some of them the open transaction is
    // committed first.
    if (prefetched) {
        DropAhead();
        if (m_writer->TakeRead(*m_ahead)) {
            StartKeeping();
        } else {
            SettleWriter();
            prefetched = false;
        }
    }
    if (!prefetched) {
        // A staff member the open transaction wrote is read again only once that is committed.
        if (m_unit.InWriter() && (!chainHasRoom() || writtenAgain(plan))) SettleWriter();
        if (m_unit.InWriter() && !m_writer->Lock(plan, StaffLock::Try))
            SettleWriter();
        else if (m_unit.InWriter() && !ReadAhead(plan, false)) {
            SettleWriter();
            BeginBatch();
            return false;
        }
        if (!m_unit.InWriter()) {
            QString error;
            if (!m_writer->Begin(&error)) {
                m_connection->LogSave(error);
                BeginBatch();
                return false;
            }
            m_unit.OpenWriter();
            m_chainSince.start();
            if (!m_writer->Lock(plan, StaffLock::Wait) || !ReadAhead(plan, false)) {
                SettleWriter();
                BeginBatch();
                return false;
            }
        }
    }
    if (m_parked) {
        m_writer->Flush(m_parked->ticket, std::move(m_parked->writes), m_parked->days,
                        std::move(m_parked->staff));
        m_parked.reset();
    }
    m_ticket = ticket;
    ++m_chainBatches;
    m_chainStaff.unite(m_ahead->staff);
    // The next batch is read by the writer while this one is computed, in the same transaction.
    if (next && chainHasRoom() && !writtenAgain(*next)) {
        m_writer->Prefetch(*next);
        m_prefetch = next->staff;
    }
    return true;
}

void AttendStore::SettleWriter() {
    if (!m_unit.InWriter()) return;
    m_unit.Settle();
    m_prefetch.reset(); // its locks end with the transaction; its rows are read again when wanted
    if (m_parked) {
        m_writer->Flush(m_parked->ticket, std::move(m_parked->writes), m_parked->days,
                        std::move(m_parked->staff));
        m_parked.reset();
    }
    const AheadWriter::Outcome written = m_writer->Commit();
    BatchOutcomes& outcomes = Outcomes();
    for (const int ticket : written.failed)
        outcomes.Refuse(ticket);
    // The batches of the transaction whose flushes were written: stored with the commit (some
    // without staff members another session held), or not stored when it failed (logged).
    for (const int ticket : outcomes.InState(OutcomeState::Writing)) {
        if (written.committed)
            outcomes.At(ticket).state = OutcomeState::Stored;
        else
            outcomes.Refuse(ticket);
    }
    for (const auto& [ticket, held] : written.heldOut) {
        outcomes.At(ticket).state = OutcomeState::StoredWithoutHeld;
        outcomes.At(ticket).heldOut = held;
    }
    m_chainBatches = 0;
    m_chainStaff.clear();
}

AttendStore::Settled AttendStore::SettleAhead() {
    SettleWriter();
    return Settled{Outcomes().TakeRefused(), Outcomes().TakeHeldOut()};
}

void AttendStore::ReleaseAhead() {
    DropAhead();
    m_parked.reset();
    m_writer.reset();
    m_writerBroken = false;
    m_overlap = false;
    m_outcomes = nullptr;
    m_ownOutcomes.Clear();
    *m_ahead = AheadRows();
    m_kept = KeptWrites();
}

void AttendStore::DropAhead() {
    m_unit.EndAhead();
    m_ahead->Drop();
    m_kept.Clear();
}

} // namespace vp
