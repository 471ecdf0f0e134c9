#include "agent/shell/attend_agent.h"
#include "agent/engine/options_file.h"

#include "agent/engine/agent_database.h"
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
#include <new>
#include <stdexcept>

namespace vp {

void AgentView::ShowError(const QString& text) {
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

AttendAgent::AttendAgent(QString folder, const Clock& clock, AgentView& view, QObject* parent)
    : QObject(parent), m_folder(WithSlash(folder)), m_clock(clock), m_view(view), m_log(m_folder, clock) {
    Timer1.setInterval(50);
    Timer2.setInterval(330);
    Timer3.setInterval(10000);
    Timer4.setInterval(1);
    connect(&Timer1, &QTimer::timeout, this, &AttendAgent::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &AttendAgent::Timer2Timer);
    connect(&Timer3, &QTimer::timeout, this, &AttendAgent::Timer3Timer);
    connect(&Timer4, &QTimer::timeout, this, &AttendAgent::Timer4Timer);
}

AttendAgent::~AttendAgent() {
    m_link.reset();
    m_intakeStore.reset();
    m_scheduler.reset();
    m_engine.reset();
    m_queries.reset();
    CloseDatabase(QLatin1String(kDatabaseName));
}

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
    }
    return 1;
}

bool AttendAgent::SplitCommaList(const QString& text, QStringList& list) {
    return vp::SplitCommaList(text, list);
}

void AttendAgent::LoadSelectedControllers(const QString& text) {
    QStringList items;
    if (!SplitCommaList(text, items)) return;
    SelectedCtrl = items.mid(0, 99);
    SelectedCtrlCount = int(SelectedCtrl.size());
    for (int n = 1; n <= SelectedCtrlCount; ++n)
        VP_DETAIL(m_log, 0, QStringLiteral("SelectCtrl %1 =").arg(n) + SelectedCtrl[n - 1]);
}

void AttendAgent::ResetRunState() {
    AgentClosing = false;
    ClosedByMailbox = false;
    ProgressValue = 0;
    BreakSelect = QStringLiteral("________");
    DataSourceMode = QStringLiteral("T");
}

