/*
 * Reads the stored attendance rows of a date range from vm_attnd into one StoredStaff per staff
 * number, classifying each day into a DayKind with its marks and summing minutes and day counts.
 * Half-day marks of leave tags and department names are read once beforehand into hashes. The main
 * query is ordered by staff number and date, so each staff member's rows arrive together and
 * extend the last entry. StoredStaff's counters then give present and leave days, with a half day
 * counted as half of each.
 */
#include "tools/stored_attendance.h"

#include "common/text_values.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

namespace vp {

namespace {

// True only when the trimmed value is "Y" in either case; null, empty, "N" or anything else reads
// as false.
bool Flag(const QSqlQuery& q, int column) {
    return q.value(column).toString().trimmed().compare(u"Y", Qt::CaseInsensitive) == 0;
}

// Precedence runs holiday, rest day, leave, absent, late, early: a holiday row flagged absent is
// Holiday, and a day both late and early is Late.
DayKind Classify(bool holiday, bool off, const QString& leaveTag, bool halfDayTag, bool absent, bool late,
                 bool early) {
    if (holiday) return DayKind::Holiday;
    if (off) return DayKind::RestDay;
    if (!leaveTag.isEmpty()) return halfDayTag ? DayKind::HalfDay : DayKind::Leave;
    if (absent) return DayKind::Absent;
    if (late) return DayKind::Late;
    if (early) return DayKind::Early;
    return DayKind::Present;
}

// Each key's largest value from a statement "select key, max(value) ... group by key": the leave
// tags' half-day marks and the departments' names, read once for the whole range rather than
// looked up again for every stored day.
bool ReadLookup(QSqlDatabase db, const QString& sql, QHash<QString, QString>& values, QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        *error = q.lastError().text();
        return false;
    }
    // The group by gives one row per key; a null value becomes an empty string after trimming.
    while (q.next())
        values.insert(q.value(0).toString(), q.value(1).toString().trimmed());
    return true;
}

} // namespace

// A half day counts as present here, and as half leave in LeaveDays.
bool IsPresent(DayKind kind) {
    return kind == DayKind::Present || kind == DayKind::Late || kind == DayKind::Early ||
           kind == DayKind::HalfDay;
}

