/*
 * Computes and stores one staff member's attendance for one date. PrepareStaff first loads system
 * defaults and the staff's attributes into the shared SysEmp. TurboReprocessAttend then resets
 * CurEmp and copies SysEmp into it with weekday overrides. It goes on to resolve the shift, check
 * holidays and leave, read punches, adjust for half-day leave and auto-fit, and run ProAttd,
 * handing the result to StoreDay. StoreDay writes the day inside a StaffDay on the store, or
 * passes the built rows to the compute-only callback when one is set. m_inStaffDay stops a second
 * day from starting while one is being computed.
 */
#include "agent/calculator/calculator.h"
#include "agent/engine/attend_engine.h"
#include "agent/records/time_values.h"

#include <QDate>
#include <QSqlError>
#include <algorithm>
#include <stdexcept>

namespace vp {

AttendEngine::AttendEngine(const AgentOptions& options, const EngineSettings& settings,
                           const InternTexts& texts, Logger& log, const QSqlDatabase& db,
                           WorkRecords& records)
    : m_options(options), m_settings(settings), m_texts(texts), m_log(log), m_records(records),
      m_store(db, log) {}

// Loads the system row into emp; without a row, emp is left untouched. FillWindows builds the
// windows 30 either side of the system times rather than reading stored bounds.
void AttendEngine::GetSysParam(TAT_Emp& emp) {
    CatchAndLog(m_log, QStringLiteral("<GetSysPAram>"), [&] {
        StoreRows found = m_store.SystemRow();
        if (!found) return;
        const ScheduleRow q = found.Get(kSystemScheduleColumns);
        found.finish();
        FillWindows(emp, q);
        emp.work_jobcode = q.work_jobcode;
        emp.meal_jobcode = q.meal_jobcode;
        emp.b1_jobcode = q.b1_jobcode;
        emp.b2_jobcode = q.b2_jobcode;
        emp.work_range_offsets = WorkRangeOffsets();
        emp.ot.ot_mode = q.otMode;
        VP_DETAIL(m_log, 10,
                  QStringLiteral("  GetSysParam: OT mode = ") + emp.ot.ot_mode + QStringLiteral("  SysIn=") +
                      emp.sys_in + QStringLiteral(" SysOut=") + emp.sys_out);
        emp.ot.ot_offset = q.ot_offset;
        emp.ot.ot_minimum_min = q.ot_minimum_min;
        emp.ot.ot_rounding_min = q.ot_rounding_min;
        emp.ot.ot_jobcode = q.ot_jobcode;
        emp.ot.ot_formula = GetFormula(q.ot_formula);
        emp.work_formula = GetFormula(q.work_formula);
    });
}

// Returns an empty string when no formula row has the tag.
QString AttendEngine::GetFormula(const QString& tag) {
    StoreRows q = m_store.Formula(tag);
    return q ? q.Get(kFormulaColumn).text : QString();
}

// Resets the per-day fields before CopyEmpPtr runs. CopyEmpPtr overwrites the in/out, lunch,
// break, job-code, offset and overtime fields. The grace, staff number, date, half-day, process
// mode and the flags at the end keep these values unless a later step sets them.
void AttendEngine::InitEmpRecord(TAT_Emp& emp, const QString& need_ot) {
    emp.sysin_grace = QStringLiteral("0");
    emp.sysout_grace = QStringLiteral("0");
    emp.staff_number = QStringLiteral("000001");
    emp.at_date = QStringLiteral("19990101");
    emp.in_lower = QStringLiteral("0800");
    emp.sys_in = QStringLiteral("0830");
    emp.in_upper = QStringLiteral("0900");
    emp.out_lower = QStringLiteral("1700");
    emp.sys_out = QStringLiteral("1730");
    emp.out_upper = QStringLiteral("1800");
    emp.half_day = QStringLiteral("N");
    emp.shift_sys_in.clear();
    emp.work_jobcode = QStringLiteral("000");
    // Gives "T" only when need_ot is exactly "Y"; any other value, blank included, gives "N".
    emp.process_mode = need_ot == u"Y" ? QStringLiteral("T") : QStringLiteral("N");
    emp.work_range_offsets.clear();
    emp.ot.ot_mode = QStringLiteral("A");
    emp.ot.ot_offset = QStringLiteral("30");
    emp.ot.ot_jobcode = QStringLiteral("001");
    emp.ot.ot_minimum_min = QStringLiteral("30");
    emp.ot.ot_rounding_min = QStringLiteral("30");
    emp.break_select = m_settings.BreakSelect;
    emp.shift_data_window = m_options.ShiftDataWindow;
    emp.cancel_inout = 0;
    emp.am_half_day = false;
    emp.pm_half_day = false;
}

void AttendEngine::CopyEmpPtr(const TAT_Emp& s, TAT_Emp& t, const QString& at_date) {
    const int weekday = ParseYmdOrThrow(at_date).dayOfWeek(); // Monday 1 .. Sunday 7
    t.card_number = s.card_number;
    t.name = s.name;
    t.sc_code = s.sc_code;
    t.br_code = s.br_code;
    t.dp_code = s.dp_code;
    t.cp_code = s.cp_code;

    // Each override string holds two four-character times with one separator: "0900-1300" gives in
    // 0900 and out 1300, each windowed by SetTimeWindow. Saturday is tested first, and the Friday
    // override applies only on weekday 5.
    const QString& sat = m_options.SatInOutTime;
    const QString& fri = m_options.FriInOutTime;
    if (!sat.isEmpty() && weekday == 6) {
        SetTimeWindow(sat.mid(0, 4), t.in_lower, t.sys_in, t.in_upper);
        SetTimeWindow(sat.mid(5, 4), t.out_lower, t.sys_out, t.out_upper);
        VP_DETAIL(m_log, 10,
                  QStringLiteral("CopyEMP: sys In,Out=") + t.sys_in + QStringLiteral(", ") + t.sys_out);
    } else if (!fri.isEmpty() && weekday == 5) {
        SetTimeWindow(fri.mid(0, 4), t.in_lower, t.sys_in, t.in_upper);
        SetTimeWindow(fri.mid(5, 4), t.out_lower, t.sys_out, t.out_upper);
    } else {
        t.in_lower = s.in_lower, t.sys_in = s.sys_in, t.in_upper = s.in_upper;
        t.out_lower = s.out_lower, t.sys_out = s.sys_out, t.out_upper = s.out_upper;
    }
    // The Friday lunch override is independent of the Friday in/out override, so either can be set
    // alone.
    const QString& friLunch = m_options.FriLunchInOutTime;
    if (!friLunch.isEmpty() && weekday == 5) {
        SetTimeWindow(friLunch.mid(0, 4), t.lunchout_lower, t.lunch_out, t.lunchout_upper);
        SetTimeWindow(friLunch.mid(5, 4), t.lunchin_lower, t.lunch_in, t.lunchin_upper);
    } else {
        t.lunchout_lower = s.lunchout_lower, t.lunch_out = s.lunch_out, t.lunchout_upper = s.lunchout_upper;
        t.lunchin_lower = s.lunchin_lower, t.lunch_in = s.lunch_in, t.lunchin_upper = s.lunchin_upper;
    }
    // These fields are copied unchanged whatever the weekday.
    for (QString TAT_Emp::*f :
         {&TAT_Emp::break1out_lower, &TAT_Emp::break1_out, &TAT_Emp::break1out_upper,
          &TAT_Emp::break1in_lower, &TAT_Emp::break1_in, &TAT_Emp::break1in_upper, &TAT_Emp::break2out_lower,
          &TAT_Emp::break2_out, &TAT_Emp::break2out_upper, &TAT_Emp::break2in_lower, &TAT_Emp::break2_in,
          &TAT_Emp::break2in_upper, &TAT_Emp::work_jobcode, &TAT_Emp::meal_jobcode, &TAT_Emp::b1_jobcode,
          &TAT_Emp::b2_jobcode, &TAT_Emp::work_range_offsets, &TAT_Emp::work_formula, &TAT_Emp::flexi_hour})
        t.*f = s.*f;
    t.ot.ot_mode = s.ot.ot_mode;
    // On Saturday, a positive SatOTOffsetMin replaces the overtime offset; 0 or less keeps the
    // system value.
    t.ot.ot_offset = m_options.SatOTOffsetMin > 0 && weekday == 6 ? QString::number(m_options.SatOTOffsetMin)
                                                                  : s.ot.ot_offset;
    t.ot.ot_minimum_min = s.ot.ot_minimum_min;
    t.ot.ot_rounding_min = s.ot.ot_rounding_min;
    t.ot.ot_jobcode = s.ot.ot_jobcode;
    t.ot.ot_formula = s.ot.ot_formula;
}

// Times compare as text, so "9999" starts above any punch and four spaces below any. An in time is
// kept only if it is smaller, and an out time only if it is larger. Punches I 0812, I 0755 and O
// 1701 give ("0755", "1701"). With no in punch, the in result becomes four spaces, like a missing
// out.
std::pair<QString, QString> AttendEngine::GetDayFILO(const TAT_Emp& emp, const QString& at_date) const {
    QString firstIn = QStringLiteral("9999");
    QString lastOut = QStringLiteral("    ");
    for (const TCD_Source& p : emp.raw_list) {
        if (p.cd_date != at_date) continue;
        if (p.cd_inout == u"I" && p.cd_time < firstIn)
            firstIn = p.cd_time;
        else if (p.cd_inout == u"O" && p.cd_time > lastOut)
            lastOut = p.cd_time;
    }
    if (firstIn == u"9999") firstIn = QStringLiteral("    ");
    return {firstIn, lastOut};
}

void AttendEngine::HalfDayAdjustment(TAT_Emp& emp, const QString& at_date) {
    // Keeps the shift's own start before sys_in may move to a lunch time.
    emp.shift_sys_in = emp.sys_in;
    // With extended leave control, the am/pm flags say which half is on leave, and no punches are
    // examined.
    if (m_options.ExtendedLeaveControl == 1) {
        if (emp.am_half_day) emp.sys_in = emp.lunch_out;
        if (emp.pm_half_day) emp.sys_out = emp.lunch_in;
        return;
    }
    // With these starting values, earliest becomes a punch only if one lies before sys_out, and
    // latest only if one lies after sys_in.
    QString earliest = emp.sys_out;
    QString latest = emp.sys_in;
    for (const TCD_Source& p : emp.raw_list) {
        // Under coded overtime (mode C), only punches with the work job code count.
        if (emp.ot.ot_mode == u"C" && p.cd_jobcode != emp.work_jobcode) continue;
        if (p.cd_date != at_date) continue;
        if (p.cd_time < earliest) earliest = p.cd_time;
        if (p.cd_time > latest) latest = p.cd_time;
    }
    VP_DETAIL(m_log, 10,
              QStringLiteral("  Ein=") + earliest + QStringLiteral("  LOut=") + latest +
                  QStringLiteral(" SysIn=") + emp.sys_in + QStringLiteral(" LOut=") + emp.lunch_out +
                  QStringLiteral(" LIn=") + emp.lunch_in + QStringLiteral(" SysOut=") + emp.sys_out);
    // With no punch before the scheduled end, or none after the scheduled start, the half cannot
    // be inferred and nothing changes.
    if (earliest == emp.sys_out || latest == emp.sys_in) return;
    // Times get the date prefixed to form full stamps. after measures work past lunch_in and
    // before measures work up to lunch_out, both floored at 0. With lunch 1200–1300 and punches
    // 1255 and 1805, after is 305 and before is 0, so the morning counts as leave and the day
    // starts at 1300.
    const std::int32_t after = std::max(0, MinutesBetween(at_date + emp.lunch_in, at_date + latest, m_log));
    const std::int32_t before =
        std::max(0, MinutesBetween(at_date + earliest, at_date + emp.lunch_out, m_log));
    // A tie counts as afternoon leave and ends the day at lunch_out.
    if (before < after) {
        VP_DETAIL(m_log, 10,
                  QStringLiteral("  Out_lower adjusted to ") + emp.lunch_in +
                      QStringLiteral(" due to Morning half-day leave."));
        emp.out_lower = emp.lunch_in;
        emp.sys_in = emp.lunch_in;
    } else {
        emp.sys_out = emp.lunch_out;
    }
}

// Punches on at_date at or after CutOffTime and punches on any other date at or before it form one
// working day. Stamps sort in time order and fill the eight slots in order, in_time first and
// out_time last. Missing slots get four spaces, and stamps after the eighth are dropped. With a
// 0400 cut-off, punches at 0830 and 1730 plus 0200 the next day give in_time 0830, b1_out 1730 and
// b1_in 0200, while out_time stays blank.
void AttendEngine::GroupByDepartment(const TAT_Emp& emp, TAT_Attend& attend, const QString& at_date) {
    const QString& cutOff = m_options.CutOffTime;
    QStringList stamps;
    for (const TCD_Source& p : emp.raw_list)
        if ((p.cd_date == at_date && p.cd_time >= cutOff) || (p.cd_date != at_date && p.cd_time <= cutOff))
            stamps << p.cd_date + p.cd_time;
    std::sort(stamps.begin(), stamps.end());
    QString* fields[] = {&attend.in_time, &attend.b1_out, &attend.b1_in, &attend.meal_out,
                         &attend.meal_in, &attend.b2_out, &attend.b2_in, &attend.out_time};
    // mid(8, 4) takes the time that follows an eight-character date in each stamp.
    for (int i = 0; i < 8; ++i)
        *fields[i] = i < stamps.size() ? stamps[i].mid(8, 4) : QStringLiteral("    ");
}

// reason says when the late/early row is built: Before builds it ahead of the attendance rows,
// After only once they exist, and None not at all.
void AttendEngine::StoreDay(const QString& staff_number, const QString& HolDesc, const QString& DayMark,
                            ReasonRow reason) {
    TAT_Attend& attend = m_records.CurAttend;
    // In compute-only mode the rows go to the callback, and nothing is written or counted as
    // failed.
    if (m_computeOnly) {
        std::optional<StaffDayRows> rows = SavetoAttendFile(attend, HolDesc, DayMark, m_records.CurEmp);
        if (rows) m_computeOnly(*rows, m_records.CurEmp);
        return;
    }
    // Every later step depends on ok, so a failed open writes nothing, but Finish still runs with
    // false.
    AttendStore::StaffDay day(m_store, staff_number);
    bool ok = day.Open();
    std::optional<LateEarlyRow> lateEarly;
    if (ok && reason == ReasonRow::Before) lateEarly = LateEarlyFor(attend);
    std::optional<StaffDayRows> rows;
    if (ok) {
        rows = SavetoAttendFile(attend, HolDesc, DayMark, m_records.CurEmp);
        ok = rows.has_value();
    }
    if (reason == ReasonRow::After) {
        VP_DETAIL(m_log, 10, QStringLiteral("  LateEarlyReason=") + BoolToText(m_options.LateEarlyReason));
        if (ok) lateEarly = LateEarlyFor(attend);
    }
    if (ok) {
        // The late/early row travels inside the rows and is stored with them in one call.
        rows->lateEarly = std::move(lateEarly);
        const bool otsap = rows->otsap.has_value();
        ok = m_store.StoreStaffDay(std::move(*rows), nullptr);
        if (ok && otsap && m_options.ATA_Details > 0) m_log.WriteLog(QStringLiteral("end of insert otsap"));
    }
    // A false Finish counts one failed day; the caller is not told.
    if (!day.Finish(ok)) ++m_failedDays;
}

// Fills the shared SysEmp that each day's CurEmp is copied from. It returns false, leaving row
// untouched, when a column is unknown or the staff has no attribute row.
bool AttendEngine::PrepareStaff(const QString& staff_number, StaffRow& row) {
    TAT_Emp& sys = m_records.SysEmp;
    QString flexiHour;
    std::optional<StaffRow> found;
    try {
        GetSysParam(sys);
        found = m_store.StaffAttributes(staff_number, flexiHour);
    } catch (const UnknownColumn& e) {
        m_log.WriteLog(QStringLiteral("<PrepareStaff>:") + e.Text());
        return false;
    }
    if (!found) return false;
    row = *found;
    SetStaff(row);
    // This sets SysEmp's mode, but InitEmpRecord recomputes CurEmp's mode from the need_ot passed
    // for each day.
    sys.process_mode = row.ot_entitled == u"Y" ? QStringLiteral("T") : QStringLiteral("N");
    // CopyEmpPtr passes flexi_hour to each day, so with the option off SysEmp keeps whatever value
    // it held before.
    if (m_options.FlexibleWorkHour) sys.flexi_hour = flexiHour;
    return true;
}

// These are the identity fields that CopyEmpPtr passes on to every day.
void AttendEngine::SetStaff(const StaffRow& row) {
    TAT_Emp& sys = m_records.SysEmp;
    sys.name = row.name;
    sys.card_number = row.card_number;
    sys.sc_code = row.sc_code;
    sys.br_code = row.br_code;
    sys.dp_code = row.dp_code;
    sys.cp_code = row.cp_code;
}

// Always returns 0; results reach the store through StoreDay and the log.
int AttendEngine::TurboReprocessAttend(const QString& at_date, const QString& staff_number,
                                       const QString& source, const QString& ot_entitled,
                                       const QString& on_shift, const QString& card_number) {
    // A second day computed now would share CurEmp and CurAttend with the running one, so the call
    // is refused.
    if (m_inStaffDay) {
        m_log.WriteLog(QStringLiteral("<TurboReprocessAttend>:entered again for ") + staff_number +
                       QStringLiteral(" on ") + at_date +
                       QStringLiteral(" while a staff-day is computed: refused"));
        return 0;
    }
    // Sets the flag for this call and clears it on every exit, exceptions included.
    struct InStaffDay {
        bool& flag;
        explicit InStaffDay(bool& f) : flag(f) { flag = true; }
        ~InStaffDay() { flag = false; }
    } inStaffDay(m_inStaffDay);
    TAT_Emp& emp = m_records.CurEmp;
    TAT_Attend& attend = m_records.CurAttend;
    try {
        VP_DETAIL(m_log, 0, QString());
        VP_DETAIL(m_log, 0, QStringLiteral("Reprocess Begin"));
        // Skipped in compute-only mode, which writes nothing.
        if (m_options.ClearAttendPhantom && !m_computeOnly) {
            m_log.WriteLog(QStringLiteral("  ClearAttendPhantom ON"));
            m_store.ClearAttendPhantom(nullptr);
        }
        m_day.DataSourceMode = source;
        m_day.AutoFitShift.clear();
        VP_DETAIL(m_log, 10,
                  QStringLiteral("  Data source = ") + m_day.DataSourceMode +
                      QStringLiteral(";   Need_Shift = ") + on_shift + QStringLiteral("   Need_OT = ") +
                      ot_entitled);
        // Order matters here. InitEmpRecord resets, CopyEmpPtr lays the system template and
        // weekday overrides on top, and the shift read that follows replaces the shift fields.
        InitEmpRecord(emp, ot_entitled);
        CopyEmpPtr(m_records.SysEmp, emp, at_date);
        VP_DETAIL(m_log, 10,
                  QStringLiteral("  OT mode = ") + emp.ot.ot_mode + QStringLiteral("  OT Job Code = ") +
                      emp.ot.ot_jobcode + QStringLiteral("  ProcessMode=") + emp.process_mode);
        // Coded overtime needs IgnoreInOutCOde off, so a copy of the options with it cleared is
        // made once. The copy is kept for later calls and used by CalcContext whenever it exists.
        if (m_options.IgnoreInOutCOde && !m_codedOvertimeOptions && emp.ot.ot_mode == u"C") {
            VP_DETAIL(m_log, 10,
                      QStringLiteral("  Adjusted IgnoreInOutCode=0 under Coded Based OT (OT_Mode=C)"));
            m_codedOvertimeOptions = m_options;
            m_codedOvertimeOptions->IgnoreInOutCOde = false;
        }
        m_day.ShiftNotDefined = false;
        // Only staff on shift without auto-fit read a shift here, and a false result marks the
        // shift as not defined.
        if (on_shift == u"Y" && !m_options.AutoFit)
            m_day.ShiftNotDefined = !GetShiftInfo(at_date, staff_number, emp);
        PopulateATDRec(at_date, staff_number);
        QString DayMark, HolDesc;
        CheckIfHolOffLeav(at_date, staff_number, on_shift, emp, DayMark, HolDesc, attend);
        VP_DETAIL(m_log, 10,
                  QStringLiteral("  Half day leave = ") + emp.half_day + QStringLiteral(";   Holiday = ") +
                      HolDesc);
        const bool found = GetRawData(emp, at_date, staff_number, card_number);
        const bool idFound = GetIDNoRawData(emp, at_date, staff_number, card_number);
        VP_DETAIL(m_log, 10,
                  QStringLiteral("  NoRawData = ") + BoolToText(!found) + QStringLiteral(";   NoIDRawData=") +
                      BoolToText(!idFound) + QStringLiteral(";   ShiftNotDefined = ") +
                      BoolToText(m_day.ShiftNotDefined));
        // With no punches from either source, or no shift, the day is stored as it stands, with
        // its late/early row built first.
        if ((!found && !idFound) || m_day.ShiftNotDefined) {
            VP_DETAIL(m_log, 0, QStringLiteral("  No Raw Data or shift not found"));
            StoreDay(staff_number, HolDesc, DayMark, ReasonRow::Before);
            ReleaseRawDataMem(emp);
            if (IconImgNormal) IconImgNormal();
            return 0;
        }
        // half_day is "N" from InitEmpRecord, so this runs only when a step above has set it.
        if (emp.half_day == u"Y") HalfDayAdjustment(emp, at_date);
        if (m_options.AutoFit) {
            VP_DETAIL(m_log, 10,
                      QStringLiteral("  AutoFit - Get FILO & Shift, workjobcode=") + emp.work_jobcode);
            // Auto-fit picks the shift from the day's first in and last out, after any half-day
            // adjustment.
            const auto [firstIn, lastOut] = GetDayFILO(emp, at_date);
            if (!GetAFShiftInfo(firstIn, lastOut, emp, staff_number, at_date)) {
                VP_DETAIL(m_log, 10, QStringLiteral("  No shift Fit for FILO=") + firstIn + u',' + lastOut);
                StoreDay(staff_number, HolDesc, DayMark, ReasonRow::None);
                ReleaseRawDataMem(emp);
                return 0;
            }
        }
        // The option holds four three-character codes at positions 0, 4, 8 and 12:
        // "100,200,300,400" gives work 100, break 1 200, meal 300 and break 2 400.
        if (m_day.UseClockJobCodes) {
            const QString& codes = m_options.FromClockJobCodes;
            emp.work_jobcode = codes.mid(0, 3);
            emp.b1_jobcode = codes.mid(4, 3);
            emp.meal_jobcode = codes.mid(8, 3);
            emp.b2_jobcode = codes.mid(12, 3);
        }
        CalcContext ctx(m_codedOvertimeOptions ? *m_codedOvertimeOptions : m_options,
                        m_settings.IgnoreLEIfWorkOK, m_log);
        ProAttd(emp, attend, ctx);
        // Overwrites the slots ProAttd filled with the cut-off grouping, and only when there is at
        // least one punch.
        if (m_options.GroupByDepartment && !emp.raw_list.empty()) GroupByDepartment(emp, attend, at_date);
        StoreDay(staff_number, HolDesc, DayMark, ReasonRow::After);
        ReleaseRawDataMem(emp);
        VP_DETAIL(m_log, 10, QStringLiteral("Reprocess End"));
    } catch (const std::exception& e) {
        m_log.WriteLog(QStringLiteral("<TurboReprocessAttend>:") + QString::fromStdString(e.what()));
        ReleaseRawDataMem(emp);
    } catch (const UnknownColumn& e) {
        m_log.WriteLog(QStringLiteral("<TurboReprocessAttend>:") + e.Text());
        ReleaseRawDataMem(emp);
    }
    return 0;
}

} // namespace vp
