#pragma once
// The text fields of the staff-day records by their names, in record order, for the tools that
// read and print records (JSON input and output of the what-if command, row dumps).

#include "agent/records/records.h"

#include <vector>

namespace vp {

template <typename Record> struct TextField {
    const char* name;
    QString Record::*member;
};

// Every text field of TAT_Emp except raw_list and the ot entry.
const std::vector<TextField<TAT_Emp>>& EmpTextFields();
// Every field of TOTEntry.
const std::vector<TextField<TOTEntry>>& OTEntryFields();
// Every text field of TAT_Attend except leave_desc.
const std::vector<TextField<TAT_Attend>>& AttendTextFields();

} // namespace vp
