#pragma once
// The rows a computed staff-day stores: its vm_attnd row, the change to its overtime approval
// (otsap) and its late/early reason row (vm_lerea), with a field per column (the store's column
// lists, agent/engine/stored_rows.h, say how they are written). MakeStaffDayRows turns the
// calculator's result into these rows: plain functions without a database; the caller reads the
// facts they need (time-offs, the day's approval row) beforehand.

#include "agent/calculator/day_row.h"

#include <QString>
#include <optional>

namespace vp {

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
