/*
 * Runs the attendance agent: startup opens the mailbox block, reads the ini options, opens the
 * database and builds the engine, the reprocess scheduler and the controller link, and FormClose
 * takes them down again in reverse order of creation. Four QTimers drive the work. The mailbox
 * timer reads the launcher's request, dispatches it by its three-letter code, then answers pending
 * run ends, drains queued staff-days and watches controller unit 1. The turbo timer starts queued
 * turbo runs one at a time, the timetable timer joins shared runs and ticks the daily timetable,
 * and the catch-up timer runs the catch-up. Each handler stops its timer on entry, so events
 * served during a long run (ProcessMessages) cannot start the same handler again. Turbo requests
 * go from TrpRequest into m_turboQueue, and each is tracked by its tag in m_ledger, which is
 * written out with every mailbox reply.
 */
#include "agent/shell/attend_agent.h"
#include "agent/engine/options_file.h"

#include "agent/engine/agent_database.h"
#include "agent/engine/query_helpers.h"
#include "agent/engine/settings_table.h"
#include "agent/engine/system_parameters.h"
#include "agent/records/time_values.h"
#include "agent/shell/skins.h"
#include "common/launch_guard.h"
#include "common/mailbox_texts.h"
#include "platform/database.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <new>
#include <stdexcept>

