#pragma once
// The rows the store's reads give: a read by statement (the open statement of a query
// component) or rows read ahead (a table in memory), and the typed rows the staff-day and the
// runs read from them, each with its column list. A typed row holds the texts of its columns as
// read and, where its readers convert a text (trim it, compare it with a flag, widen a date),
// that value converted once when the row is read. Each column of a list is looked for once per
// statement (once per table read ahead); one the rows do not give throws UnknownColumn.

#include "agent/engine/staff_row.h"
#include "platform/sql_query.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <array>
#include <span>
#include <unordered_map>
#include <vector>

namespace vp {

// A column of a typed read: the row field it fills, by the column's name (any case).
template <class Row> struct ReadColumn {
    const char* name;
    QString Row::*field;
};

// A column a typed read names that its rows do not give: a fault of the program or of the
// database's shape, not of a staff-day's values. Deliberately not a std::exception: the
// routines' own catches, which log a value that cannot be used and go on, let it through to the
// staff-day, which logs it and is not stored.
struct UnknownColumn {
    QString column;
    QString Text() const { return QStringLiteral("unknown column ") + column; }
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
    // The current row as a Row, each field from the column of its name, then its converted
    // values (Row::Convert). Throws UnknownColumn naming a column the rows do not give.
    template <class Row, size_t N> Row Get(const ReadColumn<Row> (&columns)[N]) const {
        std::array<const char*, N> names;
        for (size_t i = 0; i < N; ++i)
            names[i] = columns[i].name;
        const int* at = Positions(columns, names);
        Row row;
        for (size_t i = 0; i < N; ++i)
            row.*columns[i].field = Text(at[i]);
        if constexpr (requires { row.Convert(); }) row.Convert();
        return row;
    }
    // Rows in all; afterwards the rows stand on the first row again.
    int Count();
    void finish();

  private:
    // Positions of names, found once per table read ahead (key: the caller's constant list) and
    // once per statement's rows; throws UnknownColumn for a name the rows do not give.
    const int* Positions(const void* key, std::span<const char* const> names) const;

