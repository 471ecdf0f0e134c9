/*
 * Builds the agent's attendance engine over an open database so that one staff-day can be
 * recomputed outside the agent. The constructor gathers the international texts, the system
 * parameters, the controller selection and the IgnoreLEIfWorkOK setting and hands them to the
 * engine. Compute then loads one staff member and reprocesses one date into the object's records.
 */
#include "tools/staffday/staff_day_calculation.h"

#include "agent/engine/agent_database.h"
#include "agent/engine/options_file.h"
#include "agent/engine/settings_table.h"
#include "agent/engine/system_parameters.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"

namespace vp {

AgentOptions ReadSiteOptions(const QString& folder) {
    return ReadAgentOptions(IniFile(FindFileCaseInsensitive(folder, QStringLiteral("VelmarP.ini"))));
}

StaffDayCalculation::StaffDayCalculation(const AgentOptions& options, const QString& folder, QSqlDatabase db,
                                         Logger& log) {
    if (options.International)
        m_texts.International = m_texts.LoadInternText(folder, options.InternationalFileName, log);
    SqlQuery query(db);
    const SystemParameters system = LoadSystemParameters(query, log);
    m_dataSourceMode = system.DataSourceMode;
    EngineSettings settings = system.settings;
    if (options.SelectedControllersOnly) {
        QStringList selected;
        SplitCommaList(options.SelectedControllers, selected);
        // Only the first 99 listed controllers are kept; more are silently dropped.
        settings.SelectedCtrl = selected.mid(0, 99);
    }
    m_engine = std::make_unique<AttendEngine>(options, settings, m_texts, log, db, m_records);
    QString ignoreLE;
    m_engine->Runs().ReadSetting(QStringLiteral("Attend"), QStringLiteral("IgnoreLEIfWorkOK"), ignoreLE,
                                 QStringLiteral("0"));
    // The setting is on only when its stored value is "1"; it defaults to "0" when absent.
    m_engine->SetIgnoreLEIfWorkOK(ignoreLE.toUpper() == u"1");
    if (options.AutoFit) m_engine->GetAutoFitPattern();
}

bool StaffDayCalculation::Compute(const QString& staff, const QString& date, const QString& source) {
    StaffRow row;
    if (!m_engine->PrepareStaff(staff, row)) return false;
    // An empty source falls back to the database's own mode from vm_sys; the loaded row supplies
    // the overtime entitlement, shift and card number.
    m_engine->TurboReprocessAttend(date, staff, source.isEmpty() ? m_dataSourceMode : source, row.ot_entitled,
                                   row.on_shift, row.card_number);
    return true;
}

} // namespace vp
