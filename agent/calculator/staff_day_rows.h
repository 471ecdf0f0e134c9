#pragma once
// The rows a computed staff-day stores: its vm_attnd row, the change to its overtime approval
// (otsap) and its late/early reason row (vm_lerea), with a field per column. Each row type has one
// column list (RowColumns) from which the store makes both its single-row and its multi-row
// statements and the values they bind, so the two cannot disagree. MakeStaffDayRows turns the
// calculator's result into these rows: plain functions without a database; the caller reads the
// facts they need (time-offs, the day's approval row) beforehand.

#include "agent/calculator/day_row.h"

#include <QString>
#include <QVariantList>
#include <optional>
#include <span>

namespace vp {

// One column of a stored row: a text or number field of the row, bound as a value, or a text
// that the statement carries as it stands.
template <class Row> struct StoredColumn {
    const char* name;
    QString Row::*text = nullptr;
    qlonglong Row::*number = nullptr;
    const char* fixed = nullptr; // an SQL literal
};

// vm_attnd, one row per staff member and date.
struct AttendRow {
    QString at_date, staff_number, card_number, name, sc_code, br_code, dp_code, cp_code, absent, late, early,
        inc, on_time, off_day, holiday, edited, in_time, out_time, ot_in, ot_out, leave_tag;
    qlonglong total_wmin = 0;
    QString ot_approved;
    qlonglong late_min = 0, early_min = 0, ot_min = 0;
    QString at_remark, meal_out, meal_in, brk1_out, brk1_in, brk2_out, brk2_in;
    qlonglong meal_early_min = 0, brk1_early_min = 0, brk1_late_min = 0, meal_late_min = 0,
              brk2_early_min = 0, brk2_late_min = 0;
    QString ot_approved_by, pre_ot;
};

// otsap, a staff-day's overtime waiting for approval.
struct OtsapRow {
    QString at_date, staff_number, name, cp_code, br_code, dp_code, sc_code, ot_in, ot_out, ot_hours,
        ot_approved_hours, sys_in, sys_out, depart_desc;
};

// vm_lerea, the staff-day's times that a late or early reason is given for.
struct LateEarlyRow {
    QString staff_number, le_date, in_time, out_time;
};

template <class Row> struct RowColumns;

template <> struct RowColumns<AttendRow> {
    using R = AttendRow;
    static constexpr StoredColumn<R> kColumns[] = {
        {"at_date", &R::at_date},
        {"staff_number", &R::staff_number},
        {"card_number", &R::card_number},
        {"name", &R::name},
        {"sc_code", &R::sc_code},
        {"br_code", &R::br_code},
        {"dp_code", &R::dp_code},
        {"cp_code", &R::cp_code},
        {"absent", &R::absent},
        {"late", &R::late},
        {"early", &R::early},
        {"inc", &R::inc},
        {"on_time", &R::on_time},
        {"off_day", &R::off_day},
        {"holiday", &R::holiday},
        {"spare_flag1", nullptr, nullptr, "''"},
        {"edited", &R::edited},
        {"spare_flag2", nullptr, nullptr, "''"},
        {"in_time", &R::in_time},
        {"out_time", &R::out_time},
        {"ot_in", &R::ot_in},
        {"ot_out", &R::ot_out},
        {"leave_tag", &R::leave_tag},
        {"total_wmin", nullptr, &R::total_wmin},
        {"ot_approved", &R::ot_approved},
        {"late_min", nullptr, &R::late_min},
        {"early_min", nullptr, &R::early_min},
        {"ot_min", nullptr, &R::ot_min},
        {"at_remark", &R::at_remark},
        {"meal_out", &R::meal_out},
        {"meal_in", &R::meal_in},
        {"brk1_out", &R::brk1_out},
        {"brk1_in", &R::brk1_in},
        {"brk2_out", &R::brk2_out},
        {"brk2_in", &R::brk2_in},
        {"meal_early_min", nullptr, &R::meal_early_min},
        {"brk1_early_min", nullptr, &R::brk1_early_min},
        {"brk1_late_min", nullptr, &R::brk1_late_min},
        {"meal_late_min", nullptr, &R::meal_late_min},
        {"brk2_early_min", nullptr, &R::brk2_early_min},
        {"brk2_late_min", nullptr, &R::brk2_late_min},
        {"ot_approved_by", &R::ot_approved_by},
        {"pre_ot", &R::pre_ot},
    };
};

template <> struct RowColumns<OtsapRow> {
    using R = OtsapRow;
    static constexpr StoredColumn<R> kColumns[] = {
        {"at_date", &R::at_date},
        {"staff_number", &R::staff_number},
        {"name", &R::name},
        {"cp_code", &R::cp_code},
        {"br_code", &R::br_code},
        {"dp_code", &R::dp_code},
        {"sc_code", &R::sc_code},
        {"ot_in", &R::ot_in},
        {"ot_out", &R::ot_out},
        {"ot_hours", &R::ot_hours},
        {"ot_approved_hours", &R::ot_approved_hours},
        {"sys_in", &R::sys_in},
        {"sys_out", &R::sys_out},
        {"ot_reason", nullptr, nullptr, "''"},
        {"ot_remark", nullptr, nullptr, "''"},
        {"ot_approved", nullptr, nullptr, "'N'"},
        {"depart_desc", &R::depart_desc},
        {"ot_approved_by", nullptr, nullptr, "''"},
        {"approved_date", nullptr, nullptr, "''"},
        {"spare", nullptr, nullptr, "''"},
    };
};

template <> struct RowColumns<LateEarlyRow> {
    using R = LateEarlyRow;
    static constexpr StoredColumn<R> kColumns[] = {
        {"staff_number", &R::staff_number},
        {"le_date", &R::le_date},
        {"in_time", &R::in_time},
        {"out_time", &R::out_time},
        {"late_reason", nullptr, nullptr, "''"},
        {"early_reason", nullptr, nullptr, "''"},
        {"approved_by", nullptr, nullptr, "''"},
    };
};

// "(?,?,'',...)": one "?" per bound column, the fixed texts as they stand, in the table's order.
template <class Row> QString RowTuple() {
    QString tuple = QStringLiteral("(");
    for (const StoredColumn<Row>& c : RowColumns<Row>::kColumns) {
        if (tuple.size() > 1) tuple += u',';
        tuple += c.fixed ? QLatin1String(c.fixed) : QLatin1String("?");
    }
    return tuple + u')';
}

// The values of a row's bound columns, in the order of RowTuple's "?".
template <class Row> QVariantList RowValues(const Row& row) {
    QVariantList values;
    values.reserve(std::size(RowColumns<Row>::kColumns));
    for (const StoredColumn<Row>& c : RowColumns<Row>::kColumns) {
        if (c.text)
            values << row.*c.text;
        else if (c.number)
            values << row.*c.number;
    }
    return values;
}

// The day's overtime approval row as it was read (the first row when there are several).
struct OtsapApproval {
    int rows = 0;
    QString ot_approved, ot_approved_by;
};

// A staff-day's rows as they are to be stored.
struct StaffDayRows {
    AttendRow attend;
    bool deleteOtsap = false;      // the day's unapproved otsap row is replaced
    std::optional<OtsapRow> otsap; // overtime waiting for approval (depart_desc filled by the reader)
    bool otsapKey = false;         // an otsap row of date and staff number only, asking for approval
    std::optional<LateEarlyRow> lateEarly;
    bool overtime = false; // the day has overtime times and minutes
};

// The day's rows from the calculator's result: writes the trace dump (ATA_Details above 10),
// applies the day rules (ApplyDayRules) and composes the remark, both to attend itself. Overtime
// approval is decided separately (OvertimeToApprove, ApplyOvertimeApproval).
StaffDayRows MakeStaffDayRows(TAT_Attend& attend, const TAT_Emp& emp, const AgentOptions& options,
                              const RemarkFacts& facts, Logger& log);

// Whether the day's overtime goes through approval: the options ask for it and the stored row
// has overtime times and minutes. The caller then reads the day's approval row.
bool OvertimeToApprove(const StaffDayRows& rows, const AgentOptions& options);

// The approval rule. OTApprovalAdjust: an approved row stays, any other is replaced by a new row
// awaiting approval. OTApproval: the row's approval is copied into vm_attnd, and overtime not
// approved ("N") counts 0 minutes; without a row an empty one asks for approval.
void ApplyOvertimeApproval(StaffDayRows& rows, const std::optional<OtsapApproval>& approval,
                           const TAT_Emp& emp, const AgentOptions& options, Logger& log);

} // namespace vp
