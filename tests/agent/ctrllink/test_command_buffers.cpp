/*
 * Tests the per-unit command queues and the controller frame texts. BufferUp appends to one unit's
 * queue and ignores units 0 and 17. GetOneCmd takes the oldest command, or an empty array when
 * there is none. Because an empty command is still a command, only HasCommands tells it apart from
 * an empty queue. A full queue drops its oldest entry, and BufferUp then returns true.
 */
#include "agent/ctrllink/command_buffers.h"
#include "agent/ctrllink/controller_wire.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

TEST(CommandBuffers, OldestFirstPerUnit) {
    CommandBuffers buffers;
    EXPECT_EQ(buffers.GetOneCmd(1), QByteArray()) << "empty buffer";
    EXPECT_FALSE(buffers.HasCommands(1));
    buffers.BufferUp("a", 1);
    buffers.BufferUp("b", 1);
    buffers.BufferUp("x", 16);
    buffers.BufferUp("ignored", 0);
    buffers.BufferUp("ignored", 17);
    EXPECT_EQ(buffers.GetOneCmd(1), "a");
    EXPECT_EQ(buffers.GetOneCmd(1), "b");
    EXPECT_FALSE(buffers.HasCommands(1));
    EXPECT_EQ(buffers.GetOneCmd(16), "x");
    EXPECT_EQ(buffers.GetOneCmd(17), QByteArray());
}

// 10000 pushes into a queue holding kCapacity commands drop one, so the head is "2" and not "1".
TEST(CommandBuffers, TenThousandWithoutSendingKeepNineThousandNineHundredNinetyNine) {
    CommandBuffers buffers;
    bool dropped = false;
    for (int i = 1; i <= 10000; ++i)
        dropped = buffers.BufferUp(QByteArray::number(i), 3);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(buffers.Count(3), CommandBuffers::kCapacity);
    EXPECT_EQ(buffers.GetOneCmd(3), "2") << "the first command was dropped";
    buffers.InitCommandBuffers();
    EXPECT_EQ(buffers.Count(3), 0);
}

TEST(CommandBuffers, AnEmptyCommandIsACommand) {
    CommandBuffers buffers;
    buffers.BufferUp(QByteArray(), 1);
    EXPECT_TRUE(buffers.HasCommands(1));
    EXPECT_EQ(buffers.GetOneCmd(1), QByteArray());
    EXPECT_FALSE(buffers.HasCommands(1));
}

TEST(ControllerWire, PollAndNoticeTexts) {
    // The poll is 0x01 then CR. A notice is 0x0f, twelve spaces, ESC, the text and CR: 1 + 12 + 1
    // + 3 + 1 = 18 bytes.
    EXPECT_EQ(PollText(), QByteArray("\x01\r"));
    const QByteArray notice = InterModText("RFA");
    EXPECT_EQ(notice.size(), 18);
    EXPECT_EQ(notice, QByteArray("\x0f            \x1b"
                                 "RFA\r"));
}

} // namespace
} // namespace vp
