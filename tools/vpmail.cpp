// vpmail: the launcher's side of the agent's mailbox, for operators, scripts and tests.
//   vpmail read                          prints the block's text
//   vpmail write TEXT                    writes a request
//   vpmail wait PREFIX [--timeout S]     waits until the block's text starts with PREFIX
//   vpmail send TEXT REPLY [--timeout S] writes a request and waits for its reply
//   vpmail reprocess --source T|D --from YYYYMMDD --to YYYYMMDD --query SQL [--timeout S]
//                                        asks for a turbo run, waits for its end and reports how
//                                        it ended (the agent's ledger after the reply's zero byte)
// --timeout 0 waits without a limit. Exit codes: 0 done, 1 time-out, no agent, or a run that was
// refused, failed or stopped, 2 usage. vpmail never creates or replaces the block: that is the
// agent's.

#include "common/launch_guard.h"
#include "common/mailbox_texts.h"
#include "common/program_options.h"
#include "platform/mailbox_block.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

using namespace vp;

constexpr char kUsage[] =
    "vpmail read | write TEXT | wait PREFIX [--timeout S] | send TEXT REPLY [--timeout S]\n"
    "       vpmail reprocess --source T|D --from YYYYMMDD --to YYYYMMDD --query SQL [--timeout S]";

int Usage(const QString& wrong = QString()) {
    if (!wrong.isEmpty()) std::fprintf(stderr, "vpmail: %s\n", wrong.toLocal8Bit().constData());
    std::fprintf(stderr, "usage: %s\n", kUsage);
    return 2;
}

QByteArray Local(const QString& text) {
    return text.toLocal8Bit();
}

// Whether timeoutSeconds (0: no limit) have passed on timer.
bool TimedOut(const QElapsedTimer& timer, double timeoutSeconds) {
    return timeoutSeconds > 0 && double(timer.elapsed()) / 1000.0 > timeoutSeconds;
}

// Opens the agent's block; with patience (the agent may be starting), waits for it up to
// timeoutSeconds (0: looks once). Prints why it cannot and returns false.
bool OpenAgentBlock(MailboxBlock& block, double timeoutSeconds) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const MailboxBlock::Status status =
            block.Open(MailboxName(), kMailboxSize, MailboxBlock::OpenMode::ExistingOnly);
        if (status == MailboxBlock::Status::Mapped) return true;
        if (status != MailboxBlock::Status::NoAgent || timeoutSeconds == 0 || TimedOut(timer, timeoutSeconds)) {
            std::fprintf(stderr, "vpmail: %s\n", Local(block.LastError()).constData());
            return false;
        }
        QThread::msleep(50);
    }
}

// What is wrong with the arguments of "reprocess", or empty.
QString ReprocessArgumentError(const QString& source, const QString& from, const QString& to,
                               const QString& query) {
    const auto isDate = [](const QString& text) {
        return text.size() == 8 && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    };
    if (source != u"T" && source != u"D")
        return QStringLiteral("--source must be T or D, not \"%1\"").arg(source);
    if (!isDate(from)) return QStringLiteral("--from must be a date YYYYMMDD, not \"%1\"").arg(from);
    if (!isDate(to)) return QStringLiteral("--to must be a date YYYYMMDD, not \"%1\"").arg(to);
    if (from > to) return QStringLiteral("--from %1 is after --to %2").arg(from, to);
    if (query.trimmed().isEmpty()) return QStringLiteral("--query names no staff query");
    return {};
}

// The ledger's entry for tag, when the block holds a reply of the agent that carries it.
std::optional<TurboEntry> OwnEntry(const MailboxBlock& block, const QString& tag) {
    const QString text = block.ReadText();
    if (IsMailboxRequest(text)) return std::nullopt;
    return FindTurboEntry(ParseTurboLedger(block.ReadDetail()), tag);
}

// While a run is waited for: a line every few seconds, rewritten in place on a terminal.
class WaitProgress {
  public:
    void Show(const QElapsedTimer& timer) {
        const qint64 seconds = timer.elapsed() / 1000;
        if (seconds < m_next) return;
        m_next = seconds + (m_terminal ? 1 : 5);
        // The ledger says "queued" until the agent next writes the block: only the wait is shown.
        const QByteArray text = QStringLiteral("vpmail: waiting for the run's end, %1 s").arg(seconds).toLocal8Bit();
        std::fprintf(stderr, m_terminal ? "\r%s\x1b[K" : "%s\n", text.constData());
        m_shown = true;
    }
    ~WaitProgress() {
        if (m_terminal && m_shown) std::fputs("\n", stderr);
    }

  private:
    const bool m_terminal = ::isatty(STDERR_FILENO) == 1;
    qint64 m_next = 5;
    bool m_shown = false;
};

