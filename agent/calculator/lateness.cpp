/*
 * Works out lateness and early leaving for a staff-day from stamps the caller has already put in
 * CalcContext. CalLateEarly measures the work-in against the scheduled start and the work-out
 * against the scheduled end, each less its grace. CalBreaksLateEarly does the same for the meal
 * return and meal leave, without grace. Both write minute counts as decimal text into the
 * TAT_Attend record.
 */
#include "agent/calculator/calculator_internal.h"
#include "agent/records/time_values.h"

namespace vp::calc {

void CalLateEarly(const TAT_Emp& emp, TAT_Attend& attend, CalcContext& ctx) {
    Logger& log = ctx.Log;

    const QString& sysIn = ctx.SysInStamp;
    const QString& in = ctx.WorkInStamp;
    std::int64_t late = 0;
    // Stamps are compared as text, which orders them by time as long as they share one fixed-width
    // digit format. With grace 5, a scheduled 0800 and a work-in at 0812 give 12 - 5 = 7 late
    // minutes; a work-in within the grace is clamped to 0.
    if (sysIn < in)
        late =
            std::max<std::int64_t>(0, MinutesBetween(sysIn, in, log) - std::int64_t(ToInt(emp.sysin_grace)));
    attend.late_min = QString::number(late);
    // The flag is only ever set to Y here, never reset to N, so a value already in the record
    // stays when there is no lateness.
    if (late > 0) attend.late = QStringLiteral("Y");
    VP_DETAIL(log, 10,
              QStringLiteral("SysIn=") + sysIn + QStringLiteral("  In=") + in + QStringLiteral("  Late In=") +
                  attend.late + QStringLiteral(" (%1 min)").arg(late));

    const QString& out = ctx.WorkOutStamp;
    std::int64_t early = 0;
    if (ctx.SysOutStamp > out)
        early = std::max<std::int64_t>(0, MinutesBetween(out, ctx.SysOutStamp, log) -
                                              std::int64_t(ToInt(emp.sysout_grace)));
    attend.early_min = QString::number(early);
    if (early > 0) attend.early = QStringLiteral("Y");
    VP_DETAIL(log, 0,
              QStringLiteral("SysOut=") + ctx.SysOutStamp + QStringLiteral("  Out=") + out +
                  QStringLiteral(" Early Out=") + attend.early + QStringLiteral(" (%1 min)").arg(early));

    // Mode E keeps lateness and early leaving on rest days and holidays; every other mode clears
    // them there, after they were logged.
    if (emp.ot.ot_mode == u"E") return;
    if (attend.off == u"Y" || attend.holiday == u"Y") {
        VP_DETAIL(log, 0, QStringLiteral("No late/early for offday/holiday"));
        attend.early_min = QStringLiteral("0");
        attend.early = QStringLiteral("N");
        attend.late_min = QStringLiteral("0");
        attend.late = QStringLiteral("N");
    }
}

void CalBreaksLateEarly(const TAT_Emp& emp, TAT_Attend& attend, const QString& returnStamp,
                        const QString& leaveStamp, CalcContext& ctx) {
    Logger& log = ctx.Log;
    // The scheduled meal is placed on the day its pairing windows lie on: a night shift's meal
    // after midnight is timed against that night's punches, not against the evening before.
    const QString defIn = OnShiftDay(emp, emp.lunch_in);
    const QString defOut = OnShiftDay(emp, emp.lunch_out);
    if (log.Details() > 0)
        log.WriteLog(QStringLiteral("CalBreaksLateEarly: Tin,Tout,DefIn,DefOut") + returnStamp + u',' +
                     leaveStamp + u',' + defIn + u',' + defOut);
    std::int32_t lateReturn = 0;
    // Meal lateness and early leaving take no grace, unlike the work-in and work-out.
    if (defIn < returnStamp) lateReturn = std::max(0, MinutesBetween(defIn, returnStamp, log));
    std::int32_t earlyLeave = 0;
    if (defOut > leaveStamp) earlyLeave = std::max(0, MinutesBetween(leaveStamp, defOut, log));
    attend.meal_late_min = QString::number(lateReturn);
    attend.meal_early_min = QString::number(earlyLeave);
    if (log.Details() > 0)
        log.WriteLog(QStringLiteral("CalBreaksLateEarly: LIn.min, EOut.min=") + attend.meal_late_min + u',' +
                     attend.meal_early_min);
}

} // namespace vp::calc
