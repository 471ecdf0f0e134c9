/*
 * Checks the two steps that turn controller bytes into records. ReplyAssembler joins received
 * chunks and splits them into CR-ended replies, and caps each reply at kMaxReply bytes.
 * ClassifyReply takes one reply and gives an optional record text and a failure flag. Each test
 * feeds literal bytes and compares the exact output.
 */
#include "agent/ctrllink/controller_wire.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

// One table row: the raw reply, the record expected (nullopt when none) and whether the exchange
// should fail; what names the row in failure messages.
struct ReplyCase {
    const char* what;
    QByteArray reply;
    std::optional<QByteArray> packet;
    bool negative;
};

TEST(ClassifyReply, Table) {
    const QByteArray record30 = "C01261216083000012300000ABCDEF";
    // A 150-character record; its row expects only the first 100 characters, while the
    // 30-character record36 passes whole.
    const QByteArray long150(150, 'R');
    const ReplyCase cases[] = {
        {"ACK CR is a bare acknowledgement", "\x06\r", std::nullopt, false},
        {"NAK CR fails the exchange", "\x15\r", std::nullopt, true},
        {"NAK M is a record, not a failure", "\x15M01\r", QByteArray("\x15M01"), false},
        {"NAK with text is a record and a failure", "\x15X\r", QByteArray("\x15X"), true},
        {"a clock record", record30 + '\r', record30, false},
        {"150 characters: the first 100", long150 + '\r', long150.left(100), false},
        {"CR alone: an empty record", "\r", QByteArray(""), false},
        {"zero first: nothing", QByteArray("\0abc\r", 5), std::nullopt, false},
        {"zero inside ends the text", QByteArray("ab\0cd\r", 6), QByteArray("ab"), false},
        {"empty", QByteArray(), std::nullopt, false},
        {"no CR", "abc", QByteArray("abc"), false},
        {"text after the CR is not the record's", "ab\rcd", QByteArray("ab"), false},
    };
    // Every row is checked, even after one fails, and the message names the row that failed.
    for (const ReplyCase& c : cases) {
        const ReplyVerdict verdict = ClassifyReply(c.reply);
        EXPECT_EQ(verdict.packet, c.packet) << c.what;
        EXPECT_EQ(verdict.negative, c.negative) << c.what;
    }
}

TEST(ReplyAssembler, JoinsPiecesAndSplitsReplies) {
    ReplyAssembler assembler;
    // Eleven bytes with no CR give no reply and are held, as Pending shows.
    EXPECT_TRUE(assembler.Feed("C0126121608").isEmpty());
    EXPECT_EQ(assembler.Pending(), 11);
    // The held 11 bytes join "3000\r" into one 16-byte reply, and "R2" stays held after "R1\r" is
    // split off.
    EXPECT_EQ(assembler.Feed("3000\rR1\rR2"), (QList<QByteArray>{"C01261216083000\r", "R1\r"}));
    EXPECT_EQ(assembler.Feed("\r"), (QList<QByteArray>{"R2\r"}));
    // Each bare CR is a reply of its own, so empty replies are kept, not skipped.
    EXPECT_EQ(assembler.Feed("\r\r"), (QList<QByteArray>{"\r", "\r"}));
    assembler.Feed("partial");
    // Without Reset the held "partial" would prefix the next reply as "partialnew\r".
    assembler.Reset();
    EXPECT_EQ(assembler.Feed("new\r"), (QList<QByteArray>{"new\r"}));
}

TEST(ReplyAssembler, KeepsTheFirst1024BytesOfALongReply) {
    ReplyAssembler assembler;
    // The 976 bytes past the first 1024 are dropped, not carried into the next reply, so "next\r"
    // comes out whole.
    const QList<QByteArray> two = assembler.Feed(QByteArray(2000, 'x') + "\rnext\r");
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0], QByteArray(1024, 'x') + '\r');
    EXPECT_EQ(two[1], "next\r");
    EXPECT_EQ(assembler.CutReplies(), 1);

    // Ten KB without a CR yields nothing, and Pending stays at kMaxReply, so the held text does
    // not grow past the cap.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(assembler.Feed(QByteArray(1024, 'y')).isEmpty()) << "10 KB without CR";
    EXPECT_EQ(assembler.Pending(), ReplyAssembler::kMaxReply);
    EXPECT_EQ(assembler.Feed("\r"), (QList<QByteArray>{QByteArray(1024, 'y') + '\r'}));
}

} // namespace
} // namespace vp
