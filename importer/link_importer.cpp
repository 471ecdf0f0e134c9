/*
 * Runs the link importer's start-up and its import pass, with no widgets of its own. FormCreate
 * checks the launch code, holds the mailbox block, reads the settings and opens KNET, logging each
 * failure except the launch refusal. Button1Click locks the site, compares the card count in the
 * store with the distinct staff numbers in Cards.db, and merges and cleans up only when they
 * differ, a request flag is present, or the merge marker shows an earlier merge did not finish.
 * The clock import and the flag files follow. The pass talks back only through the LinkStatus it
 * is given and the close and Timer2 flags that the window reads afterwards.
 */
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
#include <QSet>
#include <QSqlDatabase>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vp {

namespace {

// The order matters: row[0] must be Staff_Number, because the pass counts card holders by that
// column.
const QStringList kCardFields = {QStringLiteral("Staff_Number"), QStringLiteral("Card_Number"),
                                 QStringLiteral("Name"),         QStringLiteral("User1"),
                                 QStringLiteral("User2"),        QStringLiteral("Spare1")};

// Present while a merge has not finished its clean-up: the next pass merges again, whatever the
// counts say, so that departed staff do not keep their rows when a pass ended half-way.
const QString kMergeMarker = QStringLiteral("KW2VMP.mrg");
// The embedded database's pass lock (the server has its own, see ImporterStore::TryLockSite).
const QString kPassLockFile = QStringLiteral("KW2VMP.lck");

// One import pass at a time per site: the server's session lock, or on the embedded database a
// lock on a file of the program folder. Both end with the process at the latest.
class SiteLock {
  public:
    enum class State { Locked, Busy, Failed };
    // On a server the store's session lock is used, and that lock is released in the destructor
    // only if it was actually taken. Otherwise an exclusive, non-blocking flock on the lock file
    // is held through m_fd until the destructor closes it.
    SiteLock(ImporterStore& store, bool server, const QString& lockFile) : m_store(store) {
        if (server) {
            const std::optional<bool> locked = store.TryLockSite();
            // nullopt means the lock query itself failed (Failed); true means the lock was taken
            // (Locked); false means another session holds it (Busy).
            m_state = !locked ? State::Failed : *locked ? State::Locked : State::Busy;
            m_serverLocked = m_state == State::Locked;
            if (!locked) m_error = store.LastError();
            return;
        }
        m_fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_state = State::Locked;
            return;
        }
        const int code = errno;
        // Only a flock that would block counts as Busy. A failed open, or any other error, is
        // Failed, and the error keeps the file name and the system's text.
        m_state = m_fd >= 0 && code == EWOULDBLOCK ? State::Busy : State::Failed;
        m_error = lockFile + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    ~SiteLock() {
        if (m_serverLocked) m_store.UnlockSite();
        if (m_fd >= 0) ::close(m_fd);
    }
    SiteLock(const SiteLock&) = delete;
    SiteLock& operator=(const SiteLock&) = delete;
    State Get() const { return m_state; }
    const QString& Error() const { return m_error; }

  private:
    ImporterStore& m_store;
    State m_state = State::Failed;
    bool m_serverLocked = false;
    int m_fd = -1;
    QString m_error;
};

} // namespace

// The table reader defaults to DefaultTableReaderProgram until SetTableReader replaces it.
KestroWinLink::KestroWinLink(QString programFolder, QString workFolder, const Clock& clock, Logger& log)
    : m_programFolder(std::move(programFolder)), m_workFolder(std::move(workFolder)), m_clock(clock),
      m_log(log), m_readerProgram(DefaultTableReaderProgram()) {}

// The query layer must forget the connection before the database closes.
KestroWinLink::~KestroWinLink() {
    SqlQuery::ForgetConnection(QLatin1String(kKnetConnection));
    CloseDatabase(QLatin1String(kKnetConnection));
}

// Only a refused launch code returns false. A mailbox, database or folder problem is logged with
// "<FCr>" and start-up goes on, so each pass checks m_databaseOpen itself.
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

    // The details setting is applied before the options are read, so that ReadImporterOptions
    // already logs with it. The options' own KWO_Details then replaces it.
    m_log.SetDetails(ReadKwoDetails(m_programFolder));
    m_options = ReadImporterOptions(m_programFolder, m_log);
    m_log.SetDetails(m_options.KWO_Details);

    QString error;
    // ExistingOnly means that a missing database is an error here and is not created. The error is
    // kept for the pass's Fail message.
    m_databaseOpen = OpenDatabase(QLatin1String(kKnetConnection), m_programFolder, m_options.DBAlias,
                                  OpenMode::ExistingOnly, std::nullopt, &error);
    if (!m_databaseOpen) {
        m_databaseError = error;
        m_log.WriteLog(QStringLiteral("<FCr>") + error);
    }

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

// Returns true when the clock import collected request lines. The caller closes after 800 ms only
// when it returns false; otherwise Timer2 closes the window.
bool KestroWinLink::ClockImportWanted(LinkContext& context) {
    ClockImport import(context);
    const bool collected = import.ImportVMMClockData();
    if (collected) m_timer2Requested = true;
    return collected;
}

