#pragma once
// Every statement of the staff-day pipeline, the reprocess runs and the settings table, as named
// methods of one store. Each statement has a query component of its own, so reads never close
// one another. Values are always bound; the statement texts are public for the log lines that
// show them.
//
// Two ways of answering a read:
//  - one statement per read (the staff-day path: live intake, the what-if command, runs whose
//    log shows statements);
//  - read-ahead: for a batch of staff and a span of dates the store reads every row the
//    staff-days can ask for with a few statements, answers the staff-days' reads from memory,
//    keeps their writes, and writes them all with a few statements at the batch's end
//    (FlushAhead). Reads answered from memory give the rows the statement would give, in the
//    order of the statement's index (key, then the order rows were stored).
// One thread per instance, one store per connection: the agent's store lives on the main thread;
// the read-ahead writer (ahead_writer.h) owns a store of its own, on its own connection and thread.

#include "agent/engine/stored_rows.h"
#include "agent/engine/read_rows.h"
#include "agent/engine/clock_source.h"
#include "agent/engine/staff_row.h"
#include "common/log.h"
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

class AttendStore final : public RunStatements {
  public:
    AttendStore(const QSqlDatabase& db, Logger& log);
    ~AttendStore();
    AttendStore(const AttendStore&) = delete;
    AttendStore& operator=(const AttendStore&) = delete;

    QString ConnectionName() const { return m_db.connectionName(); }

    // The reads whose statements a staff-day's log lines show: LogRead writes prefix followed by
    // the read's statement with the values in place (the values as the read is given them).
    enum class LoggedRead { CardOfStaff, ExtendedId, Roster, TmclkInRow, TmclkAll, TransRById };
    void LogRead(const QString& prefix, LoggedRead read, const QVariantList& values) const;
    // The same for the read of a clock table (the day's window dates and the key).
    void LogRead(const QString& prefix, ClockTable table, const QVariantList& values) const;

    // ---- Units of work. The store owns the connection's transactions: a run's batch, the
    // batch read ahead and each staff-day's savepoint or transaction, with the locks that hold
    // the staff members against other agents (on the server).

    // A run of many staff-days (RAII): their writes are committed together every kBatchDays
    // staff-days (each staff-day still in a savepoint of its own, so a failed day leaves its old
    // rows) and when the batch ends. Nothing happens inside the caller's transaction.
    static constexpr int kBatchDays = 500;
    // How the batches read ahead are written: by a writer of their own while the next batch is
    // computed, or on the store's connection before the next batch is read (a batch that is
    // the only one of its run gains nothing from a second connection).
    enum class AheadWrites { Overlapped, InConnection };
    class Batch {
      public:
        explicit Batch(AttendStore& store, AheadWrites writes = AheadWrites::Overlapped) : m_store(store) {
            m_store.m_overlap = writes == AheadWrites::Overlapped;
            m_store.BeginBatch();
        }
        ~Batch() {
            m_store.SettleAhead();
            m_store.EndBatch();
            m_store.ReleaseAhead();
        }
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
    int PendingDays() const { return (m_ahead ? m_keptDays : m_batchDays) + m_chainDays + m_failedAheadDays; }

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
    // gives the tickets (BeginAhead's) of the batches that were not stored (logged); the caller
    // computes those again.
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
    // On the server: the longest wait for a lock (ms, 0 none; nullopt: the connection's own
    // limit, see SetStatementLimits) of the store's connection and the writer's from now on,
    // until set again or the connection is opened again.
    void SetLockWait(std::optional<int> ms);
    // On the server: those of staff whose locks another session holds now (an agent's hold on
    // the staff member, or some of his vm_attnd or otsap rows), found without waiting; this
    // connection keeps none of those locks. Empty on the embedded database and when the
    // question fails (logged).
    QStringList HeldStaff(const QStringList& staff) { return HeldStaff(staff, m_outer || m_batch); }

  private:
    // Statement texts, some of which log lines show with their values.
    static const QString kTmclk, kTransC, kTransRByStaff, kTransRByCard, kRoster, kTmclkInRow, kTmclkAll,
        kTransRById, kCardOfStaff, kDeleteAttend, kInsertAttend, kOtsapRow, kExtendedId, kLeaveOfStaff,
        kDeleteAttendOutside, kDeleteStaffAttend;

