#pragma once
// The attendance calculator: turns one staff-day's clockings and schedule (TAT_Emp with its raw
// clock list) into the day's times, lateness, worked time and overtime (TAT_Attend). Plain
// functions over the records: no database, no display, no clock. The working values that the
// steps share (WKI, WKO, ..., the day flags) live in a CalcContext, one per calculation; the
// formula evaluator reads them from there. Not thread-safe per context.

#include "agent/formula/formula.h"
#include "agent/records/agent_options.h"
#include "agent/records/records.h"
#include "common/log.h"

#include <QString>
#include <cstdint>

namespace vp {

struct CalcContext {
    CalcContext(const AgentOptions& options, bool ignoreLEIfWorkOK, Logger& log)
        : Options(options), IgnoreLEIfWorkOK(ignoreLEIfWorkOK), Log(log) {}

    const AgentOptions& Options;
    bool IgnoreLEIfWorkOK; // [Attend] IgnoreLEIfWorkOK of the settings table
    Logger& Log;
    FormulaEvaluator Formula;

    // Working values of one calculation.
    std::int32_t WKI = 0, WKO = 0, OTI = 0, OTO = 0, MLI = 0, MLO = 0;
    QString SysInStamp, SysOutStamp;
    // The work-in and work-out on the dates their punches have (the scheduled end when the
    // work-out was moved to it); blank stamps when missing. Read by the steps after the pairing.
    QString WorkInStamp, WorkOutStamp;
    // The meal leave and return that the meal pairing found, and the overtime-out that the
    // overtime step recorded, on the dates of their punches.
    QString MealOutStamp, MealInStamp, OvertimeOutStamp;
    // A formula could not give its figure because clockings that it names are missing.
    bool FigureIncomplete = false;
    bool EditedSeen = false;
    bool WorkHalfDay = false;
    bool WkiOtoOnly = false;
    bool WkiWkoOnly = false;
    // Pre-shift overtime minutes already counted in ot_min (when not stored separately).
    std::int64_t PreShiftMinutes = 0;
    // Minutes of the work pair that the overtime step counted as overtime: the worked time
    // leaves them out.
    std::int64_t WorkedAlsoOvertime = 0;

    FormulaInputs Inputs() const;
};

// Computes attend for the staff-day of emp. attend comes as the reset leaves it, with the off,
// holiday and leave marks set. A clocking of emp.raw_list whose date or time is no real one is
// left out of the day as LeaveOutMalformedPunches does (logged once); the trace lists emp.left_out.
// Errors end the calculation with "<ProAttd:>" logged at level 999; attend then keeps what the
// steps before wrote.
void ProAttd(const TAT_Emp& emp, TAT_Attend& attend, CalcContext& ctx);

// The pairing of one kind of clockings (mode V, 1, L, 2, O, T or E); TIn and TOut receive the
// earliest accepted in-stamp and the latest accepted out-stamp. Errors propagate to ProAttd.
void GetFILO(const TAT_Emp& emp, QString& TIn, QString& TOut, QChar mode, TAT_Attend& attend,
             CalcContext& ctx);

} // namespace vp
