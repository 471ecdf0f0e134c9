#pragma once
// The store's units of work: the one place where transactions and savepoints are opened, ended
// and marked (Transactions, per connection), and the state of the store's work as one value
// (UnitOfWork).
//
// The states and their transitions (only the store moves between them):
//
//   transition   from                      to                        on the connection
//   OpenBatch    Idle                      Batch                     the batch transaction begun
//   EndBatch     Batch, BatchAhead         Idle                      committed (or rolled back)
//   OpenWriter   Idle                      Writer                    the writer's one begun
//   Settle       Writer, WriterAhead       Idle                      the writer commits
//   ReadAhead    Batch / Writer            BatchAhead / WriterAhead  a batch's rows read
//   EndAhead     BatchAhead / WriterAhead  Batch / Writer            its kept writes written
//                                                                    (or handed to the writer)
//
//  - Idle: the store's connection holds no transaction of the store's; a staff-day opens one of
//    its own (or a savepoint in the caller's, when the caller holds one: SetOuterTransaction).
//  - Batch: the run's batch transaction is open on the store's connection; each staff-day is a
//    savepoint in it, and it is committed every kBatchDays staff-days and when the batch ends.
//  - BatchAhead: a batch read ahead inside the batch transaction: the staff-days' reads are
//    answered from memory and their writes kept, to be written before the commit.
//  - Writer: the batch writer's transaction (on its own connection and thread) holds the run's
//    batches written so far and their staff members' locks; the store's connection only reads.
//  - WriterAhead: as Writer, with a batch read ahead whose kept writes go to the writer.
// The writer's transaction and the store's batch transaction are never open together: the
// writer is settled before the store's own connection writes anything.
// One thread per instance: the thread that owns the connection.

#include <QString>

namespace vp {

class StoreConnection;

// How a staff member is held against other sessions: Wait until another session's transaction
// ends; Try without waiting (false, not logged, when another session holds one of them).
enum class StaffLock { Wait, Try };

// The transaction statements of one connection.
class Transactions {
  public:
    explicit Transactions(StoreConnection& connection) : m_c(connection) {}

    // Opens a write transaction (on the embedded database it takes the file's write lock).
    bool Begin(QString* error);
    // Commits; false with the database's reason in error (the transaction is then rolled back).
    bool Commit(QString* error);
    void Rollback();

    // A savepoint: a staff-day inside a batch, a batch inside the writer's transaction, a
    // question whose locks are to be undone.
    enum class Savepoint { StaffDay, AheadBatch, HeldStaff };
    bool Mark(Savepoint point, QString* error);
    // Keeps what was done since the mark.
    bool Release(Savepoint point, QString* error);
    // Undoes what was done since the mark, and the mark.
    void Undo(Savepoint point);

  private:
    StoreConnection& m_c;
};

class UnitOfWork {
  public:
    enum class State { Idle, Batch, BatchAhead, Writer, WriterAhead };

    State Now() const { return m_state; }
    // The store's connection holds the batch transaction.
    bool InBatch() const { return m_state == State::Batch || m_state == State::BatchAhead; }
    // The writer's transaction is open.
    bool InWriter() const { return m_state == State::Writer || m_state == State::WriterAhead; }
    // A batch read ahead: reads answered from memory, writes kept.
    bool Ahead() const { return m_state == State::BatchAhead || m_state == State::WriterAhead; }

    // The transitions.
    void OpenBatch() { To(State::Idle, State::Batch); }
    void EndBatch() { m_state = State::Idle; } // from Batch (or a batch read ahead that is dropped)
    void OpenWriter() { To(State::Idle, State::Writer); }
    void Settle() { m_state = State::Idle; } // from Writer
    void ReadAhead() { m_state = m_state == State::Batch ? State::BatchAhead : State::WriterAhead; }
    void EndAhead() {
        if (m_state == State::BatchAhead) m_state = State::Batch;
        if (m_state == State::WriterAhead) m_state = State::Writer;
    }

    // Staff-days committed in the batch transaction since it was opened.
    int batchDays = 0;

  private:
    void To(State from, State to) {
        if (m_state == from) m_state = to;
    }

    State m_state = State::Idle;
};

} // namespace vp
