#pragma once
// The store of the agent's attendance work: every statement of the staff-day pipeline, the
// reprocess runs and the settings table, as named methods of one face (AttendStore). Each
// statement has a query component of its own, so reads never close one another. Values are
// always bound; the statement texts the log lines show are given with their values.
//
// Two ways of answering a read:
//  - one statement per read (the staff-day path: live intake, the what-if command, runs whose
//    log shows statements);
//  - read-ahead: for a batch of staff and a span of dates the store reads every row the
//    staff-days can ask for with a few statements, answers the staff-days' reads from memory,
//    keeps their writes, and writes them all with a few statements at the batch's end.
// One thread per instance, one store per connection: the agent's store lives on the main thread;
// the read-ahead writer (ahead_writer.h) has a connection and statements of its own, on its own
// thread.

#include "agent/engine/stored_rows.h"
#include "agent/engine/read_rows.h"
#include "agent/engine/clock_source.h"
#include "agent/engine/staff_row.h"
#include "common/log.h"
#include "agent/engine/batch_outcomes.h"
#include "agent/engine/kept_writes.h"
#include "agent/engine/unit_of_work.h"
#include "platform/sql_query.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace vp {

// What a batch of staff-days needs read ahead; each flag names a group of tables.
struct AheadPlan {
    QStringList staff;           // the batch's staff numbers
    QStringList cards;           // their card numbers (for the card-keyed clock tables)
    QString firstDate, lastDate; // the run's dates, "yyyymmdd"
    bool tmclk = false;          // vm_tmclk by staff number
    bool transRByStaff = false, transRByCard = false, transC = false, transCCount = false;
    bool tranSixDigits = true; // the transaction tables' dates are "yymmdd"
    bool attendEdit = false, timeOff = false, lateEarly = false, otsap = false;
};

// What the reprocess runs read and write besides the staff-days themselves. AttendStore
// implements it; the engine hands it to the runs.
class RunStatements {
  public:
    // The staff rows of a staff query (values bound); empty when it fails (logged). Throws
    // std::runtime_error naming a column the query does not give.
    virtual std::vector<StaffRow> StaffRows(const QString& sql, const QVariantList& values) = 0;
    // The staff member's flexible hours; nullopt without a vm_cdext row.
    virtual std::optional<QString> FlexiHourOf(const QString& staff) = 0;
    // The staff member's starting and expiry dates, trimmed; nullopt without a cards row.
    virtual std::optional<std::pair<QString, QString>> StartExpiryOf(const QString& staff) = 0;
    virtual bool DeleteStaffAttend(const QString& staff, QString* error) = 0;
    // Deletes the staff member's rows before start and (when end is not empty) after end.
    virtual bool DeleteAttendOutside(const QString& staff, const QString& start, const QString& end,
                                     QString* error) = 0;
    // Logs prefix followed by that delete's statement with its values.
    virtual void LogDeleteAttendOutside(const QString& prefix, const QString& staff, const QString& start,
                                        const QString& end) const = 0;
    // The number of vm_attnd rows of the date, as text.
    virtual QString CountAttendOn(const QString& date) = 0;
    // The vm_ini settings table.
    virtual void ReadSetting(const QString& group, const QString& entry, QString& value,
                             const QString& def) = 0;
    virtual bool WriteSetting(const QString& group, const QString& entry, const QString& value) = 0;

  protected:
    ~RunStatements() = default;
};

class AheadReads;
struct AheadRows;
class AheadWriter;
class BatchStatements;
class StaffDayReads;
class StatementReads;
class StoreConnection;

// The store of the staff-day pipeline and the runs: the face the engine and the runs use. Its
// jobs are done by parts of their own: the staff-day's reads (staff_day_reads.h: by statement, or
// from a batch read ahead), a batch's statements (batch_statements.h), the batch writer
// (ahead_writer.h), the units of work and their state (unit_of_work.h), the record of each
// batch's outcome (batch_outcomes.h) and the database's dialect (store_dialect.h).
// Main thread only (the thread that owns the connection); the writer has its own.
class AttendStore final : public RunStatements {
  public:
    AttendStore(const QSqlDatabase& db, Logger& log);
    ~AttendStore();
    AttendStore(const AttendStore&) = delete;
    AttendStore& operator=(const AttendStore&) = delete;

    QString ConnectionName() const;

