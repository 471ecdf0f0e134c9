#pragma once
// A staff-day explained for a payroll clerk: the shift, every punch with what it was taken as (or
// why it was left out), each figure with the rule and the numbers that produced it, approvals and
// hand edits, and the stored row beside the same day computed again now. The computation is the
// agent's own (the engine in compute-only mode, tracing at full detail whatever the site's
// ATA_Details says); nothing is written. Punch reasons come from the calculator's trace lines
// about a punch (a line that starts with the punch's date and time and gives its reason after
// " : "), so that every reason the calculator states shows up.

#include "agent/records/agent_options.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace vp {

// The explanation of staff on date ("yyyymmdd") as JSON: title, summary, stored, recomputed,
// columns (stored beside recomputed), comparison, shift, punches, figures, approvals and trace.
// nullopt with problem set (a plain sentence) when nothing is stored for the staff-day. site are
// the site's options; folder the program folder; db an open (read-only) connection of this thread.
std::optional<QJsonObject> ExplainDay(QSqlDatabase db, const AgentOptions& site, const QString& folder,
                                      const QString& staff, const QString& date, QString* problem);

} // namespace vp
