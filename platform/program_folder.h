#pragma once
// Where the programs keep their files: the folder named by VELMARP_HOME, or the folder of the
// executable. Folder texts returned here always end with "/".

#include <QString>

namespace vp {

// VELMARP_HOME when set and not empty, otherwise the executable's folder; ends with "/".
QString ProgramFolder();

// folder + name when that exists; otherwise the first entry of folder whose name equals name
// ignoring case; otherwise folder + name (so callers can still report or create it).
QString FindFileCaseInsensitive(const QString& folder, const QString& name);

// folder with a trailing "/" (an empty folder stays empty).
QString WithSlash(const QString& folder);

// Files the program creates from now on (databases with their journal files, logs, dumps) are
// readable and writable by their owner and readable by the owner's group, never by others:
// they hold payroll data and names. Called once at the start of each program.
void KeepNewFilesPrivate();

} // namespace vp
