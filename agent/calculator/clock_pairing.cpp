/*
 * Finds each kind of clocking pair for a staff-day. BuildRanges turns the schedule's data-window
 * times, the options or the offsets into an in window and an out window of "yyyymmddhhmm" stamps,
 * placing times before or after midnight. GetFILO then scans emp.raw_list, keeps the earliest
 * accepted in-stamp and the latest accepted out-stamp, and writes them into attend and the context
 * by mode. Flexible meals and flexible days use their own scans. Stamps compare as text, so the
 * sentinels rely on blanks sorting before digits and letters sorting after them.
 */
#include "agent/calculator/calculator_internal.h"
#include "agent/records/time_values.h"

namespace vp {

using namespace calc;

namespace {

// One pairing's accept windows, inclusive at both ends, and the job code that every punch must
// carry while CheckJob is set.
struct Ranges {
    QString InLo, InHi, OutLo, OutHi;
    QString Job;
    bool CheckJob = true;
};

// Stamps are fixed-width date-then-time text, so string order is time order.
bool Inside(const QString& stamp, const QString& lo, const QString& hi) {
    return lo <= stamp && stamp <= hi;
}

QString MoveToNextDay(const QString& stamp) {
    return NextDay(DateOf(stamp)) + TimeOf(stamp);
}

// Whether the punch's date and time make the stamp, without joining them (called per punch and
// pairing mode of every staff-day).
bool IsStamp(const TCD_Source& punch, const QString& stamp) {
    // Checking the total length first makes the slice after the date exactly as long as the time,
    // so the two comparisons together equal stamp == cd_date + cd_time.
    const QStringView view(stamp);
    return punch.cd_date.size() + punch.cd_time.size() == stamp.size() && view.startsWith(punch.cd_date) &&
           view.sliced(punch.cd_date.size()) == punch.cd_time;
}

// Sets stamp to the punch's date and time, in the buffer it has when nothing else shares it.
void SetStamp(QString& stamp, const TCD_Source& punch) {
    stamp.resize(0);
    stamp.append(punch.cd_date).append(punch.cd_time);
}

// Tells one punch used as both in and out apart from two clockings made in the same minute: a
// count of 2 or more means there really are two.
int CountStamp(const RawClockList& list, const QString& stamp) {
    int count = 0;
    for (const TCD_Source& punch : list)
        if (IsStamp(punch, stamp)) ++count;
    return count;
}

// A window on D whose bounds move to the next day when they sort before the shift's start, the
// upper one also when it would come before the lower one.
void BreakWindow(const TAT_Emp& emp, const QString& lower, const QString& upper, QString& lo, QString& hi) {
    // With a shift starting at 0000, a lower bound of 2300 and an upper bound of 0100 both stay on
    // D. hi then moves to 0100 of the next day, so the window spans midnight.
    lo = OnShiftDay(emp, lower);
    hi = OnShiftDay(emp, upper);
    if (lo > hi) hi = MoveToNextDay(hi);
}

Ranges BuildRanges(const TAT_Emp& emp, QChar mode, CalcContext& ctx) {
    const AgentOptions& o = ctx.Options;
    Logger& log = ctx.Log;
    const QString& D = emp.at_date;
    Ranges r;
    switch (mode.unicode()) {
    case u'O': {
        r.Job = emp.work_jobcode;
        if (emp.shift_data_window) {
            if (log.Details() > 0) log.WriteLog(QStringLiteral("  Datawindow=true"));
            r.InLo = D + emp.in_lower;
            // The in window's start goes back a day when it would come after the scheduled start:
            // sys_in 0030 with in_lower 2330 opens the window at 2330 of the day before.
            if (r.InLo > D + emp.sys_in) r.InLo = PrevDay(D) + emp.in_lower;
            // The upper bound is placed relative to sys_in itself, not the shift's own start as
            // the out bounds are.
            r.InHi = OnDayOrNext(D, emp.in_upper, emp.sys_in);
            if (r.InLo > r.InHi) r.InHi = MoveToNextDay(r.InHi);
            r.OutLo = OnShiftDay(emp, emp.out_lower);
            r.OutHi = OnShiftDay(emp, emp.out_upper);
            // On a half-day leave with overtime mode E, both windows run from the in window's
            // start to the out window's end, so in- and out-punches anywhere in that span count.
            if (emp.half_day == u"Y" && emp.ot.ot_mode == u"E") {
                r.InHi = r.OutHi;
                r.OutLo = r.InLo;
            }
        } else if (!o.InRange.from.isEmpty()) {
            if (log.Details() > 0)
                log.WriteLog(QStringLiteral("  Based on InRange=") + o.InRange.from + u'-' + o.InRange.to +
                             QStringLiteral(",OutRange=") + o.OutRange.from + u'-' + o.OutRange.to +
                             QStringLiteral(", etc"));
            r.InLo = D + o.InRange.from;
            if (r.InLo > D + emp.sys_in) r.InLo = PrevDay(D) + o.InRange.from;
            r.InHi = OnDayOrNext(D, o.InRange.to, emp.sys_in);
            // Unlike the data-window branch, equal bounds also roll over here, so an in range with
            // equal from and to spans a full day.
            if (r.InLo >= r.InHi) r.InHi = MoveToNextDay(r.InHi);
            r.OutLo = OnShiftDay(emp, o.OutRange.from);
            r.OutHi = OnShiftDay(emp, o.OutRange.to);
        } else {
            // Characters 1-4 hold the in offset and 5-8 the out offset, in minutes either side of
            // the scheduled times: "01200060" gives sys_in ±120 and sys_out ±60.
            const int inOffset = ToInt(emp.work_range_offsets.mid(0, 4));
            const int outOffset = ToInt(emp.work_range_offsets.mid(4, 4));
            r.InLo = AddMinutes(ctx.SysInStamp, -inOffset);
            r.InHi = AddMinutes(ctx.SysInStamp, inOffset);
            r.OutLo = AddMinutes(ctx.SysOutStamp, -outOffset);
            r.OutHi = AddMinutes(ctx.SysOutStamp, outOffset);
        }
        break;
    }
    case u'L':
        r.Job = emp.meal_jobcode;
        BreakWindow(emp, emp.lunchin_lower, emp.lunchin_upper, r.InLo, r.InHi);
        BreakWindow(emp, emp.lunchout_lower, emp.lunchout_upper, r.OutLo, r.OutHi);
        break;
    case u'1':
        r.Job = emp.b1_jobcode;
        BreakWindow(emp, emp.break1in_lower, emp.break1in_upper, r.InLo, r.InHi);
        BreakWindow(emp, emp.break1out_lower, emp.break1out_upper, r.OutLo, r.OutHi);
        break;
    case u'2':
        r.Job = emp.b2_jobcode;
        BreakWindow(emp, emp.break2in_lower, emp.break2in_upper, r.InLo, r.InHi);
        BreakWindow(emp, emp.break2out_lower, emp.break2out_upper, r.OutLo, r.OutHi);
        break;
    case u'V':
        r.Job = emp.b1_jobcode;
        // Mode V places all four bounds on D with no midnight adjustment.
        r.InLo = D + emp.break1in_lower;
        r.InHi = D + emp.break1in_upper;
        r.OutLo = D + emp.break1out_lower;
        r.OutHi = D + emp.break1out_upper;
        break;
    case u'T':
    case u'E': {
        const bool coded = mode == u'T';
        // Range-based overtime is found by its ranges alone; only coded overtime checks a job code.
        r.Job = coded ? emp.ot.ot_jobcode : QString();
        r.CheckJob = coded;
        if (!coded)
            VP_DETAIL(log, 10, QStringLiteral("  E(OT): Datawindow = ") + BoolToText(emp.shift_data_window));
        if (emp.shift_data_window) {
            if (log.Details() > 0) {
                if (coded) {
                    log.WriteLog(QStringLiteral("  T(OT): Datawindow=true"));
                    log.WriteLog(QStringLiteral("OTIn_lower=") + emp.otin_lower +
                                 QStringLiteral("  OTIn_upper=") + emp.otin_upper +
                                 QStringLiteral("  SysIn=") + emp.sys_in);
                    log.WriteLog(QStringLiteral("OTOut_lower=") + emp.otout_lower +
                                 QStringLiteral("  OTOut_upper=") + emp.otout_upper +
                                 QStringLiteral("  SysIn=") + emp.sys_in);
                } else {
                    log.WriteLog(QStringLiteral("  OTIn_lower =") + emp.otin_lower +
                                 QStringLiteral("  OTIn_upper =") + emp.otin_upper +
                                 QStringLiteral("  SysIn =") + emp.sys_in);
                    log.WriteLog(QStringLiteral("  OTOut_lower=") + emp.otout_lower +
                                 QStringLiteral("  OTOut_upper=") + emp.otout_upper +
                                 QStringLiteral("  SysOut=") + emp.sys_out);
                }
            }
            r.InLo = OnShiftDay(emp, emp.otin_lower);
            r.InHi = OnShiftDay(emp, emp.otin_upper);
            r.OutLo = OnShiftDay(emp, emp.otout_lower);
            r.OutHi = OnShiftDay(emp, emp.otout_upper);
        } else if (coded) {
            // Without a data window, coded overtime is accepted anywhere from 0000 of D to 0800 of
            // the next day, for in and out alike.
            r.InLo = r.OutLo = D + QStringLiteral("0000");
            r.InHi = r.OutHi = NextDay(D) + QStringLiteral("0800");
        } else {
            VP_DETAIL(log, 10,
                      QStringLiteral("  (K.Time) OT Based on OT Range:  [") + o.OTInRange.from +
                          QStringLiteral(" .. ") + o.OTInRange.to + QStringLiteral("], [") +
                          o.OTOutRange.from + QStringLiteral(" .. ") + o.OTOutRange.to + u']');
            r.InLo = D + o.OTInRange.from;
            r.InHi = D + o.OTInRange.to;
            // The in window rolls over only when lo > hi, the out window also when they are equal,
            // so an out range with equal bounds spans a full day.
            if (r.InLo > r.InHi) r.InHi = MoveToNextDay(r.InHi);
            r.OutLo = D + o.OTOutRange.from;
            r.OutHi = D + o.OTOutRange.to;
            if (r.OutLo >= r.OutHi) r.OutHi = MoveToNextDay(r.OutHi);
        }
        break;
    }
    default:
        // An unknown mode ends the whole staff-day through ProAttd's catch.
        throw CalcError(QStringLiteral("Unknown pairing mode ") + mode);
    }
    VP_DETAIL(log, 10,
              QStringLiteral("  Break = ") + mode + QStringLiteral(";  SysIn = ") + emp.sys_in +
                  QStringLiteral("  SysOut = ") + emp.sys_out);
    VP_DETAIL(log, 10, QStringLiteral("    In Range  = ") + r.InLo + QStringLiteral(" to ") + r.InHi);
    VP_DETAIL(log, 10,
              QStringLiteral("    Out Range = ") + r.OutLo + QStringLiteral(" to ") + r.OutHi +
                  QStringLiteral("  JCode=[") + r.Job + u']');
    return r;
}

} // namespace

void GetFILO(const TAT_Emp& emp, QString& TIn, QString& TOut, QChar mode, TAT_Attend& attend,
             CalcContext& ctx) {
    const AgentOptions& o = ctx.Options;
    Logger& log = ctx.Log;
    const QString& D = emp.at_date;
    VP_DETAIL(log, 10, QStringLiteral(" "));
    VP_DETAIL(log, 10, QStringLiteral("GetFILO Begin"));
    if (mode == u'L' && o.FlexibleMealHour) {
        VP_DETAIL(log, 0, QStringLiteral("FlexiMeal Enabled."));
        GetFlexibleMealHours(emp, TIn, TOut, attend, ctx);
        return;
    }
    const Ranges r = BuildRanges(emp, mode, ctx);
    const bool traceSkips = log.Details() > 10;

    // "AAAA" sorts after any digit time, so the first accepted in-stamp up to the next day
    // replaces TIn. Blanks sort before digits, so any accepted out-stamp on D or later replaces
    // TOut.
    TIn = NextDay(D) + QStringLiteral("AAAA");
    TOut = D + kBlankTime;
    QString stamp;
    for (const TCD_Source& punch : emp.raw_list) {
        VP_DETAIL(log, 20,
                  QStringLiteral("  Break type=") + mode + QStringLiteral("  Raw data=[") + punch.cd_date +
                      QStringLiteral("  ") + punch.cd_time + u' ' + punch.cd_jobcode + u' ' + punch.cd_inout +
                      u']');
        SetStamp(stamp, punch);
        const auto prefix = [&] { return QStringLiteral("    ") + stamp + u' ' + punch.cd_inout; };
        // When codes are ignored, a punch inside both windows can be both the in and the out; only
        // a punch outside both windows is skipped.
        if (o.IgnoreInOutCOde) {
            const bool outOfIn = !Inside(stamp, r.InLo, r.InHi);
            const bool outOfOut = !Inside(stamp, r.OutLo, r.OutHi);
            if (traceSkips && outOfIn)
                log.WriteLog(prefix() + QStringLiteral(" : Out of In  range [") + r.InLo +
                             QStringLiteral(", ") + r.InHi + u']');
            if (traceSkips && outOfOut)
                log.WriteLog(prefix() + QStringLiteral(" : Out of Out range [") + r.OutLo +
                             QStringLiteral(", ") + r.OutHi + u']');
            if (outOfIn && outOfOut) continue;
            if (!outOfIn && stamp < TIn) TIn = stamp;
            if (!outOfOut && stamp > TOut) TOut = stamp;
        } else {
            // With codes, an in-punch is checked only against the in window and an out-punch only
            // against the out window. A punch with any other code passes both checks but changes
            // neither stamp.
            const bool outOfIn = punch.cd_inout == u"I" && !Inside(stamp, r.InLo, r.InHi);
            const bool outOfOut = punch.cd_inout == u"O" && !Inside(stamp, r.OutLo, r.OutHi);
            // The job check applies whatever the punch's in/out code is.
            const bool wrongJob = r.CheckJob && punch.cd_jobcode != r.Job;
            if (traceSkips && outOfIn)
                log.WriteLog(prefix() + QStringLiteral(" : Wrong code or Out of In  range [") + r.InLo +
                             QStringLiteral(", ") + r.InHi + u']');
            if (traceSkips && outOfOut)
                log.WriteLog(prefix() + QStringLiteral(" : Wrong code or Out of Out range [") + r.OutLo +
                             QStringLiteral(", ") + r.OutHi + u']');
            if (traceSkips && wrongJob)
                log.WriteLog(prefix() + u' ' + punch.cd_jobcode + QStringLiteral(" : Job Code Error [") +
                             r.Job + u']');
            if (outOfIn || outOfOut || wrongJob) continue;
            if (punch.cd_inout == u"I" && stamp < TIn)
                TIn = stamp;
            else if (punch.cd_inout == u"O" && stamp > TOut)
                TOut = stamp;
        }
        VP_DETAIL(log, 30,
                  QStringLiteral("GetFILO=") + punch.cd_inout + punch.cd_date + punch.cd_time +
                      QStringLiteral(" TIn=") + TIn + QStringLiteral(" TOut=") + TOut);
    }

    // A single punch taken as both in and out loses its out, which can only happen when codes are
    // ignored. Two punches in the same minute keep both unless IgnoreSameMinClocking is set.
    if (TIn == TOut && (o.IgnoreSameMinClocking || CountStamp(emp.raw_list, TIn) < 2)) TOut = D + kBlankTime;
    // An edited punch at the chosen in or out minute marks the day edited. The flag carries over
    // from the day's earlier pairings, and once it is set nothing more is checked.
    for (const TCD_Source& punch : emp.raw_list) {
        if (ctx.EditedSeen) break;
        if ((IsStamp(punch, TIn) || IsStamp(punch, TOut)) && punch.cd_edited == u"Y") ctx.EditedSeen = true;
    }
    // An in that was never found becomes blank but keeps the next day's date from the sentinel.
    if (TimeOf(TIn) == u"AAAA") TIn = DateOf(TIn) + kBlankTime;

    switch (mode.unicode()) {
    case u'1':
        attend.b1_out = TimeOf(TOut);
        attend.b1_in = TimeOf(TIn);
        break;
    case u'2':
        attend.b2_out = TimeOf(TOut);
        attend.b2_in = TimeOf(TIn);
        break;
    case u'V':
        attend.early_ot_out = TimeOf(TOut);
        attend.early_ot_in = TimeOf(TIn);
        break;
    case u'L':
        if (o.IgnoreInOutCOde) {
            VP_DETAIL(log, 10, QStringLiteral("IgnoreInOut: enforce meal rule"));
            // Puts the earlier stamp in TOut, the leave, and the later one in TIn, the return,
            // because without codes the earliest in-window punch can come after the latest
            // out-window punch.
            if (TOut > TIn) std::swap(TIn, TOut);
        }
        attend.meal_out = TimeOf(TOut);
        attend.meal_in = TimeOf(TIn);
        ctx.MealOutStamp = TOut;
        ctx.MealInStamp = TIn;
        VP_DETAIL(log, 0,
                  QStringLiteral("  Half_day=") + emp.half_day + QStringLiteral("  OT_Mode=") +
                      emp.ot.ot_mode);
        if (emp.half_day == u"Y" && emp.ot.ot_mode == u"E") {
            VP_DETAIL(log, 0, QStringLiteral("No meal in/out for half-day leave"));
            // Only the meal times are cleared; MealOutStamp and MealInStamp keep the stamps found.
            attend.meal_out.clear();
            attend.meal_in.clear();
        }
        break;
    case u'O':
        attend.in_time = TimeOf(TIn);
        attend.out_time = TimeOf(TOut);
        // Length 24 needs two full stamps: a blank stamp trims to its 8-character date, so one
        // stamp plus one blank reaches only 20.
        if (emp.half_day == u"Y" && BothPresent(TIn, TOut, 24) && TOut != TIn) ctx.WorkHalfDay = true;
        ctx.WKI = StampMinutes(TIn, log);
        ctx.WKO = StampMinutes(TOut, log);
        VP_DETAIL(log, 10,
                  QStringLiteral("  In Time=") + attend.in_time + QStringLiteral("  Out Time= ") +
                      attend.out_time + QStringLiteral("  WorkHalfday=") + BoolToText(ctx.WorkHalfDay));
        break;
    default: // T, E
        VP_DETAIL(log, 10,
                  QStringLiteral("  Tin = ") + TIn + QStringLiteral("  KTM_FILO = ") + BoolToText(o.FILO));
        // With FILO, the overtime start is the scheduled ot_in rather than a clocking, and only
        // when an overtime-out was found. TIn then becomes that scheduled stamp for CalOT, and
        // without an out, ot_in keeps what attend had.
        if (o.FILO) {
            if (!IsBlank(TimeOf(TOut))) {
                attend.ot_in = emp.ot_in;
                TIn = OnShiftDay(emp, emp.ot_in);
            }
        } else {
            attend.ot_in = TimeOf(TIn);
        }
        attend.ot_out = TimeOf(TOut);
        // True when the day has a work-in and an overtime-out but lacks the work-out or the
        // overtime-in between them.
        ctx.WkiOtoOnly = !IsBlank(attend.in_time) && !IsBlank(attend.ot_out) &&
                         (IsBlank(attend.out_time) || IsBlank(attend.ot_in));
        VP_DETAIL(log, 10,
                  QStringLiteral("  Tin = ") + TIn + QStringLiteral("  TOut = ") + TOut +
                      QStringLiteral("  OT In = ") + attend.ot_in + QStringLiteral("  OT Out = ") +
                      attend.ot_out);
        break;
    }
    VP_DETAIL(log, 10, QStringLiteral("GetFILO End"));
}

namespace calc {

void GetFlexibleMealHours(const TAT_Emp& emp, QString& TIn, QString& TOut, TAT_Attend& attend,
                          CalcContext& ctx) {
    const AgentOptions& o = ctx.Options;
    Logger& log = ctx.Log;
    const QString& D = emp.at_date;
    // The return keeps the latest accepted in-punch and the leave the earliest accepted out-punch,
    // the reverse of GetFILO's first in and last out. Each starts at a sentinel that any accepted
    // stamp beats.
    QString mealIn = D + kBlankTime;
    // Sorts after every stamp before the scheduled end, also those of a night shift's next day.
    QString mealOut = NextDay(DateOf(ctx.SysOutStamp)) + QStringLiteral("AAAA");
    for (const TCD_Source& punch : emp.raw_list) {
        VP_DETAIL(log, 10,
                  QStringLiteral("FlexMeal Offset: In=%1  Out=%2")
                      .arg(o.FlexMealInOffsetMin)
                      .arg(o.FlexMealOutOffsetMin));
        const QString stamp = punch.cd_date + punch.cd_time;
        // Only punches more than FlexMealInOffsetMin minutes after the scheduled start and more
        // than FlexMealOutOffsetMin minutes before the scheduled end count, so clockings near
        // either end of the shift are not taken as the meal.
        if (!(MinutesBetween(ctx.SysInStamp, stamp, log) > o.FlexMealInOffsetMin &&
              MinutesBetween(stamp, ctx.SysOutStamp, log) > o.FlexMealOutOffsetMin))
            continue;
        // Without codes, the latest accepted punch is the return and the earliest the leave, so a
        // single accepted punch is both until the check below.
        if (o.IgnoreInOutCOde) {
            if (stamp > mealIn) mealIn = stamp;
            if (stamp < mealOut) mealOut = stamp;
        } else if (punch.cd_jobcode == emp.meal_jobcode) {
            if (punch.cd_inout == u"I" && stamp > mealIn) mealIn = stamp;
            if (punch.cd_inout == u"O" && stamp < mealOut) mealOut = stamp;
        }
    }
    // Same rule as in GetFILO: one punch serving as both loses its leave, while two clockings in
    // the same minute stay unless IgnoreSameMinClocking is set.
    if (mealOut == mealIn && (o.IgnoreSameMinClocking || CountStamp(emp.raw_list, mealOut) < 2))
        mealOut = D + kBlankTime;
    if (TimeOf(mealOut) == u"AAAA") mealOut = D + kBlankTime;
    attend.meal_out = TimeOf(mealOut);
    attend.meal_in = TimeOf(mealIn);
    ctx.MealOutStamp = mealOut;
    ctx.MealInStamp = mealIn;
    VP_DETAIL(log, 0,
              QStringLiteral("GetFlexibleMealHours: Go out=") + mealIn + QStringLiteral("  Come back=") +
                  mealOut);
    // Hands back the return in TIn and the leave in TOut, the same order the meal pairing in
    // GetFILO gives them.
    TIn = mealIn;
    TOut = mealOut;
}

void FlexibleDayPairing(const TAT_Emp& emp, TAT_Attend& attend, CalcContext& ctx) {
    const bool ignoreCodes = ctx.Options.IgnoreInOutCOde;
    Logger& log = ctx.Log;
    const QString& D = emp.at_date;
    const QString blank = D + kBlankTime;
    const QString notSet = D + QStringLiteral("AAAA");
    QString firstIn = notSet, lastOut = blank, mealIn = blank, mealOut = notSet;

    const QString dayStart = D + QStringLiteral("0000");
    const QString dayEnd = D + QStringLiteral("2359");
    // Only punches of calendar day D, from 0000 to 2359, take part, so no clocking after midnight
    // belongs to a flexible day.
    std::vector<const TCD_Source*> ofDay;
    for (const TCD_Source& punch : emp.raw_list)
        if (Inside(punch.cd_date + punch.cd_time, dayStart, dayEnd)) ofDay.push_back(&punch);

    for (const TCD_Source* punch : ofDay) {
        const QString stamp = punch->cd_date + punch->cd_time;
        if ((ignoreCodes || punch->cd_inout == u"I") && stamp < firstIn) firstIn = stamp;
        if ((ignoreCodes || punch->cd_inout == u"O") && stamp > lastOut) lastOut = stamp;
    }
    // Without codes, one punch can be both first in and last out; it then stays an in only. With
    // codes, an in and an out in the same minute stay a pair.
    if (ignoreCodes && lastOut == firstIn && CountStamp(emp.raw_list, lastOut) < 2) lastOut = blank;

    for (const TCD_Source* punch : ofDay) {
        const QString stamp = punch->cd_date + punch->cd_time;
        if (lastOut != blank && stamp != firstIn && MinutesBetween(stamp, lastOut, log) > 60 &&
            (ignoreCodes || punch->cd_inout == u"I") && stamp > mealIn)
            mealIn = stamp;
        if (firstIn != notSet && stamp != lastOut && MinutesBetween(firstIn, stamp, log) > 60 &&
            (ignoreCodes || punch->cd_inout == u"O") && stamp < mealOut)
            mealOut = stamp;
    }
    if (emp.raw_list.size() == 1 && mealOut == mealIn) mealOut = blank;
    if (TimeOf(firstIn) == u"AAAA") firstIn = blank;
    if (TimeOf(mealOut) == u"AAAA") mealOut = blank;

    attend.meal_out = TimeOf(mealOut);
    attend.meal_in = TimeOf(mealIn);
    ctx.MealOutStamp = mealOut;
    ctx.MealInStamp = mealIn;
    attend.in_time = TimeOf(firstIn);
    attend.out_time = TimeOf(lastOut);
    // Worked time runs from the first in to the last out and is figured only when both are
    // present.
    if (attend.in_time != kBlankTime && attend.out_time != kBlankTime)
        CalWorkHours(firstIn, lastOut, attend, emp, ctx);
}

} // namespace calc
} // namespace vp
