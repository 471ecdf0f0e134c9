#pragma once
// The poll task of one controller unit (TPollTask): a thread that makes the unit's TCP session and
// serves it. While the session is up it sends the unit's next queued command or else a poll,
// waits for the reply (at most two seconds), queues every reply that carries data as a packet,
// and pauses up to 50 ms before the next exchange (less when a command is queued). A negative
// acknowledgement or a missing reply fails the exchange: the following exchange sends nothing and
// only waits out one more reply time, and a failed command is then dropped, never sent twice. A
// reply without NAK clears that state. When the unit closes the session, the task waits until it
// is asked to end (only a new task makes a new session).
//
// The task's socket is created, used and closed on the task's own thread, with blocking waits
// that are cut into short steps (at most one reply-wait step) so that an end request is seen
// within one step. Polling an idle unit never wakes the main thread. Started and
// ended by the ControllerLink only; it ends at its next check after Stop.

#include "agent/ctrllink/controller_wire.h"
#include "agent/ctrllink/unit_socket.h"

#include <QHostAddress>
#include <QThread>
#include <atomic>

namespace vp {

class ControllerLink;

class PollTask : public QThread {
  public:
    PollTask(ControllerLink& link, int unit, quint64 id, const QHostAddress& address, quint16 port)
        : m_link(link), m_unit(unit), m_id(id), m_address(address), m_port(port) {}
    int Unit() const { return m_unit; }
    quint64 Id() const { return m_id; }

  protected:
    void run() override;

  private:
    friend class ControllerLink;
    enum class Outcome { Replied, TimedOut, ConnectionLost, Stopped };

    // Connects the socket; true when the session is up and the main thread knows it.
    bool Connect(UnitSocket& socket);
    // The exchanges, until the session ends or the task is asked to end.
    void Poll(UnitSocket& socket);
    // Waits up to ms for bytes and feeds them to the assembler.
    void Receive(UnitSocket& socket, int ms);
    // Sends text; a failure goes to the communication log (the session is closed then).
    bool Send(UnitSocket& socket, const QByteArray& text);
    // Waits for the reply to the exchange just begun (the first complete reply).
    Outcome AwaitReply(UnitSocket& socket);
    // Handles one reply; answered is false for a reply that was not the answer to the exchange.
    void HandOn(const QByteArray& reply, bool answered);

    ControllerLink& m_link;
    const int m_unit;
    const quint64 m_id;
    const QHostAddress m_address;
    const quint16 m_port;
    std::atomic<bool> m_stop{false}; // set by the link (under its lock) to end the task
    bool m_resend = false;
    ReplyAssembler m_assembler;
    QList<QByteArray> m_replies; // complete replies not handed on yet
};

} // namespace vp