    // The reads whose statements a staff-day's log lines show: LogRead writes prefix followed by
    // the read's statement with the values in place (the values as the read is given them).
    enum class LoggedRead { CardOfStaff, ExtendedId, Roster, TmclkInRow, TmclkAll, TransRById };
    void LogRead(const QString& prefix, LoggedRead read, const QVariantList& values) const;
    // The same for the read of a clock table (the day's window dates and the key).
    void LogRead(const QString& prefix, ClockTable table, const QVariantList& values) const;

    // ---- Units of work. The store owns the connection's transactions: a run's batch, the
    // batch read ahead and each staff-day's savepoint or transaction, with the locks that hold
    // the staff members against other agents (on the server). Their states: unit_of_work.h.

    // A run of many staff-days (RAII): their writes are committed together every kBatchDays
    // staff-days (each staff-day still in a savepoint of its own, so a failed day leaves its old
    // rows) and when the batch ends. Nothing happens inside the caller's transaction. The
    // outcome of each batch read ahead is noted in outcomes (the caller's record; the batch's
    // own when none is given).
    static constexpr int kBatchDays = 500;
    // How the batches read ahead are written: by a writer of their own while the next batch is
    // computed, or on the store's connection before the next batch is read (a batch that is
    // the only one of its run gains nothing from a second connection).
    enum class AheadWrites { Overlapped, InConnection };
    class Batch {
      public:
        explicit Batch(AttendStore& store, AheadWrites writes = AheadWrites::Overlapped,
                       BatchOutcomes* outcomes = nullptr);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

      private:
        AttendStore& m_store;
    };
    // One staff-day's writes (RAII): a savepoint inside a batch or the caller's transaction, a
    // transaction of its own otherwise, each holding the staff member against other agents; while
    // reading ahead, the staff-day's kept writes. Open is false when the staff member could not
    // be held (logged). Finish(true) keeps the writes (committing an own transaction), Finish(false)
    // drops them; it returns whether the staff-day is stored. A unit not finished is dropped.
    class StaffDay {
      public:
        StaffDay(AttendStore& store, const QString& staff);
        ~StaffDay() {
            if (!m_finished) Finish(false);
        }
        StaffDay(const StaffDay&) = delete;
        StaffDay& operator=(const StaffDay&) = delete;
        bool Open() const { return m_open; }
        bool Finish(bool keep);

      private:
        AttendStore& m_store;
        bool m_ahead = false, m_inside = false, m_begun = false, m_open = false, m_finished = false;
    };
    // The caller holds an open transaction (the what-if command): staff-days then use savepoints
    // inside it and no batch is opened.
    void SetOuterTransaction(bool open) { m_outer = open; }
    // Reads only (a read-only view): the day's otsap row is read without taking its lock.
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // Writes a staff-day's rows: the otsap change, the vm_attnd row in place of the day's old one
    // and the vm_lerea row. false when a statement failed (logged with its tag and given in error):
    // the caller then drops the staff-day's unit.
    bool StoreStaffDay(StaffDayRows&& rows, QString* error);
    // Logs a staff-day that could not be stored because computing its rows failed.
    void LogDayNotStored(const QString& reason, const QString& staff, const QString& date);
    // Staff-days written in the open batch since its last commit (read ahead: kept, or handed to
    // the writer and not committed yet).
    int PendingDays() const;