// Asks for a turbo run and reports how it ended.
int Reprocess(MailboxBlock& block, const QString& request, double timeout) {
    // The request is made unique, so that its line in the agent's ledger is this vpmail's own
    // whatever other launchers ask meanwhile.
    const QString unique = request + QStringLiteral(" /* vpmail %1.%2 */")
                                         .arg(QCoreApplication::applicationPid())
                                         .arg(QDateTime::currentMSecsSinceEpoch());
    const QString tag = TurboRequestTag(unique);
    QElapsedTimer timer;
    timer.start();
    block.WriteText(unique);
    std::optional<TurboEntry> entry;
    while (!(entry = OwnEntry(block, tag))) {
        if (timer.elapsed() > 30000 || !block.AgentServes()) {
            std::fputs("vpmail: the agent did not accept the request (no \"CRVTRP0\")\n", stderr);
            return 1;
        }
        QThread::msleep(5);
    }
    {
        WaitProgress progress;
        while (!TurboFinished(entry->state)) {
            if (!block.AgentServes()) {
                std::fputs("vpmail: the agent ended before the run did\n", stderr);
                return 1;
            }
            if (TimedOut(timer, timeout)) {
                std::fprintf(stderr, "vpmail: the run did not end within %.0f s (no \"RFA\")\n", timeout);
                return 1;
            }
            progress.Show(timer);
            QThread::msleep(5);
            if (const std::optional<TurboEntry> now = OwnEntry(block, tag)) entry = now;
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    switch (entry->state) {
    case TurboState::Done:
        // The agent's own account: "N of M staff-days stored in X s", or why there was nothing to do.
        std::printf("reprocess finished: %s\n",
                    entry->reason.isEmpty() ? QString::asprintf("%.2f s", seconds).toLocal8Bit().constData()
                                            : Local(entry->reason).constData());
        return 0;
    case TurboState::Stopped:
        std::fprintf(stderr, "vpmail: reprocess stopped after %.2f s: %s\n", seconds,
                     Local(entry->reason).constData());
        return 1;
    default:
        std::fprintf(stderr, "vpmail: reprocess %s: %s\n", Local(TurboStateText(entry->state)).constData(),
                     Local(entry->reason).constData());
        return 1;
    }
}

// Waits until the block's text starts with one of prefixes; the position of the one seen in
// prefixes, or -1 after timeoutSeconds.
int WaitAny(const MailboxBlock& block, const QStringList& prefixes, double timeoutSeconds) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const QString text = block.ReadText();
        for (qsizetype i = 0; i < prefixes.size(); ++i)
            if (text.startsWith(prefixes[i])) return int(i);
        if (TimedOut(timer, timeoutSeconds)) return -1;
        QThread::msleep(5);
    }
}

bool Wait(const MailboxBlock& block, const QString& prefix, double timeoutSeconds) {
    return WaitAny(block, {prefix}, timeoutSeconds) == 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto code = AnswerProgramOptions(
            argc, argv,
            {.name = "vpmail",
             .usage = kUsage,
             .details = "The launcher's side of the agent's mailbox (/dev/shm/VM3MapFile): reads and writes\n"
                        "requests, waits for replies and asks for reprocess runs. Exit codes: 0 done,\n"
                        "1 time-out, no agent, or a run refused, failed or stopped, 2 usage.",
             .ownOptions = {"--timeout"}}))
        return *code;
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    double timeout = 600;
    const qsizetype t = args.indexOf(QStringLiteral("--timeout"));
    if (t >= 0) {
        if (t + 1 >= args.size()) return Usage();
        bool ok = false;
        timeout = args[t + 1].toDouble(&ok);
        if (!ok || timeout < 0 || !std::isfinite(timeout))
            return Usage(QStringLiteral("--timeout must be a number of seconds, 0 for no limit"));
        args.remove(t, 2);
    }
    if (args.isEmpty()) return Usage();

    MailboxBlock block;
    const QString command = args[0];
    // How long a starting agent is waited for; without a limit on the rest, half a minute.
    const double agentPatience = timeout == 0 ? 30.0 : timeout;
    // Reading and writing look once; the commands that wait give a starting agent their time.
    const bool waits = command == u"wait" || command == u"send" || command == u"reprocess";
    if (!waits && command != u"read" && command != u"write")
        return Usage(QStringLiteral("unknown command \"%1\"").arg(command));
    if (command != u"reprocess" && args.size() != (command == u"send" ? 3 : command == u"read" ? 1 : 2))
        return Usage();
    if (command == u"reprocess") {
        QString source, from, to, query;
        for (qsizetype i = 1; i < args.size(); i += 2) {
            if (i + 1 >= args.size()) return Usage(QStringLiteral("%1 needs a value").arg(args[i]));
            if (args[i] == u"--source")
                source = args[i + 1].toUpper();
            else if (args[i] == u"--from")
                from = args[i + 1];
            else if (args[i] == u"--to")
                to = args[i + 1];
            else if (args[i] == u"--query")
                query = args[i + 1];
            else
                return Usage(QStringLiteral("unknown argument \"%1\"").arg(args[i]));
        }
        if (const QString wrong = ReprocessArgumentError(source, from, to, query); !wrong.isEmpty())
            return Usage(wrong);
        if (!OpenAgentBlock(block, std::min(agentPatience, 30.0))) return 1;
        return Reprocess(block, QStringLiteral("TRP") + source + from + to + query, timeout);
    }
    if (!OpenAgentBlock(block, waits ? agentPatience : 0)) return 1;
    if (command == u"read") {
        std::printf("%s\n", block.ReadText().toLocal8Bit().constData());
        return 0;
    }
    if (command == u"write") {
        block.WriteText(args[1]);
        return 0;
    }
    if (command == u"wait") {
        if (Wait(block, args[1], timeout)) return 0;
        std::fprintf(stderr, "vpmail: no \"%s\" within %.0f s\n", args[1].toLocal8Bit().constData(), timeout);
        return 1;
    }
    if (command == u"send") {
        block.WriteText(args[1]);
        if (Wait(block, args[2], timeout)) return 0;
        std::fprintf(stderr, "vpmail: no \"%s\" within %.0f s\n", args[2].toLocal8Bit().constData(), timeout);
        return 1;
    }
    return Usage();
}
