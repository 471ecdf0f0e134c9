#pragma once
// What the settings updater writes, without its window: the keys that switch the access-control
// product over to the link with the attendance suite, in the product's KdotWin.ini and in the
// link product's Settings.ini, through the line-preserving settings-file module.

#include <QString>

namespace vp {

// The files the updater writes, and the link product's folder that its values point to.
struct UpdaterTargets {
    QString kdotWinIni;  // KdotWin.ini in the program folder, found ignoring case
    QString orrinFolder; // Drive + "/opt/orrin/"
    QString settingsIni; // Settings.ini in orrinFolder, found ignoring case
};

// Drive: the environment variable VELMARP_DRIVE, empty when unset.
QString UpdaterDrive();

// The targets for a program folder (ends with "/") and a Drive.
UpdaterTargets ResolveUpdaterTargets(const QString& programFolder, const QString& drive);

struct UpdateResult {
    bool ok = true;
    QString failedFile; // the file that could not be read or written, when not ok
    QString reason;     // why, when not ok
    QString message;    // what the window says: "Unable to read FILE" or "Unable to write to FILE"
};

// Writes the six KdotWin.ini keys in their fixed order, then the Settings.ini key. Existing keys
// are overwritten, every other line stays, a missing section or file is created (a missing
// folder is not). All or nothing: every file is checked first (a file that exists but cannot be
// read, a folder that is missing or not writable stops the update before anything is written),
// and a file written before a later one failed is put back as it was.
UpdateResult UpdateKdwSettings(const UpdaterTargets& targets);

} // namespace vp
