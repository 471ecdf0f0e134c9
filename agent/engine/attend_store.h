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

// A column of a typed read: the row field it fills, by the column's name (any case).
template <class Row> struct ReadColumn {
    const char* name;
    QString Row::*field;
};

// A table read ahead: its rows' texts (as the query component reads them), found by a key of
// some of its columns. The cells' texts stand one after another in one text, so that a batch's
// rows cost a few allocations instead of one per cell; a cell read becomes a text of its own.
struct AheadTable {
    QHash<QString, int> columns; // lower-case name -> position
    // Positions of a typed read's columns, by the address of its constant column list: looked up
    // by name once per table.
    mutable std::unordered_map<const void*, std::vector<int>> layouts;

    int Width() const { return m_width; }
    int Rows() const { return m_width > 0 ? int(m_ends.size() / size_t(m_width)) : 0; }
    // The cell's text; NULL (and a column the table does not have) as the null text.
    QString Cell(int row, int column) const;
    QStringView View(int row, int column) const;
    // Indexes the rows read by the texts of (at most two) key columns; -1 is a column the table
    // does not have (an empty text).
    void Index(const std::vector<int>& keyColumns);
    // Appends the rows of a key, in the order read.
    void AppendRowsOf(std::vector<int>& rows, QStringView first, QStringView second = {}) const;
    // Empties the table for the next batch, keeping the memory its texts took.
    void Reset();
    bool Loaded() const { return m_loaded; }
    // Rows are filled cell by cell, width cells each (after SetWidth, once per read).
    void SetWidth(int width) {
        m_width = width;
        m_loaded = true;
    }
    QString& Text() { return m_text; } // append a cell's text here, then end it
    void EndCell(bool null) { m_ends.push_back(null ? -m_text.size() - 1 : m_text.size()); }

  private:
    qsizetype Begin(size_t cell) const { return cell == 0 ? 0 : End(cell - 1); }
    qsizetype End(size_t cell) const { return m_ends[cell] < 0 ? -m_ends[cell] - 1 : m_ends[cell]; }
    // A key views the table's own texts; a key's rows are mostly read one after another (the
    // reads are ordered by their keys), the rest are listed.
    struct Key {
        QStringView first, second;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept { return qHashMulti(0, k.first, k.second); }
    };
    struct KeyRows {
        int first = 0, count = 0;
        std::vector<int> more;
    };
    std::unordered_map<Key, KeyRows, KeyHash> m_index;
    int m_width = 0;
    bool m_loaded = false;
    QString m_text;
    std::vector<qsizetype> m_ends; // where each cell's text ends in m_text; -(end + 1) for NULL
};

// The rows of one read, standing on the first row when there is one. Either the open statement
// of a query component (ended when the rows go out of scope) or rows read ahead.
class StoreRows {
  public:
    StoreRows() = default;
    StoreRows(SqlQuery& query, bool onRow) : m_query(&query), m_onRow(onRow) {}
    StoreRows(const AheadTable& table, std::vector<int> rows)
        : m_table(&table), m_rows(std::move(rows)), m_onRow(!m_rows.empty()) {}
    StoreRows(StoreRows&& other) noexcept { *this = std::move(other); }
    StoreRows& operator=(StoreRows&& other) noexcept;
    StoreRows(const StoreRows&) = delete;
    StoreRows& operator=(const StoreRows&) = delete;
    ~StoreRows() { finish(); }

    bool found() const { return m_onRow; }
    explicit operator bool() const { return m_onRow; }
    bool next();
    // The value of a column of the current row; NULL, no row and an unknown column read as "".
    QString Text(const QString& column) const;
    QString Text(int column) const;
    // Position of a column by its name in any case, or -1.
    int ColumnIndex(const QString& column) const;
    // The current row as a Row, each field from the column of its name ("" when the row has no
    // such column).
    template <class Row, size_t N> Row Get(const ReadColumn<Row> (&columns)[N]) const {
        std::array<const char*, N> names;
        for (size_t i = 0; i < N; ++i)
            names[i] = columns[i].name;
        const int* at = Positions(columns, names);
        Row row;
        for (size_t i = 0; i < N; ++i)
            row.*columns[i].field = Text(at[i]);
        return row;
    }
    // Rows in all; afterwards the rows stand on the first row again.
    int Count();
    void finish();

  private:
    // Positions of names, found once per table read ahead (key: the caller's constant list) and
    // once per statement's rows.
    const int* Positions(const void* key, std::span<const char* const> names) const;

