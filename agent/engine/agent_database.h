#pragma once
// Setting up the engine's database as the agent does (the agent and the what-if command share
// it): the alias of [Database] DBAlias, and with [Options] SQLIDChecking the user name and
// password of the integration's credential file.

#include "agent/records/agent_options.h"
#include "common/log.h"

#include <QString>
#include <QStringList>

namespace vp {

// The agent's connection to the attendance database.
inline constexpr char kDatabaseName[] = "ATA";

// The items of a comma-separated list, trimmed; the text after the last comma is not an item
// (lists in the settings end with a comma). False when there is none.
bool SplitCommaList(const QString& text, QStringList& list);

// TabFilePath joined with the credential file name of the integration.
QString CredentialFilePath(const AgentOptions& options, const QString& folder);

// Opens connectionName on the agent's alias (the SQLite file must exist). An unusable credential
// file is logged and adds no credentials. False with error set when the database does not open.
bool OpenAgentDatabase(const AgentOptions& options, const QString& folder, const QString& connectionName,
                       Logger& log, QString* error);

} // namespace vp
