#pragma once
// A staff-day for the calculator tests: the system schedule 0800-1730 with 30-minute windows,
// meal 1200-1300, overtime mode A (offset 30, minimum 30, rounding 30), job code "000" for work
// and meal, "001" for overtime, default work range offsets; punches are added by the test.

#include "agent/calculator/calculator.h"
#include "agent/records/time_values.h"

#include "tests/support/qt_printers.h"

#include <QStringList>

namespace vp::test {

struct CalcDay {
    CalcDay();

    // Sets a scheduled time with its +-30 window, as the system schedule does ("sys_in" fills
    // in_lower, sys_in, in_upper; "lunch_out" the lunchout window; ...).
    CalcDay& Schedule(const QString& field, const QString& time);
    CalcDay& Punch(const QString& time, const QString& inout, const QString& job = QStringLiteral("000"),
                   const QString& date = QString(), const QString& edited = QString());
    // Runs ProAttd and returns attend.
    const TAT_Attend& Run();
    bool Logged(const QString& line) const { return log.Lines().contains(line); }
    bool LoggedStart(const QString& start) const;

    AgentOptions options;
    bool ignoreLEIfWorkOK = false;
    TAT_Emp emp;
    TAT_Attend attend;
    MemoryLog log;
};

} // namespace vp::test
