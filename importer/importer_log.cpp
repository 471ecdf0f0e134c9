#include "importer/importer_log.h"

#include "common/append_file.h"

#include <cstdio>

namespace vp {

ImporterFileLog::ImporterFileLog(QString path, const Clock& clock)
    : m_path(std::move(path)), m_clock(clock) {}

void ImporterFileLog::WriteLog(const QString& message) {
    const QString stamp = m_clock.Now().toString(QStringLiteral("dd/MM/yy hh:mm:ss "));
    if (AppendToFile(m_path, (stamp + message).toUtf8() + "\r\n")) return;
    m_failed = true;
    const QByteArray line =
        "KW2VMP: cannot write the log " + m_path.toLocal8Bit() + ": " + message.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace vp
