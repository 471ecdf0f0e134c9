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
#include "agent/engine/clock_source.h"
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

// A staff member as the runs read them (cards joined with vm_cdext).
struct StaffRow {
    QString staff_number, name, card_number, sc_code, br_code, dp_code, cp_code, ot_entitled, on_shift,
        exempted;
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
    std::vector<int> SettleAhead();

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
    };
    std::optional<Parked> m_parked; // a computed batch waiting until the next one is read
};

} // namespace vp
