#pragma once
// The attendance agent's state and its start-up and close: what the main window holds besides
// its widgets. FormCreate runs the start-up sequence (launch guard, mailbox block, settings,
// database, system parameters, work records, job texts, title, vm_ini settings, timers) and then
// creates the controller link; FormClose closes the link and frees what start-up made. The window
// shows what the agent reports through AgentView. Main thread only, except the packet queue and
// the controller link's poll tasks (see controller_link.h).

#include "agent/ctrllink/controller_link.h"
#include "agent/ctrllink/packet_queue.h"
#include "agent/engine/agent_database.h"
#include "agent/engine/attend_engine.h"
#include "agent/engine/intern_text.h"
#include "agent/engine/query_helpers.h"
#include "agent/records/agent_options.h"
#include "agent/records/records.h"
#include "agent/scheduler/reprocess_runs.h"
#include "agent/shell/agent_log.h"
#include "agent/shell/live_intake.h"
#include "common/clock.h"
#include "platform/mailbox_block.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <memory>

namespace vp {

// What the agent changes on its window. The default does nothing (no window).
class AgentView {
  public:
    virtual ~AgentView() = default;
    virtual void SetCaption(const QString&) {}
    virtual void SetStopButtonCaption(const QString&) {}
    virtual void SetPanelCaption(const QString&) {}
    virtual void ApplySkin(const QString& /*styleSheet*/) {}
    // An error dialog; without a window the text goes to standard error.
    virtual void ShowError(const QString& text);
    virtual void SetGradBar(int /*value*/) {}
    virtual void MemoAdd(const QString& /*text*/) {}
    // Restores the window from its minimised state.
    virtual void ShowNormal() {}
    // Closes the window without asking (the launcher's "END").
    virtual void CloseWithoutAsking() {}
    virtual void SetAppTitle(const QString& /*title*/) {}
    // The memo's colour after a controller reconnect: red when it failed, white when it worked.
    virtual void SetMemoAlarm(bool /*alarm*/) {}
};

inline constexpr char kAgentVersion[] = "1.1.4.7";

class AttendAgent : public QObject, public RunHost, public IntakeHost, public LinkView {
    Q_OBJECT
  public:
    enum class StartupResult {
        Running,          // start-up done (possibly cut short by an error): run the message loop
        LaunchRefused,    // the launch guard refused: end the process at once
        DatabaseFailed,   // the database did not open: application terminated
        AllocationFailed, // the work records could not be allocated
        AlreadyServed,    // another agent serves the mailbox block: this one ends
    };

    // folder is the program folder (ends with "/"); clock and view must outlive the agent.
    AttendAgent(QString folder, const Clock& clock, AgentView& view, QObject* parent = nullptr);
    ~AttendAgent() override;

    // The start-up sequence; args are the command-line arguments without the program name.
    StartupResult FormCreate(const QStringList& args);
    // Frees what start-up made and writes the end banner.
    void FormClose();
    // Process exit code for a start-up result.
    static int ExitCode(StartupResult result);

    // Start-up helpers, exposed for the window and for tests.
    static bool SplitCommaList(const QString& text, QStringList& list);
    void LoadSelectedControllers(const QString& text);

    AgentFileLog& Log() { return m_log; }
    const AgentOptions& Options() const { return m_options; }
    AgentOptions& MutableOptions() { return m_options; }
    InternTexts& Texts() { return m_texts; }
    const QString& Folder() const { return m_folder; }
    MailboxBlock& Mailbox() { return m_mailbox; }
    PacketQueue& Packets() { return m_packets; }
    AgentQueries* Queries() { return m_queries.get(); }
    WorkRecords* Records() { return m_records.get(); }
    AttendEngine* Engine() { return m_engine.get(); }
    ReprocessScheduler* Scheduler() { return m_scheduler.get(); }
    ControllerLink* Link() { return m_link.get(); }

    // Timer and control handlers.
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();
    void StopButtonClick();
    void Panel1Click();

    // The mailbox text (up to the first zero byte, single-byte characters), and replies; every
    // reply carries the ledger of the turbo requests after its zero byte.
    QString ReadMailbox() const;
    void WriteMailbox(const QString& text) override;

    // Turbo requests that arrive while a run works wait here (at most kMaxWaitingTurbo, more are
    // refused), and run one after the other.
    static constexpr int kMaxWaitingTurbo = 4;
    int WaitingTurboRequests() const { return int(m_turboQueue.size()); }
    const std::deque<TurboEntry>& TurboLedger() const { return m_ledger; }