namespace vp {

// Converted to the local 8-bit encoding and flushed at once, so the text is out even when the
// process ends right after a failed startup.
void AgentView::ShowError(const QString& text) {
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

AttendAgent::AttendAgent(QString folder, const Clock& clock, AgentView& view)
    : m_folder(WithSlash(folder)), m_clock(clock), m_view(view), m_log(m_folder, clock) {
    // Each timer's interval in milliseconds and its handler. The turbo timer's 1 ms only starts a
    // queued run at the next turn of the event loop.
    const struct {
        Timer timer;
        int interval;
        void (AttendAgent::*handler)();
    } timers[] = {{Timer::Mailbox, 50, &AttendAgent::Timer1Timer},
                  {Timer::Timetable, 330, &AttendAgent::Timer2Timer},
                  {Timer::CatchUp, 10000, &AttendAgent::Timer3Timer},
                  {Timer::Turbo, 1, &AttendAgent::Timer4Timer}};
    for (const auto& t : timers) {
        QTimer& timer = Timers(t.timer);
        timer.setInterval(t.interval);
        // The timer itself is the connection's context, so the connection ends with the timer. The
        // handler is called through its member pointer.
        QObject::connect(&timer, &QTimer::timeout, &timer,
                         [this, handler = t.handler] { (this->*handler)(); });
    }
}

// The link goes first because resetting it ends the poll tasks that could still call into the
// agent. The database connection is closed only after the scheduler and engine that use it are
// gone.
AttendAgent::~AttendAgent() {
    m_link.reset();
    m_intakeStore.reset();
    m_scheduler.reset();
    m_engine.reset();
    CloseDatabase(QLatin1String(kDatabaseName));
}

// DatabaseFailed and AlreadyServed share code 2. The final return covers a value outside the
// enumeration.
int AttendAgent::ExitCode(StartupResult result) {
    switch (result) {
    case StartupResult::Running:
        return 0;
    case StartupResult::LaunchRefused:
        return 1;
    case StartupResult::DatabaseFailed:
        return 2;
    case StartupResult::AllocationFailed:
        return 3;
    case StartupResult::AlreadyServed:
        return 2;
    case StartupResult::NoMailbox:
        return 4;
    }
    return 1;
}

// A list that cannot be split selects nothing. Only the first 99 items are kept and logged,
// numbered from 1, so 120 items log "SelectCtrl 1" through "SelectCtrl 99".
QStringList LoadSelectedControllers(const QString& text, Logger& log) {
    QStringList items;
    if (!SplitCommaList(text, items)) return {};
    const QStringList selected = items.mid(0, 99);
    for (int n = 1; n <= int(selected.size()); ++n)
        VP_DETAIL(log, 0, QStringLiteral("SelectCtrl %1 =").arg(n) + selected[n - 1]);
    return selected;
}

// Only a mapped block that this agent could claim lets startup go on. Every other status is
// logged, shown and ends startup with NoMailbox.
AttendAgent::StartupResult AttendAgent::OpenMailbox() {
    const MailboxBlock::Status status = m_mailbox.Open(MailboxName(), kMailboxSize);
    if (!m_mailbox.Notice().isEmpty()) m_log.WriteLog(QStringLiteral("<FormCreate>") + m_mailbox.Notice());
    switch (status) {
    case MailboxBlock::Status::Mapped:
        // On this path the block is closed again, so a second agent leaves the first one's block
        // as it was.
        if (!m_mailbox.ClaimAgent()) {
            // Two agents on one block would take each other's requests and write one log.
            m_log.WriteLog(QStringLiteral("<FormCreate>another agent already serves the mailbox block %1; "
                                          "this one ends")
                               .arg(MailboxName()));
            m_mailbox.Close();
            return StartupResult::AlreadyServed;
        }
        return StartupResult::Running;
    // Both statuses log the handle and the pointer lines, while NoView logs only the pointer line.
    // All three fall through to NoMailbox.
    case MailboxBlock::Status::NoAgent:
    case MailboxBlock::Status::NoHandle:
        if (!m_mailbox.LastError().isEmpty())
            m_log.WriteLog(QStringLiteral("<FormCreate>") + m_mailbox.LastError());
        m_log.WriteLog(QStringLiteral("hMapFile = 0"));
        m_log.WriteLog(QStringLiteral("MapFilePointer = nil"));
        break;
    case MailboxBlock::Status::NoView:
        m_log.WriteLog(QStringLiteral("MapFilePointer = nil"));
        break;
    }
    // No launcher could reach an agent without its block: it ends instead of seeming to serve.
    const QString why = m_mailbox.LastError().isEmpty() ? QStringLiteral("it cannot be mapped")
                                                        : m_mailbox.LastError();
    const QString text = QStringLiteral("The agent cannot serve its mailbox block %1: %2").arg(MailboxName(), why);
    m_log.WriteLog(QStringLiteral("<FormCreate>") + text);
    m_view.ShowError(text);
    return StartupResult::NoMailbox;
}

void AttendAgent::ApplySkin(const AgentOptions& options) {
    if (!options.UseSkin) return;
    int skinNo = options.SkinNo;
    // A number outside 1..kSkinCount picks one at random. bounded's upper end is exclusive, so
    // kSkinCount + 1 still lets the last skin be chosen.
    if (skinNo < 1 || skinNo > kSkinCount) skinNo = QRandomGenerator::global()->bounded(1, kSkinCount + 1);
    if (!options.SkinFile.isEmpty()) {
        // A relative name is found case-insensitively in the program folder, and an absolute name
        // is used as given.
        QFile file(FindFileCaseInsensitive(m_folder, options.SkinFile));
        if (QDir::isAbsolutePath(options.SkinFile)) file.setFileName(options.SkinFile);
        if (!file.open(QIODevice::ReadOnly)) {
            // A missing skin costs the look of the window, not the agent's work.
            m_log.WriteLog(QStringLiteral("<MainForm>:") + file.errorString() + QStringLiteral(" ") +
                           file.fileName());
            return;
        }
        // A skin file that opens replaces the built-in skin entirely, whatever skinNo is.
        m_view.ApplySkin(QString::fromUtf8(file.readAll()));
        return;
    }
    m_view.ApplySkin(BuiltInSkin(skinNo));
}

void AttendAgent::LogSettings(const AgentOptions& o) {
    VP_DETAIL(m_log, 10, QStringLiteral("KTime.FILO =") + BoolToText(o.FILO));
    VP_DETAIL(m_log, 10, QStringLiteral("IgnoreInOut = ") + BoolToText(o.IgnoreInOutCOde));
    VP_DETAIL(m_log, 10, QString());
    VP_DETAIL(m_log, 10, QStringLiteral("AutoFit = ") + BoolToText(o.AutoFit));
    VP_DETAIL(m_log, 10, QStringLiteral("ShiftDataWindow = ") + BoolToText(o.ShiftDataWindow));
    VP_DETAIL(m_log, 10, QStringLiteral("SatInOutTime = ") + o.SatInOutTime);
    VP_DETAIL(m_log, 10, QStringLiteral("FriInOutTime = ") + o.FriInOutTime);
    VP_DETAIL(m_log, 10, QStringLiteral("TranYearDigit = ") + QString::number(o.TranYearDigits));
    VP_DETAIL(m_log, 10, QStringLiteral("ATServer = ") + BoolToText(o.ATServer));
    VP_DETAIL(m_log, 10, QStringLiteral("AutoProcess = ") + BoolToText(o.AutoProcess));
    VP_DETAIL(m_log, 0, QStringLiteral("fFlexbleWorkHour=") + BoolToText(o.FlexibleWorkHour));
    VP_DETAIL(m_log, 0,
              QStringLiteral("DbAlias = ") + o.DBAlias + QStringLiteral(";   DBType = ") + o.DBType);
    // The suite folder and network directory have no counterpart here; they are only reported.
    if (!o.ServerPath.isEmpty()) VP_DETAIL(m_log, 10, QStringLiteral("Server.Path = ") + o.ServerPath);
}

// On false, FormCreate returns DatabaseFailed, which ExitCode turns into 2.
bool AttendAgent::OpenAttendanceDatabase() {
    QString error;
    if (!OpenAgentDatabase(m_options, m_folder, QLatin1String(kDatabaseName), m_log, &error)) {
        m_log.WriteLog(QStringLiteral("<FCR.DB>") + error);
        m_view.ShowError(error);
        return false;
    }
    return true;
}

// Each job with a non-blank display gives two texts, " IN" and " OUT". The size check before each
// pair stops at 18 texts, which is 9 jobs. Blank displays are skipped without using up the limit.
QStringList LoadJobTexts(SqlQuery& q, Logger& log) {
    QStringList texts;
    if (RunSQL(q, QStringLiteral("Select * from vm_acti"), true, log)) {
        // The do-while reads the current row before calling q.next(), so the row that RunSQL
        // leaves the query on is the first one read.
        do {
            const QString display = FieldText(q, QStringLiteral("job_lcddisplay")).trimmed();
            if (display.isEmpty()) continue;
            if (texts.size() >= 18) break;
            texts << display + QStringLiteral(" IN") << display + QStringLiteral(" OUT");
        } while (q.next());
    }
    // The same query object is used afterwards for the settings reads, so it is released here even
    // when RunSQL failed.
    q.finish();
    return texts;
}

AttendSettings ReadAttendSettings(SqlQuery& query, Logger& log, const QDate& today) {
    AttendSettings settings;
    QString ignoreLE;
    ReadVMINI(query, log, QStringLiteral("Attend"), QStringLiteral("IgnoreLEIfWorkOK"), ignoreLE,
              QStringLiteral("0"));
    // Only the text "1" turns the setting on. A missing key reads as the default "0".
    settings.IgnoreLEIfWorkOK = ignoreLE.toUpper() == u"1";
    // A missing LastAAPDate defaults to today's date in yyyyMMdd form.
    ReadVMINI(query, log, QStringLiteral("Attend"), QStringLiteral("LastAAPDate"), settings.LastAAPDate,
              today.toString(QStringLiteral("yyyyMMdd")));
    return settings;
}

QStringList AttendAgent::ReadOptions(const QStringList& args) {
    const IniFile ini(FindFileCaseInsensitive(m_folder, QStringLiteral("VelmarP.ini")));
    AgentOptions options = ReadAgentOptions(ini);
    // The detail level is applied first, so that every VP_DETAIL line below already follows the
    // file's setting.
    m_log.SetDetails(options.ATA_Details);
    ApplySkin(options);
    QStringList selected;
    // The controller list is read only when SelectedControllersOnly is on. Otherwise the returned
    // list stays empty.
    if (options.SelectedControllersOnly)
        selected = LoadSelectedControllers(options.SelectedControllers, m_log);
    if (options.International) {
        if (m_texts.LoadInternText(m_folder, options.InternationalFileName, m_log)) {
            m_texts.International = true;
            m_view.SetCaption(m_texts.Text(233));
            m_view.SetStopButtonCaption(m_texts.Text(234));
            m_view.SetPanelCaption(m_texts.Text(235));
        } else {
            m_log.WriteLog(QStringLiteral("Failed to localized : ") + options.InternationalFileName);
            options.International = false;
            m_texts.International = false;
        }
    }
    LogSettings(options);
    // The settings logged are the file's; the command line's server mode comes on top of them.
    if (ServerModeArgument(args)) options.ATServer = true;
    m_options = std::move(options);
    return selected;
}

// A refused launch returns before any timer runs. From then on, an exception after the mailbox is
// open is only logged and the result is still Running, so the agent keeps answering its block with
// whatever was built, for example TrpRequest refuses runs while m_scheduler is null.
AttendAgent::StartupResult AttendAgent::FormCreate(const QStringList& args) {
    m_log.WriteLog(QStringLiteral("---- VP_ATA Started [%1] <QX> ----").arg(QLatin1String(kAgentVersion)));
    if (!AgentLaunchAllowed(args)) {
        m_view.ShowError(QLatin1String(kNotExecutableText));
        m_log.WriteLog(QLatin1String(kNotExecutableText));
        return StartupResult::LaunchRefused;
    }
    // The mailbox timer is started before the block is opened, so it is stopped again on every
    // failed open.
    Timers(Timer::Mailbox).start();
    try {
        if (const StartupResult mailbox = OpenMailbox(); mailbox != StartupResult::Running) {
            Timers(Timer::Mailbox).stop();
            return mailbox;
        }
        const QStringList selectedControllers = ReadOptions(args);
        if (!OpenAttendanceDatabase()) return StartupResult::DatabaseFailed;
        // The connection was opened by OpenAttendanceDatabase under kDatabaseName, and false only
        // fetches it without opening it again.
        const QSqlDatabase db = QSqlDatabase::database(QLatin1String(kDatabaseName), false);
        SqlQuery query(db);
        const SystemParameters system = LoadSystemParameters(query, m_log);
        EngineSettings settings = system.settings;
        settings.SelectedCtrl = selectedControllers;

        // A failed WorkRecords allocation ends startup with AllocationFailed, which ExitCode turns
        // into 3.
        try {
            m_records = std::make_unique<WorkRecords>();
        } catch (const std::bad_alloc&) {
            m_view.ShowError(QStringLiteral("Failed to Allocate Memory."));
            return StartupResult::AllocationFailed;
        }

        const QStringList jobTexts = LoadJobTexts(query, m_log);

        m_engine = std::make_unique<AttendEngine>(m_options, settings, m_texts, m_log, db, *m_records);
        m_engine->SetDataSourceMode(system.DataSourceMode);
        if (m_options.AutoFit) m_engine->GetAutoFitPattern();

        m_log.WriteLog(u'[' + QLatin1String(kAgentTitle) + u']');
        m_view.SetCaption(QLatin1String(kAgentTitle));
        SetAppTitle(QLatin1String(kAgentTitle));

        m_packets.InitPacketQueue();

        const AttendSettings attend = ReadAttendSettings(query, m_log, m_clock.Now().date());
        m_engine->SetIgnoreLEIfWorkOK(attend.IgnoreLEIfWorkOK);
        m_scheduler = std::make_unique<ReprocessScheduler>(*m_engine, m_options, m_log, m_clock, *this,
                                                           m_folder, db, attend.LastAAPDate);

        // In server mode the timetable timer also looks for turbo runs shared by other agents.
        if (!m_options.DailyReprocessAtHHMM[0].isEmpty() || (m_options.ShareRuns && m_options.ATServer))
            Timers(Timer::Timetable).start();
        if (m_options.DailyReprocessAtHHMM[0].isEmpty() && m_options.AutoProcess)
            Timers(Timer::CatchUp).start();

        CreateControllerLink(jobTexts);
        VP_DETAIL(m_log, 10, QStringLiteral("<FormCr> End."));
    } catch (const std::exception& e) {
        m_log.WriteLog(QStringLiteral("<MainForm>:") + QString::fromLocal8Bit(e.what()));
    }
    return StartupResult::Running;
}

// m_closed makes a second call do nothing. The timers are stopped first, so no handler starts on
// objects that are being reset below.
void AttendAgent::FormClose() {
    if (m_closed) return;
    m_closed = true;
    try {
        for (QTimer& timer : m_timers)
            timer.stop();
        // Any request still queued is marked Stopped and sets m_runEndPending, so the RFA below
        // also answers it.
        DropWaitingTurboRequests();
        // The launcher of a run that ended (or was stopped by this close) still hears of it; an
        // "END" was taken and needs no reply.
        if (m_runEndPending && (!IsMailboxRequest(ReadMailbox()) || ReadMailbox().startsWith(u"END"))) {
            m_runEndPending = false;
            WriteMailbox(QStringLiteral("RFA"));
        }
        m_link.reset(); // ends the poll tasks and closes the sockets
        m_intakeStore.reset();
        m_scheduler.reset();
        m_engine.reset();
        m_records.reset();
        m_mailbox.Close();
        CloseDatabase(QLatin1String(kDatabaseName));
    } catch (const std::exception& e) {
        m_log.WriteLog(QStringLiteral("<FormClose>") + QString::fromLocal8Bit(e.what()));
    }
    m_log.WriteLog(QStringLiteral("---- VP_ATA Ended. ----"));
}

QString AttendAgent::ReadMailbox() const {
    return m_mailbox.ReadText();
}

// m_sinceReply restarts with every reply. WriteRunEndWhenFree uses it to keep an RFA at least one
// mailbox interval after the previous reply.
void AttendAgent::WriteMailbox(const QString& text) {
    m_mailbox.WriteText(text, FormatTurboLedger({m_ledger.begin(), m_ledger.end()}));
    m_sinceReply.start();
}

void AttendAgent::SetGradBar(int value) {
    m_view.SetGradBar(value);
}

void AttendAgent::MemoAdd(const QString& text) {
    m_view.MemoAdd(text);
}

void AttendAgent::ProcessMessages() {
    // Between staff-days the window is served about fifty times a second: often enough for
    // Stop and the progress display, and rarely enough to leave the time to the staff-days.
    if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < 20) return;
    QCoreApplication::processEvents();
    // The first call always serves the events, because m_sinceEvents is not valid until it is
    // started here.
    m_sinceEvents.start();
}

void AttendAgent::SetAppTitle(const QString& title) {
    // Kept so that the current title can be read back later.
    m_appTitle = title;
    m_view.SetAppTitle(title);
}

void AttendAgent::Timer1Timer() {
    Timers(Timer::Mailbox).stop();
    try {
        const QString text = ReadMailbox();
        // Texts of fewer than three characters are not requests. An exception from a handler, such
        // as a malformed SGB, is logged and the request is cleared, so it is not retried on every
        // tick.
        if (text.size() > 2) HandleRequest(text);
    } catch (const std::exception& e) {
        ClearUnansweredRequest(QStringLiteral("<Timer1Timer>:") + QString::fromLocal8Bit(e.what()));
    }
    // After END the timer stays stopped and the remaining steps are skipped while the window
    // closes.
    if (m_closedByMailbox) return;
    WriteRunEndWhenFree();
    ComputePendingStaffDays();
    ControllerWatchdog();
    // These steps run on every tick, whether or not a request came. m_agentClosing keeps the timer
    // from restarting once a close is allowed.
    if (!m_agentClosing) Timers(Timer::Mailbox).start();
}

// The launcher's requests by their code, the text's first three characters (compared exactly).
// A text with any other code is not for the agent: it stays in the block unanswered.
const std::array<AttendAgent::RequestHandler, 8> AttendAgent::kRequestHandlers = {{
    {"END", &AttendAgent::EndRequest},
    {"CMD", &AttendAgent::CmdRequest},
    {"SGB", &AttendAgent::SgbRequest},
    {"WNM", &AttendAgent::WnmRequest},
    {"OLD", &AttendAgent::OldRequest},
    {"RPO", &AttendAgent::RpoRequest},
    {"TRP", &AttendAgent::TrpRequest},
    {"ACK", &AttendAgent::AckRequest},
}};

void AttendAgent::HandleRequest(const QString& text) {
    // Timer1Timer calls this only with at least three characters. A code that matches no entry
    // returns without a reply.
    const QStringView code = QStringView(text).left(3);
    for (const RequestHandler& handler : kRequestHandlers)
        if (code == QLatin1String(handler.code)) return (this->*handler.handle)(text);
}

void AttendAgent::EndRequest(const QString&) {
    // This flag makes FormCloseQuery close without asking and makes Timer1Timer stop rescheduling.
    m_closedByMailbox = true;
    m_view.CloseWithoutAsking();
}

void AttendAgent::CmdRequest(const QString& text) {
    // The reply goes first: the launcher hears of its message whatever the link does with it.
    WriteMailbox(QStringLiteral("CRV"));
    if (m_link)
        m_link->SendThisMessage(text.mid(3).toLatin1());
    else
        m_log.WriteLog(QStringLiteral("<Timer1Timer>: no controller link yet, CMD not sent"));
}

void AttendAgent::SgbRequest(const QString& text) {
    // The value is exactly characters 3 to 5, so "SGB" with fewer or non-numeric characters
    // throws, and Timer1Timer then clears the request.
    const QString number = text.mid(3, 3);
    const std::optional<int> value = TextToInt(number);
    if (!value) throw std::invalid_argument(NotAnIntegerText(number).toStdString());
    SetGradBar(*value);
    WriteMailbox(QStringLiteral("CRV"));
}

void AttendAgent::WnmRequest(const QString&) {
    m_view.ShowNormal();
    WriteMailbox(QStringLiteral("CRV"));
}

void AttendAgent::OldRequest(const QString&) {
    // A live record waits while a turbo run works; the request stays for the next tick.
    if (!m_scheduler || !m_scheduler->ReprocessRunning())
        WriteMailbox(QStringLiteral("DLO") + TakeLiveRecord());
}

void AttendAgent::RpoRequest(const QString&) {
    // The RPO is logged and the block is emptied without a reply text.
    ClearUnansweredRequest(QStringLiteral("RPO received, old version ?"));
}

void AttendAgent::AckRequest(const QString&) {
    WriteMailbox(QString());
}

// The block is emptied only when it still holds a request, so a reply already written there stays.
void AttendAgent::ClearUnansweredRequest(const QString& logLine) {
    m_log.WriteLog(logLine);
    if (IsMailboxRequest(ReadMailbox())) WriteMailbox(QString());
}

void AttendAgent::TrpRequest(const QString& text) {
    // Read before the request is queued, so it reflects a run that was working when the request
    // came.
    const bool running = m_scheduler && m_scheduler->RunActive();
    VP_DETAIL(m_log, 0, QStringLiteral(">>>> Reprocessing Starts Here ..."));
    VP_DETAIL(m_log, 10, QStringLiteral("Turbo RP received : ") + text);
    const QString tag = TurboRequestTag(text);
    // With no scheduler, or with the queue full, the request is recorded as Refused and answered
    // with RFA at once, not with CRVTRP0.
    if (!m_scheduler || int(m_turboQueue.size()) >= kMaxWaitingTurbo) {
        const QString why = m_scheduler
                                ? QStringLiteral("%1 turbo requests wait already").arg(kMaxWaitingTurbo)
                                : QStringLiteral("the agent did not start completely");
        m_log.WriteLog(QStringLiteral("<Timer1Timer>turbo request refused: ") + why);
        SetTurboState(tag, TurboState::Refused, why);
        WriteMailbox(QStringLiteral("RFA"));
        return;
    }
    MemoAdd(QStringLiteral("Turbo Process ... "));
    m_turboQueue.push_back({text, tag});
    SetTurboState(tag, TurboState::Queued);
    // The progress bar is reset only when no run works, so a working run's bar is not cleared by
    // the request queued behind it.
    if (running)
        m_log.WriteLog(
            QStringLiteral("<Timer1Timer>turbo request queued until the working run ends (%1 waiting)")
                .arg(m_turboQueue.size()));
    else
        SetGradBar(0);
    MemoAdd(QStringLiteral("send: ") + QStringLiteral("CRVTRP0"));
    WriteMailbox(QStringLiteral("CRVTRP0"));
    // Timer4Timer picks up the queued request. If a run is active, it retries every 200 ms.
    Timers(Timer::Turbo).start();
}

void AttendAgent::SetTurboState(const QString& tag, TurboState state, const QString& reason) {
    // New entries go to the front, so the first unfinished entry with this tag is the newest one.
    // Finished entries are never changed; a tag that ran and came again gets a new entry.
    for (auto it = m_ledger.begin(); it != m_ledger.end(); ++it)
        if (it->tag == tag && !TurboFinished(it->state)) {
            it->state = state;
            it->reason = reason;
            return;
        }
    m_ledger.push_front({tag, state, reason});
    // Past kTurboLedgerSize, the oldest entry at the back is dropped.
    if (m_ledger.size() > size_t(kTurboLedgerSize)) m_ledger.pop_back();
}

void AttendAgent::WriteRunEndWhenFree() {
    // An "OLD" left during the run was never taken: the launcher asks again after "RFA".
    const QString text = ReadMailbox();
    // A pending RFA waits while the block holds any request but an untaken OLD. An OLD is
    // overwritten, and the launcher asks again.
    if (!m_runEndPending || (IsMailboxRequest(text) && !text.startsWith(u"OLD"))) return;
    // An RFA written less than one mailbox interval (50 ms) after the previous reply waits for a
    // later tick.
    if (m_sinceReply.isValid() && m_sinceReply.elapsed() < Timers(Timer::Mailbox).interval()) return;
    m_runEndPending = false;
    WriteMailbox(QStringLiteral("RFA"));
}

void AttendAgent::DropWaitingTurboRequests() {
    for (const WaitingTurbo& waiting : m_turboQueue) {
        SetTurboState(waiting.tag, TurboState::Stopped,
                      QStringLiteral("the agent closed before the run started"));
        // Each dropped request still owes its launcher a run end, answered by FormClose's RFA.
        m_runEndPending = true;
    }
    m_turboQueue.clear();
}

void AttendAgent::CreateControllerLink(const QStringList& jobTexts) {
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(kDatabaseName), false);
    m_intakeStore = std::make_unique<IntakeStore>(db);
    m_intakeSettings.ATServer = m_options.ATServer;
    m_intakeSettings.DoorAccess2Clock = m_options.DoorAccess2Clock;
    m_intakeSettings.CardZeroPrefix = m_options.CardZeroPrefix;
    m_intakeSettings.JobLcdTexts = jobTexts;
    m_intakeSettings.FutureClockDays = m_options.FutureClockDays;
    LinkConfig config;
    config.IPPort = m_options.IPPort;
    // WriteCommLog throws when VuzIzov.log cannot be written, so the link's send errors can raise
    // an exception through this callback.
    config.commLog = [](const QString& line) { WriteCommLog(line); };
    // The command buffers exist before the link connects anything, so that a "CMD" answered from
    // now on is queued; connecting returns at once and serves no events.
    m_link = std::make_unique<ControllerLink>(config, db, m_log, *this, m_packets);
    m_link->FormCreate();
}

