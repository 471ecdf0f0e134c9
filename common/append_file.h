#pragma once
// Appending a line to a log file: the file is opened, written and closed on every call, so it can
// be read or moved while a program runs; calls from all threads of the process are serialised.

#include <QByteArray>
#include <QString>

namespace vp {

// Appends bytes to path (created when missing). False when the file cannot be written.
bool AppendToFile(const QString& path, const QByteArray& bytes);

} // namespace vp
