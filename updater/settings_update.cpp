#include "updater/settings_update.h"

#include "platform/ini_file.h"
#include "platform/program_folder.h"

namespace vp {

namespace {

struct KeyValue {
    const char* section;
    const char* key;
    QString value;
};

// All keys of a file are written by one save: a failure leaves the file as it was.
bool WriteKeys(const QString& path, const std::initializer_list<KeyValue>& keys, QString* reason) {
    IniFile ini(path);
    for (const KeyValue& k : keys)
        ini.SetString(QLatin1String(k.section), QLatin1String(k.key), k.value);
    if (ini.Save()) return true;
    *reason = ini.LastError();
    return false;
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
    QString reason;
    if (!WriteKeys(targets.kdotWinIni,
                   {{"Access Report", "VelmarPath", targets.orrinFolder},
                    {"Options", "EnableAttendAgent", on},
                    {"Options", "KWTMS", off},
                    {"Options", "IgnoreInOutCode", on},
                    {"Options", "Orrin_Link", on},
                    {"Options", "KWTMSDBPath", targets.orrinFolder + QStringLiteral("database/")}},
                   &reason))
        return {false, targets.kdotWinIni, reason};
    if (!WriteKeys(targets.settingsIni, {{"Option", "integrateKWIN", on}}, &reason))
        return {false, targets.settingsIni, reason};
    return {};
}

} // namespace vp
