#include "agent/ctrllink/controller_link.h"

#include "agent/ctrllink/poll_task.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QThread>
#include <chrono>

namespace vp {

ControllerLink::ControllerLink(LinkConfig config, const QSqlDatabase& db, Logger& log, LinkView& view,
                               PacketQueue& packets, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_store(db), m_log(log), m_view(view),
      m_packets(packets) {
    for (int unit = 1; unit <= kSocketUnits; ++unit) {
        auto* socket = new QTcpSocket(this);
        m_sockets[size_t(unit)].socket = socket;
        connect(socket, &QTcpSocket::connected, this, [this, unit] { SocketSessionConnected(unit); });
        connect(socket, &QTcpSocket::disconnected, this, [this, unit] { SocketSessionClosed(unit); });
        connect(socket, &QTcpSocket::readyRead, this, [this, unit] { SocketProcessData(unit); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, unit] { SocketErrorHandler(unit); });
    }
}

ControllerLink::~ControllerLink() {
    FormClose();
}

void ControllerLink::FormCreate() {
    InitCommandBuffers();
    ConnectIP();
    for (int unit = 1; unit <= kUnits; ++unit)
        if (UnitConnected(unit)) StartPollTask(unit);
}

void ControllerLink::FormClose() {
    if (m_closed) return;
    m_closed = true;
    for (const auto& task : m_tasks)
        Stop(task.get());
    m_taskTable.fill(nullptr);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_config.timings.closeWaitMs);
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!(*it)->wait(QDeadlineTimer(std::max<qint64>(left.count(), 0)))) {
            m_log.WriteLog(
                QStringLiteral("<MsgForm.FormClose>: poll task of FEP #%1 did not end").arg((*it)->Unit()));
            (void)it->release(); // still running: it must not be freed under its feet
            it = m_tasks.erase(it);
            continue;
        }
        { std::lock_guard<std::mutex> lock(m_lock); } // the task's last steps happen before it is freed
        it = m_tasks.erase(it);
    }
    for (int unit = 1; unit <= kSocketUnits; ++unit) {
        QTcpSocket* socket = m_sockets[size_t(unit)].socket;
        socket->disconnect(this);
        socket->abort();
    }
    std::lock_guard<std::mutex> lock(m_lock);
    for (UnitShared& unit : m_units) {
        unit.connected = false;
        unit.awaitingReply = false;
    }
}

void ControllerLink::InitCommandBuffers() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_buffers.InitCommandBuffers();
}

void ControllerLink::BufferUp(const QByteArray& text, int unit) {
    bool dropped = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        dropped = m_buffers.BufferUp(text, unit);
    }
    if (ValidUnit(unit)) m_changed[size_t(unit)].notify_all();
    if (dropped)
        m_log.WriteLog(
            QStringLiteral("<BufferUp>: command buffer of FEP #%1 full, oldest command dropped").arg(unit));
}

bool ControllerLink::SendThisMessage(const QByteArray& text) {
    if (CommandCount(1) >= CommandBuffers::kCapacity) {
        m_log.WriteLog(
            QStringLiteral("<SendThisMessage>: command buffer of FEP #1 full (%1 commands), message refused")
                .arg(CommandBuffers::kCapacity));
        return false;
    }
    BufferUp(text, 1);
    return true;
}

void ControllerLink::InterModMsg(const QByteArray& notice) {
    BufferUp(InterModText(notice), 1);
}

int ControllerLink::CommandCount(int unit) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_buffers.Count(unit);
}

bool ControllerLink::UnitDefined(int unit) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return ValidUnit(unit) && m_units[size_t(unit)].defined;
}

bool ControllerLink::UnitConnected(int unit) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return ValidUnit(unit) && m_units[size_t(unit)].connected;
}

QString ControllerLink::UnitAddress(int unit) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return ValidUnit(unit) ? m_units[size_t(unit)].address : QString();
}

QString ControllerLink::UnitPort(int unit) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return ValidUnit(unit) ? m_units[size_t(unit)].port : QString();
}

void ControllerLink::SettlingWait(int n) {
    for (int step = 0; step < 5 * n; ++step)
        QThread::msleep(ulong(m_config.timings.settleStepMs));
    QCoreApplication::processEvents();
}

void ControllerLink::ConnectIP() {
    if (m_closed) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (UnitShared& unit : m_units) {
            unit.defined = unit.connected = unit.awaitingReply = false;
            unit.replies.clear();
        }
    }
    const std::optional<std::vector<ControllerStore::ServerRow>> rows = m_store.LoadServerUnits();
    if (!rows) return;
    for (const ControllerStore::ServerRow& row : *rows) {
        VP_DETAIL(m_log, 10, row.unit_no + QStringLiteral(" : ") + row.IP_Address);
        bool number = false;
        const int unit = row.unit_no.trimmed().toInt(&number);
        if (!number || !ValidUnit(unit)) continue;
        std::lock_guard<std::mutex> lock(m_lock);
        UnitShared& shared = m_units[size_t(unit)];
        shared.address = row.IP_Address.left(kMaxAddress);
        shared.port = row.Port.left(kMaxPort);
        shared.defined = true;
    }
    if (m_config.IPPort != u"4000") {
        std::lock_guard<std::mutex> lock(m_lock);
        m_units[1].port = m_config.IPPort.left(kMaxPort);
    }
    for (int unit = 1; unit <= kSocketUnits; ++unit) {
        if (!UnitDefined(unit)) continue;
        StartConnection(unit);
        SettlingWait(20);
    }
    if (rows->empty()) VP_DETAIL(m_log, 10, QStringLiteral("No FEP defined."));
}

