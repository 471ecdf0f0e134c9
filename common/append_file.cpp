/*
 * Appends bytes to a file under a lock shared by the whole process, opening and closing the file
 * on each call.
 */
#include "common/append_file.h"

#include <QFile>
#include <mutex>

namespace vp {

bool AppendToFile(const QString& path, const QByteArray& bytes) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    // An error that shows only when the file is closed also makes the call fail.
    return ok && file.error() == QFileDevice::NoError;
}

} // namespace vp
