/*
 * Runs the main thread's side of the controller link and serves the poll tasks through the
 * UnitLink calls. ConnectIP loads M_Server into the per-unit shared state, StartConnection checks
 * and resolves each unit's address, and StartPollTask starts one task per unit. A task reports its
 * session through SessionUp, which queues SocketSessionConnected to the main thread and then
 * blocks until that call sets the connected flag. Tasks take texts with GetOneCmd and hand replies
 * to PutPacket. Every shared read or write takes m_lock, each change of a unit is signalled on its
 * m_changed, and session ids (the task ids) let late notices from a replaced task be ignored.
 */
#include "agent/ctrllink/controller_link.h"

#include <QHostAddress>
#include <QHostInfo>
#include <chrono>

namespace vp {

ControllerLink::ControllerLink(LinkConfig config, const QSqlDatabase& db, Logger& log, LinkView& view,
                               PacketQueue& packets, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_log(log), m_view(view), m_packets(packets),
      m_store(db) {}

// Closing here makes destruction wait for every task, which calls back into this object, before
// any member goes away.
ControllerLink::~ControllerLink() {
    FormClose();
}

void ControllerLink::FormCreate() {
    InitCommandBuffers();
    ConnectIP();
}

void ControllerLink::FormClose() {
    // Runs once: later calls, the destructor's included, return at once, and m_closed also keeps
    // ConnectIP, StartPollTask and late host lookups from starting anything.
    if (m_closed) return;
    m_closed = true;
    // Every task is asked to stop before any is waited for, so the tasks wind down together rather
    // than one after another.
    for (const auto& task : m_tasks)
        Stop(task.get());
    // With the table cleared, BufferUp and TerminatePollTask no longer reach tasks that are
    // ending.
    m_taskTable.fill(nullptr);
    // Every wait of a task ends at its next step once stopped: a task is never left running, and
    // nothing it uses is freed under it.
    for (const auto& task : m_tasks)
        task->wait();
    { MutexLock lock(m_lock); } // the tasks' last steps happen before they are freed
    // Freeing the tasks here leaves their finished signals queued; OnTaskFinished then finds no
    // task with that id and does nothing.
    m_tasks.clear();
    MutexLock lock(m_lock);
    for (UnitShared& unit : m_units) {
        unit.connected = false;
        // Task ids start at 1, so a session of 0 matches no task and any session notice still
        // queued is ignored.
        unit.session = 0;
    }
}

void ControllerLink::InitCommandBuffers() {
    MutexLock lock(m_lock);
    m_buffers.InitCommandBuffers();
}

void ControllerLink::BufferUp(const QByteArray& text, int unit) {
    bool dropped = false;
    {
        MutexLock lock(m_lock);
        dropped = m_buffers.BufferUp(text, unit);
    }
    // Wakes the unit's task so it can pick up the new text.
    if (ValidUnit(unit) && m_taskTable[size_t(unit)]) m_taskTable[size_t(unit)]->Wake();
    if (dropped)
        m_log.WriteLog(
            QStringLiteral("<BufferUp>: command buffer of FEP #%1 full, oldest command dropped").arg(unit));
}

bool ControllerLink::SendThisMessage(const QByteArray& text) {
    // Checked before queuing because BufferUp itself would make room by dropping the oldest text;
    // with kCapacity 9999 a message is accepted at 9998 queued texts and refused at 9999.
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
    MutexLock lock(m_lock);
    return m_buffers.Count(unit);
}

bool ControllerLink::UnitDefined(int unit) const {
    MutexLock lock(m_lock);
    return ValidUnit(unit) && m_units[size_t(unit)].defined;
}

bool ControllerLink::UnitConnected(int unit) const {
    MutexLock lock(m_lock);
    return ValidUnit(unit) && m_units[size_t(unit)].connected;
}

QString ControllerLink::UnitAddress(int unit) const {
    MutexLock lock(m_lock);
    return ValidUnit(unit) ? m_units[size_t(unit)].address : QString();
}

QString ControllerLink::UnitPort(int unit) const {
    MutexLock lock(m_lock);
    return ValidUnit(unit) ? m_units[size_t(unit)].port : QString();
}

void ControllerLink::ConnectIP() {
    if (m_closed) return;
    {
        // Every unit is first marked undefined and disconnected, so a unit missing from M_Server
        // gets no task, and when M_Server cannot be read no unit is defined at all.
        MutexLock lock(m_lock);
        for (UnitShared& unit : m_units)
            unit.defined = unit.connected = false;
    }
    const std::optional<std::vector<ControllerStore::ServerRow>> rows = m_store.LoadServerUnits();
    if (!rows) return;
    for (const ControllerStore::ServerRow& row : *rows) {
        VP_DETAIL(m_log, 10, row.unit_no + QStringLiteral(" : ") + row.IP_Address);
        bool number = false;
        // unit_no is text: " 3 " gives unit 3, while "A" or "17" is skipped.
        const int unit = row.unit_no.trimmed().toInt(&number);
        if (!number || !ValidUnit(unit)) continue;
        MutexLock lock(m_lock);
        UnitShared& shared = m_units[size_t(unit)];
        // Stored values are cut to kMaxAddress and kMaxPort characters.
        shared.address = row.IP_Address.left(kMaxAddress);
        shared.port = row.Port.left(kMaxPort);
        shared.defined = true;
    }
    // An IPPort other than "4000" replaces unit 1's port from the table; it takes effect only if
    // unit 1 is defined.
    if (m_config.IPPort != u"4000") {
        MutexLock lock(m_lock);
        m_units[1].port = m_config.IPPort.left(kMaxPort);
    }
    // Only units 1 to 8 are connected; units 9 to 16 keep their address and port but get no task.
    for (int unit = 1; unit <= kSocketUnits; ++unit) {
        if (UnitDefined(unit)) StartConnection(unit);
    }
    if (rows->empty()) VP_DETAIL(m_log, 10, QStringLiteral("No FEP defined."));
}

bool ControllerLink::StartConnection(int unit) {
    // An attempt replaced before it came up has failed.
    ReportReconnect(unit, false);
    if (PollTask* task = m_taskTable[size_t(unit)]) {
        Stop(task); // its session is being replaced
        m_taskTable[size_t(unit)] = nullptr;
    }
    // The attempt number lets a host lookup of an earlier call see that it has been overtaken.
    const quint64 attempt = ++m_attempts[size_t(unit)];
    SocketErrorHandler(unit); // not connected until the new session says so
    const QString address = UnitAddress(unit).trimmed();
    const QString portText = UnitPort(unit);
    bool number = false;
    const uint port = portText.trimmed().toUInt(&number);
    // The port must be a whole number from 1 to 65535: "4000" passes, while "0", "70000" and ""
    // are logged and the unit gets no task.
    if (!number || port == 0 || port > 65535) {
        m_log.WriteLog(QStringLiteral("<ConnectTCPIP>: FEP #%1 : %2 Port:%3 is not a port number")
                           .arg(unit)
                           .arg(address, portText));
        return false;
    }
    QHostAddress ip;
    // A literal IPv4 or IPv6 address starts the task at once, with no lookup.
    if (ip.setAddress(address)) {
        StartPollTask(unit, ip, quint16(port));
        return true;
    }
    // A host name is looked up without blocking anyone; the answer comes back on this thread.
    QHostInfo::lookupHost(address, this, [this, unit, attempt, port](const QHostInfo& info) {
        // A lookup answered after FormClose, or after a newer StartConnection of the same unit, is
        // dropped.
        if (m_closed || m_attempts[size_t(unit)] != attempt) return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            VP_DETAIL(m_log, 10,
                      QStringLiteral("FEP #%1 : %2 : %3").arg(unit).arg(info.hostName(), info.errorString()));
            ReportReconnect(unit, false);
            return;
        }
        // Only the first address found is used.
        StartPollTask(unit, info.addresses().first(), quint16(port));
    });
    return true;
}

void ControllerLink::ConnectTCPIP(int unit) {
    if (m_closed || unit < 1 || unit > kSocketUnits) return;
    const bool started = StartConnection(unit);
    // The flag is set after StartConnection, so the ReportReconnect inside it reports only an
    // earlier reconnect that never finished; a bad port is then reported as failed at once.
    m_reconnectPending[size_t(unit)] = true;
    if (!started) ReportReconnect(unit, false);
}

bool ControllerLink::ReconnectPending(int unit) const {
    return unit >= 1 && unit <= kSocketUnits && m_reconnectPending[size_t(unit)];
}

void ControllerLink::ReportReconnect(int unit, bool cameUp) {
    // std::exchange clears the flag as it reads it, so each ConnectTCPIP gives at most one memo.
    if (unit < 1 || unit > kSocketUnits || !std::exchange(m_reconnectPending[size_t(unit)], false)) return;
    const QString where = QStringLiteral("FEP #%1 : ").arg(unit) + UnitAddress(unit) +
                          QStringLiteral(" Port:") + UnitPort(unit);
    Memo((cameUp ? QStringLiteral("Reconnected : ") : QStringLiteral("Failed to connect : ")) + where);
    m_view.SetMemoAlarm(!cameUp);
}

void ControllerLink::SocketSessionConnected(int unit, quint64 id) {
    {
        MutexLock lock(m_lock);
        UnitShared& shared = m_units[size_t(unit)];
        if (m_closed || shared.session != id) return; // a session already replaced
        shared.connected = true;
    }
    // Wakes the task blocked in SessionUp, which waits for exactly this flag.
    m_changed[size_t(unit)].NotifyAll();
    Memo(UnitAddress(unit) + QStringLiteral(" connected."));
    ReportReconnect(unit, true);
}

void ControllerLink::SocketErrorHandler(int unit) {
    {
        MutexLock lock(m_lock);
        m_units[size_t(unit)].connected = false;
    }
    m_changed[size_t(unit)].NotifyAll();
}

void ControllerLink::StartPollTask(int unit, const QHostAddress& address, quint16 port) {
    // Does nothing while the unit still has a task in its table; StartConnection clears the entry
    // first.
    if (m_closed || !ValidUnit(unit) || m_taskTable[size_t(unit)]) return;
    auto task = std::make_unique<PollTask>(static_cast<UnitLink&>(*this), m_config.timings, unit,
                                           m_nextTaskId++, address, port);
    const quint64 id = task->Id();
    // Queued to this object's thread, so OnTaskFinished runs on the main thread after the task's
    // thread has finished.
    connect(
        task.get(), &QThread::finished, this, [this, id] { OnTaskFinished(id); }, Qt::QueuedConnection);
    {
        MutexLock lock(m_lock);
        // The session id is set before the task starts, so the task's first SessionUp or
        // SessionLost already matches it.
        m_units[size_t(unit)].session = id;
    }
    m_taskTable[size_t(unit)] = task.get();
    task->start();
    // m_tasks owns the task; the table only points at it.
    m_tasks.push_back(std::move(task));
}

void ControllerLink::OnTaskFinished(quint64 id) {
    // The task is looked up by id, not by pointer, because FormClose may already have freed it;
    // wait() makes sure its thread has returned, and the empty lock section lets its last step
    // under m_lock finish before it is freed.
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        PollTask* task = it->get();
        if (task->Id() != id) continue;
        task->wait();
        { MutexLock lock(m_lock); }
        // The entry is cleared only if it still names this task, so a newer task of the unit keeps
        // its entry.
        if (m_taskTable[size_t(task->Unit())] == task) m_taskTable[size_t(task->Unit())] = nullptr;
        m_tasks.erase(it);
        return;
    }
}

