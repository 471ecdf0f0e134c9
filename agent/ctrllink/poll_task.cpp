#include "agent/ctrllink/poll_task.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace vp {

PollTask::PollTask(UnitLink& link, const LinkTimings& timings, int unit, quint64 id,
                   const QHostAddress& address, quint16 port)
    : m_link(link), m_timings(timings), m_unit(unit), m_id(id), m_address(address), m_port(port),
      m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PollTask::~PollTask() {
    if (m_wake >= 0) ::close(m_wake);
}

void PollTask::Wake() {
    const eventfd_t one = 1;
    if (m_wake >= 0) (void)::eventfd_write(m_wake, one);
}

void PollTask::run() {
    const LinkTimings& t = m_timings;
    bool sessionWasUp = false;
    for (;;) {
        UnitSocket socket; // made, used and closed on this thread only
        if (!Connect(socket)) break;
        sessionWasUp = true;
        const bool flooded = Poll(socket);
        socket.Close();
        ReportStrays(true);
        if (!flooded) break;
        m_link.Log().WriteLog(QStringLiteral("FEP #%1 : more than %2 bytes in one exchange, session cut off")
                                  .arg(m_unit)
                                  .arg(kFloodBytes));
        m_link.SessionLost(m_unit, m_id);
        if (m_link.WaitForStop(m_unit, m_stop, t.replySteps * t.replyStepMs)) break;
        m_assembler.Reset();
        m_replies.clear();
    }
    m_link.SessionLost(m_unit, m_id);
    // A unit that closed its session keeps its task until it is asked to end (a new session
    // comes with a new task).
    if (sessionWasUp) m_link.WaitForStop(m_unit, m_stop, -1);
    m_link.TaskEnded();
}

bool PollTask::Connect(UnitSocket& socket) {
    const LinkTimings& t = m_timings;
    if (!socket.Connect(m_address, m_port, t.connectLimitMs, t.idleCheckMs, m_stop)) {
        VP_DETAIL(m_link.Log(), 10,
                  QStringLiteral("FEP #%1 : %2 Port:%3 : %4")
                      .arg(m_unit)
                      .arg(m_address.toString())
                      .arg(m_port)
                      .arg(socket.Error()));
        m_link.ConnectFailed(m_unit, m_id);
        return false;
    }
    return m_link.SessionUp(m_unit, m_id, m_stop);
}

bool PollTask::Poll(UnitSocket& socket) {
    const LinkTimings& t = m_timings;
    const int pauseMs = t.pauseSteps * t.pauseStepMs;
    const QByteArray poll = PollText();
    QByteArray lastCommand;
    // The units' short answers (ACK CR, NAK CR, CR alone) do not wake the task; a reply that
    // carries a record does (see AwaitReply).
    socket.SetWakeBytes(kWakeBytes);
    m_sinceReport.start();
    TakeStrays(socket);
    while (!m_stop && socket.IsOpen()) {
        ReportStrays(false);
        m_exchangeBytes = 0;
        m_packetQueued = false;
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

        // A reply is first looked for one reply-wait step after the send, and the pause follows
        // (none while commands wait): an idle unit is polled about every 150 ms.
        const int quietMs = t.replyStepMs + (m_link.HasCommands(m_unit) ? 0 : pauseMs);
        bool pauseOver = false;
        switch (AwaitReply(socket, quietMs, pauseOver)) {
        case Outcome::Replied:
            for (qsizetype i = 0; i < m_replies.size(); ++i)
                HandOn(m_replies[i], i == 0);
            m_replies.clear();
            break;
        case Outcome::TimedOut:
            m_resend = true;
            pauseOver = false;
            break;
        case Outcome::ConnectionLost:
        case Outcome::Flooded:
        case Outcome::Stopped:
            break;
        }
        if (!Flooded()) Pause(socket, pauseOver ? 0 : pauseMs);
        if (Flooded()) return true;
    }
    return false;
}

void PollTask::TakeStrays(UnitSocket& socket) {
    // What came in outside an exchange is not the answer to the next one.
    Receive(socket, 0);
    for (const QByteArray& reply : std::exchange(m_replies, {}))
        HandOn(reply, false);
}

