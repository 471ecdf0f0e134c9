#include "agent/engine/attend_engine.h"
#include "agent/records/time_values.h"

namespace vp {

namespace {

struct ShiftWindow {
    const char* time;
    const char* lower;
    const char* upper;
    QString TAT_Emp::*empLower;
    QString TAT_Emp::*empTime;
    QString TAT_Emp::*empUpper;
};

// The scheduled times of a shift row with their windows (vm_shift column names).
const ShiftWindow kWindows[] = {
    {"sys_in", "in_lower", "in_upper", &TAT_Emp::in_lower, &TAT_Emp::sys_in, &TAT_Emp::in_upper},
    {"sys_out", "out_lower", "out_upper", &TAT_Emp::out_lower, &TAT_Emp::sys_out, &TAT_Emp::out_upper},
    {"Lunch_out", "lunchout_lower", "lunchout_upper", &TAT_Emp::lunchout_lower, &TAT_Emp::lunch_out,
     &TAT_Emp::lunchout_upper},
    {"Lunch_In", "lunchin_lower", "lunchin_Upper", &TAT_Emp::lunchin_lower, &TAT_Emp::lunch_in,
     &TAT_Emp::lunchin_upper},
    {"Break1_out", "break1out_lower", "break1out_upper", &TAT_Emp::break1out_lower, &TAT_Emp::break1_out,
     &TAT_Emp::break1out_upper},
    {"Break1_In", "break1in_lower", "break1in_upper", &TAT_Emp::break1in_lower, &TAT_Emp::break1_in,
     &TAT_Emp::break1in_upper},
    {"Break2_out", "break2out_lower", "break2out_upper", &TAT_Emp::break2out_lower, &TAT_Emp::break2_out,
     &TAT_Emp::break2out_upper},
    {"Break2_In", "break2in_lower", "break2in_upper", &TAT_Emp::break2in_lower, &TAT_Emp::break2_in,
     &TAT_Emp::break2in_upper},
};

QString ZeroWhenEmpty(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? QStringLiteral("0") : t;
}

} // namespace

void AttendEngine::SetTimeWindow(const QString& time, QString& lower, QString& value, QString& upper) {
    lower = AddtheRange(time, -30, m_log);
    value = time;
    upper = AddtheRange(time, 30, m_log);
}

void AttendEngine::FillWindows(TAT_Emp& emp, const StoreRows& row) {
    for (const ShiftWindow& w : kWindows)
        SetTimeWindow(FieldText(row, QLatin1String(w.time)), emp.*w.empLower, emp.*w.empTime,
                      emp.*w.empUpper);
    emp.shift_sys_in.clear(); // a shift chosen after a half-day adjustment starts where it says
}

QString AttendEngine::WorkRangeOffsets() const {
    return QString::asprintf("%4.4d%4.4d", m_options.InWorkRangeOffsetMin, m_options.OutWorkRangeOffsetMin);
}

bool AttendEngine::GetShiftInfo(const QString& at_date, const QString& staff_number, TAT_Emp& emp) {
    // A failure after the shift tag was found leaves the shift as far as it was read.
    return CatchAndLog(m_log, QStringLiteral("<GetShiftInfo>:"), true, [&]() -> bool {
        VP_DETAIL(m_log, 0,
                  QStringLiteral("  GetShiftInfo: Date = ") + at_date + QStringLiteral(";   Staff = ") +
                      staff_number);
        QString shiftTag;
        StoreRows q = m_store.ShiftGroup(staff_number);
        if (q) {
            const QString group = FieldText(q, QStringLiteral("shift_grp"));
            q.finish();
            VP_DETAIL(m_log, 0, QStringLiteral("    Grouped to ") + group);
            if (group.trimmed().toUpper() != u"NONE") {
                if (StoreRows g = m_store.GroupShift(group, at_date))
                    shiftTag = FieldText(g, QStringLiteral("shift_tag"));
                VP_DETAIL(m_log, 0, QStringLiteral("    Group is not NONE, ThisShift = ") + shiftTag);
            } else {
                VP_DETAIL(m_log, 0, QStringLiteral("    Shift Group = NONE"));
            }
        }
        q.finish();
        if (shiftTag.isEmpty()) {
            if (StoreRows r = m_store.Roster(staff_number, at_date)) shiftTag = FieldText(r, QStringLiteral("Shift_tag"));
        }
        VP_DETAIL(m_log, 0, QStringLiteral("    ThisShift = [") + shiftTag + u']');
        if (shiftTag.trimmed().isEmpty()) {
            if (m_options.ATA_Details > 0) m_log.WriteLog(QStringLiteral("    Shift not found"));
            return false;
        }

        StoreRows s = m_store.ShiftByTag(shiftTag);
        if (s) {
            const bool trace = m_options.ATA_Details > 0;
            if (trace)
                m_log.WriteLog(QStringLiteral("    [Shift In Out]=") +
                               FieldText(s, QStringLiteral("sys_in")) + u':' +
                               FieldText(s, QStringLiteral("sys_out")));
            const QString inGrace = FieldText(s, QStringLiteral("SysIn_Grace"));
            const QString outGrace = FieldText(s, QStringLiteral("SysOut_Grace"));
            if (m_options.ShiftDataWindow) {
                if (trace)
                    m_log.WriteLog(QStringLiteral("    ShiftDataWindow.GraceIn = ") + inGrace +
                                   QStringLiteral(";   ShiftDataWindow.GraceOut = ") + outGrace);
                for (const ShiftWindow& w : kWindows) {
                    emp.*w.empLower = FieldText(s, QLatin1String(w.lower));
                    emp.*w.empTime = FieldText(s, QLatin1String(w.time));
                    emp.*w.empUpper = FieldText(s, QLatin1String(w.upper));
                }
                emp.otout_lower = FieldText(s, QStringLiteral("OTout_lower"));
                emp.ot_out = FieldText(s, QStringLiteral("OT_out"));
                emp.otout_upper = FieldText(s, QStringLiteral("OTout_upper"));
                emp.otin_lower = FieldText(s, QStringLiteral("OTin_lower"));
                emp.ot_in = FieldText(s, QStringLiteral("OT_In"));
                emp.otin_upper = FieldText(s, QStringLiteral("OTin_upper"));
                emp.sysin_grace =
                    m_options.GraceInMin < 1 ? ZeroWhenEmpty(inGrace) : QString::number(m_options.GraceInMin);
                emp.sysout_grace = m_options.GraceOutMin < 1 ? ZeroWhenEmpty(outGrace)
                                                             : QString::number(m_options.GraceOutMin);
            } else {
                FillWindows(emp, s);
                emp.sysin_grace = QString::number(m_options.GraceInMin);
                emp.sysout_grace = QString::number(m_options.GraceOutMin);
            }
            emp.ot.ot_minimum_min = ZeroWhenEmpty(FieldText(s, QStringLiteral("OT_Minimum_Min")));
            emp.ot.ot_rounding_min = ZeroWhenEmpty(FieldText(s, QStringLiteral("OT_Rounding_Min")));
            emp.work_range_offsets = WorkRangeOffsets();
            const QString otFormula = FieldText(s, QStringLiteral("OT_Formula"));
            const QString workFormula = FieldText(s, QStringLiteral("Work_Formula"));
            emp.ot.ot_formula = GetFormula(otFormula);
            emp.work_formula = GetFormula(workFormula);
        }
        s.finish();
        return true;
    });
}

} // namespace vp
