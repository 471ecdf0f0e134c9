// Test entry: a Qt application object (the SQL drivers and timers need one), then GoogleTest.
#include <QApplication>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // A mailbox block of this test program's own, unless a test names one: an agent of another
    // test program (or of the machine) serving the suite's block must not answer, or refuse, ours.
    const bool ownBlock = qgetenv("VELMARP_MAILBOX").isEmpty();
    const QByteArray block = "/vp-test-" + QByteArray::number(qint64(::getpid()));
    if (ownBlock) qputenv("VELMARP_MAILBOX", block);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (ownBlock) ::shm_unlink(block.constData());
    return result;
}
