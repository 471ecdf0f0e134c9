#include "agent/ctrllink/poll_task.h"

#include "agent/ctrllink/controller_link.h"

namespace vp {

void PollTask::run() {
    using Kind = ControllerLink::ExchangeKind;
    using Outcome = ControllerLink::ReplyOutcome;
    QByteArray lastCommand;
    while (!m_stop) {
        if (!m_link.WaitUntilReady(m_unit, m_stop)) continue;

        Kind kind = Kind::Poll;
        if (m_resend && !lastCommand.isEmpty())
            kind = Kind::WaitAgain;
        else if (m_link.HasCommands(m_unit))
            kind = Kind::Command;
        const std::optional<ControllerLink::ExchangeStart> start = m_link.BeginExchange(m_unit, kind, m_stop);
        if (!start) break;
        for (const QByteArray& reply : start->earlier)
            HandOn(reply, false);
        if (kind == Kind::WaitAgain) {
            // The failed command is not sent again: this exchange only gives a late reply its time.
            m_resend = false;
            lastCommand.clear();
        } else {
            lastCommand = kind == Kind::Command ? start->command : QByteArray();
        }

        QList<QByteArray> replies;
        switch (m_link.AwaitReply(m_unit, replies, m_stop)) {
        case Outcome::Replied:
            for (qsizetype i = 0; i < replies.size(); ++i)
                HandOn(replies[i], i == 0);
            break;
        case Outcome::TimedOut:
            m_resend = true;
            break;
        case Outcome::ConnectionLost:
        case Outcome::Stopped:
            break;
        }
        m_link.Pause(m_unit, m_stop);
    }
    m_link.TaskEnded();
}

void PollTask::HandOn(const QByteArray& reply, bool answered) {
    const ReplyVerdict verdict = ClassifyReply(reply);
    if (verdict.packet) m_link.m_packets.InsertPacket(QString::fromLatin1(*verdict.packet));
    if (!answered) return;
    m_resend = verdict.negative;
}

} // namespace vp
