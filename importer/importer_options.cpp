/*
 * Reads the importer's settings from the two ini files of the program folder into one
 * ImporterOptions value, starting from its defaults, and parses the controller filter. KW2tms.ini
 * supplies the [Options] switches and the two folder paths from their own sections. VelmarP.ini
 * supplies the database alias and the clock-import switches. The controller list is parsed and
 * logged only when SelectedControllersOnly is set.
 */
#include "importer/importer_options.h"

#include "common/launch_guard.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"

namespace vp {

namespace {

const QString kOptions = QStringLiteral("Options");

// Backslashes become forward slashes before WithSlash, so a path written as "D:\kdot" is read as
// "D:/kdot".
QString FolderKey(const IniFile& ini, const QString& section, const QString& def) {
    QString path = ini.ReadString(section, QStringLiteral("Path"), def);
    path.replace(u'\\', u'/');
    return WithSlash(path);
}

} // namespace

int ReadKwoDetails(const QString& folder) {
    return IniFile(FindFileCaseInsensitive(folder, QStringLiteral("VelmarP.ini")))
        .ReadInteger(kOptions, QStringLiteral("KWO_Details"), 0);
}

ImporterOptions ReadImporterOptions(const QString& folder, Logger& log) {
    ImporterOptions o;
    const IniFile kw(FindFileCaseInsensitive(folder, QStringLiteral("KW2tms.ini")));
    o.FILOOnly = kw.ReadBool(kOptions, QStringLiteral("FILOOnly"), o.FILOOnly);
    o.VMPCutOffTime = kw.ReadString(kOptions, QStringLiteral("VMPCutOffTime"), o.VMPCutOffTime);
    o.KWinRAWFormat = kw.ReadBool(kOptions, QStringLiteral("KWinRAWFormat"), o.KWinRAWFormat);
    o.Manual = kw.ReadBool(kOptions, QStringLiteral("Manual"), o.Manual);
    o.KDotWinPath = FolderKey(kw, QStringLiteral("KDotWIN Path"), o.KDotWinPath);
    o.KwtmsPath = FolderKey(kw, QStringLiteral("KWTMS Path"), o.KwtmsPath);
    // Unlike the other keys, NetDir and DefaultShiftGroup are read without the member's current
    // value as the default.
    o.NetDir = kw.ReadString(kOptions, QStringLiteral("NetDir"));
    o.TraceOn = kw.ReadBool(kOptions, QStringLiteral("TraceOn"), o.TraceOn);
    o.ImportVMM = kw.ReadBool(kOptions, QStringLiteral("ImportVMM"), o.ImportVMM);
    o.KWTMS = kw.ReadBool(kOptions, QStringLiteral("KWTMS"), o.KWTMS);
    o.DefaultShiftGroup = kw.ReadString(kOptions, QStringLiteral("DefaultShiftGroup"));
    o.DefaultShift = kw.ReadString(kOptions, QStringLiteral("DefaultShift"), o.DefaultShift);
    o.ConfirmBeforeUpdate =
        kw.ReadBool(kOptions, QStringLiteral("ConfirmBeforeUpdate"), o.ConfirmBeforeUpdate);
    o.NoFormDisplay = kw.ReadBool(kOptions, QStringLiteral("NoFormDisplay"), o.NoFormDisplay);
    o.ParadoxCodePage = kw.ReadInteger(kOptions, QStringLiteral("ParadoxCodePage"), o.ParadoxCodePage);
    o.TableReaderTimeout =
        kw.ReadInteger(kOptions, QStringLiteral("TableReaderTimeout"), o.TableReaderTimeout);

    const IniFile vp(FindFileCaseInsensitive(folder, QStringLiteral("VelmarP.ini")));
    o.DBAlias = vp.ReadString(QStringLiteral("Database"), QStringLiteral("DBAlias"), o.DBAlias);
    o.VMPVMMFormat = vp.ReadBool(kOptions, QStringLiteral("VMPVMMFormat"), o.VMPVMMFormat);
    o.TMCLKIgnoreDuplicate =
        vp.ReadBool(kOptions, QStringLiteral("TMCLKIgnoreDuplicate"), o.TMCLKIgnoreDuplicate);
    o.TMCLKProcessImport = vp.ReadBool(kOptions, QStringLiteral("TMCLKProcessImport"), o.TMCLKProcessImport);
    o.DirectVMPTMCLK = vp.ReadBool(kOptions, QStringLiteral("DirectVMPTMCLK"), o.DirectVMPTMCLK);
    o.KWO_Details = vp.ReadInteger(kOptions, QStringLiteral("KWO_Details"), o.KWO_Details);
    o.SelectedControllersOnly =
        vp.ReadBool(kOptions, QStringLiteral("SelectedControllersOnly"), o.SelectedControllersOnly);
    o.SelectedControllers = vp.ReadString(kOptions, QStringLiteral("SelectedControllers"));
    // When the filter is off, Controllers stays empty even if SelectedControllers holds text,
    // while the raw text is still kept.
    if (o.SelectedControllersOnly) {
        o.Controllers = ParseSelectedControllers(o.SelectedControllers, log);
        log.LogDetail(0, QStringLiteral("Based on Selected Controllers Only=") + o.SelectedControllers);
    }
    return o;
}

// Example: "0001AB,0002CD,0003" gives AB and CD, and the trailing "0003" is dropped because no
// comma follows it.
QStringList ParseSelectedControllers(const QString& text, Logger& log) {
    QStringList codes;
    QString entry;
    for (const QChar c : text) {
        if (c != u',') {
            entry += c;
            continue;
        }
        // A short entry is reported but still kept: "12A" trimmed and cut at mid(4, 2) yields an
        // empty code. The length is checked before trimming, so surrounding spaces count toward
        // the six.
        if (entry.size() < 6)
            log.LogDetail(0, QStringLiteral("Error: [") + entry +
                                 QStringLiteral("] Selected Controller need 6 digits - nnnnMM"));
        codes << entry.trimmed().mid(4, 2);
        entry.clear();
    }
    // The cut comes after the loop, so short-entry reports still cover every entry, even those
    // past the 79th.
    if (codes.size() > 79) codes = codes.mid(0, 79);
    for (int i = 0; i < codes.size(); ++i)
        log.LogDetail(0, QStringLiteral("SelectCtrl ") + QString::number(i + 1) + QStringLiteral(" =") +
                             codes[i]);
    return codes;
}

QString QuoteFilter(QString text) {
    return text.replace(u'\'', u' ');
}

// Either form admits a launch: the fixed first argument alone, or at least three arguments with
// the third equal to kLaunchCode. An empty list is refused.
bool ImporterLaunchAllowed(const QStringList& args) {
    return (!args.isEmpty() && args[0] == u"603817") ||
           (args.size() >= 3 && args[2] == QLatin1String(kLaunchCode));
}

} // namespace vp