    SqlQuery* m_query = nullptr;
    mutable std::vector<int> m_positions;
    mutable const void* m_positionsOf = nullptr; // the column list m_positions are of
    const AheadTable* m_table = nullptr;
    std::vector<int> m_rows;
    size_t m_pos = 0;
    bool m_onRow = false;
};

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
// each of its four shifts), each tag trimmed.
struct RosterLeaveRow {
    QString leave_tag, shift2_tag, shift3_tag, shift4_tag;
    void Convert();
};
inline constexpr ReadColumn<RosterLeaveRow> kRosterLeaveColumns[] = {
    {"leave_tag", &RosterLeaveRow::leave_tag},
    {"shift2_tag", &RosterLeaveRow::shift2_tag},
    {"shift3_tag", &RosterLeaveRow::shift3_tag},
    {"shift4_tag", &RosterLeaveRow::shift4_tag}};

// A leave of vm_leave: its description and half-day flag as stored.
struct LeaveRow {
    QString leave_desc, half_day;
};
inline constexpr ReadColumn<LeaveRow> kLeaveColumns[] = {{"leave_desc", &LeaveRow::leave_desc},
                                                         {"half_day", &LeaveRow::half_day}};

// A leave type of vm_leavetype: its description trimmed and its flags ("1"; half_day as stored,
// cancel_inout and am_pm trimmed).
struct LeaveTypeRow {
    QString leave_desc, half_day, cancel_inout, am_pm;
    bool halfDay = false;     // half_day is "1"
    bool cancelInOut = false; // the leave cancels the day's in and out
    bool morning = false;     // a half day off in the morning (am_pm "1"), else in the afternoon
    void Convert();
};
inline constexpr ReadColumn<LeaveTypeRow> kLeaveTypeColumns[] = {
    {"leave_desc", &LeaveTypeRow::leave_desc},
    {"half_day", &LeaveTypeRow::half_day},
    {"cancel_inout", &LeaveTypeRow::cancel_inout},
    {"am_pm", &LeaveTypeRow::am_pm}};

// An operator's edit of a staff-day in vm_atdedit.
struct EditedDayRow {
    QString in_time, out_time, ot_in, ot_out, spare1;
};
inline constexpr ReadColumn<EditedDayRow> kEditedDayColumns[] = {{"in_time", &EditedDayRow::in_time},
                                                                 {"out_time", &EditedDayRow::out_time},
                                                                 {"ot_in", &EditedDayRow::ot_in},
                                                                 {"ot_out", &EditedDayRow::ot_out},
                                                                 {"spare1", &EditedDayRow::spare1}};

// A 6-digit transaction date widened to 8: "20" in front below "90", "19" otherwise.
QString WidenDate(const QString& date);

// A controller transaction of trans_c or trans_r (controller, device and extra as the system
// records them; trans_r has no priority and no extra).
struct TransRow {
    QString tr_date, tr_time, tr_code, tr_data, fep_no, qz4t_no, dev_id, tr_priority, extra;
    QString date;     // tr_date trimmed and widened to "yyyymmdd"
    bool out = false; // tr_code is ">" (an out); any other code reads as an in
    void Convert();
};
inline constexpr ReadColumn<TransRow> kTransRColumns[] = {
    {"tr_date", &TransRow::tr_date}, {"tr_time", &TransRow::tr_time}, {"tr_code", &TransRow::tr_code},
    {"tr_data", &TransRow::tr_data}, {"fep_no", &TransRow::fep_no},   {"qz4t_no", &TransRow::qz4t_no},
    {"dev_id", &TransRow::dev_id}};
inline constexpr ReadColumn<TransRow> kTransCColumns[] = {
    {"tr_date", &TransRow::tr_date}, {"tr_time", &TransRow::tr_time},         {"tr_code", &TransRow::tr_code},
    {"tr_data", &TransRow::tr_data}, {"fep_no", &TransRow::fep_no},           {"qz4t_no", &TransRow::qz4t_no},
    {"dev_id", &TransRow::dev_id},   {"tr_priority", &TransRow::tr_priority}, {"extra", &TransRow::extra}};

// A schedule: a vm_shift row, or the system schedule of vm_sys (which alone has the job codes and
// the overtime mode and offset; vm_shift alone has the windows (lower and upper), the graces and
// the times of overtime). Times, graces and job codes as stored; the overtime figures and job
// code trimmed.
struct ScheduleRow {
    QString sys_in, in_lower, in_upper, sys_out, out_lower, out_upper, lunch_out, lunchout_lower,
        lunchout_upper, lunch_in, lunchin_lower, lunchin_upper, break1_out, break1out_lower, break1out_upper,
        break1_in, break1in_lower, break1in_upper, break2_out, break2out_lower, break2out_upper, break2_in,
        break2in_lower, break2in_upper, otout_lower, ot_out, otout_upper, otin_lower, ot_in, otin_upper,
        sysin_grace, sysout_grace, ot_minimum_min, ot_rounding_min, ot_formula, work_formula, work_jobcode,
        meal_jobcode, b1_jobcode, b2_jobcode, ot_mode, ot_offset, ot_jobcode;
    // The overtime mode by the first character of ot_mode: "1" A, "2" C, "3" E, anything else N.
    QString otMode;
    void Convert();
};
#define VP_SCHEDULE_COLUMN(name)                                                                             \
    { #name, &ScheduleRow::name }
// The columns both tables have: the eight times, the overtime figures and the formulas.
#define VP_SCHEDULE_BOTH                                                                                     \
    VP_SCHEDULE_COLUMN(sys_in), VP_SCHEDULE_COLUMN(sys_out), VP_SCHEDULE_COLUMN(lunch_out),                  \
        VP_SCHEDULE_COLUMN(lunch_in), VP_SCHEDULE_COLUMN(break1_out), VP_SCHEDULE_COLUMN(break1_in),         \
        VP_SCHEDULE_COLUMN(break2_out), VP_SCHEDULE_COLUMN(break2_in), VP_SCHEDULE_COLUMN(ot_minimum_min),   \
        VP_SCHEDULE_COLUMN(ot_rounding_min), VP_SCHEDULE_COLUMN(ot_formula),                                 \
        VP_SCHEDULE_COLUMN(work_formula)
// A shift of vm_shift.
// clang-format off
inline constexpr ReadColumn<ScheduleRow> kShiftColumns[] = {
    VP_SCHEDULE_BOTH,
    VP_SCHEDULE_COLUMN(in_lower),        VP_SCHEDULE_COLUMN(in_upper),        VP_SCHEDULE_COLUMN(out_lower),
    VP_SCHEDULE_COLUMN(out_upper),       VP_SCHEDULE_COLUMN(lunchout_lower),  VP_SCHEDULE_COLUMN(lunchout_upper),
    VP_SCHEDULE_COLUMN(lunchin_lower),   VP_SCHEDULE_COLUMN(lunchin_upper),   VP_SCHEDULE_COLUMN(break1out_lower),
    VP_SCHEDULE_COLUMN(break1out_upper), VP_SCHEDULE_COLUMN(break1in_lower),  VP_SCHEDULE_COLUMN(break1in_upper),
    VP_SCHEDULE_COLUMN(break2out_lower), VP_SCHEDULE_COLUMN(break2out_upper), VP_SCHEDULE_COLUMN(break2in_lower),
    VP_SCHEDULE_COLUMN(break2in_upper),  VP_SCHEDULE_COLUMN(otout_lower),     VP_SCHEDULE_COLUMN(ot_out),
    VP_SCHEDULE_COLUMN(otout_upper),     VP_SCHEDULE_COLUMN(otin_lower),      VP_SCHEDULE_COLUMN(ot_in),
    VP_SCHEDULE_COLUMN(otin_upper),      VP_SCHEDULE_COLUMN(sysin_grace),     VP_SCHEDULE_COLUMN(sysout_grace)};
// The system schedule of vm_sys.
inline constexpr ReadColumn<ScheduleRow> kSystemScheduleColumns[] = {
    VP_SCHEDULE_BOTH,
    VP_SCHEDULE_COLUMN(work_jobcode), VP_SCHEDULE_COLUMN(meal_jobcode), VP_SCHEDULE_COLUMN(b1_jobcode),
    VP_SCHEDULE_COLUMN(b2_jobcode),   VP_SCHEDULE_COLUMN(ot_mode),      VP_SCHEDULE_COLUMN(ot_offset),
    VP_SCHEDULE_COLUMN(ot_jobcode)};
// clang-format on
#undef VP_SCHEDULE_BOTH
#undef VP_SCHEDULE_COLUMN

// A read of one text column, as stored: a shift's formula (vm_formu), a staff member's card
// number (cards) and extended identity number (extended_card_info), the shift of a group's or a
// staff member's roster (vm_sfgrp, vm_ssche), a row of an auto-fit pattern (vm_afchi, two).
struct TextRow {
    QString text;
};
inline constexpr ReadColumn<TextRow> kFormulaColumn[] = {{"f_formula", &TextRow::text}};
inline constexpr ReadColumn<TextRow> kCardNumberColumn[] = {{"Card_number", &TextRow::text}};
inline constexpr ReadColumn<TextRow> kIdNoColumn[] = {{"ID_No", &TextRow::text}};
inline constexpr ReadColumn<TextRow> kShiftTagColumn[] = {{"shift_tag", &TextRow::text}};

// A candidate shift of an auto-fit pattern in vm_afchi.
struct AutoFitRow {
    QString afc_tag, afc_shift;
};
inline constexpr ReadColumn<AutoFitRow> kAutoFitColumns[] = {{"AFC_Tag", &AutoFitRow::afc_tag},
                                                             {"AFC_Shift", &AutoFitRow::afc_shift}};

// A staff member's shift group (vm_cdext) as stored; "NONE" (any case, trimmed) is no group.
struct ShiftGroupRow {
    QString shift_grp;
    bool none = false;
    void Convert();
};
inline constexpr ReadColumn<ShiftGroupRow> kShiftGroupColumns[] = {{"shift_grp", &ShiftGroupRow::shift_grp}};

// A staff member's auto-fit pattern (cards.misc) as stored, and its tag (trimmed, upper case).
struct AutoFitPatternRow {
    QString misc, tag;
    void Convert();
};
inline constexpr ReadColumn<AutoFitPatternRow> kAutoFitPatternColumns[] = {
    {"misc", &AutoFitPatternRow::misc}};

// The text of a clock reason (clock_reasons), trimmed.
struct ClockReasonRow {
    QString reason_string;
    void Convert();
};
inline constexpr ReadColumn<ClockReasonRow> kClockReasonColumns[] = {
    {"reason_string", &ClockReasonRow::reason_string}};

#define VP_STAFF_COLUMN(name)                                                                                \
    { #name, &StaffRow::name }
inline constexpr ReadColumn<StaffRow> kStaffColumns[] = {
    VP_STAFF_COLUMN(staff_number), VP_STAFF_COLUMN(name),        VP_STAFF_COLUMN(card_number),
    VP_STAFF_COLUMN(sc_code),      VP_STAFF_COLUMN(br_code),     VP_STAFF_COLUMN(dp_code),
    VP_STAFF_COLUMN(cp_code),      VP_STAFF_COLUMN(ot_entitled), VP_STAFF_COLUMN(on_shift),
    VP_STAFF_COLUMN(exempted)};
#undef VP_STAFF_COLUMN

} // namespace vp
