#pragma once
// The agent's TCP/IP sessions with its controller units (TMsgForm, a form that is never shown).
// The units are the rows of M_Server, numbered 1 to 16; units 1 to 8 have a socket. FormCreate
// empties the command buffers, then starts one poll task per defined unit with a socket
// (ConnectIP), which connects its unit and polls it; FormClose asks the tasks to end and waits
// until every one has ended.
//
// Threads. The link lives on the thread that made it (the agent's main thread), which it never
// blocks: connecting, reconnecting and polling are the tasks' work, each on a thread of its own
// with blocking waits, so that polling an idle unit never wakes the main thread and a unit that
// refuses, hangs or drops its connections never holds it up. The main thread hears from a task
// only when a session is up (the "connected." memo, and the connected flag that the watchdog
// reads), when a connection attempt failed (the memo of a reconnect) and when a send fails (the
// communication log); records reach it through the packet queue. Everything the tasks and the
// main thread share (the unit flags and the command buffers) sits behind one lock, m_lock; the
// packet queue has a lock of its own.

#include "agent/ctrllink/command_buffers.h"
#include "agent/ctrllink/controller_store.h"
#include "agent/ctrllink/controller_wire.h"
#include "agent/ctrllink/packet_queue.h"
#include "agent/ctrllink/poll_task.h"
#include "common/log.h"
#include "common/mutex.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QHostAddress;

namespace vp {

// What the link shows on the agent's window.
class LinkView {
  public:
    virtual ~LinkView() = default;
    virtual void MemoAdd(const QString& /*text*/) {}
    // Red memo after a failed reconnect (alarm true), white after a good one.
    virtual void SetMemoAlarm(bool /*alarm*/) {}
};

struct LinkConfig {
    QString IPPort = QStringLiteral("4000"); // [Server] IPPort: unit 1's port unless "4000"
    LinkTimings timings;
    // Where send errors go ("<PollTask.SendCommand>:" lines); nothing when empty.
    std::function<void(const QString&)> commLog;
};

// Serves its poll tasks as their UnitLink (privately: only a task it starts sees that side).
class ControllerLink : public QObject, private UnitLink {
    Q_OBJECT
  public:
    static constexpr int kUnits = 16;
    static constexpr int kSocketUnits = 8;
    static constexpr int kMaxAddress = 50;
    static constexpr int kMaxPort = 10;

    // db is the main thread's connection (M_Server is read through it); log, view and packets
    // must outlive the link.
    ControllerLink(LinkConfig config, const QSqlDatabase& db, Logger& log, LinkView& view,
                   PacketQueue& packets, QObject* parent = nullptr);
    ~ControllerLink() override;

    // Empties the command buffers and connects the units (ConnectIP); every unit whose session
    // comes up is polled by its own task.
    void FormCreate();
    // Asks every poll task to end and waits until each has ended (every wait of a task is cut
    // short by the request, so this takes at most one short wait step); each task closes its
    // unit's socket as it ends. Once closed, the link neither connects nor starts tasks again.
    void FormClose();

    // Loads the units from M_Server and starts a task for every defined unit 1-8, which connects
    // it. Returns at once.
    void ConnectIP();
    // Connects unit (1-8) anew: ends the unit's task, if any, and starts a new one, which makes
    // the session and polls the unit. Returns at once; the outcome goes to the memo when it is
    // known ("Reconnected : FEP #..." when the session came up, "Failed to connect : FEP #..."
    // when the attempt failed or was replaced by another before it came up).
    void ConnectTCPIP(int unit);
    // The attempt of the last ConnectTCPIP of unit has not come up or failed yet.
    bool ReconnectPending(int unit) const;
    // Asks unit's poll task to end (it closes its session); its table entry is cleared at once.
    void TerminatePollTask(int unit);
    bool HasPollTask(int unit) const;
    int RunningTasks() const;

