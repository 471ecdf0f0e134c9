#pragma once
// The link importer's settings: KW2tms.ini and the importer's keys of VelmarP.ini, both in the
// program folder, read once at start-up into one value that the pass hands to what needs it.

#include "common/log.h"

#include <QString>
#include <QStringList>

namespace vp {

struct ImporterOptions {
    // KW2tms.ini, [Options] unless stated.
    bool FILOOnly = false;
    QString VMPCutOffTime = QStringLiteral("0400");
    bool KWinRAWFormat = false;
    bool Manual = false;
    QString KDotWinPath = QStringLiteral("/opt/kdotwin/");   // [KDotWIN Path] Path, ends with "/"
    QString KwtmsPath = QStringLiteral("/opt/kdotwin/tms/"); // [KWTMS Path] Path, ends with "/"
    QString NetDir;
    bool TraceOn = false;
    bool ImportVMM = true;
    bool KWTMS = true;
    QString DefaultShiftGroup;
    QString DefaultShift = QStringLiteral("N");
    bool ConfirmBeforeUpdate = false;
    bool NoFormDisplay = false;
    // Code page of access-control tables whose header names none (versions before 4.x).
    int ParadoxCodePage = 437;
    // Seconds a table reader may run before it is stopped.
    int TableReaderTimeout = 60;

    // VelmarP.ini, [Options] unless stated.
    QString DBAlias = QStringLiteral("KWTMS"); // [Database] DBAlias
    bool VMPVMMFormat = false;
    bool TMCLKIgnoreDuplicate = true;
    bool TMCLKProcessImport = false;
    bool DirectVMPTMCLK = false;
    int KWO_Details = 0;
    bool SelectedControllersOnly = false;
    QString SelectedControllers;
    QStringList Controllers; // the kept two-character controller codes, at most 79

    // The window is not shown at all.
    bool Hidden() const { return KWTMS && NoFormDisplay; }
};

// Reads KW2tms.ini and VelmarP.ini (found case-insensitively) in folder, which ends with "/".
// Missing files and keys give the defaults. The controller list is parsed and logged as
// start-up logs it; log's detail level must already be KWO_Details for that (see ReadKwoDetails).
ImporterOptions ReadImporterOptions(const QString& folder, Logger& log);

// [Options] KWO_Details of VelmarP.ini in folder.
int ReadKwoDetails(const QString& folder);

// The controller codes of a SelectedControllers text: entries ended by commas, characters 5-6 of
// each trimmed entry, text after the last comma ignored; short entries reported at level 0.
// At most the first 79 codes are kept and each is logged at level 0.
QStringList ParseSelectedControllers(const QString& text, Logger& log);

// Every apostrophe replaced by a space: names keep no apostrophes, as the suite's other modules
// expect.
QString QuoteFilter(QString text);

// The importer runs when its first argument is "603817" or its third is the launch code.
bool ImporterLaunchAllowed(const QStringList& args);

} // namespace vp
