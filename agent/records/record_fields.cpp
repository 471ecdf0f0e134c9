/*
 * Builds the name-to-member tables through which generic readers and printers reach the text
 * fields of TAT_Emp, TOTEntry and TAT_Attend by name. Each function fills a function-local static
 * vector on its first call and returns a reference to it, so every caller shares one table and
 * none is copied. Entries keep the order in which the members are declared, with the non-text
 * members left out, and a caller walking a table meets the fields in that order.
 */
#include "agent/records/record_fields.h"

namespace vp {

// Stringizing the member with #name makes each entry's name the member's identifier itself, so
// renaming a member renames its key for every reader and printer at once. The pointer-to-member
// type accepts only QString members, so a member of any other type cannot be listed by mistake.
#define VP_FIELD(Record, name)                                                                               \
    TextField<Record> {                                                                                      \
#name, &Record::name                                                                                 \
    }

// raw_list, left_out, ot and the bool and integer flags are not QString members and so cannot
// appear here; the fields of ot are reached by applying OTEntryFields to emp.ot.
const std::vector<TextField<TAT_Emp>>& EmpTextFields() {
    // The static is built once, on the first call; the language makes concurrent first calls wait
    // for that one build, and the returned reference stays valid until the program ends.
    static const std::vector<TextField<TAT_Emp>> fields = {
        VP_FIELD(TAT_Emp, staff_number),
        VP_FIELD(TAT_Emp, at_date),
        VP_FIELD(TAT_Emp, name),
        VP_FIELD(TAT_Emp, card_number),
        VP_FIELD(TAT_Emp, sc_code),
        VP_FIELD(TAT_Emp, br_code),
        VP_FIELD(TAT_Emp, dp_code),
        VP_FIELD(TAT_Emp, cp_code),
        VP_FIELD(TAT_Emp, process_mode),
        VP_FIELD(TAT_Emp, half_day),
        VP_FIELD(TAT_Emp, in_lower),
        VP_FIELD(TAT_Emp, sys_in),
        VP_FIELD(TAT_Emp, in_upper),
        VP_FIELD(TAT_Emp, out_lower),
        VP_FIELD(TAT_Emp, sys_out),
        VP_FIELD(TAT_Emp, out_upper),
        VP_FIELD(TAT_Emp, lunchout_lower),
        VP_FIELD(TAT_Emp, lunch_out),
        VP_FIELD(TAT_Emp, lunchout_upper),
        VP_FIELD(TAT_Emp, lunchin_lower),
        VP_FIELD(TAT_Emp, lunch_in),
        VP_FIELD(TAT_Emp, lunchin_upper),
        VP_FIELD(TAT_Emp, break1out_lower),
        VP_FIELD(TAT_Emp, break1_out),
        VP_FIELD(TAT_Emp, break1out_upper),
        VP_FIELD(TAT_Emp, break1in_lower),
        VP_FIELD(TAT_Emp, break1_in),
        VP_FIELD(TAT_Emp, break1in_upper),
        VP_FIELD(TAT_Emp, break2out_lower),
        VP_FIELD(TAT_Emp, break2_out),
        VP_FIELD(TAT_Emp, break2out_upper),
        VP_FIELD(TAT_Emp, break2in_lower),
        VP_FIELD(TAT_Emp, break2_in),
        VP_FIELD(TAT_Emp, break2in_upper),
        VP_FIELD(TAT_Emp, otout_lower),
        VP_FIELD(TAT_Emp, ot_out),
        VP_FIELD(TAT_Emp, otout_upper),
        VP_FIELD(TAT_Emp, otin_lower),
        VP_FIELD(TAT_Emp, ot_in),
        VP_FIELD(TAT_Emp, otin_upper),
        VP_FIELD(TAT_Emp, sysin_grace),
        VP_FIELD(TAT_Emp, sysout_grace),
        VP_FIELD(TAT_Emp, work_jobcode),
        VP_FIELD(TAT_Emp, b1_jobcode),
        VP_FIELD(TAT_Emp, meal_jobcode),
        VP_FIELD(TAT_Emp, b2_jobcode),
        VP_FIELD(TAT_Emp, work_formula),
        VP_FIELD(TAT_Emp, flexi_hour),
        VP_FIELD(TAT_Emp, work_range_offsets),
        VP_FIELD(TAT_Emp, break_select),
    };
    return fields;
}

const std::vector<TextField<TOTEntry>>& OTEntryFields() {
    static const std::vector<TextField<TOTEntry>> fields = {
        VP_FIELD(TOTEntry, ot_mode),         VP_FIELD(TOTEntry, ot_offset),
        VP_FIELD(TOTEntry, ot_jobcode),      VP_FIELD(TOTEntry, ot_minimum_min),
        VP_FIELD(TOTEntry, ot_rounding_min), VP_FIELD(TOTEntry, ot_formula),
    };
    return fields;
}

// leave_desc is an array of four texts rather than one QString, so it has no entry here.
const std::vector<TextField<TAT_Attend>>& AttendTextFields() {
    static const std::vector<TextField<TAT_Attend>> fields = {
        VP_FIELD(TAT_Attend, staff_number),
        VP_FIELD(TAT_Attend, at_date),
        VP_FIELD(TAT_Attend, inc),
        VP_FIELD(TAT_Attend, leave),
        VP_FIELD(TAT_Attend, holiday),
        VP_FIELD(TAT_Attend, off),
        VP_FIELD(TAT_Attend, on_time),
        VP_FIELD(TAT_Attend, absent),
        VP_FIELD(TAT_Attend, edited),
        VP_FIELD(TAT_Attend, in_time),
        VP_FIELD(TAT_Attend, out_time),
        VP_FIELD(TAT_Attend, b1_in),
        VP_FIELD(TAT_Attend, b1_out),
        VP_FIELD(TAT_Attend, meal_in),
        VP_FIELD(TAT_Attend, meal_out),
        VP_FIELD(TAT_Attend, b2_in),
        VP_FIELD(TAT_Attend, b2_out),
        VP_FIELD(TAT_Attend, late),
        VP_FIELD(TAT_Attend, early),
        VP_FIELD(TAT_Attend, early_min),
        VP_FIELD(TAT_Attend, late_min),
        VP_FIELD(TAT_Attend, total_work),
        VP_FIELD(TAT_Attend, meal_early_min),
        VP_FIELD(TAT_Attend, meal_late_min),
        VP_FIELD(TAT_Attend, ot_in),
        VP_FIELD(TAT_Attend, ot_out),
        VP_FIELD(TAT_Attend, ot_min),
        VP_FIELD(TAT_Attend, pre_ot),
        VP_FIELD(TAT_Attend, early_ot_in),
        VP_FIELD(TAT_Attend, early_ot_out),
    };
    return fields;
}

#undef VP_FIELD

} // namespace vp
