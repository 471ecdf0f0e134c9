/*
 * Appends each message to the log file through the shared log writer, stamped by the injected
 * clock, and echoes it to standard error when that append fails.
 */
#include "importer/importer_log.h"

#include "common/log_file.h"

#include <cstdio>

namespace vp {

ImporterFileLog::ImporterFileLog(QString path, const Clock& clock)
    : m_path(std::move(path)), m_clock(clock) {}

void ImporterFileLog::WriteLog(const QString& message) {
    if (LogFile(m_path, kImporterLogStamp).Append(message, m_clock.Now())) return;
    // Nothing here resets the flag, so one failed write is enough for Failed.
    m_failed = true;
    const QByteArray line =
        "KW2VMP: cannot write the log " + m_path.toLocal8Bit() + ": " + message.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace vp
