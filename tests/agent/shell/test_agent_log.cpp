/*
 * Checks the agent's two text logs. The first is the timestamped file log, which writes one
 * CRLF-ended line per message, shows control characters as escapes, filters detail lines by level
 * and stays quiet when it cannot write. The second is the communication log, which appends plain
 * lines to a file in the current directory and throws std::runtime_error when it cannot.
 */
#include "agent/shell/agent_log.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace vp {
namespace {

// Each value holds characters that could end a line early or act on a terminal. The log must show
// them as escapes on the one line of their message, while ordinary text, quotes, backslashes and
// letters such as ë pass through unchanged.
TEST(AgentLog, AValueCannotForgeLinesOrDriveATerminal) {
    test::TempFolder folder;
    FixedClock clock(QDateTime(QDate(1999, 9, 5), QTime(8, 3, 7)));
    AgentFileLog log(folder.Path(), clock);
    const struct {
        QString value;
        const char* shown;
    } cases[] = {
        {QStringLiteral("Ann\r\n05/09/99 08:03:07 : ---- VP_ATA Ended. ----"),
         "Ann\\r\\n05/09/99 08:03:07 : ---- VP_ATA Ended. ----"},
        {QStringLiteral("\x1b[2J\x07" "bell\tTab"), "\\x1b[2J\\x07bell\\tTab"},
        {QString(QChar(0)) + QStringLiteral("nul") + QChar(0x85) + QChar(0x2028) + QStringLiteral("Zoë"),
         "\\x00nul\\x85\\u2028Zoë"},
        {QStringLiteral("plain 'name' \\ kept"), "plain 'name' \\ kept"},
    };
    QByteArray expected;
    for (const auto& c : cases) {
        log.WriteLog(QStringLiteral("<Name>") + c.value);
        // Every line is the clock's time as dd/MM/yy hh:mm:ss, then " : ", the message and CRLF; 5
        // September 1999 at 08:03:07 gives "05/09/99 08:03:07 : ".
        expected += "05/09/99 08:03:07 : <Name>" + QByteArray(c.shown) + "\r\n";
    }
    const QByteArray written = test::ReadFile(folder.File("VP_ATA.Log"));
    EXPECT_EQ(written, expected);
    // The CRLF inside the first value must not count, so the newline total equals the four
    // messages.
    EXPECT_EQ(written.count('\n'), qsizetype(std::size(cases))) << "one line per message";
}

// A message is written when its level is below the detail setting, as 11 admits 0, 1 and 10 but
// not 20. A setting of 0 writes nothing, and level 999 appears once the setting reaches 999.
TEST(AgentLog, DetailLevels) {
    const struct {
        int details;
        std::vector<int> written;
    } cases[] = {{0, {}},
                 {1, {0}},
                 {11, {0, 1, 10}},
                 {21, {0, 1, 10, 20}},
                 {500, {0, 1, 10, 20, 30}},
                 {999, {0, 1, 10, 20, 30, 999}},
                 {1000, {0, 1, 10, 20, 30, 999}}};
    for (const auto& c : cases) {
        MemoryLog log;
        log.SetDetails(c.details);
        for (int level : {0, 1, 10, 20, 30, 999})
            log.LogDetail(level, QString::number(level));
        QStringList expected;
        for (int level : c.written)
            expected << QString::number(level);
        EXPECT_EQ(log.Lines(), expected) << "ATA_Details=" << c.details;
    }
}

TEST(AgentLog, LineFormatAndEmptyMessage) {
    test::TempFolder folder;
    FixedClock clock(QDateTime(QDate(1999, 9, 5), QTime(8, 3, 7)));
    AgentFileLog log(folder.Path(), clock);
    log.SetDetails(11);
    log.WriteLog(QStringLiteral("<FormCr> End."));
    // An empty message still makes a line holding only the timestamp and the separator.
    log.LogDetail(10, QString());
    log.LogDetail(10, QStringLiteral("not written? no: 10 < 11"));
    log.LogDetail(20, QStringLiteral("not written"));
    EXPECT_EQ(test::ReadFile(folder.File("VP_ATA.Log")),
              "05/09/99 08:03:07 : <FormCr> End.\r\n05/09/99 08:03:07 : \r\n"
              "05/09/99 08:03:07 : not written? no: 10 < 11\r\n");
}

TEST(AgentLog, UnwritableLogIsSilent) {
    SystemClock clock;
    // The folder does not exist, so opening the file fails on every write.
    AgentFileLog log(QStringLiteral("/nonexistent-folder/"), clock);
    log.WriteLog(QStringLiteral("lost")); // must not throw or crash
    SUCCEED();
}

TEST(AgentLog, LinesFromManyThreadsStayWhole) {
    test::TempFolder folder;
    SystemClock clock;
    AgentFileLog log(folder.Path(), clock);
    std::vector<std::thread> threads;
    // Four threads write 200 lines each of over 200 characters; a line cut or mixed with another
    // would not end with its run of x's before CR.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i)
                log.WriteLog(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(200, u'x'));
        });
    for (auto& thread : threads)
        thread.join();
    const QList<QByteArray> lines = test::ReadFile(folder.File("VP_ATA.Log")).split('\n');
    EXPECT_EQ(lines.size(), 801); // 800 lines and the empty text after the last line end
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].endsWith("x\r")) << i;
}

TEST(AgentLog, CommLogGoesToTheCurrentDirectoryAndRaises) {
    test::TempFolder folder;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.Path()));
    WriteCommLog(QStringLiteral("send failed"));
    WriteCommLog(QStringLiteral("again"));
    EXPECT_EQ(test::ReadFile(folder.File("VuzIzov.log")), "send failed\r\nagain\r\n");
    // With only owner read left, a normal user cannot append; root ignores file permissions, so
    // the throw is checked only for other users.
    ASSERT_TRUE(QFile::setPermissions(folder.File("VuzIzov.log"), QFileDevice::ReadOwner));
    if (::geteuid() != 0) {
        EXPECT_THROW(WriteCommLog(QStringLiteral("x")), std::runtime_error);
    }
    // The log follows the current directory, so in the new subfolder it would be created afresh;
    // the folder made below blocks that whatever the user's rights.
    ASSERT_TRUE(QDir().mkdir(folder.File("sub")));
    ASSERT_TRUE(QDir::setCurrent(folder.File("sub")));
    ASSERT_TRUE(
        QDir().mkdir(QStringLiteral("VuzIzov.log"))); // a folder in the way cannot be opened as a file
    EXPECT_THROW(WriteCommLog(QStringLiteral("x")), std::runtime_error);
    // The working directory is process-wide, so it is put back for later tests.
    QDir::setCurrent(previous);
}

} // namespace
} // namespace vp