QString AttendAgent::TakeLiveRecord() {
    // Live records are handed out only when the intake store exists and either no integration is
    // set or EnforceClockMode is on. Otherwise the reply carries no record and the packet stays
    // queued.
    if (!m_intakeStore || !(m_options.Integrated.isEmpty() || m_options.EnforceClockMode)) return {};
    const std::optional<QString> packet = m_packets.TakePacket();
    if (!packet) return {};
    // The look-ups and the recompute use the connection a run would: a server that restarted
    // since it was last used is reached again first. A working run checks it on its own.
    if (m_scheduler && !m_scheduler->RunActive()) m_scheduler->Connect(QStringLiteral("<FormatClockData>"));
    return FormatClockData(*packet, m_intakeSettings, m_clock.Now().date(), *m_intakeStore, this, m_log);
}

void AttendAgent::OnTheFlyReprocess(const StaffDayRequest& request) {
    if (!m_engine) return;
    // An idle engine computes the staff-day at once. A busy one gets it queued, and Timer1Timer
    // drains the queue through ComputePendingStaffDays.
    if (!m_engine->Busy()) {
        RecomputeStaffDay(request);
        return;
    }
    // A staff-day already waiting, with the same staff number and date, is not queued twice.
    for (const StaffDayRequest& waiting : m_pendingStaffDays)
        if (waiting.staff_number == request.staff_number && waiting.at_date == request.at_date) return;
    // Past kMaxPendingStaffDays the request is logged and dropped, not kept for later.
    if (m_pendingStaffDays.size() >= size_t(kMaxPendingStaffDays)) {
        m_log.WriteLog(
            QStringLiteral("<FormatClockData>: %1 staff-days wait for the engine, %2 of %3 not queued")
                .arg(kMaxPendingStaffDays)
                .arg(request.staff_number, request.at_date));
        return;
    }
    VP_DETAIL(m_log, 10,
              QStringLiteral("<FormatClockData>: engine busy, %1 of %2 queued")
                  .arg(request.staff_number, request.at_date));
    m_pendingStaffDays.push_back(request);
}

