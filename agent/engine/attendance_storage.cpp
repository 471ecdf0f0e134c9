/*
 * Builds the rows stored for one staff-day. SavetoAttendFile gathers the remark facts from the
 * options, the settings and the day's state, then turns the attendance record into StaffDayRows
 * and, when there is overtime to approve, attaches the approval. Any exception while building is
 * logged against the staff number and date, and the call returns no rows instead of passing the
 * exception on.
 */
#include "agent/calculator/staff_day_rows.h"
#include "agent/engine/attend_engine.h"
#include <stdexcept>

namespace vp {

void AttendEngine::PopulateATDRec(const QString& at_date, const QString& staff_number) {
    ResetAttend(m_records.CurAttend, at_date, staff_number);
}

std::optional<LateEarlyRow> AttendEngine::LateEarlyFor(const TAT_Attend& a) {
    // No row is offered when the option is off, or when a late/early row is already stored for
    // this staff number and date.
    if (!m_options.LateEarlyReason || m_store.LateEarlyStored(a.staff_number, a.at_date)) return std::nullopt;
    return LateEarlyRow{a.staff_number, a.at_date, a.in_time, a.out_time};
}

std::optional<StaffDayRows> AttendEngine::SavetoAttendFile(TAT_Attend& a, const QString& HolDesc,
                                                           const QString& DayMark, const TAT_Emp& emp) {
    const AgentOptions& o = m_options;
    try {
        RemarkFacts facts;
        // Time-off descriptions are read only when ExtendedLeaveControl is exactly 1. Any other
        // value leaves TimeOffs empty.
        if (o.ExtendedLeaveControl == 1)
            facts.TimeOffs = m_store.TimeOffDescriptions(a.staff_number, a.at_date);
        facts.BreakSelect = m_settings.BreakSelect;
        facts.AutoFitShift = m_day.AutoFitShift;
        facts.HolDesc = HolDesc;
        facts.DayMark = DayMark;
        // In international mode the absent wording comes from the text table rather than the fixed
        // English word.
        facts.AbsentText = o.International ? m_texts.Text(514) : QStringLiteral("Absent");
        facts.ClockReasons = m_day.ClockReasons;
        facts.ShiftNotDefined = m_day.ShiftNotDefined;
        StaffDayRows rows = MakeStaffDayRows(a, emp, o, facts, m_log);
        if (OvertimeToApprove(rows, o)) {
            // The department description is filled in only when the approval step left an otsap
            // row.
            ApplyOvertimeApproval(rows, m_store.OtsapApprovalOf(a.staff_number, a.at_date), emp, o, m_log);
            if (rows.otsap) rows.otsap->depart_desc = m_store.DepartmentDesc(emp.dp_code);
        }
        return rows;
    } catch (const std::exception& e) {
        m_store.LogDayNotStored(QString::fromStdString(e.what()), a.staff_number, a.at_date);
        return std::nullopt;
    }
}

} // namespace vp
