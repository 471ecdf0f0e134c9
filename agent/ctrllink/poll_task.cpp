#include "agent/ctrllink/poll_task.h"

#include "agent/ctrllink/controller_link.h"

#include <QElapsedTimer>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vp {

PollTask::PollTask(ControllerLink& link, int unit, quint64 id, const QHostAddress& address, quint16 port)
    : m_link(link), m_unit(unit), m_id(id), m_address(address), m_port(port),
      m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PollTask::~PollTask() {
    if (m_wake >= 0) ::close(m_wake);
}

void PollTask::Wake() {
    const eventfd_t one = 1;
    if (m_wake >= 0) (void)::eventfd_write(m_wake, one);
}

void PollTask::run() {
    bool sessionWasUp = false;
    {
        UnitSocket socket; // made, used and closed on this thread only
        if (Connect(socket)) {
            sessionWasUp = true;
            Poll(socket);
        }
    }
    m_link.SessionLost(m_unit, m_id);
    // A unit that closed its session keeps its task until it is asked to end (a new session
    // comes with a new task).
    if (sessionWasUp) m_link.WaitForStop(m_unit, m_stop);
    m_link.TaskEnded();
}

bool PollTask::Connect(UnitSocket& socket) {
    const LinkTimings& t = m_link.m_config.timings;
    if (!socket.Connect(m_address, m_port, t.connectLimitMs, t.idleCheckMs, m_stop)) {
        VP_DETAIL(m_link.m_log, 10,
                  QStringLiteral("FEP #%1 : %2 Port:%3 : %4")
                      .arg(m_unit)
                      .arg(m_address.toString())
                      .arg(m_port)
                      .arg(socket.Error()));
        return false;
    }
    return m_link.SessionUp(m_unit, m_id, m_stop);
}

void PollTask::Poll(UnitSocket& socket) {
    const QByteArray poll = PollText();
    QByteArray lastCommand;
    TakeStrays(socket);
    while (!m_stop && socket.IsOpen()) {
        if (m_resend && !lastCommand.isEmpty()) {
            // The failed command is not sent again: this exchange only gives a late reply its time.
            m_resend = false;
            lastCommand.clear();
        } else if (m_link.HasCommands(m_unit)) {
            lastCommand = m_link.GetOneCmd(m_unit);
            if (!Send(socket, lastCommand)) break;
        } else {
            lastCommand.clear();
            if (!Send(socket, poll)) break;
        }

        switch (AwaitReply(socket)) {
        case Outcome::Replied:
            for (qsizetype i = 0; i < m_replies.size(); ++i)
                HandOn(m_replies[i], i == 0);
            m_replies.clear();
            break;
        case Outcome::TimedOut:
            m_resend = true;
            break;
        case Outcome::ConnectionLost:
        case Outcome::Stopped:
            break;
        }
        Pause(socket);
    }
}

void PollTask::TakeStrays(UnitSocket& socket) {
    // What came in outside an exchange is not the answer to the next one.
    Receive(socket, 0);
    for (const QByteArray& reply : std::exchange(m_replies, {}))
        HandOn(reply, false);
}

void PollTask::Pause(UnitSocket& socket) {
    const LinkTimings& t = m_link.m_config.timings;
    const int limit = t.pauseSteps * t.pauseStepMs;
    QElapsedTimer clock;
    clock.start();
    // A command queued or an end request since the task last looked has made m_wake readable, so
    // the first wait ends at once then; the shared state is looked at only after a wake-up.
    bool cut = false;
    while (!cut) {
        const qint64 left = std::max<qint64>(limit - clock.elapsed(), 0);
        const UnitSocket::Waited waited = socket.Wait(int(left), m_wake);
        if (waited == UnitSocket::Waited::TimedOut) break;
        if (waited == UnitSocket::Waited::Readable) {
            TakeStrays(socket);
            if (!socket.IsOpen()) return;
            continue;
        }
        eventfd_t count = 0;
        (void)::eventfd_read(m_wake, &count);
        cut = m_stop || m_link.HasCommands(m_unit);
    }
    if (m_assembler.Pending() > 0) {
        // A reply still incomplete when the next exchange begins would swallow its answer.
        VP_DETAIL(m_link.m_log, 10,
                  QStringLiteral("FEP #%1 : incomplete reply of %2 bytes dropped")
                      .arg(m_unit)
                      .arg(m_assembler.Pending()));
        m_assembler.Reset();
    }
}

void PollTask::Receive(UnitSocket& socket, int ms) {
    QByteArray bytes;
    if (socket.Receive(bytes, ms) == UnitSocket::Received::Data) m_replies += m_assembler.Feed(bytes);
}

bool PollTask::Send(UnitSocket& socket, const QByteArray& text) {
    const LinkTimings& t = m_link.m_config.timings;
    if (socket.Send(text, t.replySteps * t.replyStepMs)) return true;
    m_link.CommLog(QStringLiteral("<PollTask.SendCommand>:") + socket.Error());
    return false;
}

PollTask::Outcome PollTask::AwaitReply(UnitSocket& socket) {
    const LinkTimings& t = m_link.m_config.timings;
    const int limit = t.replySteps * t.replyStepMs;
    QElapsedTimer clock;
    clock.start();
    // Two replies can come in one read: a complete one already here ends the wait at once.
    while (m_replies.isEmpty()) {
        if (m_stop) return Outcome::Stopped;
        if (!socket.IsOpen()) return Outcome::ConnectionLost; // the unit closed it, or it broke
        const qint64 left = limit - clock.elapsed();
        if (left <= 0) return Outcome::TimedOut;
        Receive(socket, int(std::min<qint64>(left, t.replyStepMs)));
    }
    return Outcome::Replied;
}

void PollTask::HandOn(const QByteArray& reply, bool answered) {
    const ReplyVerdict verdict = ClassifyReply(reply);
    if (verdict.packet) m_link.m_packets.InsertPacket(QString::fromLatin1(*verdict.packet));
    if (!answered) return;
    m_resend = verdict.negative;
}

} // namespace vp
