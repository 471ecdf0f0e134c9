#pragma once
// The month grid of stored attendance: staff grouped by department, a cell per day with every
// mark of the day, per-staff, per-department and grand totals. One page for the static file and
// for the served view (which adds the filter form and opens a day's explanation from its cell),
// the grid's data as JSON, and the CSV for payroll (one line per staff-day, or one per staff
// member). Plain functions over the rows read by ReadAttendance.

#include "tools/stored_attendance.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace vp {

// What the served view shows of the staff read: a department (empty: all), a search of staff
// number or name (empty: all), and the exceptions a staff member must have at least one day of
// (DayMark bits; 0: every staff member).
struct MonthFilter {
    QString department;
    QString search;
    unsigned exceptions = 0;
};

// The exceptions the filter offers, with the names the request uses and the words it shows.
struct ExceptionName {
    DayMark mark;
    const char* key;
    const char* label;
};
extern const ExceptionName kExceptions[6];

// rows kept by filter, in their order.
std::vector<StoredStaff> FilterRows(std::vector<StoredStaff> rows, const MonthFilter& filter);
// Every department of rows, sorted, once each.
QStringList Departments(const std::vector<StoredStaff>& rows);

struct PageSettings {
    bool workedIncludesOvertime = true; // the site's WorkHrExcOT is off
    qsizetype staffTotal = 0;           // staff read, before --rows or the filter shortened them
    // The served view: the filter form (with these departments and this filter), cells that open
    // the day's explanation, and its script. Without it the page is static and script-free.
    bool served = false;
    QStringList departments;
    MonthFilter filter;
};

// The whole HTML page of the range from..to.
QByteArray MonthPage(const std::vector<StoredStaff>& rows, const QDate& from, const QDate& to,
                     const PageSettings& settings);
// The grid's data: the range, the staff with their departments, days (kind, marks, times and
// minutes) and totals, and the grand totals.
QJsonObject MonthJson(const std::vector<StoredStaff>& rows, const QDate& from, const QDate& to);

// CSV for payroll, UTF-8 with a byte-order mark, times as hh:mm text, every cell that a
// spreadsheet would take for a formula neutralised. One line per stored staff-day:
QByteArray MonthCsv(const std::vector<StoredStaff>& rows);
// One line per staff member with the range's totals:
QByteArray MonthCsvSummary(const std::vector<StoredStaff>& rows);

} // namespace vp