// A second call during a pass is refused and logged. The flags from the last pass are cleared
// first, and the scope guard clears m_running on every return below.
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
        Fail(QStringLiteral("Database ") + m_options.DBAlias + QStringLiteral(" not open. ") +
             m_databaseError);
        return;
    }
    // Without the access-control folder nothing can be merged; the clock files are still imported.
    if (!QFileInfo(kwin).isDir())
        Fail(QStringLiteral("the access-control folder ") + kwin +
             QStringLiteral(" ([KDotWIN Path] Path of KW2tms.ini) is missing; no card holder was merged"));
    // false fetches the connection that FormCreate opened without opening it again.
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(kKnetConnection), false);
    ImporterStore store(db, m_log);
    // The lock lives until this function returns. A Busy site closes quietly with no failure,
    // while a lock that could not be taken counts as a failure.
    const SiteLock lock(store, db.driverName() == u"QPSQL", m_programFolder + kPassLockFile);
    if (lock.Get() == SiteLock::State::Busy) {
        m_log.WriteLog(QStringLiteral("<Main>Another import pass is running for this site; this one ends."));
        RequestClose(0);
        return;
    }
    if (lock.Get() == SiteLock::State::Failed) {
        Fail(QStringLiteral("the import pass could not be locked: ") + lock.Error());
        RequestClose(0);
        return;
    }
    // TableReaderTimeout is in seconds; the reader settings take milliseconds.
    LinkContext context{
        m_options,
        store,
        m_log,
        status,
        m_clock,
        m_programFolder,
        m_workFolder,
        TableReaderSettings{m_readerProgram, m_options.ParadoxCodePage, m_options.TableReaderTimeout * 1000}};

    // A failed count is taken as 0, which differs from any non-empty Cards.db and so leads to a
    // merge.
    const int vmpCount = store.CountCards().value_or(0);
    const TableRead cards = ReadAccessTable(
        context.reader, FindFileCaseInsensitive(kwin, QStringLiteral("Cards.db")), kCardFields);
    if (!cards.ok) m_log.WriteLog(QStringLiteral("Cards.db: ") + cards.error);
    // Card holders, one per staff number (the merge leaves a repeated staff number out).
    QSet<QString> kwStaff;
    // Staff numbers are compared upper-cased, so the rows "a1", "A1" and "b2" give a kwCount of 2.
    // An unreadable Cards.db gives 0.
    if (cards.ok)
        for (const QStringList& row : cards.rows)
            kwStaff.insert(row[0].toUpper());
    const int kwCount = static_cast<int>(kwStaff.size());
    const QString requestFlag = FindFileCaseInsensitive(kwin, QStringLiteral("KWOP1.UPD"));
    const bool updateRequested = QFileInfo::exists(requestFlag);
    m_log.LogDetail(0, QStringLiteral("VMPCnt=") + QString::number(vmpCount) + QStringLiteral(" KWCnt= ") +
                           QString::number(kwCount));
    m_log.LogDetail(0, kwin + QStringLiteral("KWOP1.UPD : ") + BoolToText(updateRequested));

    const QString marker = m_programFolder + kMergeMarker;
    const bool unfinished = QFileInfo::exists(marker);
    if (unfinished)
        m_log.WriteLog(QStringLiteral("<Main>The last merge did not finish its clean-up; it runs again."));

    // Only the counts are compared, not the staff themselves: 120 in the store and 120 card
    // holders skip the merge, while 121 against 120 runs it. When the merge is skipped, the clock
    // import still runs unless DirectVMPTMCLK is set.
    if (!updateRequested && vmpCount == kwCount && !unfinished) {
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

    QString error;
    // The marker is written before the merge and removed only after the clean-up succeeds. A pass
    // that fails in between leaves it behind, and the next pass merges again.
    if (!WriteTextLines(marker, {QStringLiteral("merge")}, WriteMode::Replace, &error)) {
        Fail(QStringLiteral("the merge did not start: ") + error);
        return;
    }
    CardMerge merge(context);
    int processed = 0;
    // A system-path error closes the window without counting as a failure; Failed reports the
    // merge's error.
    switch (merge.Run(&cards, &processed, &error)) {
    case CardMerge::Outcome::Merged:
        break;
    case CardMerge::Outcome::SystemPathError:
        RequestClose(0);
        return;
    case CardMerge::Outcome::Failed:
        Fail(error);
        return;
    }
    StaffCleanup cleanup(context);
    if (!cleanup.Run(&error)) {
        Fail(error);
        return;
    }
    // A marker that cannot be removed is reported, but the pass goes on, and the next pass merges
    // again.
    if (!QFile::remove(marker)) Fail(QStringLiteral("cannot remove ") + marker);
    status.ShowStatus(QStringLiteral("Done : ") + QString::number(processed) +
                      QStringLiteral(" Records Processed"));
    UpdateFlagFiles();

    m_log.LogDetail(0, QStringLiteral("Check DirectVMPTMClk"));
    // The done flag is written whether or not the clock import collected lines.
    if (!m_options.DirectVMPTMCLK && !ClockImportWanted(context)) RequestClose(800);
    WriteDoneFlag();
}

// If KWVMP.UPD already exists, the request KWOP1.UPD is deleted; otherwise the request is renamed
// to KWVMP.UPD.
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
        Fail(error);
}

// Each failure marks the run as failed, so main returns 1. The message goes to the log with
// "<Main>" and to standard error, flushed at once.
void KestroWinLink::Fail(const QString& message) {
    m_failed = true;
    m_log.WriteLog(QStringLiteral("<Main>") + message);
    const QByteArray line = "KW2VMP: " + message.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void KestroWinLink::FormDestroy() {
    m_log.WriteLog(QStringLiteral("Ended."));
}

} // namespace vp
