/*
 * Line-based text files for the importer: writing with CR LF line ends and a disk sync, reading
 * that accepts LF or CR LF, and a case-insensitive name lookup in a folder.
 */
#include "importer/text_files.h"

#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace vp {

bool WriteTextLines(const QString& path, const QStringList& lines, WriteMode mode, QString* error) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    if (mode == WriteMode::Replace) return ReplaceFile(path, bytes, error);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error) *error = file.errorString() + QStringLiteral(" [") + path + u']';
        return false;
    }
    // A short write, a failed flush or a failed fsync each count as failure, so Append returns
    // true only once the bytes reached the disk.
    const bool written = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    // The device error is also checked after close.
    if (!written || file.error() != QFileDevice::NoError) {
        if (error) *error = file.errorString() + QStringLiteral(" [") + path + u']';
        return false;
    }
    return true;
}

QStringList ReadTextLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        lines << QString::fromUtf8(line);
    }
    // Text ending in a line end splits into one empty last piece; dropping it means "a\r\nb\r\n"
    // gives two lines, not three.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QString FindEntryCaseInsensitive(const QString& folder, const QString& name) {
    const QString exact = folder + name;
    // An exact match wins without listing the folder; with no match, the exact path is returned
    // although it does not exist.
    if (QFileInfo::exists(exact)) return exact;
    const QStringList entries =
        QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return folder + entry;
    return exact;
}

} // namespace vp
