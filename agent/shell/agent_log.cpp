/*
 * Writes the agent's two logs, building a new LogFile for each message, so every line opens,
 * appends to and closes its file on its own.
 */
#include "agent/shell/agent_log.h"

#include "common/log_file.h"

#include <stdexcept>

namespace vp {

AgentFileLog::AgentFileLog(QString folder, const Clock& clock)
    : m_path(std::move(folder) + QStringLiteral("VP_ATA.Log")), m_clock(clock) {}

void AgentFileLog::WriteLog(const QString& message) {
    LogFile(m_path, kAgentLogStamp).Append(message, m_clock.Now());
}

void WriteCommLog(const QString& message) {
    if (!LogFile(QStringLiteral("VuzIzov.log")).Append(message))
        throw std::runtime_error("Cannot write VuzIzov.log");
}

} // namespace vp
