#pragma once
// The attendance agent's state and its start-up and close: what the main window holds besides
// its widgets. FormCreate runs the start-up sequence (launch guard, mailbox block, settings,
// database, system parameters, work records, job texts, title, vm_ini settings, timers) and then
// creates the controller link; FormClose closes the link and frees what start-up made. The
// timers answer the launcher's mailbox requests and start the runs. The window shows what the
// agent reports through AgentView and hands it the operator's actions; the runs, the live intake
// and the controller link see the agent only through their host interfaces. Main thread only,
// except the packet queue and the controller link's poll tasks (see controller_link.h).

#include "agent/ctrllink/controller_link.h"
#include "agent/ctrllink/packet_queue.h"
#include "agent/engine/agent_database.h"
#include "agent/engine/attend_engine.h"
#include "agent/engine/intern_text.h"
#include "agent/records/agent_options.h"
#include "agent/records/records.h"
#include "agent/scheduler/reprocess_runs.h"
#include "agent/shell/agent_log.h"
#include "agent/shell/live_intake.h"
#include "common/clock.h"
#include "platform/mailbox_block.h"

#include <QDate>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>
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
inline constexpr char kAgentTitle[] = "K.Win Attendance Agent";

// Start-up steps that read values the agent hands on (logged as the agent logs them): the
// selected controllers of a comma list (at most 99, each logged), the job texts of vm_acti (in
// and out of each non-empty display, at most 18) and the "Attend" settings of vm_ini (a value
// whose read fails stays empty or false).
QStringList LoadSelectedControllers(const QString& text, Logger& log);
QStringList LoadJobTexts(SqlQuery& query, Logger& log);
struct AttendSettings {
    bool IgnoreLEIfWorkOK = false; // "1", ignoring case; default "0"
    QString LastAAPDate;           // default today, yyyymmdd
};
AttendSettings ReadAttendSettings(SqlQuery& query, Logger& log, const QDate& today);

// The agent plays three roles towards its parts, each through its own small interface: the host
// of the reprocess runs (progress, memo, window messages), the host of the live intake (a
// staff-day to recompute, the mailbox reply) and the view of the controller link (memo lines and
// colour). Its public face is what the window, the program and the tests use.
class AttendAgent : public RunHost, public IntakeHost, public LinkView {
  public:
    enum class StartupResult {
        Running,          // start-up done (possibly cut short by an error): run the message loop
        LaunchRefused,    // the launch guard refused: end the process at once
        DatabaseFailed,   // the database did not open: application terminated
        AllocationFailed, // the work records could not be allocated
        AlreadyServed,    // another agent serves the mailbox block: this one ends
        NoMailbox,        // the mailbox block cannot be opened or mapped (another user's): this one ends
    };

    // folder is the program folder (ends with "/"); clock and view must outlive the agent.
    AttendAgent(QString folder, const Clock& clock, AgentView& view);
    ~AttendAgent() override;
    AttendAgent(const AttendAgent&) = delete;
    AttendAgent& operator=(const AttendAgent&) = delete;

    // The start-up sequence; args are the command-line arguments without the program name.
    StartupResult FormCreate(const QStringList& args);
    // Frees what start-up made and writes the end banner.
    void FormClose();
    // Process exit code for a start-up result.
    static int ExitCode(StartupResult result);

    // What the window logs with and shows: the log, the localised texts, and the settings as
    // start-up read them (VelmarP.ini, with the server mode of the command line), fixed from then on.
    AgentFileLog& Log() { return m_log; }
    const InternTexts& Texts() const { return m_texts; }
    const AgentOptions& Options() const { return m_options; }

    // The timers' handlers: Timer1 polls the mailbox (50 ms), Timer2 the timetable (330 ms),
    // Timer3 the daily catch-up (10 s), Timer4 the waiting turbo runs (1 ms). Tests play the
    // ticks themselves, with the timer stopped.
    enum class Timer { Mailbox, Timetable, CatchUp, Turbo };
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();
    bool TimerActive(Timer timer) const { return Timers(timer).isActive(); }
    void StopTimer(Timer timer) { Timers(timer).stop(); }

    // The operator's controls.
    void StopButtonClick();
    void Panel1Click();