// Hours are not padded or wrapped: 125 gives "2:05" and 1500 gives "25:00".
QString HoursMinutes(long long minutes) {
    return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Sums daysOf over the present kinds among kinds 0 to 7.
int StoredStaff::Present() const {
    int present = 0;
    for (int k = 0; k < 8; ++k)
        if (IsPresent(static_cast<DayKind>(k))) present += daysOf[k];
    return present;
}

// Half days count as half present: 20 present-kind days including 2 half days give 19.
double StoredStaff::PresentDays() const {
    return Present() - 0.5 * daysOf[int(DayKind::HalfDay)];
}

// 3 leave days and 2 half days give 4.
double StoredStaff::LeaveDays() const {
    return daysOf[int(DayKind::Leave)] + 0.5 * daysOf[int(DayKind::HalfDay)];
}

// rows is appended to, not cleared. On failure error receives the database's message and rows may
// already hold part of the range. from and to are bound as text and compared with at_date, so they
// need its stored form.
bool ReadAttendance(QSqlDatabase db, const QString& from, const QString& to, std::vector<StoredStaff>& rows,
                    QString* error) {
    QHash<QString, QString> leaveHalfDay, leaveTypeHalfDay, departments;
    // The first failing lookup stops the read and its error is the one reported.
    if (!ReadLookup(db,
                    QStringLiteral("select tag_name, max(half_day) from vm_leave where tag_name is not null "
                                   "group by tag_name"),
                    leaveHalfDay, error) ||
        !ReadLookup(db,
                    QStringLiteral("select tag_name, max(half_day) from vm_leavetype where tag_name is not "
                                   "null group by tag_name"),
                    leaveTypeHalfDay, error) ||
        !ReadLookup(db,
                    QStringLiteral("select depart_code, max(depart_desc) from department where depart_code "
                                   "is not null group by depart_code"),
                    departments, error))
        return false;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "select a.staff_number, a.name, a.at_date, a.absent, a.late, a.early, a.off_day, a.holiday, "
        "a.leave_tag, a.late_min, a.early_min, a.total_wmin, a.ot_min, a.in_time, a.out_time, a.at_remark, "
        "a.dp_code, a.inc, a.edited, a.ot_approved, a.ot_in, a.ot_out "
        "from vm_attnd a where a.at_date between ? and ? order by a.staff_number, a.at_date"));
    q.addBindValue(from);
    q.addBindValue(to);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        const QString staff = q.value(0).toString().trimmed();
        // A new entry starts whenever the trimmed staff number changes, which relies on the order
        // by.
        if (rows.empty() || rows.back().staffNumber != staff) rows.emplace_back().staffNumber = staff;
        StoredStaff& row = rows.back();
        // Name and department come from the staff member's first row that has them.
        if (row.name.isEmpty()) row.name = q.value(1).toString().trimmed();
        if (row.department.isEmpty()) {
            const QVariant dpCode = q.value(16);
            const QString code = dpCode.toString().trimmed();
            // Code "D1" with description "Sales" gives "D1 Sales"; with either missing, the other
            // alone is used.
            const QString desc = dpCode.isNull() ? QString() : departments.value(dpCode.toString());
            row.department = desc.isEmpty()   ? code
                             : code.isEmpty() ? desc
                                              : code + QStringLiteral(" ") + desc;
        }
        const QDate date = ParseYmd(q.value(2).toString().trimmed());
        // A row with an unreadable date adds nothing to the totals, though its staff entry and
        // name are already set.
        if (!date.isValid()) continue;
        StoredDay day;
        day.leaveTag = q.value(8).toString().trimmed();
        // "****" in leave_tag means no leave.
        if (day.leaveTag == u"****") day.leaveTag.clear();
        // A tag is a half day when vm_leave marks it "Y" or vm_leavetype marks it "1".
        const bool halfDayTag = !day.leaveTag.isEmpty() && (leaveHalfDay.value(day.leaveTag) == u"Y" ||
                                                            leaveTypeHalfDay.value(day.leaveTag) == u"1");
        day.kind =
            Classify(Flag(q, 7), Flag(q, 6), day.leaveTag, halfDayTag, Flag(q, 3), Flag(q, 4), Flag(q, 5));
        day.lateMin = q.value(9).toInt();
        day.earlyMin = q.value(10).toInt();
        day.workedMin = q.value(11).toInt();
        day.overtimeMin = q.value(12).toInt();
        day.inTime = q.value(13).toString().trimmed();
        day.outTime = q.value(14).toString().trimmed();
        day.remark = q.value(15).toString().trimmed();
        const bool overtimeTimes =
            !q.value(20).toString().trimmed().isEmpty() || !q.value(21).toString().trimmed().isEmpty();
        // Late and early marks are dropped on holidays and rest days but kept on leave days, so
        // one day may carry both marks while its kind is Late.
        const std::pair<bool, DayMark> marks[] = {
            {Flag(q, 4) && day.kind != DayKind::Holiday && day.kind != DayKind::RestDay, MarkLate},
            {Flag(q, 5) && day.kind != DayKind::Holiday && day.kind != DayKind::RestDay, MarkEarly},
            {day.kind == DayKind::Absent, MarkAbsent},
            {Flag(q, 17), MarkIncomplete},
            {overtimeTimes && q.value(19).toString().trimmed() == u"N", MarkOvertimeNotApproved},
            {Flag(q, 18), MarkEdited},
        };
        for (const auto& [on, mark] : marks)
            if (on) day.marks |= mark;
        // Totals take every row with a valid date, whatever its kind.
        row.workedMin += day.workedMin;
        row.overtimeMin += day.overtimeMin;
        row.lateMin += day.lateMin;
        row.earlyMin += day.earlyMin;
        ++row.daysOf[static_cast<int>(day.kind)];
        // A second row for the same date replaces the stored day, yet both rows have already added
        // to the totals and daysOf.
        row.days[date] = day;
    }
    return true;
}

} // namespace vp
