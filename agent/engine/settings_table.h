#pragma once
// Settings shared with the suite's other modules, kept in the vm_ini table (owner, group, entry,
// value). The agent writes its own settings for all users (owner "-"). The functions keep no
// state: each runs on the thread that owns its query's connection.

#include "common/log.h"

#include "platform/sql_query.h"
#include <QString>

namespace vp {

// Reads group/entry (any owner). No row gives def; a failed query logs "<ReadVMINI>" + error and
// leaves value unchanged.
void ReadVMINI(SqlQuery& query, Logger& log, const QString& group, const QString& entry, QString& value,
               const QString& def);

// Creates or updates group/entry for owner "-". When a row exists for any owner, only the "-"
// rows are updated (so a row of another owner alone means nothing changes). True when the
// statements ran; an error logs "<WriteVMIni>" + error and gives false.
bool WriteVMINI(SqlQuery& query, Logger& log, const QString& group, const QString& entry,
                const QString& value);

} // namespace vp
