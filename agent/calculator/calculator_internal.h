#pragma once
// Steps of the calculator shared between its files, and the helpers over stamps. Errors are
// raised as CalcError and caught by ProAttd; nothing here is seen outside the calculator.

#include "agent/calculator/calculator.h"

#include <stdexcept>

namespace vp::calc {

struct CalcError : std::runtime_error {
    explicit CalcError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

inline const QString kBlankTime = QStringLiteral("    ");
inline const QString kFiveBlanks = QStringLiteral("     ");

// Characters 9-12 of a stamp.
inline QString TimeOf(const QString& stamp) {
    return stamp.mid(8, 4);
}
// Characters 1-8 of a stamp.
inline QString DateOf(const QString& stamp) {
    return stamp.left(8);
}
inline bool IsBlank(const QString& text) {
    return text.trimmed().isEmpty();
}
// Both times (or stamps) present: trimmed each and joined they reach length.
inline bool BothPresent(const QString& a, const QString& b, int length) {
    return (a.trimmed() + b.trimmed()).size() >= length;
}

// Whole number of a minute text; CalcError when it is not one.
int ToInt(const QString& text);
// The day after / before a "yyyymmdd" date; CalcError when it is not a date.
QString NextDay(const QString& date);
QString PrevDay(const QString& date);
// stamp plus minutes in calendar time, "yyyymmddhhmm"; CalcError when stamp does not convert.
QString AddMinutes(const QString& stamp, int minutes);
// time on date, or on the day after date when time sorts before ref.
QString OnDayOrNext(const QString& date, const QString& time, const QString& ref);
// The shift's own start (before a half-day leave moved sys_in): a scheduled time that sorts
// before it lies on the next day, because only then does the shift cross midnight before it.
inline const QString& ShiftStart(const TAT_Emp& emp) {
    return emp.shift_sys_in.isEmpty() ? emp.sys_in : emp.shift_sys_in;
}
// A scheduled time as a stamp on the day its shift puts it: at_date, or the next day when it
// sorts before the shift's own start (a night shift's times after midnight, also a start that a
// morning half-day leave moved past midnight).
inline QString OnShiftDay(const TAT_Emp& emp, const QString& time) {
    return OnDayOrNext(emp.at_date, time, ShiftStart(emp));
}
// Evaluates a work or overtime formula into figure ("0" when it fails). A formula that fails
// while clockings it names are missing leaves the day incomplete, unless missingIsNone: then
// nothing of what it figures was clocked and the figure is simply none.
void EvalFigureFormula(const QString& formula, QString& figure, CalcContext& ctx, bool missingIsNone = false);
// Where the worked time counted from workIn starts: the scheduled start when SnapToInTime snaps a
// work-in that is there and earlier.
QString WorkedFrom(const QString& workIn, CalcContext& ctx);
// Minimum rule then rounding rule of the overtime figures; rounding leaves 0 minutes at 0.
std::int64_t ApplyMinimum(std::int64_t m, int minimum);
std::int64_t ApplyRounding(std::int64_t m, int unit, int factor);

void CalLateEarly(const TAT_Emp& emp, TAT_Attend& attend, CalcContext& ctx);
void CalBreaksLateEarly(const TAT_Emp& emp, TAT_Attend& attend, const QString& returnStamp,
                        const QString& leaveStamp, CalcContext& ctx);
void CalWorkHours(QString TIn, QString TOut, TAT_Attend& attend, const TAT_Emp& emp, CalcContext& ctx);
void CalOTModeA(QString TIn, QString TOut, TAT_Attend& attend, const TAT_Emp& emp, CalcContext& ctx);
void CalOT(QString TIn, QString TOut, TAT_Attend& attend, const TAT_Emp& emp, CalcContext& ctx);
void CalPreOvertime(QString TIn, QString TOut, TAT_Attend& attend, const TAT_Emp& emp, CalcContext& ctx);
void CalBreak1EarlyOT(const QString& TIn, const QString& TOut, TAT_Attend& attend, const TAT_Emp& emp,
                      CalcContext& ctx);
void GetFlexibleMealHours(const TAT_Emp& emp, QString& TIn, QString& TOut, TAT_Attend& attend,
                          CalcContext& ctx);
void FlexibleDayPairing(const TAT_Emp& emp, TAT_Attend& attend, CalcContext& ctx);

} // namespace vp::calc
