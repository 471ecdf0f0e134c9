#include "importer/importer_log.h"

#include "common/append_file.h"

namespace vp {

ImporterFileLog::ImporterFileLog(QString path, const Clock& clock)
    : m_path(std::move(path)), m_clock(clock) {}

void ImporterFileLog::WriteLog(const QString& message) {
    const QString stamp = m_clock.Now().toString(QStringLiteral("dd/MM/yy hh:mm:ss "));
    AppendToFile(m_path, (stamp + message).toUtf8() + "\r\n");
}

} // namespace vp
