#pragma once
// The system parameters every staff-day needs besides the schedule: the break pattern, the
// standard off days and the data source (the single vm_sys row), and the "Attend" settings of
// the vm_ini table.

#include "agent/engine/attend_engine.h"

namespace vp {

struct SystemParameters {
    EngineSettings settings;
    QString DataSourceMode = QStringLiteral("T");
};

// Reads break_select, offdays and datasource from vm_sys; without a row the defaults stay.
SystemParameters LoadSystemParameters(SqlQuery& query, Logger& log);

} // namespace vp
