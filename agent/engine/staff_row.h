#pragma once
// A staff member as the runs read them: a plain record the store fills, the runs hand from one
// batch to the next, and the shared run's table keeps. Any thread.

#include <QString>

namespace vp {

// A staff member as the runs read them (cards joined with vm_cdext).
struct StaffRow {
    QString staff_number, name, card_number, sc_code, br_code, dp_code, cp_code, ot_entitled, on_shift,
        exempted;
};

} // namespace vp
