#include "agent/calculator/calculator_internal.h"
#include "agent/records/time_values.h"

namespace vp::calc {

QString WorkedFrom(const QString& workIn, CalcContext& ctx) {
    // Only a work-in that is there snaps to the scheduled start.
    const bool snap = ctx.Options.SnapToInTime && !IsBlank(TimeOf(workIn)) && workIn < ctx.SysInStamp;
    return snap ? ctx.SysInStamp : workIn;
}

void CalWorkHours(QString TIn, QString TOut, TAT_Attend& attend, const TAT_Emp& emp, CalcContext& ctx) {
    const AgentOptions& o = ctx.Options;
    Logger& log = ctx.Log;
    VP_DETAIL(log, 10,
              QStringLiteral("CalWorkHours: w_formula=") + emp.work_formula + QStringLiteral("  Tin=") + TIn +
                  QStringLiteral(",") + QStringLiteral("  TOut=") + TOut);

    if (o.FILO && o.SetWorkOutIfNotEnoughOT) {
        VP_DETAIL(log, 0, QStringLiteral("SetWorkOutIfNotEnoughOT is TRUE"));
        if (attend.ot_min == u"0" && (attend.ot_in + attend.ot_out).trimmed().size() == 8) {
            VP_DETAIL(log, 0,
                      QStringLiteral("Set work_out=OT_out (") + attend.ot_out +
                          QStringLiteral(") since OT is less than OT_minimum."));
            // The work then ends where the overtime-out punch lies, on its own date.
            TOut = ctx.OvertimeOutStamp;
            ctx.WorkedAlsoOvertime = 0;
            attend.out_time = attend.ot_out;
            attend.ot_in = kFiveBlanks;
            attend.ot_out = kFiveBlanks;
        }
    }

    const QString& sysInStamp = ctx.SysInStamp;
    const bool snap = WorkedFrom(TIn, ctx) != TIn;
    if (!emp.work_formula.isEmpty() && emp.work_formula != u"NONE") {
        ctx.WKI = StampMinutes(snap ? sysInStamp : TIn, log);
        ctx.WKO = StampMinutes(TOut, log);
        // The meal as paired, on the dates of its punches; a blank meal time is missing.
        const auto mealMinutes = [&](const QString& time, const QString& stamp) {
            return IsBlank(time) ? std::int32_t(0) : StampMinutes(stamp, log);
        };
        ctx.MLO = mealMinutes(attend.meal_out, ctx.MealOutStamp);
        ctx.MLI = mealMinutes(attend.meal_in, ctx.MealInStamp);
        // A meal return paired before its leave takes no time: it never adds to the worked time.
        if (ctx.MLO > 0 && ctx.MLI > 0 && ctx.MLI < ctx.MLO) ctx.MLI = ctx.MLO;
        EvalFigureFormula(emp.work_formula, attend.total_work, ctx);
        // Worked time is never negative, whether the formula or the plain difference gives it.
        if (ToInt(attend.total_work) < 0) attend.total_work = QStringLiteral("0");
    } else {
        std::int32_t m = MinutesBetween(TIn, TOut, log);
        if (snap) {
            m = MinutesBetween(sysInStamp, TOut, log);
            VP_DETAIL(log, 10,
                      QStringLiteral("SnapToInTime=true  m=%1  Sysin=").arg(m) + sysInStamp +
                          QStringLiteral("  Tin=") + TIn);
        }
        attend.total_work = QString::number(std::max(0, m));
    }
    if (ctx.WorkedAlsoOvertime > 0)
        attend.total_work =
            QString::number(std::max<std::int64_t>(0, ToInt(attend.total_work) - ctx.WorkedAlsoOvertime));

    if (ctx.IgnoreLEIfWorkOK) {
        // The scheduled span ends on the next day for a shift that crosses midnight, as the
        // scheduled work-out does everywhere else in the calculation.
        const std::int32_t scheduled = MinutesBetween(sysInStamp, ctx.SysOutStamp, log);
        VP_DETAIL(log, 0,
                  QStringLiteral("Ignore Late/Early if work enough hour: Work=") + attend.total_work +
                      QStringLiteral(" vs. System=%1").arg(scheduled));
        if (ToInt(attend.total_work) >= scheduled) {
            VP_DETAIL(log, 10, QStringLiteral("Set Late/Early min = 0, late/early=N, on_time=Y"));
            attend.late_min = QStringLiteral("0");
            attend.early_min = QStringLiteral("0");
            attend.late = QStringLiteral("N");
            attend.early = QStringLiteral("N");
            attend.on_time = QStringLiteral("Y");
        }
    }
}

} // namespace vp::calc
