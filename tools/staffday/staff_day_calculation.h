#pragma once
// One staff-day of the attendance database computed as the agent computes it, for the tools that
// answer "why was this day what it was": the site's options (VelmarP.ini in the program folder),
// the system parameters of the database and an engine over an open connection. One object per
// connection and thread; the options, texts and records live as long as the object.

#include "agent/engine/attend_engine.h"
#include "agent/engine/intern_text.h"
#include "agent/records/agent_options.h"
#include "common/log.h"

#include <QSqlDatabase>
#include <memory>

namespace vp {

// The site's options as the agent reads them from folder (which ends with "/").
AgentOptions ReadSiteOptions(const QString& folder);

class StaffDayCalculation {
  public:
    // Loads the system parameters, the selected controllers, [Attend] IgnoreLEIfWorkOK and the
    // auto-fit patterns from db, as the agent does before its first staff-day. options and log
    // must outlive the object.
    StaffDayCalculation(const AgentOptions& options, const QString& folder, QSqlDatabase db, Logger& log);

    AttendEngine& Engine() { return *m_engine; }
    // The data source of the database (vm_sys), "D" or "T".
    const QString& DataSourceMode() const { return m_dataSourceMode; }
    // Loads the staff member and computes date from source ("D", "T", or empty for the
    // database's own); false when the staff number has no cards row with a vm_cdext row.
    bool Compute(const QString& staff, const QString& date, const QString& source = QString());

  private:
    InternTexts m_texts;
    WorkRecords m_records;
    QString m_dataSourceMode;
    std::unique_ptr<AttendEngine> m_engine;
};

} // namespace vp