void AttendAgent::RecomputeStaffDay(const StaffDayRequest& request) {
    {
        // The busy scope ends with the inner block, so the engine is no longer busy when the RFA
        // goes out.
        AttendEngine::BusyScope busy(*m_engine);
        StaffRow row;
        // A staff member that PrepareStaff rejects is not computed, but the RFA is still sent.
        if (m_engine->PrepareStaff(request.staff_number, row)) {
            if (row.exempted == u"Y") m_log.WriteLog(QStringLiteral("Exempted : ") + request.staff_number);
            m_engine->TurboReprocessAttend(request.at_date, request.staff_number, m_engine->DataSourceMode(),
                                           request.ot_entitled, request.on_shift, request.card_number);
        }
    }
    if (m_link) m_link->InterModMsg("RFA");
}

void AttendAgent::ComputePendingStaffDays() {
    // The engine is checked on every pass, so a staff-day that leaves the engine busy stops the
    // draining until a later tick.
    while (!m_pendingStaffDays.empty() && m_engine && !m_engine->Busy()) {
        const StaffDayRequest request = m_pendingStaffDays.front();
        m_pendingStaffDays.pop_front();
        RecomputeStaffDay(request);
    }
}

void AttendAgent::ControllerWatchdog() {
    const QDateTime now = m_clock.Now();
    // The mailbox timer passes through each second about twenty times, so this acts only in
    // seconds divisible by ten, for example the second 40, and then only for a defined but
    // unconnected unit 1.
    if (m_options.IgnoreVMPServer || !m_link || now.time().second() % 10 != 0) return;
    if (!m_link->UnitDefined(1) || m_link->UnitConnected(1)) return;
    // Connecting runs on unit 1's task: an attempt made at this mark is not replaced by the next
    // tick of the same second while it is still under way (the next mark replaces it).
    const qint64 mark = now.toSecsSinceEpoch();
    // Ticks in the same second as the last attempt skip while its reconnect is still pending. The
    // next ten-second mark terminates and reconnects again anyway.
    if (mark == m_watchdogMark && m_link->ReconnectPending(1)) return;
    m_watchdogMark = mark;
    m_link->TerminatePollTask(1);
    m_link->ConnectTCPIP(1);
}

