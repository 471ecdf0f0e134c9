#include "agent/shell/agent_log.h"

#include "common/append_file.h"
#include "common/log_text.h"

#include <QFile>
#include <mutex>
#include <stdexcept>

namespace vp {

AgentFileLog::AgentFileLog(QString folder, const Clock& clock)
    : m_path(std::move(folder) + QStringLiteral("VP_ATA.Log")), m_clock(clock) {}

void AgentFileLog::WriteLog(const QString& message) {
    const QString stamp = m_clock.Now().toString(QStringLiteral("dd/MM/yy hh:mm:ss"));
    AppendToFile(m_path, (stamp + QStringLiteral(" : ") + OneLine(message) + QStringLiteral("\r\n")).toUtf8());
}

void WriteCommLog(const QString& message) {
    if (!AppendToFile(QStringLiteral("VuzIzov.log"), (OneLine(message) + QStringLiteral("\r\n")).toUtf8()))
        throw std::runtime_error("Cannot write VuzIzov.log");
}

} // namespace vp