    // The system schedule and formulas.
    StoreRows SystemRow();        // select * from vm_sys
    StoreRows SystemParameters(); // break_select, offdays, datasource
    StoreRows Formula(const QString& tag);
    // Staff.
    // The staff member (cards joined with vm_cdext) and his flexible hours; nullopt without both rows.
    std::optional<StaffRow> StaffAttributes(const QString& staff, QString& flexiHour);
    StoreRows ShiftGroup(const QString& staff);
    StoreRows CardOfStaff(const QString& staff);
    StoreRows CardMisc(const QString& staff);
    StoreRows ExtendedId(const QString& staff);
    // Shifts, rosters, holidays and leave.
    StoreRows GroupShift(const QString& group, const QString& date);
    StoreRows Roster(const QString& staff, const QString& date);
    StoreRows ShiftByTag(const QString& tag);
    StoreRows AutoFitPatterns();
    StoreRows Holiday(const QString& value, bool quotedColumn);
    StoreRows Leave(const QString& tag);
    StoreRows LeaveType(const QString& tag);
    // Clock data. dates are the three dates of a staff-day's window (the day, the next, the
    // previous), in the table's own form.
    StoreRows AttendEdit(const QString& staff, const QString& date);
    StoreRows Tmclk(const std::array<QString, 3>& dates, const QString& staff);
    StoreRows TransC(const std::array<QString, 3>& dates, const QString& card);
    StoreRows TransR(const std::array<QString, 3>& dates, const QString& key, bool byStaff);
    StoreRows TransRById(const std::array<QString, 3>& dates, const QString& id);
    StoreRows TransRParadox(const std::array<QString, 3>& dates, const QString& staff);
    StoreRows TmclkAll(const std::array<QString, 3>& dates, const QString& staff);
    QString TransCCount(const QString& card);
    StoreRows TmclkInRow(const QString& date, const QString& staff);
    StoreRows ClockReason(const QString& reason);
    // What storing a staff-day reads: whether it has a vm_lerea row, its time-off descriptions,
    // its otsap row (on the server locked until the staff-day is stored, so that an approval
    // given meanwhile waits instead of being deleted with the row), a department's description.
    bool LateEarlyStored(const QString& staff, const QString& date);
    QStringList TimeOffDescriptions(const QString& staff, const QString& date);
    std::optional<OtsapApproval> OtsapApprovalOf(const QString& staff, const QString& date);
    QString DepartmentDesc(const QString& code);
    bool ClearAttendPhantom(QString* error);
    // The runs' own statements (RunStatements).
    std::vector<StaffRow> StaffRows(const QString& sql, const QVariantList& values) override;
    std::optional<QString> FlexiHourOf(const QString& staff) override;
    std::optional<std::pair<QString, QString>> StartExpiryOf(const QString& staff) override;
    bool DeleteStaffAttend(const QString& staff, QString* error) override;
    bool DeleteAttendOutside(const QString& staff, const QString& start, const QString& end,
                             QString* error) override;
    void LogDeleteAttendOutside(const QString& prefix, const QString& staff, const QString& start,
                                const QString& end) const override;
    QString CountAttendOn(const QString& date) override;
    void ReadSetting(const QString& group, const QString& entry, QString& value, const QString& def) override;
    bool WriteSetting(const QString& group, const QString& entry, const QString& value) override;

    // Read-ahead. BeginAhead commits what the run wrote so far, opens the batch's transaction,
    // holds its staff members against other agents and reads every row the plan names; false
    // (logged) when the batch is to run one statement per read. Until EndAhead, reads are
    // answered from memory and the staff-days' writes are kept (each StaffDay's dropped when it
    // failed). EndAhead writes the kept staff-days and commits; false when that failed (logged,
    // nothing of the batch stored): the caller computes the batch again one staff-day at a time.
    //
    // Overlapped (the batch's default): a writer with a connection and a thread of its own holds
    // the transaction and the staff members' locks, and the store's connection only reads. The
    // batch's kept writes wait until the next batch has been read and are then written by the
    // writer, each batch in a savepoint of its own, while the next batch is computed; the writer
    // commits every few batches (kChainBatches, or once its transaction is open kChainMs, so that
    // another program's writer waits no longer than before), before a batch whose staff members are still
    // uncommitted, and whenever the store's own connection is going to write. EndAhead then
    // returns true and the outcome comes later: SettleAhead writes and commits what is left and
    // gives the tickets (BeginAhead's) of the batches that were not stored (logged, and noted
    // refused in the batch's outcome record); the caller computes those again.
    // next, when given, is the batch that comes after this one: the writer then takes its locks
    // and reads its rows while this one is computed (when its staff members are not in the
    // writer's open transaction and the transaction is not full), and the next BeginAhead finds
    // them read.
    static constexpr int kChainBatches = 4;
    static constexpr qint64 kChainMs = 1000;
    bool BeginAhead(const AheadPlan& plan, int ticket = 0, const AheadPlan* next = nullptr);
    bool EndAhead();
    // What the overlapped batches came to: the tickets of the batches not stored, and those of
    // the batches stored without some staff members whose rows another session held (a lock
    // wait that ran out: the writer found them without waiting and wrote the rest of the batch).
    struct Settled {
        std::vector<int> failed;
        std::vector<std::pair<int, QStringList>> heldOut; // ticket, staff members left out
        bool empty() const { return failed.empty() && heldOut.empty(); }
    };
    Settled SettleAhead();

    // While the main thread waits for the writer (its locks, its commit), serve is called every
    // few milliseconds, so that what the thread serves (the agent's mailbox) is not held up by
    // another session's locks; it is not called from inside itself.
    void SetWhileWaiting(std::function<void()> serve) { m_whileWaiting = std::move(serve); }
    // With row locks (the server): the longest wait for a lock (ms, 0 none; nullopt: the
    // connection's own limit, see SetStatementLimits) of the store's connection and the
    // writer's from now on, until set again or the connection is opened again.
    void SetLockWait(std::optional<int> ms);
    // With row locks (the server): those of staff whose locks another session holds now (an
    // agent's hold on the staff member, or some of his vm_attnd or otsap rows), found without
    // waiting; this connection keeps none of those locks. Empty on the embedded database and
    // when the question fails (logged).
    QStringList HeldStaff(const QStringList& staff);

