#pragma once
// The staff selections of the reprocess runs and the daily catch-up: cards joined with vm_cdext.
// Columns that both tables have are qualified, so that the statements run on SQLite and
// PostgreSQL alike; the rows they select are those of the unqualified forms.

#include <QString>

namespace vp {

// Every card holder with an attendance extension.
inline QString AllStaffQuery() {
    return QStringLiteral("select * from cards c, vm_cdext x where  c.staff_number=x.staff_number");
}

// The card holders without a vm_attnd row on a date (one bound value: the date "yyyymmdd").
inline QString StaffWithoutAttendanceQuery() {
    return QStringLiteral("select * from cards c, vm_cdext x where  c.staff_number=x.staff_number and not "
                          "(c.staff_number in ( select a.staff_number from vm_attnd a where a.at_date=? ) )");
}

} // namespace vp
