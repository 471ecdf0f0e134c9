/*
 * Checks PacketQueue, which holds packet strings in arrival order and gives them back one at a
 * time through TakePacket, as an empty optional when none is held. The tests cover order and
 * emptying by InitPacketQueue, and what is dropped when the queue is full: the oldest overall, or
 * the oldest of the unit holding the most packets. They also cover the rewriting of a leading 'C'
 * to 'O', an empty string counting as a packet, and inserts from another thread while this one
 * takes.
 */
#include "agent/ctrllink/packet_queue.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>
#include <thread>

namespace vp {
namespace {

TEST(PacketQueue, KeepsOrderAndDropsTheOldestWhenFull) {
    PacketQueue queue;
    EXPECT_FALSE(queue.TakePacket());
    for (int i = 1; i <= 3; ++i)
        queue.InsertPacket(QString::number(i));
    EXPECT_EQ(queue.TakePacket(), QStringLiteral("1"));
    EXPECT_EQ(queue.Count(), 2);
    // InitPacketQueue empties the queue: "2" and "3" are gone.
    queue.InitPacketQueue();
    EXPECT_FALSE(queue.TakePacket());

    // 105 inserts into a queue that holds 99: the six oldest, "1" to "6", are dropped, and the
    // drain below ends at "105", so order is kept.
    for (int i = 1; i <= 105; ++i)
        queue.InsertPacket(QString::number(i));
    EXPECT_EQ(queue.Count(), 99);
    EXPECT_EQ(queue.TakePacket(), QStringLiteral("7")) << "at most 99 held: 1 to 6 dropped";
    int last = 7;
    while (const auto packet = queue.TakePacket())
        last = packet->toInt();
    EXPECT_EQ(last, 105);
}

TEST(PacketQueue, WhenFullTheUnitHoldingTheMostMakesRoom) {
    PacketQueue queue;
    // Unit 1 gets 5 packets and unit 2 gets 300, so the queue fills with unit 2 holding by far the
    // most.
    for (int i = 1; i <= 5; ++i)
        queue.InsertPacket(QStringLiteral("a%1").arg(i), 1);
    for (int i = 1; i <= 300; ++i)
        queue.InsertPacket(QStringLiteral("noise%1").arg(i), 2);
    EXPECT_EQ(queue.Count(), PacketQueue::kCapacity);
    // Each of these 35 inserts meets a full queue, and the room is taken from unit 2, the largest,
    // so all 40 packets of unit 1 survive.
    for (int i = 6; i <= 40; ++i)
        queue.InsertPacket(QStringLiteral("a%1").arg(i), 1);
    QStringList ones;
    QString lastNoise;
    while (const auto packet = queue.TakePacket()) {
        if (packet->startsWith(u'a'))
            ones << *packet;
        else
            lastNoise = *packet;
    }
    EXPECT_EQ(ones.size(), 40) << "the quiet unit lost nothing";
    EXPECT_EQ(ones.first(), QStringLiteral("a1"));
    EXPECT_EQ(lastNoise, QStringLiteral("noise300")) << "the noisy unit kept its newest";

    // The drain above left the queue empty, so unit 1 alone holds these 120.
    for (int i = 1; i <= 120; ++i)
        queue.InsertPacket(QStringLiteral("a%1").arg(i), 1);
    queue.InsertPacket(QStringLiteral("b"), 2);
    // The first taken is a23, so 22 of unit 1's oldest were dropped by the time "b" is in.
    EXPECT_EQ(queue.TakePacket(), QStringLiteral("a23")) << "one unit past 99: its oldest go";
}

TEST(PacketQueue, AnOnLineClockingIsQueuedAsTypeO) {
    PacketQueue queue;
    // A record starting with 'C' comes back with 'O' in its place; one starting with 'R' comes
    // back unchanged.
    queue.InsertPacket(QStringLiteral("C01261216083000012300000"));
    queue.InsertPacket(QStringLiteral("R01261216083000012300000"));
    queue.InsertPacket(QString());
    EXPECT_EQ(queue.TakePacket(), QStringLiteral("O01261216083000012300000"));
    EXPECT_EQ(queue.TakePacket(), QStringLiteral("R01261216083000012300000"));
    EXPECT_EQ(queue.TakePacket(), QString()) << "an empty packet is a packet";
    EXPECT_FALSE(queue.TakePacket());
}

TEST(PacketQueue, ProducersOnOtherThreads) {
    PacketQueue queue;
    // 10000 inserts race the 50 takes below; whatever the interleaving, the count ends at most 99.
    std::thread producer([&queue] {
        for (int i = 0; i < 10000; ++i)
            queue.InsertPacket(QStringLiteral("p"));
    });
    int taken = 0;
    while (taken < 50) {
        if (queue.TakePacket()) ++taken;
    }
    producer.join();
    EXPECT_LE(queue.Count(), 99);
}

} // namespace
} // namespace vp