    class Writer;
    struct Writes;

    bool IsServer() const { return m_server; }
    // HeldStaff, asked inside the open transaction (in a savepoint) or in one of its own.
    QStringList HeldStaff(const QStringList& staff, bool inside);
    bool BeginTransaction();
    void BeginBatch();
    void EndBatch();
    // Server: holds the staff members against other agents until the transaction ends (each
    // agent takes them in one order, and waits only while its transaction holds no others, so
    // two agents never wait on each other in a circle); false logged. Try: without waiting,
    // false (not logged) when another session has one of them.
    enum class StaffLock { Wait, Try };
    bool LockStaff(const QStringList& staff, StaffLock how = StaffLock::Wait);
    // A statement that opens, ends or marks a transaction.
    bool Command(const QString& sql, QString* error);
    bool ReadAhead(const AheadPlan& plan);
    bool Ahead() const { return m_ahead; }
    void BeginDay();
    void EndDay(bool keep);
    // Writes what the kept staff-days wrote; false (logged) when a statement failed, and the
    // caller then rolls the batch back.
    bool FlushAhead(QString* error);
    bool WriteKept(const Writes& kept, QString* error);
    // Overlapped read-ahead: starts the writer when the batch has none yet (false, logged once,
    // when its connection does not open: the batches are then written in the connection).
    bool WriterReady();
    bool BeginAheadOverlapped(const AheadPlan& plan, int ticket, const AheadPlan* next);
    // The writer's side: holds the plan's staff members and (server, withOtsap) their otsap rows
    // of its dates until the transaction ends; false logged.
    bool LockAhead(const AheadPlan& plan, bool withOtsap, StaffLock how);
    // The writer's side of a batch read ahead by the writer: its locks and rows.
    bool LockAndReadAhead(const AheadPlan& plan);
    // Takes the rows another store read ahead (the writer's), giving it this one's emptied tables.
    void TakeAhead(AttendStore& from);
    // The read-ahead state once the rows are read: reads answered from memory, writes kept.
    void StartKeeping(const AheadPlan& plan);
    // The log line of a batch whose rows were not stored.
    void LogBatchNotStored(int days, const QString& error) const;
    // Hands the waiting batch's writes to the writer, which commits them with everything before;
    // the batches that failed join m_failedAhead.
    void SettleWriter();
    void DropAhead();
    // Frees the memory the read-ahead tables and kept writes hold for the next batch.
    void ReleaseAhead();
    enum Id : int;
    SqlQuery& Q(int id);
    StoreRows Read(int id, const QString& sql, const QVariantList& values);
    // Runs a writing statement; a failure is logged under tag and given in error.
    bool Write(int id, const QString& sql, const QVariantList& values, QString* error,
               const QString& tag = QStringLiteral("<RunSQL>"));
    bool ReadTable(const QString& name, const QString& sql, const QVariantList& values,
                   const QStringList& keys);
    StoreRows FromAhead(const QString& table, const QStringList& keys) const;
    // The rows of prefix on any of the dates, date by date; with codes, those whose tran_code is
    // one of its characters.
    StoreRows FromAhead(const QString& table, const std::array<QString, 3>& dates, const QString& prefix,
                        QStringView codes = {}) const;
    // Server: deletes the rows of the (staff number, date) keys.
    bool DeletePairs(const QString& table, const QString& dateColumn, const std::vector<QVariantList>& keys,
                     QString* error);
    // Server: the rows of head's table, each the tuple with the row's values, sent with COPY.
    bool CopyRows(const QString& head, const QString& tuple, size_t count,
                  const std::function<QVariantList(size_t)>& rowValues, QString* error);
    template <class Row> bool CopyRows(const QString& head, const std::vector<Row>& rows, QString* error) {
        return CopyRows(
            head, RowTuple<Row>(), rows.size(), [&](size_t r) { return RowValues(rows[r]); }, error);
    }

    QSqlDatabase m_db;
    Logger& m_log;
    bool m_server; // the connection's driver is the server's (fixed when the connection is made)
    std::unordered_map<int, std::unique_ptr<SqlQuery>> m_queries;

