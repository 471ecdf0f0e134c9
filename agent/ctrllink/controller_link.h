#pragma once
// The agent's TCP/IP sessions with its controller units (TMsgForm, a form that is never shown).
// The units are the rows of M_Server, numbered 1 to 16; units 1 to 8 have a socket. FormCreate
// empties the command buffers, connects every defined unit that has a socket (ConnectIP) and
// starts one poll task per connected unit; FormClose asks the tasks to end, waits for them and
// closes the sockets.
//
// Threads. The link, its sockets and its socket events live on the thread that made it (the
// agent's main thread). The poll tasks run on threads of their own and reach the sockets only
// through steps that the main thread runs for them (a queued call the task waits for). Everything
// the tasks and the main thread share (the unit flags, the replies received, the command buffers
// and the steps waiting for the main thread) sits behind one lock, m_lock; the packet queue has a
// lock of its own.

#include "agent/ctrllink/command_buffers.h"
#include "agent/ctrllink/controller_store.h"
#include "agent/ctrllink/controller_wire.h"
#include "agent/ctrllink/packet_queue.h"
#include "common/log.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTcpSocket;

namespace vp {

class PollTask;

// What the link shows on the agent's window.
class LinkView {
  public:
    virtual ~LinkView() = default;
    virtual void MemoAdd(const QString& /*text*/) {}
    // Red memo after a failed reconnect (alarm true), white after a good one.
    virtual void SetMemoAlarm(bool /*alarm*/) {}
};

// The waits of the link and its poll tasks. The defaults are the units' own; tests shorten them.
struct LinkTimings {
    int settleStepMs = 2; // a settling wait of n sleeps 5 x n steps, then serves the events once
    int replySteps = 20;  // reply wait: at most replySteps x replyStepMs
    int replyStepMs = 100;
    int pauseSteps = 5; // pause between exchanges: at most pauseSteps x pauseStepMs
    int pauseStepMs = 10;
    int idleCheckMs = 100;  // a task whose unit is not connected looks again after this
    int closeWaitMs = 3000; // FormClose waits at most this long for the tasks to end
};

struct LinkConfig {
    QString IPPort = QStringLiteral("4000"); // [Server] IPPort: unit 1's port unless "4000"
    LinkTimings timings;
    // Where send errors go ("<PollTask.SendCommand>:" lines); nothing when empty.
    std::function<void(const QString&)> commLog;
};

class ControllerLink : public QObject {
    Q_OBJECT
  public:
    static constexpr int kUnits = 16;
    static constexpr int kSocketUnits = 8;
    static constexpr int kMaxAddress = 50;
    static constexpr int kMaxPort = 10;
    // Replies that came in while no exchange took them, kept at most per unit.
    static constexpr int kMaxWaitingReplies = 100;

    // db is the main thread's connection (M_Server is read through it); log, view and packets
    // must outlive the link.
    ControllerLink(LinkConfig config, const QSqlDatabase& db, Logger& log, LinkView& view,
                   PacketQueue& packets, QObject* parent = nullptr);
    ~ControllerLink() override;

    // Empties the command buffers, connects the units (ConnectIP) and starts a poll task for
    // every unit connected by then.
    void FormCreate();
    // Asks every poll task to end, waits for them (at most closeWaitMs) and closes the sockets.
    // Once closed, the link neither connects nor starts tasks again.
    void FormClose();

    // Loads the units from M_Server and connects every defined unit 1-8, with a settling wait of
    // 200 ms after each.
    void ConnectIP();
    // Connects unit (1-8) anew; when it is connected after a settling wait of 100 ms, starts its
    // poll task. True when connected. Reported on the memo either way.
    bool ConnectTCPIP(int unit);
    // Asks unit's poll task to end; its table entry is cleared at once.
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
    friend class PollTask;

    enum class ExchangeKind { Poll, Command, WaitAgain };
    struct ExchangeStart {
        QByteArray command;        // the command taken (Command)
        QList<QByteArray> earlier; // replies that came in before this exchange began
    };
    enum class ReplyOutcome { Replied, TimedOut, ConnectionLost, Stopped };
    // A step a poll task waits for while the main thread runs it.
    struct MainStep {
        int unit = 0;
        ExchangeKind kind = ExchangeKind::Poll;
        ExchangeStart result;
        bool done = false;
        bool cancelled = false;
    };
    // Per unit, main thread only.
    struct UnitSocket {
        QTcpSocket* socket = nullptr;
        ReplyAssembler assembler;
    };
    // Per unit, shared with the poll task: behind m_lock.
    struct UnitShared {
        bool defined = false;
        bool connected = false;
        bool awaitingReply = false;
        QString address; // at most kMaxAddress
        QString port;    // at most kMaxPort
        std::deque<QByteArray> replies;
    };

    static bool ValidUnit(int unit) { return unit >= 1 && unit <= kUnits; }
    void SettlingWait(int n);
    void StartConnection(int unit);
    void StartPollTask(int unit);
    void OnTaskFinished(quint64 id);
    void SendToUnit(int unit, const QByteArray& text);
    void Memo(const QString& text) { m_view.MemoAdd(text); }

    // Socket events (main thread).
    void SocketSessionConnected(int unit);
    void SocketSessionClosed(int unit);
    void SocketProcessData(int unit);
    void SocketErrorHandler(int unit);

    // For the poll tasks (their threads). Each wait ends early when stop is set.
    bool WaitUntilReady(int unit, const std::atomic<bool>& stop);
    bool HasCommands(int unit) const;
    // Runs the start of an exchange on the main thread: hands back the replies that came in
    // before, marks the reply awaited and sends the poll or the next command (nothing for
    // WaitAgain). nullopt when stop was set before the main thread got to it.
    std::optional<ExchangeStart> BeginExchange(int unit, ExchangeKind kind, const std::atomic<bool>& stop);
    ReplyOutcome AwaitReply(int unit, QList<QByteArray>& replies, const std::atomic<bool>& stop);
    void Pause(int unit, const std::atomic<bool>& stop);
    // The task's last touch of the shared state: whoever frees the task takes m_lock first and so
    // sees everything the task did.
    void TaskEnded();
    void Stop(PollTask* task);

    // Main thread: runs the steps the tasks wait for.
    void RunMainSteps();
    ExchangeStart RunExchangeStep(int unit, ExchangeKind kind);

    LinkConfig m_config;
    ControllerStore m_store;
    Logger& m_log;
    LinkView& m_view;
    PacketQueue& m_packets;
    std::array<UnitSocket, kSocketUnits + 1> m_sockets; // [1..8]
    std::array<PollTask*, kUnits + 1> m_taskTable{};    // [1..16]; the running task of each unit
    std::vector<std::unique_ptr<PollTask>> m_tasks;     // every task not yet ended (main thread)
    quint64 m_nextTaskId = 1;
    bool m_closed = false;

    mutable std::mutex m_lock;                                 // guards everything below
    std::array<UnitShared, kUnits + 1> m_units;                // [1..16]
    std::array<std::condition_variable, kUnits + 1> m_changed; // per unit: something of it changed
    CommandBuffers m_buffers;
    std::deque<std::shared_ptr<MainStep>> m_steps;
};

} // namespace vp