bool AttendAgent::OpenMailbox() {
    const MailboxBlock::Status status = m_mailbox.Open(MailboxName(), kMailboxSize);
    if (!m_mailbox.Notice().isEmpty()) m_log.WriteLog(QStringLiteral("<FormCreate>") + m_mailbox.Notice());
    switch (status) {
    case MailboxBlock::Status::Mapped:
        if (!m_mailbox.ClaimAgent()) {
            // Two agents on one block would take each other's requests and write one log.
            m_log.WriteLog(QStringLiteral("<FormCreate>another agent already serves the mailbox block %1; "
                                          "this one ends")
                               .arg(MailboxName()));
            m_mailbox.Close();
            return false;
        }
        break;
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
    return true;
}

void AttendAgent::ApplySkin() {
    if (!m_options.UseSkin) return;
    int skinNo = m_options.SkinNo;
    if (skinNo < 1 || skinNo > kSkinCount) skinNo = QRandomGenerator::global()->bounded(1, kSkinCount + 1);
    if (!m_options.SkinFile.isEmpty()) {
        QFile file(FindFileCaseInsensitive(m_folder, m_options.SkinFile));
        if (QDir::isAbsolutePath(m_options.SkinFile)) file.setFileName(m_options.SkinFile);
        if (!file.open(QIODevice::ReadOnly)) {
            // A missing skin costs the look of the window, not the agent's work.
            m_log.WriteLog(QStringLiteral("<MainForm>:") + file.errorString() + QStringLiteral(" ") +
                           file.fileName());
            return;
        }
        SkinNoUsed = 0;
        m_view.ApplySkin(QString::fromUtf8(file.readAll()));
        return;
    }
    SkinNoUsed = skinNo;
    m_view.ApplySkin(BuiltInSkin(skinNo));
}

void AttendAgent::LogSettings() {
    const AgentOptions& o = m_options;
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

bool AttendAgent::OpenAttendanceDatabase() {
    QString error;
    if (!OpenAgentDatabase(m_options, m_folder, QLatin1String(kDatabaseName), m_log, &error)) {
        m_log.WriteLog(QStringLiteral("<FCR.DB>") + error);
        m_view.ShowError(error);
        return false;
    }
    m_queries = std::make_unique<AgentQueries>(QSqlDatabase::database(QLatin1String(kDatabaseName), false));
    return true;
}

void AttendAgent::LoadSystemParameters() {
    const SystemParameters p = vp::LoadSystemParameters(m_queries->CommonQuery, m_log);
    BreakSelect = p.settings.BreakSelect;
    OffDayDigits = p.settings.OffDayDigits;
    AltOffDayFlag = p.settings.AltOffDayFlag;
    DataSourceMode = p.DataSourceMode;
}

void AttendAgent::LoadJobTexts() {
    SqlQuery& q = m_queries->CommonQuery;
    JobLcdTexts.clear();
    if (RunSQL(q, QStringLiteral("Select * from vm_acti"), true, m_log)) {
        do {
            const QString display = FieldText(q, QStringLiteral("job_lcddisplay")).trimmed();
            if (display.isEmpty()) continue;
            if (JobLcdTexts.size() >= 18) break;
            JobLcdTexts << display + QStringLiteral(" IN") << display + QStringLiteral(" OUT");
        } while (q.next());
    }
    q.finish();
}

AttendAgent::StartupResult AttendAgent::FormCreate(const QStringList& args) {
    m_log.WriteLog(QStringLiteral("---- VP_ATA Started [%1] <QX> ----").arg(QLatin1String(kAgentVersion)));
    if (!AgentLaunchAllowed(args)) {
        m_view.ShowError(QLatin1String(kNotExecutableText));
        m_log.WriteLog(QLatin1String(kNotExecutableText));
        return StartupResult::LaunchRefused;
    }
    Timer1.start();
    try {
        ResetRunState();
        if (!OpenMailbox()) {
            Timer1.stop();
            StartupFailed = true;
            return StartupResult::AlreadyServed;
        }
        OffDayDigits = QStringLiteral("17");

        const IniFile ini(FindFileCaseInsensitive(m_folder, QStringLiteral("VelmarP.ini")));
        m_options = ReadAgentOptions(ini);
        m_log.SetDetails(m_options.ATA_Details);

        ApplySkin();
        if (m_options.SelectedControllersOnly) LoadSelectedControllers(m_options.SelectedControllers);

        if (m_options.International) {
            if (m_texts.LoadInternText(m_folder, m_options.InternationalFileName, m_log)) {
                m_texts.International = true;
                m_view.SetCaption(m_texts.Text(233));
                m_view.SetStopButtonCaption(m_texts.Text(234));
                m_view.SetPanelCaption(m_texts.Text(235));
            } else {
                m_log.WriteLog(QStringLiteral("Failed to localized : ") + m_options.InternationalFileName);
                m_options.International = false;
                m_texts.International = false;
            }
        }
        LogSettings();

        if (!OpenAttendanceDatabase()) {
            StartupFailed = true;
            return StartupResult::DatabaseFailed;
        }
        LoadSystemParameters();

        try {
            m_records = std::make_unique<WorkRecords>();
        } catch (const std::bad_alloc&) {
            m_view.ShowError(QStringLiteral("Failed to Allocate Memory."));
            StartupFailed = true;
            return StartupResult::AllocationFailed;
        }

        LoadJobTexts();

        EngineSettings settings;
        settings.BreakSelect = BreakSelect;
        settings.OffDayDigits = OffDayDigits;
        settings.AltOffDayFlag = AltOffDayFlag;
        settings.SelectedCtrl = SelectedCtrl;
        m_engine = std::make_unique<AttendEngine>(m_options, settings, m_texts, m_log,
                                                  QSqlDatabase::database(QLatin1String(kDatabaseName), false),
                                                  *m_records);
        m_engine->SetDataSourceMode(DataSourceMode);
        m_scheduler =
            std::make_unique<ReprocessScheduler>(*m_engine, m_options, m_log, m_clock, *this, m_folder,
                                                 QSqlDatabase::database(QLatin1String(kDatabaseName), false));
        if (m_options.AutoFit) m_engine->GetAutoFitPattern();

        if (ServerModeArgument(args)) m_options.ATServer = true;
        AgentVersion = QLatin1String(kAgentVersion);
        AgentTitle = QStringLiteral("K.Win Attendance Agent");
        m_log.WriteLog(u'[' + AgentTitle + u']');
        m_view.SetCaption(AgentTitle);
        SetAppTitle(AgentTitle);

        m_packets.InitPacketQueue();

        ReadVMINI(m_queries->CommonQuery, m_log, QStringLiteral("Attend"), QStringLiteral("IgnoreLEIfWorkOK"),
                  IgnoreLEIfWorkOKText, QStringLiteral("0"));
        IgnoreLEIfWorkOKText = IgnoreLEIfWorkOKText.toUpper();
        IgnoreLEIfWorkOK = IgnoreLEIfWorkOKText == u"1";
        m_engine->SetIgnoreLEIfWorkOK(IgnoreLEIfWorkOK);
        ReadVMINI(m_queries->CommonQuery, m_log, QStringLiteral("Attend"), QStringLiteral("LastAAPDate"),
                  LastAAPDate, m_clock.Now().toString(QStringLiteral("yyyyMMdd")));
        m_scheduler->LastAAPDate = LastAAPDate;

        // In server mode the timetable timer also looks for turbo runs shared by other agents.
        if (!m_options.DailyReprocessAtHHMM[0].isEmpty() || (m_options.ShareRuns && m_options.ATServer))
            Timer2.start();
        if (m_options.DailyReprocessAtHHMM[0].isEmpty() && m_options.AutoProcess) Timer3.start();

        CreateControllerLink();
        VP_DETAIL(m_log, 10, QStringLiteral("<FormCr> End."));
    } catch (const std::exception& e) {
        m_log.WriteLog(QStringLiteral("<MainForm>:") + QString::fromLocal8Bit(e.what()));
    }
    return StartupResult::Running;
}

void AttendAgent::FormClose() {
    if (m_closed) return;
    m_closed = true;
    try {
        Timer1.stop();
        Timer2.stop();
        Timer3.stop();
        Timer4.stop();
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
        m_queries.reset();
        CloseDatabase(QLatin1String(kDatabaseName));
    } catch (const std::exception& e) {
        m_log.WriteLog(QStringLiteral("<FormClose>") + QString::fromLocal8Bit(e.what()));
    }
    m_log.WriteLog(QStringLiteral("---- VP_ATA Ended. ----"));
}

QString AttendAgent::ReadMailbox() const {
    return m_mailbox.ReadText();
}

void AttendAgent::WriteMailbox(const QString& text) {
    m_mailbox.WriteText(text, FormatTurboLedger({m_ledger.begin(), m_ledger.end()}));
    m_sinceReply.start();
}

void AttendAgent::SetGradBar(int value) {
    ProgressValue = value;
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
    m_sinceEvents.start();
}

void AttendAgent::SetAppTitle(const QString& title) {
    m_appTitle = title;
    m_view.SetAppTitle(title);
}

void AttendAgent::Timer1Timer() {
    Timer1.stop();
    try {
        const QString text = ReadMailbox();
        if (text.size() > 2) HandleRequest(text);
    } catch (const std::exception& e) {
        ClearUnansweredRequest(QStringLiteral("<Timer1Timer>:") + QString::fromLocal8Bit(e.what()));
    }
    if (ClosedByMailbox) return;
    WriteRunEndWhenFree();
    ComputePendingStaffDays();
    ControllerWatchdog();
    if (!AgentClosing) Timer1.start();
}

void AttendAgent::HandleRequest(const QString& text) {
    const QString code = text.left(3);
    if (code == u"END") {
        ClosedByMailbox = true;
        m_view.CloseWithoutAsking();
    } else if (code == u"CMD") {
        WriteMailbox(QStringLiteral("CRV"));
        if (m_link)
            m_link->SendThisMessage(text.mid(3).toLatin1());
        else
            m_log.WriteLog(QStringLiteral("<Timer1Timer>: no controller link yet, CMD not sent"));
    } else if (code == u"SGB") {
        const QString number = text.mid(3, 3);
        const std::optional<int> value = TextToInt(number);
        if (!value) throw std::invalid_argument(NotAnIntegerText(number).toStdString());
        SetGradBar(*value);
        WriteMailbox(QStringLiteral("CRV"));
    } else if (code == u"WNM") {
        m_view.ShowNormal();
        WriteMailbox(QStringLiteral("CRV"));
    } else if (code == u"OLD") {
        // A live record waits while a turbo run works; the request stays for the next tick.
        if (!m_scheduler || !m_scheduler->ReprocessRunning)
            WriteMailbox(QStringLiteral("DLO") + TakeLiveRecord());
    } else if (code == u"RPO") {
        ClearUnansweredRequest(QStringLiteral("RPO received, old version ?"));
    } else if (code == u"TRP") {
        TakeTurboRequest(text);
    } else if (code == u"ACK") {
        WriteMailbox(QString());
    }
}

void AttendAgent::ClearUnansweredRequest(const QString& logLine) {
    m_log.WriteLog(logLine);
    if (IsMailboxRequest(ReadMailbox())) WriteMailbox(QString());
}

void AttendAgent::TakeTurboRequest(const QString& text) {
    const bool running = m_scheduler && m_scheduler->RunActive();
    VP_DETAIL(m_log, 0, QStringLiteral(">>>> Reprocessing Starts Here ..."));
    VP_DETAIL(m_log, 10, QStringLiteral("Turbo RP received : ") + text);
    const QString tag = TurboRequestTag(text);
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
    if (running)
        m_log.WriteLog(
            QStringLiteral("<Timer1Timer>turbo request queued until the working run ends (%1 waiting)")
                .arg(m_turboQueue.size()));
    else
        SetGradBar(0);
    MemoAdd(QStringLiteral("send: ") + QStringLiteral("CRVTRP0"));
    WriteMailbox(QStringLiteral("CRVTRP0"));
    Timer4.start();
}

void AttendAgent::SetTurboState(const QString& tag, TurboState state, const QString& reason) {
    for (auto it = m_ledger.begin(); it != m_ledger.end(); ++it)
        if (it->tag == tag && !TurboFinished(it->state)) {
            it->state = state;
            it->reason = reason;
            return;
        }
    m_ledger.push_front({tag, state, reason});
    if (m_ledger.size() > size_t(kTurboLedgerSize)) m_ledger.pop_back();
}

void AttendAgent::WriteRunEndWhenFree() {
    // An "OLD" left during the run was never taken: the launcher asks again after "RFA".
    const QString text = ReadMailbox();
    if (!m_runEndPending || (IsMailboxRequest(text) && !text.startsWith(u"OLD"))) return;
    if (m_sinceReply.isValid() && m_sinceReply.elapsed() < Timer1.interval()) return;
    m_runEndPending = false;
    WriteMailbox(QStringLiteral("RFA"));
}

void AttendAgent::DropWaitingTurboRequests() {
    for (const WaitingTurbo& waiting : m_turboQueue) {
        SetTurboState(waiting.tag, TurboState::Stopped,
                      QStringLiteral("the agent closed before the run started"));
        m_runEndPending = true;
    }
    m_turboQueue.clear();
}

void AttendAgent::CreateControllerLink() {
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(kDatabaseName), false);
    m_intakeStore = std::make_unique<IntakeStore>(db);
    m_intakeSettings.ATServer = m_options.ATServer;
    m_intakeSettings.DoorAccess2Clock = m_options.DoorAccess2Clock;
    m_intakeSettings.CardZeroPrefix = m_options.CardZeroPrefix;
    m_intakeSettings.JobLcdTexts = JobLcdTexts;
    LinkConfig config;
    config.IPPort = m_options.IPPort;
    config.commLog = [](const QString& line) { WriteCommLog(line); };
    // The command buffers exist before the link connects anything, so that a "CMD" answered from
    // now on is queued; connecting returns at once and serves no events.
    m_link = std::make_unique<ControllerLink>(config, db, m_log, *this, m_packets);
    m_link->FormCreate();
}

QString AttendAgent::TakeLiveRecord() {
    if (!m_intakeStore || !(m_options.Integrated.isEmpty() || m_options.EnforceClockMode)) return {};
    const std::optional<QString> packet = m_packets.TakePacket();
    if (!packet) return {};
    return FormatClockData(*packet, m_intakeSettings, *m_intakeStore, this, m_log);
}

void AttendAgent::OnTheFlyReprocess(const StaffDayRequest& request) {
    if (!m_engine) return;
    if (!m_engine->Busy()) {
        RecomputeStaffDay(request);
        return;
    }
    for (const StaffDayRequest& waiting : m_pendingStaffDays)
        if (waiting.staff_number == request.staff_number && waiting.at_date == request.at_date) return;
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
        AttendEngine::BusyScope busy(*m_engine);
        StaffRow row;
        if (m_engine->PrepareStaff(request.staff_number, row)) {
            if (row.exempted == u"Y") m_log.WriteLog(QStringLiteral("Exempted : ") + request.staff_number);
            m_engine->TurboReprocessAttend(request.at_date, request.staff_number, DataSourceMode,
                                           request.ot_entitled, request.on_shift, request.card_number);
        }
    }
    if (m_link) m_link->InterModMsg("RFA");
}

