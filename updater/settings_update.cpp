#include "updater/settings_update.h"

#include "platform/ini_file.h"
#include "platform/program_folder.h"

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace vp {

namespace {

struct KeyValue {
    const char* section;
    const char* key;
    QString value;
};

// One file of the switch-over: as read, and with its keys set.
struct Target {
    Target(const QString& path, const std::initializer_list<KeyValue>& keys) : before(path), after(before) {
        for (const KeyValue& k : keys)
            after.SetString(QLatin1String(k.section), QLatin1String(k.key), k.value);
    }
    IniFile before, after;
};

// Why a file cannot take part in the switch-over (not ok): it exists but cannot be read, something
// other than a file has its name, or the folder it is written in (after its links) is missing or
// not writable.
UpdateResult Check(const IniFile& ini) {
    if (ini.ReadFailed()) return {false, ini.Path(), ini.LastError(), ini.LastError()};
    const QFileInfo file(FollowLinks(ini.Path()));
    const QString folder = file.absolutePath();
    QString problem;
    if (file.exists() && !file.isFile())
        problem = QStringLiteral("not a file: ") + file.filePath();
    else if (!QFileInfo(folder).isDir() || ::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        problem = QStringLiteral("no writable folder ") + folder;
    if (problem.isEmpty()) return {};
    return {false, ini.Path(), problem, QStringLiteral("Unable to write to ") + ini.Path()};
}

// Puts a file back as it was before the switch-over: its old bytes, or no file.
bool PutBack(IniFile& before) {
    if (before.Exists()) return before.Save();
    return QFile::remove(FollowLinks(before.Path()));
}

} // namespace

QString UpdaterDrive() {
    return qEnvironmentVariable("VELMARP_DRIVE");
}

UpdaterTargets ResolveUpdaterTargets(const QString& programFolder, const QString& drive) {
    UpdaterTargets targets;
    targets.kdotWinIni = FindFileCaseInsensitive(programFolder, QStringLiteral("KdotWin.ini"));
    targets.orrinFolder = drive + QStringLiteral("/opt/orrin/");
    targets.settingsIni = FindFileCaseInsensitive(targets.orrinFolder, QStringLiteral("Settings.ini"));
    return targets;
}

UpdateResult UpdateKdwSettings(const UpdaterTargets& targets) {
    const QString on = QStringLiteral("1"), off = QStringLiteral("0");
    Target files[] = {
        {targets.kdotWinIni,
         {{"Access Report", "VelmarPath", targets.orrinFolder},
          {"Options", "EnableAttendAgent", on},
          {"Options", "KWTMS", off},
          {"Options", "IgnoreInOutCode", on},
          {"Options", "Orrin_Link", on},
          {"Options", "KWTMSDBPath", targets.orrinFolder + QStringLiteral("database/")}}},
        {targets.settingsIni, {{"Option", "integrateKWIN", on}}},
    };
    for (const Target& t : files)
        if (UpdateResult problem = Check(t.before); !problem.ok) return problem;
    for (size_t i = 0; i < std::size(files); ++i) {
        if (files[i].after.Save()) continue;
        UpdateResult failed{false, files[i].after.Path(), files[i].after.LastError(),
                            QStringLiteral("Unable to write to ") + files[i].after.Path()};
        for (size_t done = 0; done < i; ++done)
            if (!PutBack(files[done].before))
                failed.reason += QStringLiteral("; ") + files[done].before.Path() +
                                 QStringLiteral(" could not be put back: ") + files[done].before.LastError();
        return failed;
    }
    return {};
}

} // namespace vp
