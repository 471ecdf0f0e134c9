/*
 * Runs one staff-day's calculation. ProAttd leaves malformed clockings out of a copy of the day
 * when there are any, and RunSteps resets the CalcContext working values. RunSteps then pairs each
 * kind of clocking through GetFILO and hands the stamps to the overtime, late/early and
 * worked-time steps before it sets the day's marks. The steps share state through the context: the
 * pairing fills WKI, WKO and the day flags that Inputs passes to formulas. EvalFigureFormula
 * raises FigureIncomplete for the final incomplete mark. The work pair must be found before the
 * overtime pair, because the overtime-out can move the work-out.
 */
#include "agent/calculator/calculator_internal.h"
#include "agent/records/time_values.h"

#include <algorithm>

namespace vp {

using namespace calc;

// Copies the values as they stand at the call, so a formula evaluated by a step sees what the
// pairings before it have set.
FormulaInputs CalcContext::Inputs() const {
    FormulaInputs in;
    in.WKI = WKI;
    in.WKO = WKO;
    in.OTI = OTI;
    in.OTO = OTO;
    in.MLI = MLI;
    in.MLO = MLO;
    in.WorkHalfDay = WorkHalfDay;
    in.WkiWkoOnly = WkiWkoOnly;
    in.WkiOtoOnly = WkiOtoOnly;
    return in;
}

namespace calc {

void EvalFigureFormula(const QString& formula, QString& figure, CalcContext& ctx, bool missingIsNone) {
    // Only a failure caused by a missing input marks the figure incomplete; any other failure
    // leaves the day's completeness alone.
    if (!ctx.Formula.EvalFormula(formula, figure, ctx.Inputs(), ctx.Log) && ctx.Formula.MissingInput() &&
        !missingIsNone)
        ctx.FigureIncomplete = true;
}

} // namespace calc

namespace {

bool DayComplete(const TAT_Attend& attend) {
    // True only when both four-character times are present: "0800" joined with a blank time trims
    // to 4 characters, while "0800" with "1700" gives 8.
    return (attend.in_time + attend.out_time).trimmed().size() == 8;
}

bool BreakSelected(const TAT_Emp& emp, int position) {
    // position counts from 1, and a break_select shorter than position means not chosen, so
    // position 3 on "XX" is false.
    return emp.break_select.size() >= position && emp.break_select[position - 1] == u'X';
}

void RunSteps(const TAT_Emp& emp, TAT_Attend& attend, CalcContext& ctx) {
    const AgentOptions& o = ctx.Options;
    Logger& log = ctx.Log;

    VP_DETAIL(log, 0, QStringLiteral("------------->"));
    for (const LeftOutPunch& left : emp.left_out)
        VP_DETAIL(log, 0,
                  QStringLiteral("  Left out (") + left.reason + QStringLiteral("): [") + left.punch.cd_date +
                      QStringLiteral("  ") + left.punch.cd_time + u' ' + left.punch.cd_jobcode + u' ' +
                      left.punch.cd_inout + u']');
    // Resets every working value. EditedSeen, WorkHalfDay and FigureIncomplete are only ever
    // raised by the steps here, so a reused context would otherwise carry them into another
    // staff-day.
    ctx.WKI = ctx.WKO = ctx.OTI = ctx.OTO = ctx.MLI = ctx.MLO = 0;
    ctx.EditedSeen = ctx.WorkHalfDay = ctx.WkiOtoOnly = ctx.WkiWkoOnly = ctx.FigureIncomplete = false;
    ctx.PreShiftMinutes = ctx.WorkedAlsoOvertime = 0;

    ctx.SysOutStamp = OnShiftDay(emp, emp.sys_out);
    ctx.SysInStamp = OnShiftDay(emp, emp.sys_in);
    ctx.WorkInStamp = ctx.WorkOutStamp = ctx.MealOutStamp = ctx.MealInStamp = ctx.OvertimeOutStamp =
        QString();
    // A schedule shorter than 360 minutes counts as a half day, for example 0900 to 1400, which is
    // 300 minutes.
    if (StampMinutes(ctx.SysOutStamp, log) - StampMinutes(ctx.SysInStamp, log) < 360) {
        VP_DETAIL(log, 20, QStringLiteral("Office hour < 6 hours, turn on System Param WORK_HALF_DAY."));
        ctx.WorkHalfDay = true;
    }
    attend.staff_number = emp.staff_number;
    attend.at_date = emp.at_date;
    VP_DETAIL(log, 0,
              QStringLiteral("Staff.FlexWorkHour=") + emp.flexi_hour + QStringLiteral("  Offday=") +
                  attend.off + QStringLiteral("  FlexibleHourRestOffDay=") +
                  BoolToText(o.FlexibleHourRestOffDay));

    // Flexible days are paired separately and return here, so they skip the breaks, overtime,
    // late/early and the on-time, absent and incomplete marks below.
    if (emp.flexi_hour == u"Y" || (o.FlexibleHourRestOffDay && attend.off == u"Y")) {
        FlexibleDayPairing(emp, attend, ctx);
        VP_DETAIL(log, 0, QStringLiteral("It is Flexible working hour ..."));
        return;
    }

    QString TIn, TOut;
    // With Break1AsEarlyOT the first break's window is read as pre-shift overtime (mode V) whether
    // or not break 1 is chosen. Otherwise break 1 is paired only when it is chosen.
    if (o.Break1AsEarlyOT) {
        GetFILO(emp, TIn, TOut, u'V', attend, ctx);
        attend.early_ot_in = TimeOf(TIn);
        attend.early_ot_out = TimeOf(TOut);
        CalBreak1EarlyOT(TIn, TOut, attend, emp, ctx);
        VP_DETAIL(log, 10,
                  QStringLiteral("Pre-Overtime(B1) : EOT_In=[") + attend.early_ot_in +
                      QStringLiteral("]  EOT_Out=[") + attend.early_ot_out + u']');
    } else if (BreakSelected(emp, 1)) {
        GetFILO(emp, TIn, TOut, u'1', attend, ctx);
    }
    if (BreakSelected(emp, 2)) {
        // After the meal pairing TIn is the return stamp and TOut the leave stamp, which is the
        // order CalBreaksLateEarly takes them in.
        GetFILO(emp, TIn, TOut, u'L', attend, ctx);
        CalBreaksLateEarly(emp, attend, TIn, TOut, ctx);
    }
    VP_DETAIL(log, 20, QStringLiteral("Lunch hour=") + attend.meal_out + u',' + attend.meal_in);
    if (BreakSelected(emp, 3)) GetFILO(emp, TIn, TOut, u'2', attend, ctx);

    // The work pair is saved before the overtime pairing reuses TIn and TOut. Afterwards they hold
    // the overtime stamps in modes C and E and still the work stamps otherwise.
    GetFILO(emp, TIn, TOut, u'O', attend, ctx);
    ctx.WorkInStamp = TIn;
    ctx.WorkOutStamp = TOut;
    if (emp.ot.ot_mode == u"C")
        GetFILO(emp, TIn, TOut, u'T', attend, ctx);
    else if (emp.ot.ot_mode == u"E")
        GetFILO(emp, TIn, TOut, u'E', attend, ctx);
    VP_DETAIL(log, 10, QString());

    // ot_out is only filled by the T or E pairing, so TOut here is the overtime-out stamp.
    if (o.FILO && !IsBlank(attend.ot_out)) {
        // The work ends at the scheduled end, or where the last swipe was made when that was
        // earlier: no time after the day's last clocking is worked time.
        ctx.WorkOutStamp = std::min(ctx.SysOutStamp, TOut);
        VP_DETAIL(log, 10,
                  QStringLiteral("KTM.FILO 2 Swipes: Adjust Out Time from [") + attend.out_time +
                      QStringLiteral("]  to  [") + TimeOf(ctx.WorkOutStamp) + u']');
        attend.out_time = TimeOf(ctx.WorkOutStamp);
    }
    VP_DETAIL(log, 10,
              QStringLiteral("In = [") + attend.in_time + QStringLiteral("]  Out = [") + attend.out_time +
                  QStringLiteral("]  ") + QStringLiteral("OT In = [") + attend.ot_in +
                  QStringLiteral("]  OT Out = [") + attend.ot_out + u']');
    ctx.WkiWkoOnly = IsBlank(attend.ot_out) && DayComplete(attend);

    // Mode A gets its overtime from CalOTModeA after the worked time instead, and only on a
    // complete day.
    if (emp.ot.ot_mode != u"A") {
        CalOT(TIn, TOut, attend, emp, ctx);
        VP_DETAIL(log, 10, QStringLiteral("OT = ") + attend.ot_min + QStringLiteral(" minutes"));
    }

    // The work stamps keep the dates of their punches: a work-out without a work-in, or a
    // work-in after midnight, lies on the day its window put it, not on at_date.
    TIn = ctx.WorkInStamp;
    TOut = ctx.WorkOutStamp;
    VP_DETAIL(log, 10, QStringLiteral("Readjusted: TIn = ") + TIn + QStringLiteral("   TOut = ") + TOut);

    // Pre-shift overtime and break 1 taken as early overtime exclude each other.
    if (!o.Break1AsEarlyOT && o.PreOvertime) CalPreOvertime(TIn, TOut, attend, emp, ctx);

    CalLateEarly(emp, attend, ctx);

    if (DayComplete(attend)) {
        CalWorkHours(TIn, TOut, attend, emp, ctx);
        if (emp.ot.ot_mode != u"C" && emp.ot.ot_mode != u"E") CalOTModeA(TIn, TOut, attend, emp, ctx);
    } else if (!emp.work_formula.isEmpty()) {
        CalWorkHours(TIn, TOut, attend, emp, ctx);
    }

    // inc is read here as the earlier steps left it; the incomplete check below comes later and
    // does not clear on_time.
    if (attend.early != u"Y" && attend.late != u"Y" && attend.inc != u"Y" && DayComplete(attend))
        attend.on_time = QStringLiteral("Y");
    for (const QString* time : {&attend.in_time, &attend.out_time, &attend.meal_in, &attend.meal_out,
                                &attend.early_ot_in, &attend.early_ot_out})
        if (!IsBlank(*time)) attend.absent = QStringLiteral("N");
    if (IsBlank(attend.in_time) || IsBlank(attend.out_time) ||
        (BreakSelected(emp, 2) && (IsBlank(attend.meal_in) || IsBlank(attend.meal_out))) ||
        ctx.FigureIncomplete)
        attend.inc = QStringLiteral("Y");
    // Runs last, so an absent day, one with no clocked time, is never also incomplete.
    if (attend.absent == u"Y") attend.inc = QStringLiteral("N");
    if (ctx.EditedSeen) attend.edited = QStringLiteral("Y");
    VP_DETAIL(log, 0, QStringLiteral("<-------------"));
}

} // namespace

void ProAttd(const TAT_Emp& emp, TAT_Attend& attend, CalcContext& ctx) {
    try {
        // The readers leave such clockings out already; a caller that did not gets the same day.
        const auto malformed = [](const TCD_Source& punch) { return !PunchFault(punch).isEmpty(); };
        // The day is copied only when some clocking is malformed, so a normal day is paired from
        // emp without copying its raw list.
        if (std::any_of(emp.raw_list.begin(), emp.raw_list.end(), malformed)) {
            TAT_Emp sound = emp;
            LeaveOutMalformedPunches(sound, ctx.Log);
            RunSteps(sound, attend, ctx);
        } else {
            RunSteps(emp, attend, ctx);
        }
    } catch (const std::exception& e) {
        VP_DETAIL(ctx.Log, 999, QStringLiteral("<ProAttd:>") + QString::fromStdString(e.what()));
    }
}

} // namespace vp