void AttendAgent::Timer4Timer() {
    QTimer& timer = Timers(Timer::Turbo);
    timer.stop();
    if (!m_scheduler || m_turboQueue.empty() || m_agentClosing) return;
    if (m_scheduler->RunActive()) {
        // start(200) also sets the interval to 200 ms, which setInterval(1) below puts back once
        // the run can start.
        timer.start(200); // another run works; the turbo run starts when it has ended
        return;
    }
    timer.setInterval(1);
    const WaitingTurbo next = m_turboQueue.front();
    m_turboQueue.pop_front();
    SetTurboState(next.tag, TurboState::Running);
    // TurboRun works the whole run before returning. Its outcome replaces Running in the ledger,
    // and the launcher gets its RFA as soon as the block is free.
    const TurboOutcome outcome = m_scheduler->TurboRun(next.request);
    SetTurboState(next.tag, outcome.state, outcome.reason);
    m_runEndPending = true;
    WriteRunEndWhenFree();
    // A further queued request starts on the next 1 ms tick, and memory is trimmed only after the
    // last one.
    if (!m_turboQueue.empty()) {
        timer.start();
        return;
    }
    // The run's rows are freed; the memory they took goes back to the system, not only to the
    // allocator, so that an idle agent stays small after a long run. After the launcher's
    // answer: it does not wait for this.
    ::malloc_trim(0);
}

