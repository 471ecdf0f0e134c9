/*
 * Turns a computed staff-day into its stored form in two steps. ApplyDayRules clears lateness and
 * early leaving that do not count and blanks times the row does not show. ComposeRemark then
 * builds the printable remark from the times that are left and the RemarkFacts. Both write into
 * the TAT_Attend they are given, so when they run in that order, as MakeStaffDayRows runs them,
 * the remark sees the blanked times.
 */
#include "agent/calculator/day_row.h"

#include "agent/records/time_values.h"

#include <stdexcept>

namespace vp {

namespace {

bool Blank(const QString& text) {
    return text.trimmed().isEmpty();
}

} // namespace

// Surrounding spaces are ignored, so " 42 " gives 42. An empty or blank text fails the conversion
// and throws, as does a value beyond the qlonglong range.
qlonglong DecimalValue(const QString& text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    return value;
}

void ApplyDayRules(TAT_Attend& a, const TAT_Emp& emp, const AgentOptions& o, Logger& log) {
    // Lateness and early leaving do not count on rest days, holidays and leave.
    bool cancelLate = a.off == u"Y" || a.holiday == u"Y";
    bool cancelEarly = cancelLate;
    // With extended leave control, only a cancel_inout employee-day cancels: a full day cancels
    // both, a half day cancels lateness for am leave and early leaving for pm leave. Without it,
    // any leave other than "****" on a non-half day cancels both.
    if (o.ExtendedLeaveControl == 1 && emp.cancel_inout == 1) {
        if (emp.half_day != u"Y") {
            cancelLate = cancelEarly = true;
        } else {
            if (emp.am_half_day) cancelLate = true;
            if (emp.pm_half_day) cancelEarly = true;
        }
    } else if (o.ExtendedLeaveControl != 1 && a.leave != u"****" && emp.half_day != u"Y") {
        cancelLate = cancelEarly = true;
    }
    VP_DETAIL(log, 0,
              QStringLiteral("  CancelLate=") + BoolToText(cancelLate) + QStringLiteral("  CancelEarly=") +
                  BoolToText(cancelEarly));
    // Mode E, or EnforceLatenessCal, keeps lateness and early leaving even where the flags say
    // cancel; the flags are then only logged.
    if (emp.ot.ot_mode != u"E" && !o.EnforceLatenessCal) {
        if (cancelLate) a.late = QStringLiteral("N"), a.late_min = QStringLiteral("0");
        if (cancelEarly) a.early = QStringLiteral("N"), a.early_min = QStringLiteral("0");
    }
    const QString five = QStringLiteral("     ");
    const bool otModeCE = emp.ot.ot_mode == u"C" || emp.ot.ot_mode == u"E";
    // On a rest day or holiday with overtime minutes, the work times are blanked unless the mode
    // is C or E. This throws if ot_min is not a whole number.
    if ((a.off == u"Y" || a.holiday == u"Y") && DecimalValue(a.ot_min) > 0 && !otModeCE)
        a.in_time = a.out_time = five;
    if (!otModeCE && DecimalValue(a.ot_min) == 0) a.ot_in = a.ot_out = five;
    // Equal scheduled meal out and in means the shift has no meal, so the meal punches are not
    // shown.
    if (emp.lunch_out == emp.lunch_in) a.meal_out = a.meal_in = five;
}

QString ComposeRemark(TAT_Attend& a, const TAT_Emp& emp, const AgentOptions& o, const RemarkFacts& f, Logger& log) {
    // The day's times, then its descriptions.
    const QString& breaks = f.BreakSelect;
    VP_DETAIL(log, 10, QStringLiteral("  Break Pattern = ") + breaks);
    QString r = FormatHHMM(a.in_time);
    bool breakShown = false;
    const std::pair<const QString*, const QString*> pairs[] = {
        {&a.b1_out, &a.b1_in}, {&a.meal_out, &a.meal_in}, {&a.b2_out, &a.b2_in}};
    for (int p = 0; p < 3; ++p) {
        // Positions 0, 1 and 2 select break 1, the meal and break 2; a position past the pattern's
        // end or not 'X' hides that pair, so "X X" shows break 1 and break 2 but not the meal.
        if (breaks.size() <= p || breaks[p] != u'X') continue;
        r += QStringLiteral("  ") + FormatHHMM(*pairs[p].first) + u' ' + FormatHHMM(*pairs[p].second);
        if (!Blank(*pairs[p].first) || !Blank(*pairs[p].second)) breakShown = true;
    }
    r += u' ' + FormatHHMM(a.out_time);
    if (emp.ot.ot_mode != u"C") {
        // Blank overtime times keep a six-character width so the columns after them stay aligned;
        // mode C leaves the overtime columns out.
        r += Blank(a.ot_in) ? QStringLiteral("      ") : u' ' + FormatHHMM(a.ot_in);
        r += Blank(a.ot_out) ? QStringLiteral("      ") : u' ' + FormatHHMM(a.ot_out);
    }
    if (o.AutoFit && !Blank(f.AutoFitShift)) r += QStringLiteral(" [") + f.AutoFitShift + u']';
    if (!f.HolDesc.isEmpty())
        r = Blank(r) ? u'[' + f.HolDesc + u']' : TrimRightSpaces(r) + QStringLiteral(" [") + f.HolDesc + u']';
    if (o.ExtendedLeaveControl == 1) {
        for (const QString& desc : a.leave_desc)
            if (!desc.isEmpty()) r += QStringLiteral(" [") + desc + u']';
        for (const QString& desc : f.TimeOffs)
            r += QStringLiteral(" [") + desc + u']';
    }
    // With no times at all and no break time shown, the padding is trimmed, so a remark of only
    // blank columns becomes empty.
    if (Blank(a.in_time) && Blank(a.out_time) && Blank(a.ot_in) && Blank(a.ot_out) && !breakShown) r = r.trimmed();
    VP_DETAIL(log, 10, QStringLiteral("  Remark=[") + r + u']');
    // Any visible remark marks the day not absent; an empty remark on an absent day becomes the
    // bracketed absent text.
    if (!r.isEmpty())
        a.absent = QStringLiteral("N");
    else if (a.absent == u"Y")
        r = u'[' + f.AbsentText + u']';
    // An undefined shift replaces everything built so far, unless auto-fit may choose a shift.
    if (f.ShiftNotDefined && !o.AutoFit) r = QStringLiteral("[Shift Not Defined]");
    // Overtime comes off the worked minutes only when it does not exceed them: 540 worked with 60
    // overtime stores 480, while 30 worked with 60 overtime stays 30.
    if (o.WorkHrExcOT && DecimalValue(a.total_work) >= DecimalValue(a.ot_min))
        a.total_work = QString::number(DecimalValue(a.total_work) - DecimalValue(a.ot_min));
    if (o.GovFTWRDay && !f.DayMark.isEmpty()) r += u'[' + f.DayMark + u']';
    if (o.SetOffDayTO != 0 && !f.DayMark.isEmpty() && f.HolDesc == u"Rest Day") r += u'[' + f.DayMark + u']';
    if (o.ClockReason && !f.ClockReasons.trimmed().isEmpty()) r += u'[' + f.ClockReasons.trimmed() + u']';
    return r;
}

} // namespace vp
