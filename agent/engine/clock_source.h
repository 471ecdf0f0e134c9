#pragma once
// Where a staff-day's clockings are read from, by the run's data source ("T" the time clock, "D"
// the controllers' transactions) and the options. The staff-day reads by this choice, and a
// read-ahead batch reads the tables it names, so the two never disagree.

#include "agent/records/agent_options.h"

#include <QString>

namespace vp {

enum class ClockTable { TransC, Tmclk, TransRParadox, TransRStaff, TransRCard };

struct ClockSource {
    ClockTable table = ClockTable::Tmclk; // the day's clockings
    bool clockFirst = false;              // trans_c instead when the card has rows there (FromClockIfExist)
    bool doorClockings = false;           // an integrated system's door clockings (vm_tmclk) are added
};

ClockSource ChooseClockSource(const QString& source, const AgentOptions& options);

// Zidazidad and Mervik: the controllers and the time clock are one system.
bool IntegratedClock(const AgentOptions& options);

} // namespace vp