    // Closing. A close that the launcher ("END") or a termination asked for needs no confirmation;
    // FormCloseQuery asks through confirm otherwise, and notes that the agent closes when it may.
    // A run that works when the agent closes is asked to stop (true); the window closes once the
    // run has returned.
    void SkipCloseConfirmation() { m_closedByMailbox = true; }
    bool FormCloseQuery(const std::function<bool(const QString& question)>& confirm);
    bool StopRunBeforeClose();

    // Turbo requests that arrive while a run works wait here (at most kMaxWaitingTurbo, more are
    // refused), and run one after the other.
    static constexpr int kMaxWaitingTurbo = 4;
    int WaitingTurboRequests() const { return int(m_turboQueue.size()); }

    // A live clocking's staff-day is recomputed at once or, while a run holds the engine, queued
    // (at most kMaxPendingStaffDays, logged when refused) for Timer1 to compute when the run has
    // ended; each computed day is followed by the notice "RFA" to the controllers.
    static constexpr int kMaxPendingStaffDays = 1000;

  private:
    // RunHost
    void SetGradBar(int value) override;
    void MemoAdd(const QString& text) override;
    void ProcessMessages() override;
    QString AppTitle() const override { return m_appTitle; }
    void SetAppTitle(const QString& title) override;
    // IntakeHost
    void OnTheFlyReprocess(const StaffDayRequest& request) override;
    // Every reply carries the ledger of the turbo requests after its zero byte.
    void WriteMailbox(const QString& text) override;
    // LinkView
    void SetMemoAlarm(bool alarm) override { m_view.SetMemoAlarm(alarm); }

    QTimer& Timers(Timer timer) { return m_timers[size_t(timer)]; }
    const QTimer& Timers(Timer timer) const { return m_timers[size_t(timer)]; }
    // The mailbox text (up to the first zero byte, single-byte characters).
    QString ReadMailbox() const;
    // Running when the block is open and served by this agent; AlreadyServed or NoMailbox (told
    // on standard error and in the log, naming the block and why) otherwise.
    StartupResult OpenMailbox();
    // The launcher's requests, each answered by its handler in the table of the .cpp file.
    void HandleRequest(const QString& text);
    void EndRequest(const QString& text);
    void CmdRequest(const QString& text);
    void SgbRequest(const QString& text);
    void WnmRequest(const QString& text);
    void OldRequest(const QString& text);
    void RpoRequest(const QString& text);
    // "TRP": queued for Timer4 (answered "CRVTRP0"), or refused when too many wait.
    void TrpRequest(const QString& text);
    void AckRequest(const QString& text);
    struct RequestHandler {
        const char* code;
        void (AttendAgent::*handle)(const QString& text);
    };
    static const std::array<RequestHandler, 8> kRequestHandlers;
    // A request that is not answered (no reply, or one the agent cannot act on) is logged once
    // and cleared, so that it is not seen again at every tick.
    void ClearUnansweredRequest(const QString& logLine);
    void SetTurboState(const QString& tag, TurboState state, const QString& reason = QString());
    // Writes "RFA" once a run has ended, the block holds no request of the launcher and the last
    // reply had time to be read.
    void WriteRunEndWhenFree();
    // Requests that will not run because the agent closes; the launcher is told.
    void DropWaitingTurboRequests();
    // Sets m_options from VelmarP.ini and the command line, applies the skin and loads the
    // localised texts; the settings logged are those of the file. Returns the selected controllers.
    QStringList ReadOptions(const QStringList& args);
    void ApplySkin(const AgentOptions& options);
    void LogSettings(const AgentOptions& options);
    bool OpenAttendanceDatabase();
    void CreateControllerLink(const QStringList& jobTexts);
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
    AgentOptions m_options; // set once by FormCreate, and read only from then on
    InternTexts m_texts;
    MailboxBlock m_mailbox;
    PacketQueue m_packets;
    std::array<QTimer, 4> m_timers;
    std::unique_ptr<WorkRecords> m_records;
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
    qint64 m_watchdogMark = -1;     // the ten-second mark (seconds since the epoch) of the last reconnect
    bool m_closedByMailbox = false; // the close needs no confirmation ("END", a termination)
    bool m_agentClosing = false;    // the close was allowed: the timers are not started again
    bool m_closed = false;
};

} // namespace vp