    // RunHost
    void SetGradBar(int value) override;
    void MemoAdd(const QString& text) override;
    void ProcessMessages() override;
    QString AppTitle() const override { return m_appTitle; }
    void SetAppTitle(const QString& title) override;

    // IntakeHost: recomputes the staff-day of a live clocking at once, or, while a run holds the
    // engine, queues it (at most kMaxPendingStaffDays, logged when refused) for Timer1 to compute
    // when the run has ended; each computed day is followed by the notice "RFA" to the controllers.
    static constexpr int kMaxPendingStaffDays = 1000;
    void OnTheFlyReprocess(const StaffDayRequest& request) override;
    int PendingStaffDays() const { return int(m_pendingStaffDays.size()); }
    // LinkView
    void SetMemoAlarm(bool alarm) override { m_view.SetMemoAlarm(alarm); }

    // Run-time configuration.
    QString AgentTitle;
    QString AgentVersion;
    QString BreakSelect = QStringLiteral("________");
    QString OffDayDigits = QStringLiteral("17");
    bool AltOffDayFlag = false;
    QString DataSourceMode = QStringLiteral("T");
    QStringList JobLcdTexts;
    QStringList SelectedCtrl; // at most 99
    int SelectedCtrlCount = 0;
    bool IgnoreLEIfWorkOK = false;
    QString IgnoreLEIfWorkOKText;
    QString LastAAPDate;
    int SkinNoUsed = 0; // the built-in skin applied, 0 when none

    // Run state (the runs' own flags live with the scheduler).
    bool StartupFailed = false;
    bool AgentClosing = false;
    bool ClosedByMailbox = false;
    int ProgressValue = 0;

    QTimer Timer1; // mailbox poll, 50 ms
    QTimer Timer2; // timetable runs, 330 ms
    QTimer Timer3; // daily catch-up, 10 s
    QTimer Timer4; // turbo run, 1 ms

  private:
    void ResetRunState();
    // False when another agent already serves the block.
    bool OpenMailbox();
    // One request taken from the block; true when it was answered (a reply written).
    void HandleRequest(const QString& text);
    // "TRP": queued for Timer4 (answered "CRVTRP0"), or refused when too many wait.
    void TakeTurboRequest(const QString& text);
    // A request that is not answered (no reply, or one the agent cannot act on) is logged once
    // and cleared, so that it is not seen again at every tick.
    void ClearUnansweredRequest(const QString& logLine);
    void SetTurboState(const QString& tag, TurboState state, const QString& reason = QString());
    // Writes "RFA" once a run has ended, the block holds no request of the launcher and the last
    // reply had time to be read.
    void WriteRunEndWhenFree();
    // Requests that will not run because the agent closes; the launcher is told.
    void DropWaitingTurboRequests();
    void ApplySkin();
    void LogSettings();
    bool OpenAttendanceDatabase();
    void LoadSystemParameters();
    void LoadJobTexts();
    void CreateControllerLink();
    // "OLD": the next live clock record as a display record, or empty when none is queued.
    QString TakeLiveRecord();
    void RecomputeStaffDay(const StaffDayRequest& request);
    void ComputePendingStaffDays();
    // Reconnects controller unit 1 at every ten-second mark while it is defined and not connected.
    void ControllerWatchdog();

    QString m_folder;
    const Clock& m_clock;
    AgentView& m_view;
    AgentFileLog m_log;
    AgentOptions m_options;
    InternTexts m_texts;
    MailboxBlock m_mailbox;
    PacketQueue m_packets;
    std::unique_ptr<WorkRecords> m_records;
    std::unique_ptr<AgentQueries> m_queries;
    std::unique_ptr<AttendEngine> m_engine;
    std::unique_ptr<ReprocessScheduler> m_scheduler;
    std::unique_ptr<IntakeStore> m_intakeStore;
    IntakeSettings m_intakeSettings;
    std::deque<StaffDayRequest> m_pendingStaffDays;
    struct WaitingTurbo {
        QString request;
        QString tag;
    };
    std::deque<WaitingTurbo> m_turboQueue;
    std::deque<TurboEntry> m_ledger; // newest first, at most kTurboLedgerSize
    bool m_runEndPending = false;    // a run ended and its "RFA" is not written yet
    QElapsedTimer m_sinceReply;      // since the agent last wrote the block
    std::unique_ptr<ControllerLink> m_link;
    QString m_appTitle;
    QElapsedTimer m_sinceEvents;
    qint64 m_watchdogMark = -1; // the ten-second mark (seconds since the epoch) of the last reconnect
    bool m_closed = false;
};

} // namespace vp