void ControllerLink::Stop(PollTask* task) {
    {
        MutexLock lock(m_lock);
        task->RequestStop();
    }
    // Both the unit's condition and the task's own wake-up are signalled, so the task is roused
    // whichever of them it waits on.
    m_changed[size_t(task->Unit())].NotifyAll();
    task->Wake();
}

void ControllerLink::TerminatePollTask(int unit) {
    if (!ValidUnit(unit) || !m_taskTable[size_t(unit)]) return;
    // The task runs on until it ends by itself; OnTaskFinished then frees it.
    Stop(m_taskTable[size_t(unit)]);
    m_taskTable[size_t(unit)] = nullptr;
}

bool ControllerLink::HasPollTask(int unit) const {
    return ValidUnit(unit) && m_taskTable[size_t(unit)] != nullptr;
}

int ControllerLink::RunningTasks() const {
    return int(m_tasks.size());
}

bool ControllerLink::SessionUp(int unit, quint64 id, const std::atomic<bool>& stop) {
    // Notices from a poll task go to the main thread by name, not as a functor: the queued call is
    // then made and freed inside Qt, where ThreadSanitizer sees the hand-over (a functor built on
    // the task's thread looked like a race to it).
    QMetaObject::invokeMethod(this, "SocketSessionConnected", Qt::QueuedConnection, Q_ARG(int, unit),
                              Q_ARG(quint64, id));
    // The task blocks until the main thread has marked this very session connected, so it never
    // polls before the flag is set. It returns false if stopped first; if the session has been
    // replaced meanwhile, it waits until stop is set.
    MutexLock lock(m_lock);
    const UnitShared& shared = m_units[size_t(unit)];
    while (!(shared.session == id && shared.connected) && !stop)
        m_changed[size_t(unit)].Wait(m_lock);
    return !stop;
}

