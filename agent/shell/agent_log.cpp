#include "agent/shell/agent_log.h"

#include <QFile>
#include <mutex>
#include <stdexcept>

namespace vp {

namespace {
std::mutex& LogFileMutex() {
    static std::mutex mutex;
    return mutex;
}
} // namespace

bool AppendToFile(const QString& path, const QByteArray& bytes) {
    std::lock_guard<std::mutex> lock(LogFileMutex());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

AgentFileLog::AgentFileLog(QString folder, const Clock& clock)
    : m_path(std::move(folder) + QStringLiteral("VP_ATA.Log")), m_clock(clock) {}

void AgentFileLog::WriteLog(const QString& message) {
    const QString stamp = m_clock.Now().toString(QStringLiteral("dd/MM/yy hh:mm:ss"));
    AppendToFile(m_path, (stamp + QStringLiteral(" : ") + message + QStringLiteral("\r\n")).toUtf8());
}

void WriteCommLog(const QString& message) {
    if (!AppendToFile(QStringLiteral("VuzIzov.log"), (message + QStringLiteral("\r\n")).toUtf8()))
        throw std::runtime_error("Cannot write VuzIzov.log");
}

} // namespace vp
