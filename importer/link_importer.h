#pragma once
// The link importer's start-up and its import pass, without widgets: the window
// (TKestroWINLinkForm) and the tests drive it. Start-up checks the launch code, maps the mailbox
// block, reads the settings and opens the attendance database KNET; the pass decides whether the
// access-control side changed, merges the card holders, removes departed staff, imports the clock
// files and writes the flag files. Not re-entrant: a pass asked for while one runs is refused.

#include "common/clock.h"
#include "common/log.h"
#include "importer/access_tables.h"
#include "importer/importer_options.h"
#include "importer/link_status.h"
#include "platform/mailbox_block.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace vp {

class ImporterStore;

class KestroWinLink {
  public:
    // programFolder holds the settings, the alias file and the clock files; workFolder gets the
    // text and dump files (the current directory). Both end with "/". log and clock outlive this.
    KestroWinLink(QString programFolder, QString workFolder, const Clock& clock, Logger& log);
    ~KestroWinLink();

    // Start-up. False when the launch code is missing: the caller shows the refusal and ends.
    // Everything else that fails is logged ("<FCr>") and the program goes on.
    bool FormCreate(const QStringList& args);

    // The import pass (Button1Click). status shows its progress.
    void Button1Click(LinkStatus& status);

    // After a pass: the pass asked to close the window (after closeDelayMs), or the clock import
    // collected request lines (Timer2 closes the window).
    bool CloseRequested() const { return m_closeRequested; }
    int CloseDelayMs() const { return m_closeDelayMs; }
    bool Timer2Requested() const { return m_timer2Requested; }

    // A pass or start-up step failed (said on standard error and in the log): the program ends
    // with a failure code. A pass without its database or its access-control folder has failed.
    bool Failed() const { return m_failed; }

    // FormDestroy: the closing log line.
    void FormDestroy();

    const ImporterOptions& Options() const { return m_options; }
    Logger& Log() { return m_log; }
    // The reader program for the access-control tables (next to this program unless set).
    void SetTableReader(const QString& program) { m_readerProgram = program; }

  private:
    bool ClockImportWanted(struct LinkContext& context);
    void UpdateFlagFiles();
    void WriteDoneFlag();
    void RequestClose(int delayMs);
    void Fail(const QString& message);

    QString m_programFolder;
    QString m_workFolder;
    const Clock& m_clock;
    Logger& m_log;
    ImporterOptions m_options;
    MailboxBlock m_mailbox;
    bool m_databaseOpen = false;
    QString m_databaseError; // why the database did not open
    QString m_readerProgram;
    bool m_running = false;
    bool m_closeRequested = false;
    int m_closeDelayMs = 0;
    bool m_timer2Requested = false;
    bool m_failed = false;
};

// The connection name of the attendance database.
inline constexpr char kKnetConnection[] = "KNET";
// The importer's own version: its log's start line and its --version.
inline constexpr char kImporterVersion[] = "1.1.6.11";

} // namespace vp