void ControllerLink::ConnectFailed(int unit, quint64 id) {
    QMetaObject::invokeMethod(this, "ConnectFailedHere", Qt::QueuedConnection, Q_ARG(int, unit),
                              Q_ARG(quint64, id));
}

void ControllerLink::ConnectFailedHere(int unit, quint64 id) {
    // Ignored once the link is closed or the unit's task has been replaced, so an old attempt's
    // failure never ends a newer reconnect's wait.
    if (!m_closed && m_taskTable[size_t(unit)] && m_taskTable[size_t(unit)]->Id() == id)
        ReportReconnect(unit, false);
}

void ControllerLink::SessionLost(int unit, quint64 id) {
    {
        MutexLock lock(m_lock);
        UnitShared& shared = m_units[size_t(unit)];
        // Only the unit's current session may clear the flag; a replaced task losing its session
        // leaves the new one's state alone.
        if (shared.session != id) return;
        shared.connected = false;
    }
    m_changed[size_t(unit)].NotifyAll();
}

bool ControllerLink::HasCommands(int unit) const {
    MutexLock lock(m_lock);
    return m_buffers.HasCommands(unit);
}

QByteArray ControllerLink::GetOneCmd(int unit) {
    MutexLock lock(m_lock);
    return m_buffers.GetOneCmd(unit);
}

