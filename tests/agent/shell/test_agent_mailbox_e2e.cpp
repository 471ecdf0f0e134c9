// The main job end to end: a demo site, the real agent headless, requests through the mailbox.
#include "common/launch_guard.h"
#include "platform/mailbox_block.h"
#include "tests/support/test_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace vp {
namespace {

class Mailbox {
  public:
    Mailbox() {
        EXPECT_EQ(m_block.Open(MailboxName(), kMailboxSize), MailboxBlock::Status::Mapped);
    }
    QByteArray Text() const {
        return QByteArray(m_block.View(), qsizetype(::strnlen(m_block.View(), m_block.Size())));
    }
    void Write(const QByteArray& bytes, bool terminate = true) {
        std::memcpy(m_block.View(), bytes.constData(),
                    size_t(std::min<qsizetype>(bytes.size(), kMailboxSize)));
        if (terminate && bytes.size() < qsizetype(kMailboxSize)) m_block.View()[bytes.size()] = '\0';
    }
    bool WaitFor(const QByteArray& prefix, int ms) const {
        QElapsedTimer timer;
        timer.start();
        while (!Text().startsWith(prefix)) {
            if (timer.elapsed() > ms) return false;
            QThread::msleep(5);
        }
        return true;
    }
    // Writes a request and waits for the agent to answer it.
    bool Ask(const QByteArray& request, const QByteArray& reply, int ms = 20000) {
        Write(request);
        return WaitFor(reply, ms);
    }

  private:
    MailboxBlock m_block;
};

int Count(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

TEST(AgentMailbox, TurboRunThroughTheMailboxAndBadRequests) {
    test::TempFolder folder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMARP_HOME"), folder.Path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess sitegen;
    sitegen.setProcessEnvironment(env);
    sitegen.start(QStringLiteral(SITEGEN_PATH),
                  {"generate", "--staff", "12", "--days", "5", "--from", "20261102"});
    ASSERT_TRUE(sitegen.waitForFinished(60000));
    ASSERT_EQ(sitegen.exitCode(), 0) << sitegen.readAllStandardError().toStdString();
    test::WriteFile(folder.File("VelmarP.ini"),
                    "[Database]\r\nDBType=SQLITE\r\n[Options]\r\nATA_Details=1\r\n");

    // A block of this test's own, so that agents of other tests or sessions cannot answer.
    const QByteArray block = "/vp-e2e-" + QByteArray::number(qint64(::getpid()));
    env.insert(QStringLiteral("VELMARP_MAILBOX"), QString::fromLatin1(block));
    qputenv("VELMARP_MAILBOX", block);
    Mailbox mailbox;
    mailbox.Write("");
    QProcess agent;
    agent.setProcessEnvironment(env);
    agent.start(QStringLiteral(VP_ATA_PATH), {QStringLiteral("/S")});
    ASSERT_TRUE(agent.waitForStarted(10000));
    ASSERT_TRUE(mailbox.Ask("WNM", "CRV", 30000)) << "the agent polls its mailbox";

    const QByteArray query = "select * from cards c, vm_cdext x where c.staff_number=x.staff_number";
    ASSERT_TRUE(mailbox.Ask("TRPT2026110220261106" + query, "CRVTRP0"));
    ASSERT_TRUE(mailbox.WaitFor("RFA", 120000));
    test::TestDatabase check("sqlite", folder.Path(), QStringLiteral("check"), false);
    EXPECT_EQ(Count(check.Db(), QStringLiteral("select count(*) from vm_attnd")), 12 * 5);
    EXPECT_GT(Count(check.Db(), QStringLiteral("select count(*) from vm_attnd where absent='N'")), 30);

    // Requests that must not stop the agent: each is answered or logged, and polling goes on.
    EXPECT_TRUE(mailbox.Ask("SGB050", "CRV"));
    EXPECT_TRUE(mailbox.Ask("ACK", ""));
    mailbox.Write("SGBxyz");
    QThread::msleep(300); // no reply: the error is only logged
    EXPECT_TRUE(mailbox.Ask("SGB50", "CRV"));
    mailbox.Write(QByteArray(int(kMailboxSize), 'Z'), false); // no terminator in the block
    QThread::msleep(200);
    mailbox.Write(QByteArray("\x01\x02\xff\xfe\x80garbage", 12));
    QThread::msleep(200);
    EXPECT_TRUE(mailbox.Ask("OLD", "DLO"));
    EXPECT_TRUE(mailbox.Ask("CMD", "CRV"));
    EXPECT_TRUE(mailbox.Ask("TRPT2026139920261106" + query, "RFA")) << "bad dates still end with RFA";
    EXPECT_TRUE(mailbox.Ask("TRPT2026110220261102delete from vm_attnd", "RFA")) << "refused: not a SELECT";
    EXPECT_TRUE(mailbox.Ask("TRPT2026110220261102select * from cards; delete from vm_attnd", "RFA"))
        << "refused: more than one statement";
    EXPECT_TRUE(mailbox.Ask("TRPT2026110220261102select nothing from nowhere", "RFA"));
    EXPECT_EQ(Count(check.Db(), QStringLiteral("select count(*) from vm_attnd")), 12 * 5)
        << "nothing was deleted";
    EXPECT_TRUE(mailbox.Ask("EN", "EN")) << "two characters are no request";
    EXPECT_TRUE(mailbox.Ask("WNM", "CRV"));

    mailbox.Write("END");
    ASSERT_TRUE(agent.waitForFinished(30000));
    EXPECT_EQ(agent.exitCode(), 0);
    const QString log = QString::fromUtf8(test::ReadFile(folder.File("VP_ATA.Log")));
    EXPECT_TRUE(log.contains(QStringLiteral("<Timer1Timer>:'xyz' is not a valid integer value")));
    EXPECT_EQ(log.count(QStringLiteral("<TurboReprocess>")), 4);
    EXPECT_TRUE(log.contains(QStringLiteral("60 records (days * staff) to be reprocessed.")));
    EXPECT_TRUE(log.endsWith(QStringLiteral(" : ---- VP_ATA Ended. ----\r\n")));
    ::shm_unlink(block.constData());
    // Payroll data and names are not for every local user.
    for (const char* file : {"VP_ATA.Log", "database/VelmarPlus.db", "database/VelmarPlus.db-wal"}) {
        struct stat info {};
        if (::stat(folder.File(QLatin1String(file)).toLocal8Bit().constData(), &info) != 0) continue;
        EXPECT_EQ(info.st_mode & 0007, 0u) << file;
    }
}

} // namespace
} // namespace vp
