// Notifications to the service manager: datagrams on the socket named by NOTIFY_SOCKET.
#include "platform/service_notify.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vp {
namespace {

// A datagram socket standing in for the service manager, named by NOTIFY_SOCKET while it lives.
class FakeServiceManager {
  public:
    // Binds a non-blocking datagram socket to the name and points NOTIFY_SOCKET at it. A leading @
    // marks a Linux abstract socket: that byte becomes a zero, and the address length counts
    // exactly the name's bytes with no terminator, since every byte within that length is part of
    // an abstract name.
    explicit FakeServiceManager(const QByteArray& name) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (name.startsWith('@')) address.sun_path[0] = '\0';
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        qputenv("NOTIFY_SOCKET", name);
    }
    // The watchdog variables are cleared too, so a value set by one test never reaches the next.
    ~FakeServiceManager() {
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
        qunsetenv("WATCHDOG_PID");
        ::close(m_fd);
    }
    // The next datagram, or "" when none arrives (the event loop runs meanwhile).
    std::string Next(int waitMs = 2000) {
        QElapsedTimer timer;
        timer.start();
        char buffer[256];
        // recv never blocks on this socket; between tries the event loop runs for up to 10 ms so
        // timers in this process, such as watchdog pings, can fire. With waitMs 0 the body still
        // runs once, and a datagram longer than 256 bytes comes back cut to 256.
        do {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n >= 0) return std::string(buffer, size_t(n));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } while (timer.elapsed() < waitMs);
        return {};
    }

  private:
    int m_fd = -1;
};

TEST(ServiceNotify, NothingIsSentOutsideAService) {
    qunsetenv("NOTIFY_SOCKET");
    // Without NOTIFY_SOCKET nothing is sent, and AnnounceServiceReady attaches no child object,
    // such as a timer, to its owner.
    EXPECT_FALSE(NotifyServiceManager("READY=1"));
    QObject owner;
    AnnounceServiceReady(&owner);
    EXPECT_TRUE(owner.children().isEmpty());
}

TEST(ServiceNotify, SendsToASocketPath) {
    test::TempFolder folder;
    FakeServiceManager manager(folder.File("notify").toUtf8());
    EXPECT_TRUE(NotifyServiceManager("READY=1"));
    EXPECT_EQ(manager.Next(), "READY=1");
}

TEST(ServiceNotify, SendsToAnAbstractSocket) {
    // The process id keeps this abstract name apart from other test runs, since abstract names
    // have no file that a temporary folder would remove.
    FakeServiceManager manager("@vp-test-notify-" + QByteArray::number(::getpid()));
    EXPECT_TRUE(NotifyServiceManager("STATUS=x"));
    EXPECT_EQ(manager.Next(), "STATUS=x");
}

// WATCHDOG_USEC is used when WATCHDOG_PID is absent or equals this process id; any other pid, or a
// value that is not a number, gives zero.
TEST(ServiceNotify, WatchdogIntervalIsForThisProcessOnly) {
    qputenv("WATCHDOG_USEC", "4000000");
    EXPECT_EQ(ServiceWatchdogInterval().count(), 4000000);
    qputenv("WATCHDOG_PID", QByteArray::number(::getpid()));
    EXPECT_EQ(ServiceWatchdogInterval().count(), 4000000);
    qputenv("WATCHDOG_PID", QByteArray::number(::getpid() + 1));
    EXPECT_EQ(ServiceWatchdogInterval().count(), 0);
    qunsetenv("WATCHDOG_PID");
    qputenv("WATCHDOG_USEC", "x");
    EXPECT_EQ(ServiceWatchdogInterval().count(), 0);
    qunsetenv("WATCHDOG_USEC");
}

TEST(ServiceNotify, ReadyThenWatchdogPingsFromTheEventLoop) {
    test::TempFolder folder;
    FakeServiceManager manager(folder.File("notify").toUtf8());
    // A 100000-microsecond watchdog, so several pings arrive within Next's two-second wait, after
    // READY=1.
    qputenv("WATCHDOG_USEC", "100000");
    {
        QObject owner;
        AnnounceServiceReady(&owner);
        EXPECT_EQ(manager.Next(), "READY=1");
        EXPECT_EQ(manager.Next(), "WATCHDOG=1");
        EXPECT_EQ(manager.Next(), "WATCHDOG=1");
    }
    // Drains the pings queued before owner was destroyed, one try per call with Next(0); after
    // that, 200 ms of silence is expected.
    while (!manager.Next(0).empty()) {
    }
    EXPECT_EQ(manager.Next(200), ""); // the pings end with their owner
}

// The agent announces itself when its start-up is done, then pings the watchdog.
TEST(ServiceNotify, TheAgentIsReadyAfterStartUpAndPingsTheWatchdog) {
    test::TempFolder folder;
    // The folder named by VELMARP_HOME below gets an ini file and a SQLite database before the
    // agent starts, and the offscreen platform lets the agent run without a display.
    test::WriteFile(folder.File("VelmarP.ini"), "[Options]\r\nATA_Details=11\r\n");
    { test::TestDatabase db("sqlite", folder.Path(), QStringLiteral("setup")); }
    FakeServiceManager manager(folder.File("notify").toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMARP_HOME"), folder.Path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("200000"));
    QProcess agent;
    agent.setProcessEnvironment(env);
    agent.start(QStringLiteral(VP_ATA_PATH), {QStringLiteral("/S")});
    ASSERT_TRUE(agent.waitForStarted(10000));
    // READY=1 may take up to 30 seconds, and by the time it arrives the log already holds the
    // start-up's closing line.
    EXPECT_EQ(manager.Next(30000), "READY=1");
    EXPECT_TRUE(QString::fromUtf8(test::ReadFile(folder.File("VP_ATA.Log"))).contains("<FormCr> End."));
    EXPECT_EQ(manager.Next(), "WATCHDOG=1");
    EXPECT_EQ(manager.Next(), "WATCHDOG=1");
    // QProcess::terminate sends SIGTERM on Unix; exit code 0 shows the agent shuts down normally
    // on it.
    agent.terminate();
    ASSERT_TRUE(agent.waitForFinished(30000));
    EXPECT_EQ(agent.exitCode(), 0);
}

} // namespace
} // namespace vp