void AttendAgent::ComputePendingStaffDays() {
    while (!m_pendingStaffDays.empty() && m_engine && !m_engine->Busy()) {
        const StaffDayRequest request = m_pendingStaffDays.front();
        m_pendingStaffDays.pop_front();
        RecomputeStaffDay(request);
    }
}

void AttendAgent::ControllerWatchdog() {
    const QDateTime now = m_clock.Now();
    if (m_options.IgnoreVMPServer || !m_link || now.time().second() % 10 != 0) return;
    if (!m_link->UnitDefined(1) || m_link->UnitConnected(1)) return;
    // Connecting runs on unit 1's task: an attempt made at this mark is not replaced by the next
    // tick of the same second while it is still under way (the next mark replaces it).
    const qint64 mark = now.toSecsSinceEpoch();
    if (mark == m_watchdogMark && m_link->ReconnectPending(1)) return;
    m_watchdogMark = mark;
    m_link->TerminatePollTask(1);
    m_link->ConnectTCPIP(1);
}

void AttendAgent::Timer4Timer() {
    Timer4.stop();
    if (!m_scheduler || m_turboQueue.empty() || AgentClosing) return;
    if (m_scheduler->RunActive()) {
        Timer4.start(200); // another run works; the turbo run starts when it has ended
        return;
    }
    Timer4.setInterval(1);
    const WaitingTurbo next = m_turboQueue.front();
    m_turboQueue.pop_front();
    m_scheduler->TurboRequest = next.request;
    SetTurboState(next.tag, TurboState::Running);
    const TurboOutcome outcome = m_scheduler->TurboRun();
    SetTurboState(next.tag, outcome.state, outcome.reason);
    m_runEndPending = true;
    WriteRunEndWhenFree();
    if (!m_turboQueue.empty()) Timer4.start();
}

void AttendAgent::Timer2Timer() {
    Timer2.stop();
    if (!m_scheduler) return;
    try {
        m_scheduler->JoinSharedRun();
        if (!m_options.DailyReprocessAtHHMM[0].isEmpty()) m_scheduler->TimetableTick();
        if (!AgentClosing) Timer2.start();
    } catch (const std::exception& e) {
        m_log.WriteLog(QStringLiteral("<Timer2Timer>") + QString::fromLocal8Bit(e.what()));
    }
}

void AttendAgent::Timer3Timer() {
    Timer3.stop();
    if (!m_scheduler) return;
    if (m_scheduler->RunActive()) {
        Timer3.start(); // the catch-up waits for the working run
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
        WriteMailbox(QStringLiteral("STP"));
        SetGradBar(0);
        if (m_scheduler) m_scheduler->StopRequested = true;
    } catch (const std::exception& e) {
        m_log.WriteLog(QStringLiteral("<StopButtonClick>") + QString::fromLocal8Bit(e.what()));
    }
}

void AttendAgent::Panel1Click() {
    if (m_scheduler) m_scheduler->ResetLastAutoProcessDate();
}

} // namespace vp