void ControllerLink::StartConnection(int unit) {
    UnitSocket& s = m_sockets[size_t(unit)];
    s.socket->abort();
    s.assembler.Reset();
    SocketErrorHandler(unit); // not connected until the new session says so
    const QString address = UnitAddress(unit).trimmed();
    const QString portText = UnitPort(unit);
    bool number = false;
    const uint port = portText.trimmed().toUInt(&number);
    if (!number || port == 0 || port > 65535) {
        m_log.WriteLog(QStringLiteral("<ConnectTCPIP>: FEP #%1 : %2 Port:%3 is not a port number")
                           .arg(unit)
                           .arg(address, portText));
        return;
    }
    s.socket->connectToHost(address, quint16(port));
}

bool ControllerLink::ConnectTCPIP(int unit) {
    if (m_closed || unit < 1 || unit > kSocketUnits) return false;
    StartConnection(unit);
    SettlingWait(10);
    const QString where = QStringLiteral("FEP #%1 : ").arg(unit) + UnitAddress(unit) +
                          QStringLiteral(" Port:") + UnitPort(unit);
    if (UnitConnected(unit)) {
        Memo(QStringLiteral("Reconnected : ") + where);
        m_view.SetMemoAlarm(false);
        StartPollTask(unit);
        return true;
    }
    Memo(QStringLiteral("Failed to connect : ") + where);
    m_view.SetMemoAlarm(true);
    return false;
}

void ControllerLink::SocketSessionConnected(int unit) {
    m_sockets[size_t(unit)].socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_sockets[size_t(unit)].assembler.Reset();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_units[size_t(unit)].connected = true;
        m_units[size_t(unit)].replies.clear();
    }
    m_changed[size_t(unit)].notify_all();
    SettlingWait(5);
    Memo(UnitAddress(unit) + QStringLiteral(" connected."));
    // A unit whose connection completes only after the settling wait is polled all the same.
    StartPollTask(unit);
}

void ControllerLink::SocketSessionClosed(int unit) {
    m_sockets[size_t(unit)].socket->close();
    m_sockets[size_t(unit)].assembler.Reset();
}

void ControllerLink::SocketProcessData(int unit) {
    UnitSocket& s = m_sockets[size_t(unit)];
    const QList<QByteArray> replies = s.assembler.Feed(s.socket->readAll());
    if (replies.isEmpty()) return;
    int dropped = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        UnitShared& shared = m_units[size_t(unit)];
        for (const QByteArray& reply : replies) {
            shared.replies.push_back(reply);
            if (shared.replies.size() > size_t(kMaxWaitingReplies)) {
                shared.replies.pop_front();
                ++dropped;
            }
        }
        shared.awaitingReply = false;
    }
    m_changed[size_t(unit)].notify_all();
    if (dropped)
        m_log.WriteLog(
            QStringLiteral("<SocketProcessData>: FEP #%1 sent more than %2 replies unasked, %3 dropped")
                .arg(unit)
                .arg(kMaxWaitingReplies)
                .arg(dropped));
}

void ControllerLink::SocketErrorHandler(int unit) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_units[size_t(unit)].connected = false;
        m_units[size_t(unit)].awaitingReply = false;
    }
    m_changed[size_t(unit)].notify_all();
}

void ControllerLink::SendToUnit(int unit, const QByteArray& text) {
    if (unit > kSocketUnits) return;
    QTcpSocket* socket = m_sockets[size_t(unit)].socket;
    QString error;
    if (socket->state() != QAbstractSocket::ConnectedState)
        error = QStringLiteral("Socket is not connected");
    else if (socket->write(text) != text.size())
        error = socket->errorString();
    else
        socket->flush();
    if (error.isEmpty()) return;
    if (m_config.commLog) {
        try {
            m_config.commLog(QStringLiteral("<PollTask.SendCommand>:") + error);
        } catch (const std::exception&) {
            // The communication log is a diagnosis aid; a full disk must not stop the polling.
        }
    }
    SocketErrorHandler(unit);
}

void ControllerLink::StartPollTask(int unit) {
    if (m_closed || !ValidUnit(unit) || m_taskTable[size_t(unit)]) return;
    auto task = std::make_unique<PollTask>(*this, unit, m_nextTaskId++);
    const quint64 id = task->Id();
    connect(
        task.get(), &QThread::finished, this, [this, id] { OnTaskFinished(id); }, Qt::QueuedConnection);
    m_taskTable[size_t(unit)] = task.get();
    task->start();
    m_tasks.push_back(std::move(task));
}