    bool m_outer = false; // the caller's transaction is open
    bool m_readOnly = false; // nothing is written, no row is locked
    bool m_batch = false; // a batch's transaction is open
    int m_batchDays = 0;
    bool m_ahead = false;
    AheadPlan m_plan;
    QSet<QString> m_staffSet, m_cardSet;
    // The dates read ahead: "yyyymmdd" for the clock records, the transaction tables' own form.
    QString m_clockLow, m_clockHigh, m_tranLow, m_tranHigh;
    std::unordered_map<QString, AheadTable> m_tables;
    QHash<QString, QString> m_transCCount;
    // Writes of the staff-day under way and of the kept ones. The rows are kept as they are and
    // turned into values where they are written (on the writer's thread when overlapped).
    struct Writes {
        std::vector<AttendRow> attend;
        std::vector<LateEarlyRow> lateEarly;
        std::vector<OtsapRow> otsap;
        std::vector<QVariantList> otsapKeys;
        std::vector<QVariantList> attendDeletes, otsapDeletes; // (staff number, date)
        // A staff member's rows (exempted) and those outside his period, deleted before the
        // staff-days' rows are written.
        std::vector<QVariantList> staffDeletes, outsideDeletes;
        // Calls f with each list.
        template <typename F> void Each(F&& f) {
            f(attend);
            f(lateEarly);
            f(otsap);
            f(otsapKeys);
            f(attendDeletes);
            f(otsapDeletes);
            f(staffDeletes);
            f(outsideDeletes);
        }
        // Empties the lists, keeping their memory for the next staff-day or batch.
        void Clear() {
            Each([](auto& list) { list.clear(); });
        }
        // The lists' lengths, and back to them (a staff-day's writes dropped).
        using Mark = std::array<size_t, 8>;
        Mark Marked() {
            Mark mark{};
            size_t i = 0;
            Each([&](auto& list) { mark[i++] = list.size(); });
            return mark;
        }
        void TruncateTo(const Mark& mark) {
            size_t i = 0;
            Each([&](auto& list) { list.resize(std::min(list.size(), mark[i++])); });
        }
        // Drops every write of those staff members; gives the number of their staff-days' rows.
        int DropStaff(const QStringList& staff);
    };
    // A write of a staff-day (or, outside one, of the batch): kept in the list while reading
    // ahead, otherwise run at once.
    bool KeepOrWrite(std::vector<QVariantList> Writes::*kept, int id, const QString& sql,
                     const QVariantList& values, QString* error);
    // The same for a row, whose values are made only when it is written now; kept, it is moved.
    template <class Row>
    bool KeepOrWriteRow(std::vector<Row> Writes::*kept, int id, const QString& sql, Row& row,
                        QString* error) {
        if (!m_ahead) return Write(id, sql, RowValues(row), error);
        (m_kept.*kept).push_back(std::move(row));
        return true;
    }
    // The kept writes: the staff-days' one after another, those of the staff-day under way from
    // m_dayMark on (cut off when it fails).
    Writes m_kept;
    Writes::Mark m_dayMark{};
    int m_keptDays = 0;

    // Overlapped read-ahead (main thread's side; the writer's own state is its own).
    bool m_overlap = false;      // the open batch wants its batches overlapped
    bool m_writerBroken = false; // the writer's connection did not open in this batch
    std::unique_ptr<Writer> m_writer;
    std::function<void()> m_whileWaiting; // see SetWhileWaiting
    bool m_chain = false; // the writer's transaction is open
    int m_chainBatches = 0, m_chainDays = 0;
    QElapsedTimer m_chainSince;
    QSet<QString> m_chainStaff;            // staff members written in the writer's open transaction
    int m_ticket = 0;                      // the batch read ahead now
    std::optional<QStringList> m_prefetch; // the staff of the batch the writer is reading ahead
    struct Parked {
        int ticket = 0, days = 0;
        std::unique_ptr<Writes> writes;
        QStringList staff;
    };
    std::optional<Parked> m_parked; // a computed batch waiting until the next one is read
    std::vector<int> m_failedAhead;
    std::vector<std::pair<int, QStringList>> m_heldOutAhead; // see Settled
    // The staff-days of each batch handed to the writer's open transaction, and of the failed
    // batches the caller has not taken yet (neither is stored).
    std::vector<std::pair<int, int>> m_chainTickets;
    int m_failedAheadDays = 0;
};

} // namespace vp
