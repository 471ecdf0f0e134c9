// Live clock records end to end: the real agent headless in server mode, a demo site, and the
// controller simulator as unit 1; the test plays the launcher through the mailbox.
#include "common/launch_guard.h"
#include "platform/mailbox_block.h"
#include "tests/support/ctrlsim_process.h"
#include "tests/support/test_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vp {
namespace {

// The launcher's side: writes a request and waits for a reply that starts with prefix.
std::optional<QString> Ask(MailboxBlock& block, const QString& request, const QString& prefix,
                           int ms = 10000) {
    block.WriteText(request);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        const QString text = block.ReadText();
        if (text != request && text.startsWith(prefix)) return text;
        QThread::msleep(5);
    }
    return std::nullopt;
}

// "OLD" until the agent answers with a record; the record, or nullopt after ms.
std::optional<QString> NextLiveRecord(MailboxBlock& block, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        const std::optional<QString> reply = Ask(block, QStringLiteral("OLD"), QStringLiteral("DLO"));
        if (!reply) return std::nullopt;
        if (reply->size() > 3) return reply->mid(3);
        QThread::msleep(50);
    }
    return std::nullopt;
}

int Count(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

// A clock record: type and device, yymmddhhmm, card, direction and job code.
QByteArray Record(const char* head, const char* stamp, const QByteArray& card, const char* tail = "0000") {
    return QByteArray(head) + stamp + card + tail;
}

TEST(LiveIntakeEndToEnd, ClockRecordsCommandsAndTheWatchdog) {
    test::TempFolder folder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMARP_HOME"), folder.Path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess sitegen;
    sitegen.setProcessEnvironment(env);
    sitegen.start(QStringLiteral(SITEGEN_PATH),
                  {"generate", "--staff", "3", "--days", "1", "--from", "20261102"});
    ASSERT_TRUE(sitegen.waitForFinished(60000));
    ASSERT_EQ(sitegen.exitCode(), 0) << sitegen.readAllStandardError().toStdString();
    test::WriteFile(folder.File("VelmarP.ini"),
                    "[Database]\r\nDBType=SQLITE\r\n[Options]\r\nATA_Details=1\r\n");

    const int port = test::FreePort();
    test::CtrlSim sim;
    ASSERT_TRUE(sim.Start({"--stdin"}, port));
    test::TestDatabase db("sqlite", folder.Path(), QStringLiteral("e2e"), false);
    db.Exec(QStringLiteral("insert into M_Server (unit_no, IP_Address, Port) values (1, '127.0.0.1', '%1')")
                .arg(port));
    const QString staffDay =
        QStringLiteral("select count(*) from vm_attnd where staff_number=? and at_date=?");
    ASSERT_EQ(Count(db.Db(), staffDay, {"E00001", "20261102"}), 0);

    // A block of this test's own, so that agents of other tests or sessions cannot answer.
    const QByteArray name = "/vp-live-" + QByteArray::number(qint64(::getpid()));
    env.insert(QStringLiteral("VELMARP_MAILBOX"), QString::fromLatin1(name));
    qputenv("VELMARP_MAILBOX", name);
    MailboxBlock block;
    ASSERT_EQ(block.Open(MailboxName(), kMailboxSize), MailboxBlock::Status::Mapped);
    block.WriteText(QString());
    QProcess agent;
    agent.setProcessEnvironment(env);
    agent.start(QStringLiteral(VP_ATA_PATH), {QStringLiteral("/S")});
    ASSERT_TRUE(agent.waitForStarted(10000));
    ASSERT_TRUE(Ask(block, QStringLiteral("WNM"), QStringLiteral("CRV"), 30000))
        << "the agent polls its mailbox";
    ASSERT_TRUE(sim.WaitFor("1 RECV \\x01\\x0d", 10000)) << "unit 1 is polled";

    // A clocking of staff E00001 (card 100001): displayed, its staff-day recomputed, "RFA" sent.
    sim.Feed(Record("C01", "2611020815", "100001"));
    const std::optional<QString> live = NextLiveRecord(block);
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->startsWith(QStringLiteral("09Ben Lee,02/11/2026,08:15,"))) << live->toStdString();
    EXPECT_TRUE(live->endsWith(QStringLiteral(",C01,100001,E00001,"))) << live->toStdString();
    EXPECT_EQ(Count(db.Db(), staffDay, {"E00001", "20261102"}), 1) << "the staff-day was computed and stored";
    EXPECT_TRUE(sim.WaitFor("1 RECV \\x0f            \\x1bRFA\\x0d", 10000));
    EXPECT_TRUE(Ask(block, QStringLiteral("OLD"), QStringLiteral("DLO")) == QStringLiteral("DLO"))
        << "none left";

    // Raw messages for unit 1; one answered NAK is not sent again.
    ASSERT_TRUE(Ask(block, QStringLiteral("CMDhello\r"), QStringLiteral("CRV")));
    EXPECT_TRUE(sim.WaitFor("1 RECV hello\\x0d", 10000));
    sim.Feed(">!nak");
    ASSERT_TRUE(sim.WaitFor("0 ADD >!nak", 5000));
    ASSERT_TRUE(Ask(block, QStringLiteral("CMDrefused\r"), QStringLiteral("CRV")));
    ASSERT_TRUE(sim.WaitFor("1 SENT \\x15\\x0d", 10000));
    const int polls = sim.Count("1 RECV \\x01\\x0d");
    ASSERT_TRUE(sim.WaitFor("1 RECV \\x01\\x0d", 10000, polls + 2));
    EXPECT_EQ(sim.Count("1 RECV refused\\x0d"), 1);

    // 105 records before the launcher asks: the agent keeps the last 99.
    for (int i = 1; i <= 105; ++i)
        sim.Feed(Record("R01", "2611020900", QByteArray::number(900000 + i)));
    ASSERT_TRUE(sim.WaitFor("1 SENT R012611020900900105"
                            "0000\\x0d",
                            30000))
        << sim.Log().mid(sim.Log().size() - 6).join('\n').toStdString();
    ASSERT_TRUE(sim.WaitFor("1 RECV \\x01\\x0d", 5000, sim.Count("1 RECV \\x01\\x0d") + 1));
    QStringList cards;
    while (const std::optional<QString> record = NextLiveRecord(block, 300))
        cards << record->section(u',', 6, 6);
    ASSERT_EQ(cards.size(), 99);
    EXPECT_EQ(cards.first(), QStringLiteral("900007"));
    EXPECT_EQ(cards.last(), QStringLiteral("900105"));

    // The unit goes away and comes back: the watchdog reconnects it at a ten-second mark.
    const int connections = sim.Count("1 CONN");
    sim.Stop();
    QThread::msleep(300);
    ASSERT_TRUE(sim.Start({}, port));
    EXPECT_TRUE(sim.WaitFor("1 CONN", 15000, connections + 1));
    EXPECT_TRUE(sim.WaitFor("1 RECV \\x01\\x0d", 5000, sim.Count("1 RECV \\x01\\x0d") + 1));

    block.WriteText(QStringLiteral("END"));
    ASSERT_TRUE(agent.waitForFinished(30000));
    EXPECT_EQ(agent.exitCode(), 0);
    const QString log = QString::fromUtf8(test::ReadFile(folder.File("VP_ATA.Log")));
    EXPECT_TRUE(log.contains(QStringLiteral("<FormatClockData>: On-the-fly.Reprocess=261102")));
    EXPECT_TRUE(log.contains(QStringLiteral("FormatClockData: Can not locate Staff#, no reprocessing.")));
    EXPECT_TRUE(log.endsWith(QStringLiteral(" : ---- VP_ATA Ended. ----\r\n")));
}

} // namespace
} // namespace vp
