#pragma once
// Opening the attendance database as the agent does: the alias of [Database] DBAlias, and with
// [Options] SQLIDChecking the user name and password of the integration's credential file.

#include "agent/engine/agent_options.h"
#include "common/log.h"

#include <QString>

namespace vp {

// TabFilePath joined with the credential file name of the integration.
QString CredentialFilePath(const AgentOptions& options, const QString& folder);

// Opens connectionName on the agent's alias (the SQLite file must exist). An unusable credential
// file is logged and adds no credentials. False with error set when the database does not open.
bool OpenAgentDatabase(const AgentOptions& options, const QString& folder, const QString& connectionName,
                       Logger& log, QString* error);

} // namespace vp
