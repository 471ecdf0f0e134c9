/*
 * Finds the folder the programs keep their files in, picks out files there regardless of case, and
 * sets the mask for files the process creates.
 */
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace vp {

// The mask 027 clears group write and all of others' bits: a file asked for with mode 0666 is made
// 0640.
void KeepNewFilesPrivate() {
    ::umask(S_IWGRP | S_IRWXO);
}


QString WithSlash(const QString& folder) {
    if (folder.isEmpty() || folder.endsWith(u'/')) return folder;
    return folder + u'/';
}

QString ProgramFolder() {
    const QString home = qEnvironmentVariable("VELMARP_HOME");
    if (!home.isEmpty()) return WithSlash(QDir(home).absolutePath());
    if (QCoreApplication::instance()) return WithSlash(QCoreApplication::applicationDirPath());
    return WithSlash(QDir::currentPath());
}

QString FindFileCaseInsensitive(const QString& folder, const QString& name) {
    const QString dir = WithSlash(folder);
    const QString exact = dir + name;
    // A name with a slash is not looked up by case, since the listing below covers only the folder
    // itself.
    if (QFileInfo::exists(exact) || name.contains(u'/')) return exact;
    const QStringList entries = QDir(dir.isEmpty() ? QStringLiteral(".") : dir)
                                    .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir + entry;
    return exact;
}

} // namespace vp
