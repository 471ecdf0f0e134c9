#pragma once
// The poll task of one controller unit (TPollTask): a thread that, while its unit is connected,
// sends the unit's next queued command or else a poll, waits for the reply (at most two seconds),
// queues every reply that carries data as a packet, and pauses up to 50 ms before the next
// exchange (less when a command is queued). A negative acknowledgement or a missing reply fails
// the exchange: the following exchange sends nothing and only waits out one more reply time, and
// a failed command is then dropped, never sent twice. A reply without NAK clears that state.
//
// The task owns no socket: the link's main thread sends for it. Started and ended by the
// ControllerLink only; it ends at its next check after Stop.

#include <QThread>
#include <atomic>

namespace vp {

class ControllerLink;

class PollTask : public QThread {
  public:
    PollTask(ControllerLink& link, int unit, quint64 id) : m_link(link), m_unit(unit), m_id(id) {}
    int Unit() const { return m_unit; }
    quint64 Id() const { return m_id; }

  protected:
    void run() override;

  private:
    friend class ControllerLink;
    // Handles one reply; answered is false for a reply that came in before its exchange began.
    void HandOn(const QByteArray& reply, bool answered);

    ControllerLink& m_link;
    const int m_unit;
    const quint64 m_id;
    std::atomic<bool> m_stop{false}; // set by the link (under its lock) to end the task
    bool m_resend = false;
};

} // namespace vp