void PollTask::Pause(UnitSocket& socket, int ms) {
    if (ms > 0) {
        QElapsedTimer clock;
        clock.start();
        // Later wake-ups (a command queued, an end request) make m_wake readable; one that came
        // during the reply wait was taken there, so the shared state is looked at first.
        bool cut = m_stop || m_link.HasCommands(m_unit);
        while (!cut) {
            const qint64 left = ms - clock.elapsed();
            if (left <= 0) break;
            const UnitSocket::Waited waited = socket.Wait(int(left), m_wake);
            if (waited == UnitSocket::Waited::TimedOut) break;
            if (waited == UnitSocket::Waited::Readable) {
                TakeStrays(socket);
                if (!socket.IsOpen() || Flooded()) return;
            } else {
                eventfd_t count = 0;
                (void)::eventfd_read(m_wake, &count);
            }
            cut = m_stop || m_link.HasCommands(m_unit);
        }
        // Short strays do not wake the pause: they are taken before the next exchange.
        TakeStrays(socket);
    }
    if (m_assembler.Pending() > 0) {
        // A reply still incomplete when the next exchange begins would swallow its answer.
        VP_DETAIL(m_link.Log(), 10,
                  QStringLiteral("FEP #%1 : incomplete reply of %2 bytes dropped")
                      .arg(m_unit)
                      .arg(m_assembler.Pending()));
        m_assembler.Reset();
    }
}

void PollTask::Receive(UnitSocket& socket, int ms) {
    QByteArray bytes;
    if (socket.Receive(bytes, ms) != UnitSocket::Received::Data) return;
    m_exchangeBytes += bytes.size();
    m_replies += m_assembler.Feed(bytes);
}

bool PollTask::Send(UnitSocket& socket, const QByteArray& text) {
    const LinkTimings& t = m_timings;
    if (socket.Send(text, t.replySteps * t.replyStepMs, t.replyStepMs, m_stop)) return true;
    if (!m_stop) m_link.CommLog(QStringLiteral("<PollTask.SendCommand>:") + socket.Error());
    return false;
}

PollTask::Outcome PollTask::AwaitReply(UnitSocket& socket, int quietMs, bool& pauseOver) {
    const LinkTimings& t = m_timings;
    const int limit = t.replySteps * t.replyStepMs;
    QElapsedTimer clock;
    clock.start();
    // First the quiet part: a reply that carries a record ends it at once; a short answer is read
    // when it ends, and the pause after it has then passed meanwhile (one wake-up per idle
    // exchange). A queued command or an end request ends the wait for a short answer that is
    // already here.
    while (m_replies.isEmpty()) {
        if (m_stop) return Outcome::Stopped;
        if (!socket.IsOpen()) return Outcome::ConnectionLost;
        if (Flooded()) return Outcome::Flooded;
        const qint64 left = quietMs - clock.elapsed();
        if (left <= 0) break;
        const UnitSocket::Waited waited = socket.Wait(int(left), m_wake);
        if (waited == UnitSocket::Waited::Woken) {
            eventfd_t count = 0;
            (void)::eventfd_read(m_wake, &count);
        }
        Receive(socket, 0);
        if (waited == UnitSocket::Waited::TimedOut) break;
    }
    pauseOver = !m_replies.isEmpty() && clock.elapsed() >= quietMs;
    // Then the rest of the reply time. Two replies can come in one read: a complete one already
    // here ends the wait at once.
    while (m_replies.isEmpty()) {
        if (m_stop) return Outcome::Stopped;
        if (!socket.IsOpen()) return Outcome::ConnectionLost; // the unit closed it, or it broke
        if (Flooded()) return Outcome::Flooded;
        const qint64 left = limit - clock.elapsed();
        if (left <= 0) return Outcome::TimedOut;
        Receive(socket, int(std::min<qint64>(left, t.replyStepMs)));
    }
    return Outcome::Replied;
}

void PollTask::HandOn(const QByteArray& reply, bool answered) {
    const ReplyVerdict verdict = ClassifyReply(reply);
    if (answered) m_resend = verdict.negative;
    const bool record = verdict.packet && verdict.packet->size() >= kRecordBytes;
    if (verdict.packet && !m_packetQueued && (answered || record)) {
        m_link.PutPacket(QString::fromLatin1(*verdict.packet), m_unit);
        m_packetQueued = true;
        return;
    }
    if (answered) return;
    ++m_dropped;
    if (record) ++m_droppedRecords;
}

void PollTask::ReportStrays(bool final) {
    if (m_dropped == 0 || (!final && m_sinceReport.elapsed() < 60000)) return;
    m_link.Log().WriteLog(
        QStringLiteral("FEP #%1 : %2 replies outside an exchange dropped (%3 with a record)")
            .arg(m_unit)
            .arg(m_dropped)
            .arg(m_droppedRecords));
    m_dropped = m_droppedRecords = 0;
    m_sinceReport.start();
}

} // namespace vp