    SqlQuery* m_query = nullptr;
    mutable std::vector<int> m_positions;
    const AheadTable* m_table = nullptr;
    std::vector<int> m_rows;
    size_t m_pos = 0;
    bool m_onRow = false;
};

inline QString FieldText(const StoreRows& rows, const QString& column) {
    return rows.Text(column);
}
inline QString FieldText(const StoreRows& rows, int column) {
    return rows.Text(column);
}

// A clocking of vm_tmclk.
struct TmclkRow {
    QString tc_date, tc_time, tran_code, job_code, edited;
};
inline constexpr ReadColumn<TmclkRow> kTmclkColumns[] = {{"tc_date", &TmclkRow::tc_date},
                                                         {"tc_time", &TmclkRow::tc_time},
                                                         {"tran_code", &TmclkRow::tran_code},
                                                         {"job_code", &TmclkRow::job_code},
                                                         {"edited", &TmclkRow::edited}};

// The leave of a staff-day's roster row in vm_ssche (with extended leave control, the leave of
// each of its four shifts).
struct RosterLeaveRow {
    QString leave_tag, shift2_tag, shift3_tag, shift4_tag;
};
inline constexpr ReadColumn<RosterLeaveRow> kRosterLeaveColumns[] = {
    {"leave_tag", &RosterLeaveRow::leave_tag},
    {"shift2_tag", &RosterLeaveRow::shift2_tag},
    {"shift3_tag", &RosterLeaveRow::shift3_tag},
    {"shift4_tag", &RosterLeaveRow::shift4_tag}};

// A leave of vm_leave or a leave type of vm_leavetype (which alone has cancel_inout and am_pm).
struct LeaveRow {
    QString leave_desc, half_day, cancel_inout, am_pm;
};
inline constexpr ReadColumn<LeaveRow> kLeaveColumns[] = {{"leave_desc", &LeaveRow::leave_desc},
                                                         {"half_day", &LeaveRow::half_day},
                                                         {"cancel_inout", &LeaveRow::cancel_inout},
                                                         {"am_pm", &LeaveRow::am_pm}};

// An operator's edit of a staff-day in vm_atdedit.
struct EditedDayRow {
    QString in_time, out_time, ot_in, ot_out, spare1;
};
inline constexpr ReadColumn<EditedDayRow> kEditedDayColumns[] = {{"in_time", &EditedDayRow::in_time},
                                                                 {"out_time", &EditedDayRow::out_time},
                                                                 {"ot_in", &EditedDayRow::ot_in},
                                                                 {"ot_out", &EditedDayRow::ot_out},
                                                                 {"spare1", &EditedDayRow::spare1}};

// A controller transaction of trans_c or trans_r (controller, device and extra as the system
// records them).
struct TransRow {
    QString tr_date, tr_time, tr_code, tr_data, fep_no, qz4t_no, dev_id, tr_priority, extra;
};
inline constexpr ReadColumn<TransRow> kTransColumns[] = {
    {"tr_date", &TransRow::tr_date}, {"tr_time", &TransRow::tr_time},         {"tr_code", &TransRow::tr_code},
    {"tr_data", &TransRow::tr_data}, {"fep_no", &TransRow::fep_no},           {"qz4t_no", &TransRow::qz4t_no},
    {"dev_id", &TransRow::dev_id},   {"tr_priority", &TransRow::tr_priority}, {"extra", &TransRow::extra}};

