#pragma once
// The staff-day records: TAT_Emp (one staff member's working context for one date, with the
// day's raw clockings), TOTEntry (overtime parameters), TAT_Attend (the computed day) and
// TCD_Source (one raw clocking). Every field is text unless noted: dates "yyyymmdd", times
// "hhmm" (four blanks when unset), minute counts as decimal text, flags "Y"/"N".
// Plain values: copying a record copies its texts. Not shared between threads.

#include "common/log.h"

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace vp {

struct TCD_Source {
    QString cd_date;
    QString cd_time;
    QString cd_jobcode;
    QString cd_inout;
    QString cd_edited;
};

// The day's clockings in the order they were read; never sorted or de-duplicated.
using RawClockList = std::vector<TCD_Source>;

// A clocking left out of its staff-day, with the reason ("malformed date", "malformed time"): its
// date or time is no real one, so it cannot be placed in time. The day is computed as if it had
// not been made; the clocking is kept so that the trace and the day's explanation can show it.
struct LeftOutPunch {
    TCD_Source punch;
    QString reason;
};

struct TOTEntry {
    QString ot_mode;
    QString ot_offset;
    QString ot_jobcode;
    QString ot_minimum_min;
    QString ot_rounding_min;
    QString ot_formula;
};

struct TAT_Emp {
    QString staff_number;
    QString at_date;
    QString name;
    QString card_number;
    QString sc_code;
    QString br_code;
    QString dp_code;
    QString cp_code;
    QString process_mode;
    RawClockList raw_list;
    // The day's clockings that AddPunch or LeaveOutMalformedPunches kept out of raw_list.
    std::vector<LeftOutPunch> left_out;
    QString half_day;
    QString in_lower, sys_in, in_upper;
    // The shift's own scheduled start when a half-day leave moved sys_in; empty otherwise. The
    // breaks and the meal lie on the shift's own day(s), which the moved start cannot tell.
    QString shift_sys_in;
    QString out_lower, sys_out, out_upper;
    QString lunchout_lower, lunch_out, lunchout_upper;
    QString lunchin_lower, lunch_in, lunchin_upper;
    QString break1out_lower, break1_out, break1out_upper;
    QString break1in_lower, break1_in, break1in_upper;
    QString break2out_lower, break2_out, break2out_upper;
    QString break2in_lower, break2_in, break2in_upper;
    QString otout_lower, ot_out, otout_upper;
    QString otin_lower, ot_in, otin_upper;
    QString sysin_grace;
    QString sysout_grace;
    QString work_jobcode;
    QString b1_jobcode;
    QString meal_jobcode;
    QString b2_jobcode;
    QString work_formula;
    TOTEntry ot;
    QString flexi_hour;
    QString work_range_offsets;
    QString break_select;
    bool shift_data_window = false;
    bool am_half_day = false;
    bool pm_half_day = false;
    std::int32_t cancel_inout = 0;
};

struct TAT_Attend {
    QString staff_number;
    QString at_date;
    QString inc;
    QString leave;
    QString holiday;
    QString off;
    QString on_time;
    QString absent;
    QString edited;
    QString in_time;
    QString out_time;
    QString b1_in;
    QString b1_out;
    QString meal_in;
    QString meal_out;
    QString b2_in;
    QString b2_out;
    QString late;
    QString early;
    QString early_min;
    QString late_min;
    QString total_work;
    QString meal_early_min;
    QString meal_late_min;
    QString ot_in;
    QString ot_out;
    QString ot_min;
    QString pre_ot;
    QString early_ot_in;
    QString early_ot_out;
    std::array<QString, 4> leave_desc; // leave_desc[1..4] of the day's leave types
};

// The agent's work records, allocated once at start-up and reused for every staff-day.
struct WorkRecords {
    TAT_Emp CurEmp;
    TAT_Emp SysEmp;
    TAT_Attend CurAttend;
};

// Resets attend for a new staff-day: staff_number and at_date set, flags "N" except absent "Y",
// leave "****", times four blanks, minute counts "0", leave descriptions empty.
void ResetAttend(TAT_Attend& attend, const QString& at_date, const QString& staff_number);

// Why a clocking cannot be placed in time: "malformed date" when cd_date is not a real date
// "yyyymmdd", "malformed time" when cd_time is not a real time "hhmm" (0000 to 2359); empty when
// it can be placed.
QString PunchFault(const TCD_Source& punch);

// Adds punch to emp.raw_list; one with a fault goes to emp.left_out instead, and one log line
// names the staff member (emp.staff_number), the day (emp.at_date) and the clocking as read.
void AddPunch(TAT_Emp& emp, TCD_Source punch, Logger& log);

// Moves the clockings of emp.raw_list that have a fault to emp.left_out, logged as AddPunch logs
// them; the others keep their order. Returns whether any was moved.
bool LeaveOutMalformedPunches(TAT_Emp& emp, Logger& log);

} // namespace vp