void ControllerLink::OnTaskFinished(quint64 id) {
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        PollTask* task = it->get();
        if (task->Id() != id) continue;
        task->wait();
        { std::lock_guard<std::mutex> lock(m_lock); }
        if (m_taskTable[size_t(task->Unit())] == task) m_taskTable[size_t(task->Unit())] = nullptr;
        m_tasks.erase(it);
        return;
    }
}

void ControllerLink::Stop(PollTask* task) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        task->m_stop = true;
    }
    m_changed[size_t(task->Unit())].notify_all();
}

void ControllerLink::TerminatePollTask(int unit) {
    if (!ValidUnit(unit) || !m_taskTable[size_t(unit)]) return;
    Stop(m_taskTable[size_t(unit)]);
    m_taskTable[size_t(unit)] = nullptr;
}

bool ControllerLink::HasPollTask(int unit) const {
    return ValidUnit(unit) && m_taskTable[size_t(unit)] != nullptr;
}

int ControllerLink::RunningTasks() const {
    return int(m_tasks.size());
}

bool ControllerLink::WaitUntilReady(int unit, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(m_lock);
    const UnitShared& shared = m_units[size_t(unit)];
    const auto ready = [&] { return shared.defined && shared.connected; };
    m_changed[size_t(unit)].wait_for(lock, std::chrono::milliseconds(m_config.timings.idleCheckMs),
                                     [&] { return ready() || stop; });
    return ready() && !stop;
}

bool ControllerLink::HasCommands(int unit) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_buffers.HasCommands(unit);
}

std::optional<ControllerLink::ExchangeStart> ControllerLink::BeginExchange(int unit, ExchangeKind kind,
                                                                           const std::atomic<bool>& stop) {
    auto step = std::make_shared<MainStep>();
    step->unit = unit;
    step->kind = kind;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_steps.push_back(step);
    }
    QMetaObject::invokeMethod(this, &ControllerLink::RunMainSteps, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed[size_t(unit)].wait(lock, [&] { return step->done || stop; });
    if (!step->done) {
        step->cancelled = true;
        return std::nullopt;
    }
    return std::move(step->result);
}

void ControllerLink::RunMainSteps() {
    std::deque<std::shared_ptr<MainStep>> steps;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        steps.swap(m_steps);
    }
    for (const std::shared_ptr<MainStep>& step : steps) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (step->cancelled) continue;
        }
        ExchangeStart result = m_closed ? ExchangeStart() : RunExchangeStep(step->unit, step->kind);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            step->result = std::move(result);
            step->done = true;
        }
        m_changed[size_t(step->unit)].notify_all();
    }
}

ControllerLink::ExchangeStart ControllerLink::RunExchangeStep(int unit, ExchangeKind kind) {
    ExchangeStart start;
    if (kind != ExchangeKind::WaitAgain && unit <= kSocketUnits) {
        // A reply still incomplete when its exchange ended would swallow the next one.
        ReplyAssembler& assembler = m_sockets[size_t(unit)].assembler;
        if (assembler.Pending() > 0)
            VP_DETAIL(m_log, 10,
                      QStringLiteral("FEP #%1 : incomplete reply of %2 bytes dropped")
                          .arg(unit)
                          .arg(assembler.Pending()));
        assembler.Reset();
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        UnitShared& shared = m_units[size_t(unit)];
        start.earlier = QList<QByteArray>(shared.replies.begin(), shared.replies.end());
        shared.replies.clear();
        if (kind == ExchangeKind::Command) start.command = m_buffers.GetOneCmd(unit);
        shared.awaitingReply = true;
    }
    if (kind == ExchangeKind::Command)
        SendToUnit(unit, start.command);
    else if (kind == ExchangeKind::Poll)
        SendToUnit(unit, PollText());
    return start;
}

ControllerLink::ReplyOutcome ControllerLink::AwaitReply(int unit, QList<QByteArray>& replies,
                                                        const std::atomic<bool>& stop) {
    const LinkTimings& t = m_config.timings;
    std::unique_lock<std::mutex> lock(m_lock);
    UnitShared& shared = m_units[size_t(unit)];
    m_changed[size_t(unit)].wait_for(lock, std::chrono::milliseconds(t.replySteps * t.replyStepMs),
                                     [&] { return !shared.replies.empty() || !shared.connected || stop; });
    if (!shared.replies.empty()) {
        replies = QList<QByteArray>(shared.replies.begin(), shared.replies.end());
        shared.replies.clear();
        return ReplyOutcome::Replied;
    }
    if (stop) return ReplyOutcome::Stopped;
    if (!shared.connected) return ReplyOutcome::ConnectionLost;
    shared.awaitingReply = false;
    return ReplyOutcome::TimedOut;
}

void ControllerLink::Pause(int unit, const std::atomic<bool>& stop) {
    const LinkTimings& t = m_config.timings;
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed[size_t(unit)].wait_for(lock, std::chrono::milliseconds(t.pauseSteps * t.pauseStepMs),
                                     [&] { return m_buffers.HasCommands(unit) || stop; });
}

void ControllerLink::TaskEnded() {
    std::lock_guard<std::mutex> lock(m_lock);
}

} // namespace vp