void AttendAgent::Timer2Timer() {
    Timers(Timer::Timetable).stop();
    if (!m_scheduler) return;
    try {
        // JoinSharedRun is called on every tick, whether or not a daily time is set, because the
        // timer may have been started only to look for shared runs.
        m_scheduler->JoinSharedRun();
        if (!m_options.DailyReprocessAtHHMM[0].isEmpty()) m_scheduler->TimetableTick();
        // An exception leaves the timetable timer stopped.
        if (!m_agentClosing) Timers(Timer::Timetable).start();
    } catch (const std::exception& e) {
        m_log.WriteLog(QStringLiteral("<Timer2Timer>") + QString::fromLocal8Bit(e.what()));
    }
}

void AttendAgent::Timer3Timer() {
    Timers(Timer::CatchUp).stop();
    if (!m_scheduler) return;
    // Only when a run is active is the timer restarted, so the catch-up itself runs once, on the
    // first tick that finds no active run.
    if (m_scheduler->RunActive()) {
        Timers(Timer::CatchUp).start(); // the catch-up waits for the working run
        return;
    }
    try {
        m_scheduler->CatchUp();
    } catch (const std::exception& e) {
        m_log.WriteLog(QStringLiteral("<Timer3Timer>") + QString::fromLocal8Bit(e.what()));
    }
}