    // Command buffers (main thread).
    void InitCommandBuffers();
    void BufferUp(const QByteArray& text, int unit);
    // Queues a raw message for unit 1. Refused (false, logged) while unit 1's buffer is full:
    // a raw message is never made room for by dropping an older one.
    bool SendThisMessage(const QByteArray& text);
    // Queues the notice SI + twelve blanks + ESC + notice + CR for unit 1.
    void InterModMsg(const QByteArray& notice);
    int CommandCount(int unit) const;

    bool UnitDefined(int unit) const;
    bool UnitConnected(int unit) const;
    QString UnitAddress(int unit) const;
    QString UnitPort(int unit) const;

  private:
    // Per unit, shared with the poll tasks: behind m_lock.
    struct UnitShared {
        bool defined = false;
        bool connected = false; // set on the main thread when a session is up; cleared when it ends
        quint64 session = 0;    // id of the task that serves the unit now (0: none)
        QString address;        // at most kMaxAddress
        QString port;           // at most kMaxPort
    };

    static bool ValidUnit(int unit) { return unit >= 1 && unit <= kUnits; }
    // Ends the unit's session and task and starts a new task that connects to the unit's address
    // (looked up first, on this thread's event loop, when it is a host name). False when the
    // unit's port is no port number.
    bool StartConnection(int unit);
    // The memo of a reconnect, when one of unit waits for its outcome.
    void ReportReconnect(int unit, bool cameUp);
    void StartPollTask(int unit, const QHostAddress& address, quint16 port);
    void OnTaskFinished(quint64 id);
    void Memo(const QString& text) { m_view.MemoAdd(text); }
    void Stop(PollTask* task);

    // Main thread, called by name from the poll tasks' notices: the session of task id is up; the
    // connection of task id failed; a line for the communication log.
    Q_INVOKABLE void SocketSessionConnected(int unit, quint64 id);
    Q_INVOKABLE void ConnectFailedHere(int unit, quint64 id);
    Q_INVOKABLE void CommLogHere(const QString& line);
    // Clears the connected flag of unit (no session until a new one says so).
    void SocketErrorHandler(int unit);

    // UnitLink, for the poll tasks (their threads). Each wait ends early when stop is set.
    bool SessionUp(int unit, quint64 id, const std::atomic<bool>& stop) override;
    void ConnectFailed(int unit, quint64 id) override;
    void SessionLost(int unit, quint64 id) override;
    bool WaitForStop(int unit, const std::atomic<bool>& stop, int ms) override;
    bool HasCommands(int unit) const override;
    QByteArray GetOneCmd(int unit) override;
    void PutPacket(const QString& packet, int unit) override;
    void CommLog(const QString& line) override;
    Logger& Log() override { return m_log; }
    void TaskEnded() override;

    // Constant after construction (read by the tasks too).
    const LinkConfig m_config;
    Logger& m_log;
    LinkView& m_view;
    PacketQueue& m_packets;

    // The main thread's own.
    ControllerStore m_store;
    std::array<PollTask*, kUnits + 1> m_taskTable{};         // [1..16]; the running task of each unit
    std::vector<std::unique_ptr<PollTask>> m_tasks;          // every task not yet ended
    std::array<quint64, kSocketUnits + 1> m_attempts{};      // [1..8]; counts StartConnection calls
    std::array<bool, kSocketUnits + 1> m_reconnectPending{}; // [1..8]; ConnectTCPIP awaits the outcome
    quint64 m_nextTaskId = 1;
    bool m_closed = false;

    // Shared with the poll tasks, protected by m_lock.
    mutable Mutex m_lock;
    std::array<UnitShared, kUnits + 1> m_units GUARDED_BY(m_lock); // [1..16]
    CommandBuffers m_buffers GUARDED_BY(m_lock);
    std::array<CondVar, kUnits + 1> m_changed; // per unit: something of it changed (waited on with m_lock)
};

} // namespace vp
