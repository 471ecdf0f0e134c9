#pragma once
// The importer's own text files (vm_*.txt, the dump files, flag files): lines ended with CR LF,
// written through to the disk before the caller goes on, so that a dump is on the disk before
// the rows it keeps are deleted.

#include <QString>
#include <QStringList>

namespace vp {

enum class WriteMode { Replace, Append };

// Writes lines (UTF-8, each ended with CR LF) to path, creating it when missing, and flushes
// them to the disk. Replace goes through the platform's ReplaceFile (the old contents stay whole
// when the write fails); Append adds to the end. False with error set when the file cannot be
// opened, written or flushed.
bool WriteTextLines(const QString& path, const QStringList& lines, WriteMode mode, QString* error);

// Lines of a text file without their line ends (LF or CR LF); a final fragment without a line
// end is included. Empty when the file cannot be read.
QStringList ReadTextLines(const QString& path);

// The entry of folder (a file or folder) whose name equals name ignoring case, or folder + name.
QString FindEntryCaseInsensitive(const QString& folder, const QString& name);

} // namespace vp
