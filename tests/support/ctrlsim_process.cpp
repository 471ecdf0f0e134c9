/*
 * Runs the ctrlsim simulator as a child process for the tests. Start spawns it with posix_spawn,
 * keeps a pipe to its standard input for Feed, and reads its standard output once to learn its
 * ports, one line per unit. Log, Count and WaitFor re-read the whole log file in the fixture's
 * temporary folder on every call. WaitUntil polls a condition while serving the calling thread's
 * events. Stop kills and reaps the child, and Start calls Stop first, so one fixture can be
 * started again.
 */
#include "tests/support/ctrlsim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vp::test {

CtrlSim::~CtrlSim() {
    Stop();
}

bool CtrlSim::Start(const QStringList& arguments, int port) {
    // Stopping first makes a second Start replace the running simulator rather than leave its
    // process and pipe behind.
    Stop();
    QList<QByteArray> args{CTRLSIM_PATH, "--port", QByteArray::number(port), "--log",
                           m_dir.filePath("ctrlsim.log").toLocal8Bit()};
    for (const QString& a : arguments)
        args << a.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::signal(SIGPIPE, SIG_IGN); // a simulator that went away must not end the test
    int in[2], out[2];
    // Both pipes are close-on-exec. The dup2 actions give the child descriptors 0 and 1 without
    // that flag, so only those two ends survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    m_pid = pid;
    m_input = in[1];
    const qsizetype unitsAt = arguments.indexOf(QStringLiteral("--units"));
    // "--units N" waits for N port lines. A missing or non-numeric count falls to 1 through max,
    // so "--units 3" waits for three lines and "--units x" waits for one.
    const int units = unitsAt >= 0 ? std::max(1, arguments.value(unitsAt + 1).toInt()) : 1;
    QByteArray printed;
    pollfd fd{out[0], POLLIN, 0};
    // Reading stops when one newline per unit has arrived, at end of file, or after 10 s pass with
    // no output.
    while (printed.count('\n') < units && ::poll(&fd, 1, 10000) > 0) {
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        printed.append(buffer, n);
    }
    ::close(out[0]);
    m_ports.clear();
    for (const QByteArray& line : printed.split('\n'))
        if (line.contains(':')) m_ports << line.mid(line.lastIndexOf(':') + 1).trimmed().toInt();
    // The start fails if the number of port lines differs from units, or if any port did not
    // parse, which toInt reports as 0.
    return m_ports.size() == units && !m_ports.contains(0);
}

void CtrlSim::Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    ::close(m_input);
    m_pid = -1;
    m_input = -1;
}

void CtrlSim::Feed(const QByteArray& line) {
    const QByteArray bytes = line + '\n';
    // Without a running simulator the line is dropped.
    if (m_input < 0) return;
    const ssize_t written = ::write(m_input, bytes.constData(), size_t(bytes.size()));
    (void)written; // a simulator that went away shows in the log the test reads
}

QList<QByteArray> CtrlSim::Log() const {
    QFile file(m_dir.filePath("ctrlsim.log"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // split leaves an empty element after the final newline. Dropping it keeps Count from matching
    // a line that does not exist.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

int CtrlSim::Count(const QByteArray& line) const {
    return int(Log().count(line));
}

bool CtrlSim::WaitFor(const QByteArray& line, int ms, int times) const {
    // Count compares whole log lines, so a line counts only when it matches exactly.
    return WaitUntil([&] { return Count(line) >= times; }, ms);
}

bool WaitUntil(const std::function<bool()>& condition, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        // Each pass serves events for at most 5 ms and then sleeps 2 ms. A condition that already
        // holds returns true even when ms is 0.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

int FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // The server closes when it leaves scope, so the port can be taken again before the caller
    // binds it. A failed listen gives port 0.
    return server.serverPort();
}

} // namespace vp::test
