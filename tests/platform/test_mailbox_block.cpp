#include "platform/mailbox_block.h"
#include "tests/support/qt_printers.h"

#include <QUuid>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace vp {
namespace {

TEST(MailboxBlock, CreatesPrivateBlockAndKeepsContentForTheNextOpener) {
    const QString name = QStringLiteral("/vp-test-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        MailboxBlock first;
        ASSERT_EQ(first.Open(name, 10000), MailboxBlock::Status::Mapped) << first.LastError().toStdString();
        struct stat info {};
        ASSERT_EQ(::stat(("/dev/shm" + name).toLocal8Bit().constData(), &info), 0);
        EXPECT_EQ(info.st_size, 10000);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        std::memcpy(first.View(), "TRP", 4);

        MailboxBlock second; // the launcher's side: the same block, not initialised again
        ASSERT_EQ(second.Open(name, 10000), MailboxBlock::Status::Mapped);
        EXPECT_STREQ(second.View(), "TRP");
        second.Close();
        EXPECT_EQ(second.View(), nullptr);
        EXPECT_STREQ(first.View(), "TRP");
    }
    ::shm_unlink(name.toLocal8Bit().constData());
}

TEST(MailboxBlock, ReportsAFailedOpen) {
    MailboxBlock block;
    EXPECT_EQ(block.Open(QStringLiteral("/bad/name/with/slashes"), 10000), MailboxBlock::Status::NoHandle);
    EXPECT_FALSE(block.HasHandle());
}

} // namespace
} // namespace vp
