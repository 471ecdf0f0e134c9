#pragma once
// The rules that turn a computed staff-day into the row that is stored: lateness and early
// leaving cancelled on rest days, holidays and leave; times blanked where they do not apply; and
// the printable remark. Plain functions over the records, without a database: the caller reads
// what the remark needs (the day's time-off descriptions) beforehand.

#include "agent/records/agent_options.h"
#include "agent/records/records.h"
#include "common/log.h"

#include <QString>
#include <QStringList>

namespace vp {

// A decimal text of a record as its number; any other text is an error (thrown), because the
// calculator and the reset only ever leave decimal texts in the minute counts.
qlonglong DecimalValue(const QString& text);

// Clears lateness and early leaving that do not count on the day, and blanks the times the row
// does not show (times of a rest day or holiday worked as overtime, overtime times without
// overtime, the meal of a shift without one). ot_min must be a decimal text.
void ApplyDayRules(TAT_Attend& attend, const TAT_Emp& emp, const AgentOptions& options, Logger& log);

// What the remark shows besides the attendance record itself.
struct RemarkFacts {
    QString BreakSelect;     // which break pairs are shown ("X" in positions 1-3)
    QString AutoFitShift;    // the shift auto-fit chose, when it chose one
    QString HolDesc;         // holiday, rest day or leave description
    QString DayMark;         // "Alt.Saturday" or "Off Day" marks
    QStringList TimeOffs;    // the day's time-off descriptions (extended leave control)
    QString AbsentText;      // "Absent" in the display language
    QString ClockReasons;    // reasons given at the clocks
    bool ShiftNotDefined = false;
};

// The remark of the row. Also marks the day not absent when the remark shows anything, and takes
// overtime out of the worked minutes when the options say so (total_work and ot_min must be
// decimal texts).
QString ComposeRemark(TAT_Attend& attend, const TAT_Emp& emp, const AgentOptions& options, const RemarkFacts& facts,
                      Logger& log);

} // namespace vp
