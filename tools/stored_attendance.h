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

// The marks a day can carry besides its kind, each shown on its own (a day both late and left
// early shows both): the exceptions a clerk looks for before payroll.
enum DayMark : unsigned {
    MarkLate = 1,
    MarkEarly = 2,
    MarkAbsent = 4,
    MarkIncomplete = 8,
    MarkOvertimeNotApproved = 16, // overtime times stored, its approval refused ("N")
    MarkEdited = 32,              // the day's times were edited by hand
};

struct StoredDay {
    DayKind kind = DayKind::Present;
    unsigned marks = 0; // DayMark bits
    int lateMin = 0, earlyMin = 0, workedMin = 0, overtimeMin = 0;
    QString inTime, outTime, remark, leaveTag; // leaveTag empty without leave
};

struct StoredStaff {
    QString staffNumber, name, department;
    std::map<QDate, StoredDay> days;
    long long workedMin = 0, overtimeMin = 0, lateMin = 0, earlyMin = 0;
    int daysOf[8] = {}; // days of each DayKind
    int Present() const;
    // Days present and on leave with a half day of leave counted half in each, so that present,
    // absent and leave add up to the working days.
    double PresentDays() const;
    double LeaveDays() const;
};

// Minutes as hours and minutes ("244:21"), the way payroll reads them: a sum of minutes is never
// rounded to tenths of an hour.
QString HoursMinutes(long long minutes);

// Staff rows of the range in staff-number order; false with error set when the query fails.
bool ReadAttendance(QSqlDatabase db, const QString& from, const QString& to, std::vector<StoredStaff>& rows,
                    QString* error);

} // namespace vp