// A schedule: a vm_shift row, or the system schedule of vm_sys (which also has the job codes and
// the overtime mode). Each time has its window (lower and upper) in vm_shift.
struct ScheduleRow {
    QString sys_in, in_lower, in_upper, sys_out, out_lower, out_upper, lunch_out, lunchout_lower,
        lunchout_upper, lunch_in, lunchin_lower, lunchin_upper, break1_out, break1out_lower, break1out_upper,
        break1_in, break1in_lower, break1in_upper, break2_out, break2out_lower, break2out_upper, break2_in,
        break2in_lower, break2in_upper, otout_lower, ot_out, otout_upper, otin_lower, ot_in, otin_upper,
        sysin_grace, sysout_grace, ot_minimum_min, ot_rounding_min, ot_formula, work_formula, work_jobcode,
        meal_jobcode, b1_jobcode, b2_jobcode, ot_mode, ot_offset, ot_jobcode;
};
#define VP_SCHEDULE_COLUMN(name)                                                                             \
    { #name, &ScheduleRow::name }
inline constexpr ReadColumn<ScheduleRow> kScheduleColumns[] = {
    VP_SCHEDULE_COLUMN(sys_in),          VP_SCHEDULE_COLUMN(in_lower),
    VP_SCHEDULE_COLUMN(in_upper),        VP_SCHEDULE_COLUMN(sys_out),
    VP_SCHEDULE_COLUMN(out_lower),       VP_SCHEDULE_COLUMN(out_upper),
    VP_SCHEDULE_COLUMN(lunch_out),       VP_SCHEDULE_COLUMN(lunchout_lower),
    VP_SCHEDULE_COLUMN(lunchout_upper),  VP_SCHEDULE_COLUMN(lunch_in),
    VP_SCHEDULE_COLUMN(lunchin_lower),   VP_SCHEDULE_COLUMN(lunchin_upper),
    VP_SCHEDULE_COLUMN(break1_out),      VP_SCHEDULE_COLUMN(break1out_lower),
    VP_SCHEDULE_COLUMN(break1out_upper), VP_SCHEDULE_COLUMN(break1_in),
    VP_SCHEDULE_COLUMN(break1in_lower),  VP_SCHEDULE_COLUMN(break1in_upper),
    VP_SCHEDULE_COLUMN(break2_out),      VP_SCHEDULE_COLUMN(break2out_lower),
    VP_SCHEDULE_COLUMN(break2out_upper), VP_SCHEDULE_COLUMN(break2_in),
    VP_SCHEDULE_COLUMN(break2in_lower),  VP_SCHEDULE_COLUMN(break2in_upper),
    VP_SCHEDULE_COLUMN(otout_lower),     VP_SCHEDULE_COLUMN(ot_out),
    VP_SCHEDULE_COLUMN(otout_upper),     VP_SCHEDULE_COLUMN(otin_lower),
    VP_SCHEDULE_COLUMN(ot_in),           VP_SCHEDULE_COLUMN(otin_upper),
    VP_SCHEDULE_COLUMN(sysin_grace),     VP_SCHEDULE_COLUMN(sysout_grace),
    VP_SCHEDULE_COLUMN(ot_minimum_min),  VP_SCHEDULE_COLUMN(ot_rounding_min),
    VP_SCHEDULE_COLUMN(ot_formula),      VP_SCHEDULE_COLUMN(work_formula),
    VP_SCHEDULE_COLUMN(work_jobcode),    VP_SCHEDULE_COLUMN(meal_jobcode),
    VP_SCHEDULE_COLUMN(b1_jobcode),      VP_SCHEDULE_COLUMN(b2_jobcode),
    VP_SCHEDULE_COLUMN(ot_mode),         VP_SCHEDULE_COLUMN(ot_offset),
    VP_SCHEDULE_COLUMN(ot_jobcode)};
#undef VP_SCHEDULE_COLUMN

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

#define VP_STAFF_COLUMN(name)                                                                                \
    { #name, &StaffRow::name }
inline constexpr ReadColumn<StaffRow> kStaffColumns[] = {
    VP_STAFF_COLUMN(staff_number), VP_STAFF_COLUMN(name),        VP_STAFF_COLUMN(card_number),
    VP_STAFF_COLUMN(sc_code),      VP_STAFF_COLUMN(br_code),     VP_STAFF_COLUMN(dp_code),
    VP_STAFF_COLUMN(cp_code),      VP_STAFF_COLUMN(ot_entitled), VP_STAFF_COLUMN(on_shift),
    VP_STAFF_COLUMN(exempted)};
#undef VP_STAFF_COLUMN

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
    std::vector<int> SettleAhead();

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
    QStringList HeldStaff(const QStringList& staff);

  private:
    // Statement texts, some of which log lines show with their values.
    static const QString kTmclk, kTransC, kTransRByStaff, kTransRByCard, kRoster, kTmclkInRow, kTmclkAll,
        kTransRById, kCardOfStaff, kDeleteAttend, kInsertAttend, kOtsapRow, kExtendedId, kLeaveOfStaff,
        kDeleteAttendOutside, kDeleteStaffAttend;

    class Writer;
    struct Writes;

    bool IsServer() const { return m_server; }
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
    };
    std::optional<Parked> m_parked; // a computed batch waiting until the next one is read
    std::vector<int> m_failedAhead;
    // The staff-days of each batch handed to the writer's open transaction, and of the failed
    // batches the caller has not taken yet (neither is stored).
    std::vector<std::pair<int, int>> m_chainTickets;
    int m_failedAheadDays = 0;
};

} // namespace vp