  private:
    // The staff-day's reads: from the batch read ahead while there is one, else by statement.
    StaffDayReads& Reads();
    BatchOutcomes& Outcomes() { return m_outcomes ? *m_outcomes : m_ownOutcomes; }
    // The unit of work's transitions (unit_of_work.h) with what each does on the connection.
    bool BeginTransaction();
    void BeginBatch();
    void EndBatch();
    bool LockStaff(const QStringList& staff, StaffLock how = StaffLock::Wait);
    // A batch read ahead by the store's connection (lockOtsap: its otsap rows with their locks).
    bool ReadAhead(const AheadPlan& plan, bool lockOtsap);
    // The read-ahead state once the rows are read: reads answered from memory, writes kept.
    void StartKeeping();
    void BeginDay();
    void EndDay(bool keep);
    // Writes what the kept staff-days wrote; false (logged) when a statement failed, and the
    // caller then rolls the batch back.
    bool FlushAhead(QString* error);
    // Overlapped read-ahead: starts the writer when the batch has none yet (false, logged once,
    // when its connection does not open: the batches are then written in the connection).
    bool WriterReady();
    bool BeginAheadOverlapped(const AheadPlan& plan, int ticket, const AheadPlan* next);
    // Hands the waiting batch's writes to the writer, which commits them with everything before;
    // the batches that failed are noted refused.
    void SettleWriter();
    // Ends the batch read ahead: the memory keeps its tables for the next batch.
    void DropAhead();
    // Frees the memory the read-ahead tables and kept writes hold for the next batch.
    void ReleaseAhead();
    // A write of a staff-day (or, outside one, of the batch): kept in the list while reading
    // ahead, otherwise run at once.
    bool KeepOrWrite(std::vector<QVariantList> KeptWrites::*kept, int id, const QString& sql,
                     const QVariantList& values, QString* error);
    // The same for a row, whose values are made only when it is written now; kept, it is moved.
    template <class Row>
    bool KeepOrWriteRow(std::vector<Row> KeptWrites::*kept, int id, const QString& sql, Row& row, QString* error);
    // A write on the store's own connection: the writer's transaction, which holds the database,
    // is settled first.
    bool Write(int id, const QString& sql, const QVariantList& values, QString* error);

    // Constant after construction: the connection and the parts working on it.
    std::unique_ptr<StoreConnection> m_connection;
    std::unique_ptr<StatementReads> m_statements;
    std::unique_ptr<AheadReads> m_aheadReads;
    std::unique_ptr<BatchStatements> m_batchStatements;
    std::unique_ptr<Transactions> m_transactions;

    // The unit of work.
    UnitOfWork m_unit;
    bool m_outer = false;    // the caller's transaction is open
    bool m_readOnly = false; // nothing is written, no row is locked
    std::unique_ptr<AheadRows> m_ahead; // the rows of the batch read ahead
    // The kept writes: the staff-days' one after another, those of the staff-day under way from
    // m_dayMark on (cut off when it fails).
    KeptWrites m_kept;
    KeptWrites::Mark m_dayMark{};
    int m_keptDays = 0;

    // Overlapped read-ahead (main thread's side; the writer's own state is its own).
    bool m_overlap = false;      // the open batch wants its batches overlapped
    bool m_writerBroken = false; // the writer's connection did not open in this batch
    std::unique_ptr<AheadWriter> m_writer;
    std::function<void()> m_whileWaiting; // see SetWhileWaiting
    BatchOutcomes* m_outcomes = nullptr; // the open batch's record (the caller's, or m_ownOutcomes)
    BatchOutcomes m_ownOutcomes;
    int m_chainBatches = 0;
    QElapsedTimer m_chainSince;
    QSet<QString> m_chainStaff;            // staff members written in the writer's open transaction
    int m_ticket = 0;                      // the batch read ahead now
    std::optional<QStringList> m_prefetch; // the staff of the batch the writer is reading ahead
    struct Parked {
        int ticket = 0, days = 0;
        std::unique_ptr<KeptWrites> writes;
        QStringList staff; // the batch's staff members
    };
    std::optional<Parked> m_parked; // a computed batch waiting until the next one is read
};

} // namespace vp
