// vpmail: the launcher's side of the agent's mailbox, for operators, scripts and tests.
//   vpmail read                          prints the block's text
//   vpmail write TEXT                    writes a request
//   vpmail wait PREFIX [--timeout S]     waits until the block's text starts with PREFIX
//   vpmail send TEXT REPLY [--timeout S] writes a request and waits for its reply
//   vpmail reprocess --source T|D --from YYYYMMDD --to YYYYMMDD --query SQL [--timeout S]
//                                        asks for a turbo run, waits for "CRVTRP0" and "RFA",
//                                        and reports how long the run took
// Exit codes: 0 done, 1 time-out or no block, 2 usage.

#include "common/launch_guard.h"
#include "common/program_options.h"
#include "platform/mailbox_block.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstring>

namespace {

using namespace vp;

constexpr char kUsage[] =
    "vpmail read | write TEXT | wait PREFIX [--timeout S] | send TEXT REPLY [--timeout S]\n"
    "       vpmail reprocess --source T|D --from YYYYMMDD --to YYYYMMDD --query SQL [--timeout S]";

int Usage() {
    std::fprintf(stderr, "usage: %s\n", kUsage);
    return 2;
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
        if (double(timer.elapsed()) / 1000.0 > timeoutSeconds) return -1;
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
                        "1 time-out or no block, 2 usage.",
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
        if (!ok) return Usage();
        args.remove(t, 2);
    }
    if (args.isEmpty()) return Usage();

    MailboxBlock block;
    if (block.Open(MailboxName(), kMailboxSize) != MailboxBlock::Status::Mapped) {
        std::fprintf(stderr, "vpmail: cannot open the mailbox: %s\n",
                     block.LastError().toLocal8Bit().constData());
        return 1;
    }
    const QString command = args[0];
    if (command == u"read" && args.size() == 1) {
        std::printf("%s\n", block.ReadText().toLocal8Bit().constData());
        return 0;
    }
    if (command == u"write" && args.size() == 2) {
        block.WriteText(args[1]);
        return 0;
    }
    if (command == u"wait" && args.size() == 2) {
        if (Wait(block, args[1], timeout)) return 0;
        std::fprintf(stderr, "vpmail: no \"%s\" within %.0f s\n", args[1].toLocal8Bit().constData(), timeout);
        return 1;
    }
    if (command == u"send" && args.size() == 3) {
        block.WriteText(args[1]);
        if (Wait(block, args[2], timeout)) return 0;
        std::fprintf(stderr, "vpmail: no \"%s\" within %.0f s\n", args[2].toLocal8Bit().constData(), timeout);
        return 1;
    }
    if (command == u"reprocess") {
        QString source, from, to, query;
        for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
            if (args[i] == u"--source")
                source = args[i + 1].toUpper();
            else if (args[i] == u"--from")
                from = args[i + 1];
            else if (args[i] == u"--to")
                to = args[i + 1];
            else if (args[i] == u"--query")
                query = args[i + 1];
            else
                return Usage();
        }
        if ((source != u"T" && source != u"D") || from.size() != 8 || to.size() != 8 || query.isEmpty())
            return Usage();
        QElapsedTimer timer;
        timer.start();
        block.WriteText(QStringLiteral("TRP") + source + from + to + query);
        // A run that ends within one look at the block overwrites "CRVTRP0" with "RFA" before it
        // is seen: either answer means the request was taken.
        const int answer = WaitAny(block, {QStringLiteral("CRVTRP0"), QStringLiteral("RFA")}, 30);
        if (answer < 0) {
            std::fputs("vpmail: the agent did not accept the request (no \"CRVTRP0\")\n", stderr);
            return 1;
        }
        if (answer == 0 && !Wait(block, QStringLiteral("RFA"), timeout)) {
            std::fprintf(stderr, "vpmail: the run did not end within %.0f s (no \"RFA\")\n", timeout);
            return 1;
        }
        std::printf("reprocess finished in %.2f s\n", double(timer.nsecsElapsed()) / 1e9);
        return 0;
    }
    return Usage();
}
