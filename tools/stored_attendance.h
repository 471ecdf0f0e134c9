#pragma once
// The attendance the agent stored for a range of days (vm_attnd), read the one way the tools
// show it: what each staff-day was, and whether it counts as a day present. sitegen's summary and
// monthpage's page and CSV count from these rows, so they always agree.

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <map>
#include <vector>

namespace vp {

// What a stored day was. Holiday and rest day come first (they explain the rest of the row),
// then leave (a half day by its tag's half_day mark in vm_leave or vm_leavetype), then the day's
// own flags.
enum class DayKind { Present, Late, Early, Absent, Leave, HalfDay, RestDay, Holiday };

// A day present is a working day on which the staff member came: present, late, early leaving,
// or a half day of leave (the other half worked). Rest days, holidays, full leave and absences
// are not, whatever the day's absent flag says.
bool IsPresent(DayKind kind);

struct StoredDay {
    DayKind kind = DayKind::Present;
    int lateMin = 0, earlyMin = 0, workedMin = 0, overtimeMin = 0;
    QString inTime, outTime, remark, leaveTag; // leaveTag empty without leave
};

struct StaffRow {
    QString staffNumber, name, department;
    std::map<QDate, StoredDay> days;
    long long workedMin = 0, overtimeMin = 0, lateMin = 0, earlyMin = 0;
    int daysOf[8] = {}; // days of each DayKind
    int Present() const;
};

// Minutes as hours and minutes ("244:21"), the way payroll reads them: a sum of minutes is never
// rounded to tenths of an hour.
QString HoursMinutes(long long minutes);

// Staff rows of the range in staff-number order; false with error set when the query fails.
bool ReadAttendance(QSqlDatabase db, const QString& from, const QString& to, std::vector<StaffRow>& rows,
                    QString* error);

} // namespace vp
