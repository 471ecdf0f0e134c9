/*
 * Checks MailboxBlock, a named shared-memory block that processes open by name to pass text to
 * each other. An Open without a mode makes or reuses the block at the given size with mode 0600,
 * and starts it empty when no holder is left. A client opening with OpenMode::ExistingOnly maps
 * only a full-size block whose holder has called ClaimAgent, and never creates, clears or replaces
 * it. Each test uses a fresh random name and unlinks it at the end; the root-only tests fork a
 * child that drops to uid 65534 to act as a second user.
 */
#include "platform/mailbox_block.h"
#include "tests/support/qt_printers.h"

#include <QFile>
#include <QUuid>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vp {
namespace {

TEST(MailboxBlock, CreatesPrivateBlockAndKeepsContentForTheNextOpener) {
    const QString name = QStringLiteral("/vp-test-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        MailboxBlock first;
        ASSERT_EQ(first.Open(name, 10000), MailboxBlock::Status::Mapped) << first.LastError().toStdString();
        struct stat info {};
        // Linux shows shared-memory objects as files under /dev/shm, so stat there sees the
        // block's real size and mode.
        ASSERT_EQ(::stat(("/dev/shm" + name).toLocal8Bit().constData(), &info), 0);
        EXPECT_EQ(info.st_size, 10000);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // Four bytes are copied so the terminating zero goes in too, which lets the views below be
        // compared as C strings.
        std::memcpy(first.View(), "TRP", 4);

        MailboxBlock second; // the launcher's side: the same block, not initialised again
        // A second Open while first is still alive maps the same memory without clearing it, so
        // the text written through first shows here.
        ASSERT_EQ(second.Open(name, 10000), MailboxBlock::Status::Mapped);
        EXPECT_STREQ(second.View(), "TRP");
        // Closing one holder drops only its own mapping: its View becomes null while first still
        // reads the text.
        second.Close();
        EXPECT_EQ(second.View(), nullptr);
        EXPECT_STREQ(first.View(), "TRP");
    }
    ::shm_unlink(name.toLocal8Bit().constData());
}

// The Id128 form is 32 hex digits with no braces or dashes, so the name keeps its single leading
// slash and parallel runs never share a block.
QString UniqueName() {
    return QStringLiteral("/vp-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

// The text lives only as long as someone holds the block: agent is the last holder when its scope
// ends, so the next Open starts empty, while launcher opens as next is alive and reads what next
// wrote.
TEST(MailboxBlock, AStaleTextDiesWithItsLastHolder) {
    const QString name = UniqueName();
    {
        MailboxBlock agent;
        ASSERT_EQ(agent.Open(name, 10000), MailboxBlock::Status::Mapped);
        agent.WriteText(QStringLiteral("END"));
    }
    // agent's destructor has already run here, so no holder is left.
    MailboxBlock next;
    ASSERT_EQ(next.Open(name, 10000), MailboxBlock::Status::Mapped);
    EXPECT_EQ(next.ReadText(), QString()) << "no holder was left: the block starts empty";
    next.WriteText(QStringLiteral("TRPT..."));
    MailboxBlock launcher;
    ASSERT_EQ(launcher.Open(name, 10000), MailboxBlock::Status::Mapped);
    EXPECT_EQ(launcher.ReadText(), QStringLiteral("TRPT...")) << "a live holder keeps the text";
    ::shm_unlink(name.toLocal8Bit().constData());
}

// A block made beforehand with mode 0666 and content still maps, but Open reports the problem
// through Notice rather than LastError, and stat then finds mode 0600 and an empty text, so the
// block was replaced rather than reused.
TEST(MailboxBlock, ABlockOthersCanReachIsReplaced) {
    const QString name = UniqueName();
    const QByteArray shm = name.toLocal8Bit();
    const int fd = ::shm_open(shm.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The mode given to shm_open is reduced by the umask, so fchmod sets 0666 afterwards to make
    // sure others can reach the block.
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ASSERT_EQ(::ftruncate(fd, 10000), 0);
    ASSERT_EQ(::write(fd, "TRPT", 4), 4);
    ::close(fd);

    MailboxBlock block;
    ASSERT_EQ(block.Open(name, 10000), MailboxBlock::Status::Mapped) << block.LastError().toStdString();
    EXPECT_TRUE(block.Notice().contains(QStringLiteral("not private"))) << block.Notice().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(("/dev/shm" + name).toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(block.ReadText(), QString());
    ::shm_unlink(shm.constData());
}

// Root makes a 0666 block; a forked child running as uid 65534 must get NoHandle with a
// not-private error, and the block must still exist afterwards, so that user neither used nor
// unlinked it.
TEST(MailboxBlock, AnotherUsersBlockIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    const QString name = UniqueName();
    const QByteArray shm = name.toLocal8Bit();
    const int fd = ::shm_open(shm.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ::close(fd);
    // A second user finds root's open block: neither used nor removable by it.
    const pid_t child = ::fork();
    if (child == 0) {
        // The child leaves through _exit so the test framework's shutdown does not run inside the
        // fork; exit code 3 means setuid failed, 1 that Open was not refused as required, 0 that
        // it was.
        if (::setuid(65534) != 0) ::_exit(3);
        MailboxBlock block;
        const bool refused = block.Open(name, 10000) == MailboxBlock::Status::NoHandle &&
                             block.LastError().contains(QStringLiteral("not private"));
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    // The parent learns the child's verdict only from its exit status; a child that crashed fails
    // the WIFEXITED check.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat info {};
    EXPECT_EQ(::stat(("/dev/shm" + name).toLocal8Bit().constData(), &info), 0) << "still there";
    ::shm_unlink(shm.constData());
}

// A client of the agent (the launcher's side, the importer) never makes, clears or replaces the
// block, and learns whether an agent serves it.
TEST(MailboxBlock, AClientOpensOnlyABlockAnAgentServes) {
    const QString name = UniqueName();
    const QByteArray shm = name.toLocal8Bit();
    const QString path = QStringLiteral("/dev/shm") + name;
    const auto client = MailboxBlock::OpenMode::ExistingOnly;
    MailboxBlock launcher;
    // With no block at all the answer is NoAgent, and the existence check on the path shows that
    // this Open made nothing.
    EXPECT_EQ(launcher.Open(name, 10000, client), MailboxBlock::Status::NoAgent);
    EXPECT_TRUE(launcher.LastError().contains(QStringLiteral("no agent is running")));
    EXPECT_FALSE(QFile::exists(path)) << "no block was made";

    // An agent starting: its block made, not sized yet. A client waits for it as for a missing one.
    const int starting = ::shm_open(shm.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(starting, 0);
    // The zero-sized block gives the same NoAgent status, with "too small" in the error to tell it
    // apart from a missing block.
    EXPECT_EQ(launcher.Open(name, 10000, client), MailboxBlock::Status::NoAgent);
    EXPECT_TRUE(launcher.LastError().contains(QStringLiteral("too small")))
        << launcher.LastError().toStdString();
    ::close(starting);

    MailboxBlock agent;
    ASSERT_EQ(agent.Open(name, 10000), MailboxBlock::Status::Mapped);
    // A full-size private block is still not enough: until its holder calls ClaimAgent, a client
    // sees NoAgent.
    EXPECT_EQ(launcher.Open(name, 10000, client), MailboxBlock::Status::NoAgent) << "a block nobody serves";
    ASSERT_TRUE(agent.ClaimAgent());
    // The second argument stores a detail next to the text, read back through ReadDetail.
    agent.WriteText(QStringLiteral("CRVTRP0"), QStringLiteral("0123abcd done"));
    ASSERT_EQ(launcher.Open(name, 10000, client), MailboxBlock::Status::Mapped);
    EXPECT_EQ(launcher.ReadText(), QStringLiteral("CRVTRP0")) << "an agent's block is not cleared";
    EXPECT_EQ(launcher.ReadDetail(), QStringLiteral("0123abcd done"));
    // The block works both ways: text written by the client is read by the agent.
    launcher.WriteText(QStringLiteral("WNM"));
    EXPECT_EQ(agent.ReadText(), QStringLiteral("WNM"));

    MailboxBlock second; // a second agent on the same block
    ASSERT_EQ(second.Open(name, 10000), MailboxBlock::Status::Mapped);
    // Only one holder can claim the block; a second ClaimAgent fails while agent holds its claim.
    EXPECT_FALSE(second.ClaimAgent());
    second.Close();
    agent.Close();
    // Closing the claiming agent ends the claim, so the client is back to NoAgent although the
    // block has not been unlinked yet.
    EXPECT_EQ(launcher.Open(name, 10000, client), MailboxBlock::Status::NoAgent) << "the agent has gone";
    ::shm_unlink(shm.constData());

    // A block others can reach is refused by a client, and left as it is.
    const int fd = ::shm_open(shm.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ASSERT_EQ(::ftruncate(fd, 10000), 0);
    ::close(fd);
    // Unlike the agent-side Open, which replaced such a block with a 0600 one, a client leaves the
    // mode at 0666.
    EXPECT_EQ(launcher.Open(name, 10000, client), MailboxBlock::Status::NoHandle);
    EXPECT_TRUE(launcher.LastError().contains(QStringLiteral("not private")))
        << launcher.LastError().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666u) << "not replaced";
    ::shm_unlink(shm.constData());
}

// A child running as uid 65534 makes and claims the block, then holds it for three seconds. Root,
// whose access the block's 0600 mode does not stop, opens it as a client and must be refused by
// Open itself with "belongs to another user", leaving the block owned by that uid.
TEST(MailboxBlock, AClientOfAnotherUserLeavesTheAgentsBlockAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    const QString name = UniqueName();
    const QByteArray shm = name.toLocal8Bit();
    // The agent's block belongs to a service user; root (the operator) runs the launcher's side.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setuid(65534) != 0) ::_exit(3);
        MailboxBlock agent;
        if (agent.Open(name, 10000) != MailboxBlock::Status::Mapped || !agent.ClaimAgent()) ::_exit(4);
        ::sleep(3);
        ::_exit(0);
    }
    struct stat info {};
    // Polls up to 100 times at 20 ms, two seconds in all, for the child's block to appear, then
    // waits 200 ms more so the child can claim it after making it; the child's three-second sleep
    // must outlast this wait and the Open below.
    for (int i = 0; i < 100 && ::stat(("/dev/shm" + name).toLocal8Bit().constData(), &info) != 0; ++i)
        ::usleep(20000);
    ::usleep(200000);
    MailboxBlock launcher;
    EXPECT_EQ(launcher.Open(name, 10000, MailboxBlock::OpenMode::ExistingOnly),
              MailboxBlock::Status::NoHandle);
    EXPECT_TRUE(launcher.LastError().contains(QStringLiteral("belongs to another user")))
        << launcher.LastError().toStdString();
    ASSERT_EQ(::stat(("/dev/shm" + name).toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u) << "the service's block is still its own";
    int status = 0;
    // waitpid also waits out the rest of the child's sleep; exit 3 or 4 would mean the child could
    // not drop to the other uid, or could not open and claim the block.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::shm_unlink(shm.constData());
}

TEST(MailboxBlock, ReportsAFailedOpen) {
    MailboxBlock block;
    // A name with further slashes is refused by shm_open, so Open fails before any mapping and
    // keeps no handle.
    EXPECT_EQ(block.Open(QStringLiteral("/bad/name/with/slashes"), 10000), MailboxBlock::Status::NoHandle);
    EXPECT_FALSE(block.HasHandle());
}

} // namespace
} // namespace vp
