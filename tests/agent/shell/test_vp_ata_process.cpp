// Runs the real VP_ATA program headless in a temporary program folder.
#include "common/launch_guard.h"
#include "platform/mailbox_block.h"
#include "tests/support/test_support.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vp {
namespace {

// VELMARP_HOME points the agent at the test's folder, and the offscreen platform lets its window
// start without a display.
QProcessEnvironment Environment(const QString& folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMARP_HOME"), folder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

QString Log(const test::TempFolder& folder) {
    return QString::fromUtf8(test::ReadFile(folder.File("VP_ATA.Log")));
}

// Without arguments the agent refuses: nonzero exit code, the message on stderr and as the log's
// last line.
TEST(VpAtaProcess, WithoutArgumentsRefusesToRun) {
    test::TempFolder folder;
    QProcess agent;
    agent.setProcessEnvironment(Environment(folder.Path()));
    agent.start(QStringLiteral(VP_ATA_PATH), {});
    ASSERT_TRUE(agent.waitForFinished(30000));
    EXPECT_NE(agent.exitCode(), 0);
    EXPECT_TRUE(agent.readAllStandardError().contains("Velmar Plus Module - Not Executable."));
    EXPECT_TRUE(Log(folder).endsWith(QStringLiteral(" : Velmar Plus Module - Not Executable.\r\n")));
}

// Each termination signal ends the agent the way its own close request does.
class VpAtaEndsOnSignal : public ::testing::TestWithParam<int> {};

TEST_P(VpAtaEndsOnSignal, StartsAndEndsCleanly) {
    test::TempFolder folder;
    // Options for the start-up, then a database made in the folder; the scope ends the test's
    // TestDatabase object before the agent is launched.
    test::WriteFile(folder.File("VelmarP.ini"), "[Options]\r\nATA_Details=11\r\n");
    { test::TestDatabase db("sqlite", folder.Path(), QStringLiteral("setup")); }

    QProcess agent;
    QProcessEnvironment env = Environment(folder.Path());
    // The test's pid in the block name keeps concurrent runs from sharing a mailbox;
    // VELMARP_MAILBOX hands it to the agent.
    const QString block = QStringLiteral("/vp-signal-%1").arg(::getpid());
    env.insert(QStringLiteral("VELMARP_MAILBOX"), block);
    agent.setProcessEnvironment(env);
    agent.start(QStringLiteral(VP_ATA_PATH), {QStringLiteral("/S")});
    ASSERT_TRUE(agent.waitForStarted(10000));
    // Polls the log up to 300 times 50 ms, about 15 seconds, for the last start-up line.
    for (int i = 0; i < 300 && !Log(folder).contains(QStringLiteral("<FormCr> End.")); ++i)
        QThread::msleep(50);
    const QString started = Log(folder);
    EXPECT_TRUE(started.contains(QStringLiteral(" : ---- VP_ATA Started [1.1.4.7] <QX> ----\r\n")));
    EXPECT_TRUE(started.contains(QStringLiteral(" : KTime.FILO =false\r\n")));
    EXPECT_TRUE(started.contains(QStringLiteral(" : DbAlias = VelmarPlus;   DBType = PARADOX\r\n")));
    EXPECT_TRUE(started.contains(QStringLiteral(" : <FormCr> End.\r\n")));

    struct stat info {};
    // On Linux a POSIX shared-memory name is a file under /dev/shm, so stat shows that the agent
    // made the block and its size.
    ASSERT_EQ(::stat(("/dev/shm" + block).toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_size, 10000);

    // Sends the signal under test; the agent must end normally with code 0 and write its Ended
    // line last.
    ASSERT_EQ(::kill(pid_t(agent.processId()), GetParam()), 0);
    ASSERT_TRUE(agent.waitForFinished(30000));
    EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(agent.exitCode(), 0);
    EXPECT_TRUE(Log(folder).endsWith(QStringLiteral(" : ---- VP_ATA Ended. ----\r\n")));
    ::shm_unlink(block.toLocal8Bit().constData());
}

// Runs the signal test once with SIGTERM and once with SIGHUP.
INSTANTIATE_TEST_SUITE_P(VpAtaProcess, VpAtaEndsOnSignal, ::testing::Values(SIGTERM, SIGHUP));

// A block left by another user (the agent once run by hand as root): the service user's agent
// cannot serve it, so it must not seem to run; it says what to remove.
TEST(VpAtaProcess, BlockOfAnotherUserEndsTheAgentWithHowToClearIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    test::TempFolder folder;
    // World-writable, so the agent running as the lower user can still write its log there.
    ASSERT_EQ(::chmod(folder.Path().toLocal8Bit().constData(), 0777), 0);
    const QString name = QStringLiteral("/vp-foreign-%1").arg(::getpid());
    // The test, running as root, creates and maps the block first, so the block belongs to root.
    MailboxBlock rootsBlock;
    ASSERT_EQ(rootsBlock.Open(name, kMailboxSize), MailboxBlock::Status::Mapped);

    QProcess agent;
    QProcessEnvironment env = Environment(folder.Path());
    env.insert(QStringLiteral("VELMARP_MAILBOX"), name);
    agent.setProcessEnvironment(env);
    // Runs in the child before the agent starts; the group is dropped before the user because
    // after setuid the process could no longer change its group, and a failed switch ends the
    // child with 99.
    agent.setChildProcessModifier([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    });
    agent.start(QStringLiteral(VP_ATA_PATH), {QStringLiteral("/S")});
    ASSERT_TRUE(agent.waitForFinished(30000)) << "the agent ends instead of running without its block";
    // Exit code 4, and stderr names the block, its owner and the rm command that clears it.
    EXPECT_EQ(agent.exitCode(), 4);
    const QString said = QString::fromLocal8Bit(agent.readAllStandardError());
    for (const QString& part : {name, QStringLiteral("belongs to root"), QStringLiteral("rm /dev/shm") + name})
        EXPECT_TRUE(said.contains(part)) << said.toStdString();
    EXPECT_TRUE(Log(folder).contains(QStringLiteral("<FormCreate>The agent cannot serve its mailbox block ")));
    // Unmaps and removes the root block so it is not left behind after the test.
    rootsBlock.Close();
    ::shm_unlink(name.toLocal8Bit().constData());
}

TEST(VpAtaProcess, DatabaseThatCannotOpenEndsWithAnError) {
    test::TempFolder folder;
    // Points the VelmarPlus alias at a PostgreSQL server on local port 1, which the test expects
    // the connection to fail on.
    test::WriteFile(folder.File("aliases.ini"),
                    "[VelmarPlus]\r\nDriver=POSTGRES\r\nHost=127.0.0.1\r\nPort=1\r\n");
    QProcess agent;
    agent.setProcessEnvironment(Environment(folder.Path()));
    agent.start(QStringLiteral(VP_ATA_PATH), {QStringLiteral("/S")});
    // A longer wait than the other runs leaves time for the failed connection attempt before the
    // agent ends.
    ASSERT_TRUE(agent.waitForFinished(60000));
    EXPECT_NE(agent.exitCode(), 0);
    EXPECT_FALSE(agent.readAllStandardError().isEmpty());
    EXPECT_TRUE(Log(folder).contains(QStringLiteral(" : <FCR.DB>")));
}

} // namespace
} // namespace vp
