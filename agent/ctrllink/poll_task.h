#pragma once
// The poll task of one controller unit (TPollTask): a thread that makes the unit's TCP session and
// serves it. While the session is up it sends the unit's next queued command or else a poll,
// waits for the reply (at most two seconds), queues a reply that carries data as a packet, and
// pauses up to 50 ms before the next exchange (less when a command is queued). A negative
// acknowledgement or a missing reply fails the exchange: the following exchange sends nothing and
// only waits out one more reply time, and a failed command is then dropped, never sent twice. A
// reply without NAK clears that state. When the unit closes the session, the task waits until it
// is asked to end (only a new task makes a new session).
//
// An exchange, from one send to the next, queues at most one packet: the answer when it carries
// data, or else the first reply outside the exchange that holds a record (22 bytes or more).
// Every other reply outside an exchange is dropped; they are counted and logged once a minute per
// unit. A unit that sends more than kFloodBytes in one exchange floods: its session is cut off
// (logged) and made anew after one reply time, within the same task.
//
// The task's socket is created, used and closed on the task's own thread, with blocking waits
// that are cut into short steps (at most one reply-wait step) so that an end request is seen
// within one step; the pause waits on the socket and the task's wake-up descriptor together. A
// short answer (ACK, NAK or CR alone, the idle unit's usual reply) does not wake the task: it is
// read one reply-wait step (100 ms) and a pause after the send, when a task that looks for the
// reply in whole steps would first have seen it and paused; the next exchange follows at once. So
// an idle unit is polled about every 150 ms, at one wake-up, a send, a wait and a read per
// exchange, and never wakes the main thread. A reply that carries a record wakes the task at
// once. Started and ended by the ControllerLink only; it ends at its next check after RequestStop.
//
// The task knows its unit only through UnitLink, which the link implements: the unit's session
// flags and the waits on them, the unit's command buffer, the packet queue and the log.

#include "agent/ctrllink/controller_wire.h"
#include "agent/ctrllink/unit_socket.h"
#include "common/log.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <atomic>

namespace vp {

// The waits of the link and its poll tasks. The defaults are the units' own; tests shorten them.
struct LinkTimings {
    int connectLimitMs = 30000; // a connection attempt not complete by then is given up
    int replySteps = 20;        // reply wait: at most replySteps x replyStepMs
    int replyStepMs = 100;
    int pauseSteps = 5; // pause between exchanges: at most pauseSteps x pauseStepMs
    int pauseStepMs = 10;
    int idleCheckMs = 100; // a task that is connecting looks for an end request this often
};

// What a poll task asks of its unit; called on the task's thread. The link keeps the unit's state
// behind its own lock, and the waits below read the task's stop flag under that lock: the link
// sets the flag (RequestStop) under it too, so that no wait misses an end request.
class UnitLink {
  public:
    // Has the main thread take the session of task id as connected; false when stop was set
    // meanwhile.
    virtual bool SessionUp(int unit, quint64 id, const std::atomic<bool>& stop) = 0;
    // The connection attempt of task id failed (told to the main thread).
    virtual void ConnectFailed(int unit, quint64 id) = 0;
    // The session of task id ended: the unit is not connected (unless a newer task serves it).
    virtual void SessionLost(int unit, quint64 id) = 0;
    // Waits until stop is set, or at most ms when ms >= 0; true when stop is set.
    virtual bool WaitForStop(int unit, const std::atomic<bool>& stop, int ms) = 0;
    virtual bool HasCommands(int unit) const = 0;
    // Takes the unit's oldest queued command (empty when none).
    virtual QByteArray GetOneCmd(int unit) = 0;
    // Queues a packet the unit sent.
    virtual void PutPacket(const QString& packet, int unit) = 0;
    // Hands a send error to the communication log, on the main thread.
    virtual void CommLog(const QString& line) = 0;
    // The agent's log (thread-safe).
    virtual Logger& Log() = 0;
    // The task's last touch of the unit's state: whoever frees the task takes the link's lock
    // first and so sees everything the task did.
    virtual void TaskEnded() = 0;

  protected:
    ~UnitLink() = default;
};

class PollTask : public QThread {
  public:
    // Bytes one exchange may bring (its reply and what comes outside it) before the unit counts as
    // flooding: far more than a unit's longest reply, a few milliseconds of an endless stream.
    static constexpr qsizetype kFloodBytes = 64 * 1024;
    // The shortest reply outside an exchange that is taken for a record (the shortest clock record).
    static constexpr qsizetype kRecordBytes = 22;

    PollTask(UnitLink& link, const LinkTimings& timings, int unit, quint64 id, const QHostAddress& address,
             quint16 port);
    ~PollTask() override;
    int Unit() const { return m_unit; }
    quint64 Id() const { return m_id; }
    // Cuts the task's pause short (a command was queued, or it is asked to end). Any thread.
    void Wake();
    // Asks the task to end. The link calls it under the lock its waits use, then wakes the waits
    // and the task.
    void RequestStop() { m_stop = true; }

  protected:
    void run() override;

  private:
    enum class Outcome { Replied, TimedOut, ConnectionLost, Flooded, Stopped };
    // Bytes in the socket that wake the task: more than the longest short answer (ACK or NAK
    // with CR).
    static constexpr int kWakeBytes = 3;

    // Connects the socket; true when the session is up and the main thread knows it.
    bool Connect(UnitSocket& socket);
    // The exchanges, until the session ends, the unit floods (true) or the task is asked to end.
    bool Poll(UnitSocket& socket);
    // Waits up to ms for bytes and feeds them to the assembler.
    void Receive(UnitSocket& socket, int ms);
    // Sends text; a failure goes to the communication log (the session is closed then).
    bool Send(UnitSocket& socket, const QByteArray& text);
    // Waits for the reply to the exchange just begun (the first complete reply). pauseOver tells
    // whether the pause after the reply has passed while the task waited (a short answer read
    // only when the quiet part of quietMs ended).
    Outcome AwaitReply(UnitSocket& socket, int quietMs, bool& pauseOver);
    // Handles one reply; answered is false for a reply that was not the answer to the exchange.
    void HandOn(const QByteArray& reply, bool answered);
    // Hands on the complete replies that came in outside an exchange.
    void TakeStrays(UnitSocket& socket);
    // The pause of ms between exchanges, cut short by a queued command, an end request or a flood.
    // Replies that come in meanwhile are strays; a pause that waited ends with a look at the
    // socket, and every pause drops a reply still incomplete, so that nothing from before the
    // next exchange is taken for its answer.
    void Pause(UnitSocket& socket, int ms);
    bool Flooded() const { return m_exchangeBytes > kFloodBytes; }
    // Logs the dropped replies once a minute, or now when final.
    void ReportStrays(bool final);

    UnitLink& m_link;
    const LinkTimings m_timings;
    const int m_unit;
    const quint64 m_id;
    const QHostAddress m_address;
    const quint16 m_port;
    std::atomic<bool> m_stop{false}; // set by RequestStop (under the link's lock) to end the task
    const int m_wake;                // readable once Wake was called, until the pause takes it
    bool m_resend = false;
    ReplyAssembler m_assembler;
    QList<QByteArray> m_replies; // complete replies not handed on yet
    qsizetype m_exchangeBytes = 0;
    bool m_packetQueued = false; // the current exchange has queued its packet
    int m_dropped = 0;           // replies dropped since the last report
    int m_droppedRecords = 0;    // of them, replies that held a record
    QElapsedTimer m_sinceReport;
};

} // namespace vp