void AttendAgent::StopButtonClick() {
    try {
        // STP goes to the block before the stop request, which also ends a shared run's wait for
        // the other agents.
        WriteMailbox(QStringLiteral("STP"));
        SetGradBar(0);
        if (m_scheduler) m_scheduler->RequestStop();
    } catch (const std::exception& e) {
        m_log.WriteLog(QStringLiteral("<StopButtonClick>") + QString::fromLocal8Bit(e.what()));
    }
}

void AttendAgent::Panel1Click() {
    if (m_scheduler) m_scheduler->ResetLastAutoProcessDate();
}

bool AttendAgent::FormCloseQuery(const std::function<bool(const QString& question)>& confirm) {
    bool allowed = true;
    try {
        // After an END no question is asked. If confirm throws, allowed keeps its value and the
        // close goes ahead.
        if (!m_closedByMailbox) {
            QString question = QStringLiteral("Terminate Attendance Agent, are you sure ?");
            if (m_texts.International)
                question = m_texts.Text(238) + QStringLiteral(" ,  ") + m_texts.Text(232);
            allowed = confirm(question);
        }
        // m_agentClosing keeps the mailbox and timetable timers from restarting after their next
        // tick.
        if (allowed) m_agentClosing = true;
    } catch (const std::exception& e) {
        m_log.WriteLog(QStringLiteral("<FormCloseQuery>") + QString::fromLocal8Bit(e.what()));
    }
    return allowed;
}

// True means a run was asked to stop and the close has to wait for it. False means nothing is
// working.
bool AttendAgent::StopRunBeforeClose() {
    if (!m_scheduler || !m_scheduler->RunActive()) return false;
    m_scheduler->RequestStop();
    return true;
}

} // namespace vp
