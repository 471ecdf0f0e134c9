#include "importer/link_importer.h"

#include "common/launch_guard.h"
#include "importer/card_merge.h"
#include "importer/clock_import.h"
#include "importer/importer_store.h"
#include "importer/link_context.h"
#include "importer/staff_cleanup.h"
#include "importer/text_files.h"
#include "platform/database.h"
#include "platform/program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

namespace vp {

namespace {

const QStringList kCardFields = {QStringLiteral("Staff_Number"), QStringLiteral("Card_Number"),
                                 QStringLiteral("Name"),         QStringLiteral("User1"),
                                 QStringLiteral("User2"),        QStringLiteral("Spare1")};

} // namespace

KestroWinLink::KestroWinLink(QString programFolder, QString workFolder, const Clock& clock, Logger& log)
    : m_programFolder(std::move(programFolder)), m_workFolder(std::move(workFolder)), m_clock(clock),
      m_log(log), m_readerProgram(DefaultTableReaderProgram()) {}

KestroWinLink::~KestroWinLink() {
    SqlQuery::ForgetConnection(QLatin1String(kKnetConnection));
    CloseDatabase(QLatin1String(kKnetConnection));
}

bool KestroWinLink::FormCreate(const QStringList& args) {
    if (!ImporterLaunchAllowed(args)) {
        m_log.WriteLog(QLatin1String(kNotExecutableText));
        return false;
    }
    // The importer never reads or writes the block; holding the agent's block, when one serves
    // it, keeps it alive as on the original platform. It never creates or replaces the block.
    if (const MailboxBlock::Status status =
            m_mailbox.Open(MailboxName(), kMailboxSize, MailboxBlock::OpenMode::ExistingOnly);
        status != MailboxBlock::Status::Mapped && status != MailboxBlock::Status::NoAgent)
        m_log.WriteLog(QStringLiteral("<FCr>") + m_mailbox.LastError());
    m_log.WriteLog(QStringLiteral("Orrin Link Started. [") + QLatin1String(kImporterVersion) + u']');

    m_log.SetDetails(ReadKwoDetails(m_programFolder));
    m_options = ReadImporterOptions(m_programFolder, m_log);
    m_log.SetDetails(m_options.KWO_Details);

    QString error;
    m_databaseOpen = OpenDatabase(QLatin1String(kKnetConnection), m_programFolder, m_options.DBAlias,
                                  OpenMode::ExistingOnly, std::nullopt, &error);
    if (!m_databaseOpen) m_log.WriteLog(QStringLiteral("<FCr>") + error);

    m_log.LogDetail(0, QStringLiteral("About to open database2"));
    if (!m_options.NetDir.isEmpty()) m_log.LogDetail(0, QStringLiteral("NetDir=") + m_options.NetDir);
    if (!QFileInfo(m_options.KDotWinPath).isDir())
        m_log.WriteLog(QStringLiteral("<FCr>KDotWIN folder not found: ") + m_options.KDotWinPath);
    m_log.LogDetail(0, QStringLiteral("After database open"));
    if (m_options.FILOOnly) m_log.LogDetail(0, QStringLiteral("FILO set."));
    if (m_options.KWinRAWFormat) m_log.LogDetail(0, QStringLiteral("KWinRAWFormat set."));
    if (m_options.Manual) m_log.LogDetail(0, QStringLiteral("Manual import"));
    m_log.LogDetail(0, QStringLiteral("End of FCr"));
    return true;
}

void KestroWinLink::RequestClose(int delayMs) {
    m_closeRequested = true;
    m_closeDelayMs = delayMs;
}

bool KestroWinLink::ClockImportWanted(LinkContext& context) {
    ClockImport import(context);
    const bool collected = import.ImportVMMClockData();
    if (collected) m_timer2Requested = true;
    return collected;
}

void KestroWinLink::Button1Click(LinkStatus& status) {
    if (m_running) {
        m_log.WriteLog(QStringLiteral("<Main>An import pass is already running."));
        return;
    }
    m_running = true;
    m_closeRequested = false;
    m_timer2Requested = false;
    const auto done = qScopeGuard([this] { m_running = false; });

    const QString kwin = m_options.KDotWinPath;
    const QString vmp = m_options.KwtmsPath;
    m_log.LogDetail(0, QStringLiteral("kwin,vmp path=") + kwin + u',' + vmp);
    m_log.LogDetail(0, QStringLiteral("KestroWIN path=") + kwin + QStringLiteral("  VMP Path=") + vmp);
    if (!m_databaseOpen) {
        // Without the attendance database nothing can be merged or imported; files stay as they are.
        m_log.WriteLog(QStringLiteral("<Main>Database ") + m_options.DBAlias + QStringLiteral(" not open."));
        return;
    }
    ImporterStore store(QSqlDatabase::database(QLatin1String(kKnetConnection), false), m_log);
    LinkContext context{
        m_options,
        store,
        m_log,
        status,
        m_clock,
        m_programFolder,
        m_workFolder,
        TableReaderSettings{m_readerProgram, m_options.ParadoxCodePage, m_options.TableReaderTimeout * 1000}};

    const int vmpCount = store.CountCards().value_or(0);
    const TableRead cards = ReadAccessTable(
        context.reader, FindFileCaseInsensitive(kwin, QStringLiteral("Cards.db")), kCardFields);
    if (!cards.ok) m_log.WriteLog(QStringLiteral("Cards.db: ") + cards.error);
    const int kwCount = cards.ok ? static_cast<int>(cards.rows.size()) : 0;
    const QString requestFlag = FindFileCaseInsensitive(kwin, QStringLiteral("KWOP1.UPD"));
    const bool updateRequested = QFileInfo::exists(requestFlag);
    m_log.LogDetail(0, QStringLiteral("VMPCnt=") + QString::number(vmpCount) + QStringLiteral(" KWCnt= ") +
                           QString::number(kwCount));
    m_log.LogDetail(0, kwin + QStringLiteral("KWOP1.UPD : ") + BoolToText(updateRequested));

    if (!updateRequested && vmpCount == kwCount) {
        if (m_options.TraceOn) m_log.WriteLog(kwin + QStringLiteral("KWOP1.UPD not found."));
        m_log.LogDetail(0, kwin + QStringLiteral("KWOP1.UPD not found, no update."));
        status.ShowStatus(QStringLiteral("No Database Update."));
        m_log.WriteLog(QStringLiteral("No Database Update."));
        if (m_options.DirectVMPTMCLK)
            m_log.LogDetail(0, QStringLiteral("DirectVMPTMCLK set, no clock data import needed."));
        else if (!ClockImportWanted(context))
            RequestClose(800);
        return;
    }
    if (m_options.ConfirmBeforeUpdate &&
        !status.Confirm(QStringLiteral("Proceed to update card database ?"))) {
        RequestClose(0);
        return;
    }

    CardMerge merge(context);
    int processed = 0;
    QString error;
    switch (merge.Run(&cards, &processed, &error)) {
    case CardMerge::Outcome::Merged:
        break;
    case CardMerge::Outcome::SystemPathError:
        RequestClose(0);
        return;
    case CardMerge::Outcome::Failed:
        m_log.WriteLog(QStringLiteral("<Main>") + error);
        return;
    }
    StaffCleanup cleanup(context);
    if (!cleanup.Run(&error)) {
        m_log.WriteLog(QStringLiteral("<Main>") + error);
        return;
    }
    status.ShowStatus(QStringLiteral("Done : ") + QString::number(processed) +
                      QStringLiteral(" Records Processed"));
    UpdateFlagFiles();

    m_log.LogDetail(0, QStringLiteral("Check DirectVMPTMClk"));
    if (!m_options.DirectVMPTMCLK && !ClockImportWanted(context)) RequestClose(800);
    WriteDoneFlag();
}

void KestroWinLink::UpdateFlagFiles() {
    const QString kwin = m_options.KDotWinPath;
    const QString request = FindFileCaseInsensitive(kwin, QStringLiteral("KWOP1.UPD"));
    const QString consumed = FindFileCaseInsensitive(kwin, QStringLiteral("KWVMP.UPD"));
    if (QFileInfo::exists(consumed))
        QFile::remove(request);
    else
        QFile::rename(request, kwin + QStringLiteral("KWVMP.UPD"));
}

void KestroWinLink::WriteDoneFlag() {
    m_log.LogDetail(0, QStringLiteral("Dump flg to ") + m_options.KwtmsPath);
    QString error;
    if (!WriteTextLines(m_options.KwtmsPath + QStringLiteral("KW2tms.FLG"), {QStringLiteral("XX")},
                        WriteMode::Replace, &error))
        m_log.WriteLog(QStringLiteral("<Main>") + error);
}

void KestroWinLink::FormDestroy() {
    m_log.WriteLog(QStringLiteral("Ended."));
}

} // namespace vp
