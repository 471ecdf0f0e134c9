/*
 * Writes each message as one stamped line at the end of a log file, opening and closing the file
 * on every call under one lock shared by every LogFile in the process.
 */
#include "common/log_file.h"

#include "common/log_text.h"

#include "common/mutex.h"

#include <QFile>

namespace vp {

LogFile::LogFile(QString path, QString stampFormat)
    : m_path(std::move(path)), m_stampFormat(std::move(stampFormat)) {}

bool LogFile::Append(const QString& message, const QDateTime& now) const {
    const QByteArray line =
        (now.toString(m_stampFormat) + OneLine(message)).toUtf8() + QByteArrayLiteral("\r\n");
    static Mutex mutex; // one writer at a time, for every log of the process
    MutexLock lock(mutex);
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    const bool ok = file.write(line) == line.size();
    file.close();
    // close() flushes the buffer, so a write error that only shows up then is still caught by
    // error().
    return ok && file.error() == QFileDevice::NoError;
}

} // namespace vp
