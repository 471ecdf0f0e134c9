#include "agent/calculator/calculator_internal.h"
#include "agent/records/time_values.h"

namespace vp::calc {

namespace {

bool HasFormula(const QString& formula) {
    return !formula.isEmpty() && formula != u"NONE";
}

QString MinutesText(std::int64_t m) {
    return QString::number(m);
}

// Overtime is never negative: an overtime pair in the wrong order, or a formula below zero, is no
// overtime, also where short overtime is allowed to pass the minimum.
std::int64_t NotNegative(std::int64_t m) {
    return std::max<std::int64_t>(m, 0);
}

// Pre-shift minutes of either kind: stored apart, or counted in ot_min (and remembered, so that
// a later step that sets ot_min keeps them).
void AddPreShift(std::int64_t m, TAT_Attend& attend, CalcContext& ctx) {
    m = NotNegative(m);
    if (ctx.Options.PreOTSplit) {
        attend.pre_ot = MinutesText(m);
    } else {
        attend.ot_min = MinutesText(std::int64_t(ToInt(attend.ot_min)) + m);
        ctx.PreShiftMinutes += m;
    }
}

// The minutes that the overtime from otIn to otOut and the worked time (from the work-in, or the
// scheduled start it snaps to, to the work-out) both cover, and whether the overtime is the
// longer of the two.
struct SharedMinutes {
    std::int64_t minutes = 0;
    bool overtimeLonger = false;
};
SharedMinutes MinutesAlsoWorked(const QString& otIn, const QString& otOut, CalcContext& ctx) {
    const QString workIn = WorkedFrom(ctx.WorkInStamp, ctx);
    const QString& workOut = ctx.WorkOutStamp;
    if (!BothPresent(workIn, workOut, 24) || !BothPresent(otIn, otOut, 24)) return {};
    const QString& from = std::max(otIn, workIn);
    const QString& to = std::min(otOut, workOut);
    if (to <= from) return {};
    return {MinutesBetween(from, to, ctx.Log),
            MinutesBetween(otIn, otOut, ctx.Log) > MinutesBetween(workIn, workOut, ctx.Log)};
}

} // namespace

void CalOT(QString TIn, QString TOut, TAT_Attend& attend, const TAT_Emp& emp, CalcContext& ctx) {
    const AgentOptions& o = ctx.Options;
    Logger& log = ctx.Log;
    const QString& D = emp.at_date;
    const QString recIn = TIn;
    const QString recOut = TOut;

    if (o.SnapToOTRange) {
        VP_DETAIL(log, 10,
                  QStringLiteral("Emp.OTIn,Out=") + emp.ot_in + u',' + emp.ot_out +
                      QStringLiteral(",  SysOut=") + emp.sys_out);
        const bool overnight = DateOf(ctx.SysOutStamp) != D;
        const QString otOutSnap = (overnight || emp.ot_out < emp.sys_out ? NextDay(D) : D) + emp.ot_out;
        const QString otInSnap = (overnight || emp.ot_in < emp.sys_out ? NextDay(D) : D) + emp.ot_in;
        if (TOut > otOutSnap) TOut = otOutSnap;
        // Snapping limits punched overtime; a missing overtime-in does not become the schedule.
        if (!IsBlank(TimeOf(TIn)) && TIn < otInSnap) TIn = otInSnap;
        VP_DETAIL(log, 10,
                  QStringLiteral("SnapToOTRange=true  OTInSnap=") + otInSnap +
                      QStringLiteral("  OTOutSnap=") + otOutSnap + QStringLiteral(" Tin=") + TIn +
                      QStringLiteral(" TOut=") + TOut);
    }

    std::int64_t m = 0;
    if (HasFormula(emp.ot.ot_formula)) {
        ctx.OTI = StampMinutes(TIn, log);
        ctx.OTO = StampMinutes(TOut, log);
        ctx.WKO = StampMinutes(ctx.WorkOutStamp, log);
        if (ctx.WkiOtoOnly && emp.half_day == u"Y") ctx.WorkHalfDay = true;
        // A day without any overtime clocking has no overtime; no clocking of it is missing.
        const bool noneClocked = IsBlank(TimeOf(recIn)) && IsBlank(TimeOf(recOut));
        EvalFigureFormula(emp.ot.ot_formula, attend.ot_min, ctx, noneClocked);
        m = ToInt(attend.ot_min);
    } else {
        m = MinutesBetween(TIn, TOut, log);
    }
    // Overtime from clockings of its own and the worked time never pay the same minutes twice:
    // the minutes both cover come off the longer of the two. An overtime pair around the work (an
    // overtime-in before the shift, the overtime-out after it) is the time before the work-in
    // and after the work-out; a work-out that is the overtime-out as well ends the worked time
    // where the overtime begins.
    if (emp.ot.ot_mode == u"C" || emp.ot.ot_mode == u"E") {
        const SharedMinutes shared = MinutesAlsoWorked(TIn, TOut, ctx);
        if (shared.minutes > 0 && shared.overtimeLonger) {
            VP_DETAIL(log, 10,
                      QStringLiteral("OT=%1 less %2 minutes also worked").arg(m).arg(shared.minutes));
            m = NotNegative(m - shared.minutes);
        } else if (shared.minutes > 0) {
            VP_DETAIL(log, 10, QStringLiteral("Worked time less %1 minutes of OT").arg(shared.minutes));
            ctx.WorkedAlsoOvertime = shared.minutes;
        }
    }
    const int minimum = ToInt(emp.ot.ot_minimum_min);
    const int unit = ToInt(emp.ot.ot_rounding_min);
    const int factor = o.OTRoundingFactorMin;
    if (!o.AllowNegativeOT) m = ApplyMinimum(m, minimum);
    VP_DETAIL(log, 20,
              QStringLiteral("RoundingMinute=%1  RoundingFactorMin=%2 OT Minimum=%3  OT Before Rounding=%4")
                  .arg(unit)
                  .arg(factor)
                  .arg(minimum)
                  .arg(m));
    m = NotNegative(ApplyRounding(m, unit, factor));
    VP_DETAIL(log, 20, QStringLiteral("Rounded ot min=%1").arg(m));
    attend.ot_in = TimeOf(recIn);
    attend.ot_out = TimeOf(recOut);
    ctx.OvertimeOutStamp = recOut;
    attend.ot_min = MinutesText(m + ctx.PreShiftMinutes);
}

void CalOTModeA(QString TIn, QString TOut, TAT_Attend& attend, const TAT_Emp& emp, CalcContext& ctx) {
    const AgentOptions& o = ctx.Options;
    Logger& log = ctx.Log;
    if (emp.process_mode == u"N") {
        VP_DETAIL(log, 10, QStringLiteral("Normal Mode --> no OT procressing"));
        return;
    }
    if (emp.ot.ot_mode != u"A") return;

    const QString& base = ctx.SysOutStamp;
    QString outPoint = emp.ot.ot_offset != u"0" ? AddMinutes(base, ToInt(emp.ot.ot_offset)) : base;
    if (attend.off == u"Y" || attend.holiday == u"Y") outPoint = TIn;
    VP_DETAIL(log, 20,
              QStringLiteral("OT_Mode is A: OutPoint=") + outPoint + QStringLiteral("  TOut=") + TOut);
    if (TOut < outPoint) {
        attend.ot_min = MinutesText(ctx.PreShiftMinutes);
        return;
    }

    std::int64_t m = 0;
    const bool formula = HasFormula(emp.ot.ot_formula);
    if (formula) {
        ctx.OTI = StampMinutes(outPoint, log);
        ctx.OTO = StampMinutes(TOut, log);
        ctx.WKO = StampMinutes(ctx.WorkOutStamp, log);
        ctx.WKI = StampMinutes(ctx.WorkInStamp, log);
        EvalFigureFormula(emp.ot.ot_formula, attend.ot_min, ctx);
        m = ToInt(attend.ot_min);
    } else {
        m = MinutesBetween(outPoint, TOut, log);
    }
    if (!o.AllowNegativeOT) m = ApplyMinimum(m, ToInt(emp.ot.ot_minimum_min));
    if (o.OTRoundingFactorMin > 0)
        VP_DETAIL(
            log, 10,
            QStringLiteral("RoundingFactorMin=%1 OT Before Rounding=%2").arg(o.OTRoundingFactorMin).arg(m));
    m = NotNegative(ApplyRounding(m, ToInt(emp.ot.ot_rounding_min), o.OTRoundingFactorMin));
    attend.ot_min = MinutesText(m + ctx.PreShiftMinutes);

    if (m == 0 || formula) {
        attend.out_time = TimeOf(TOut);
        attend.ot_in = kFiveBlanks;
        attend.ot_out = kFiveBlanks;
    } else {
        attend.ot_in = TimeOf(outPoint);
        attend.ot_out = TimeOf(TOut);
        attend.out_time = emp.sys_out;
    }
}

void CalPreOvertime(QString TIn, QString /*TOut*/, TAT_Attend& attend, const TAT_Emp& emp, CalcContext& ctx) {
    Logger& log = ctx.Log;
    std::int64_t m = MinutesBetween(TIn, ctx.SysInStamp, log);
    m = ApplyMinimum(m, ToInt(emp.ot.ot_minimum_min));
    m = ApplyRounding(m, ToInt(emp.ot.ot_rounding_min), ctx.Options.OTRoundingFactorMin);
    AddPreShift(m, attend, ctx);
    if (m <= 0) {
        attend.early_ot_in = kBlankTime;
        attend.early_ot_out = kBlankTime;
    } else {
        attend.early_ot_in = TimeOf(TIn);
        attend.early_ot_out = emp.sys_in;
    }
    VP_DETAIL(log, 10,
              QStringLiteral("Pre-Overtime: OT.pre=%1  OT.std=").arg(m) + attend.ot_min +
                  QStringLiteral("  EOT_In=[") + attend.early_ot_in + QStringLiteral("]  EOT_Out=[") +
                  attend.early_ot_out + u']');
}

void CalBreak1EarlyOT(const QString& TIn, const QString& TOut, TAT_Attend& attend, const TAT_Emp& emp,
                      CalcContext& ctx) {
    if (!BothPresent(TIn, TOut, 24)) return;
    std::int64_t m = MinutesBetween(TIn, TOut, ctx.Log);
    m = ApplyMinimum(m, ToInt(emp.ot.ot_minimum_min));
    m = ApplyRounding(m, ToInt(emp.ot.ot_rounding_min), ctx.Options.OTRoundingFactorMin);
    AddPreShift(m, attend, ctx);
}

} // namespace vp::calc