bool ControllerLink::WaitForStop(int unit, const std::atomic<bool>& stop, int ms) {
    // A negative ms waits with no deadline. The result is true once stopped, or the stop state at
    // the deadline: ms 500 with no stop gives false after about 500 ms. Any change of the unit
    // ends a wait step, after which stop is tested again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MutexLock lock(m_lock);
    while (!stop) {
        if (ms < 0)
            m_changed[size_t(unit)].Wait(m_lock);
        else if (!m_changed[size_t(unit)].WaitUntil(m_lock, deadline))
            return bool(stop);
    }
    return true;
}

void ControllerLink::PutPacket(const QString& packet, int unit) {
    m_packets.InsertPacket(packet, unit);
}

void ControllerLink::CommLog(const QString& line) {
    // With no log sink the line is dropped on the task's thread, before anything is queued.
    if (!m_config.commLog) return;
    QMetaObject::invokeMethod(this, "CommLogHere", Qt::QueuedConnection, Q_ARG(QString, line));
}

void ControllerLink::CommLogHere(const QString& line) {
    try {
        m_config.commLog(line);
    } catch (const std::exception&) {
        // The communication log is a diagnosis aid; a full disk must not stop the polling.
    }
}

void ControllerLink::TaskEnded() {
    // Takes m_lock and releases it at once, so a task calling this cannot go on while the main
    // thread holds the lock.
    MutexLock lock(m_lock);
}

} // namespace vp
