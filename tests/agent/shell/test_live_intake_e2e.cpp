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

// The launcher's side: waits for the agent to replace request by a reply that starts with prefix.
std::optional<QString> Await(MailboxBlock& block, const QString& request, const QString& prefix, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        const QString text = block.ReadText();
        if (text != request && text.startsWith(prefix)) return text;
        QThread::msleep(5);
    }
    return std::nullopt;
}

// Writes a request and waits for its reply.
std::optional<QString> Ask(MailboxBlock& block, const QString& request, const QString& prefix,
                           int ms = 10000) {
    block.WriteText(request);
    return Await(block, request, prefix, ms);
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

// A demo site of three staff in a temporary program folder, a mailbox block of the test's own and
// the agent, started headless on it.
class LiveIntakeEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        m_env.insert(QStringLiteral("VELMARP_HOME"), m_folder.Path());
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess sitegen;
        sitegen.setProcessEnvironment(m_env);
        sitegen.start(QStringLiteral(SITEGEN_PATH),
                      {"generate", "--staff", "3", "--days", "1", "--from", "20261102"});
        ASSERT_TRUE(sitegen.waitForFinished(60000));
        ASSERT_EQ(sitegen.exitCode(), 0) << sitegen.readAllStandardError().toStdString();
        test::WriteFile(m_folder.File("VelmarP.ini"),
                        "[Database]\r\nDBType=SQLITE\r\n[Options]\r\nATA_Details=1\r\n");
        m_db = std::make_unique<test::TestDatabase>("sqlite", m_folder.Path(), QStringLiteral("e2e"), false);
        // A block of this test's own, so that agents of other tests or sessions cannot answer.
        const QByteArray name = "/vp-live-" + QByteArray::number(qint64(::getpid()));
        m_env.insert(QStringLiteral("VELMARP_MAILBOX"), QString::fromLatin1(name));
        qputenv("VELMARP_MAILBOX", name);
        ASSERT_EQ(m_block.Open(MailboxName(), kMailboxSize), MailboxBlock::Status::Mapped);
        m_block.WriteText(QString());
    }
    void Unit(int unit, int port) {
        m_db->Exec(
            QStringLiteral("insert into M_Server (unit_no, IP_Address, Port) values (%1, '127.0.0.1', '%2')")
                .arg(unit)
                .arg(port));
    }
    void StartAgent() {
        m_agent.setProcessEnvironment(m_env);
        m_agent.start(QStringLiteral(VP_ATA_PATH), {QStringLiteral("/S")});
        ASSERT_TRUE(m_agent.waitForStarted(10000));
    }
    // "END", and the agent's exit code (-1 when it did not end).
    int End() {
        m_block.WriteText(QStringLiteral("END"));
        if (!m_agent.waitForFinished(30000)) return -1;
        return m_agent.exitStatus() == QProcess::NormalExit ? m_agent.exitCode() : -1;
    }
    QString AgentLog() const { return QString::fromUtf8(test::ReadFile(m_folder.File("VP_ATA.Log"))); }

    test::TempFolder m_folder;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<test::TestDatabase> m_db;
    MailboxBlock m_block;
    QProcess m_agent;
};

TEST_F(LiveIntakeEndToEnd, ClockRecordsCommandsAndTheWatchdog) {
    const int port = test::FreePort();
    test::CtrlSim sim;
    ASSERT_TRUE(sim.Start({"--stdin"}, port));
    Unit(1, port);
    const QString staffDay =
        QStringLiteral("select count(*) from vm_attnd where staff_number=? and at_date=?");
    ASSERT_EQ(Count(m_db->Db(), staffDay, {"E00001", "20261102"}), 0);
    MailboxBlock& block = m_block;

    // A raw message waiting before the agent starts is answered and sent, not lost in start-up.
    block.WriteText(QStringLiteral("CMDearly\r"));
    StartAgent();
    ASSERT_TRUE(Await(block, QStringLiteral("CMDearly\r"), QStringLiteral("CRV"), 30000))
        << "the agent polls its mailbox";
    ASSERT_TRUE(Ask(block, QStringLiteral("WNM"), QStringLiteral("CRV")));
    EXPECT_TRUE(sim.WaitFor("1 RECV early\\x0d", 10000));
    ASSERT_TRUE(sim.WaitFor("1 RECV \\x01\\x0d", 10000)) << "unit 1 is polled";

    // A clocking of staff E00001 (card 100001): displayed, its staff-day recomputed, "RFA" sent.
    sim.Feed(Record("C01", "2611020815", "100001"));
    const std::optional<QString> live = NextLiveRecord(block);
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->startsWith(QStringLiteral("09Ben Lee,02/11/2026,08:15,"))) << live->toStdString();
    EXPECT_TRUE(live->endsWith(QStringLiteral(",C01,100001,E00001,"))) << live->toStdString();
    EXPECT_EQ(Count(m_db->Db(), staffDay, {"E00001", "20261102"}), 1)
        << "the staff-day was computed and stored";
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

    EXPECT_EQ(End(), 0);
    const QString log = AgentLog();
    EXPECT_TRUE(log.contains(QStringLiteral("<FormatClockData>: On-the-fly.Reprocess=261102")));
    EXPECT_TRUE(log.contains(QStringLiteral("FormatClockData: Can not locate Staff#, no reprocessing.")));
    EXPECT_TRUE(log.endsWith(QStringLiteral(" : ---- VP_ATA Ended. ----\r\n")));
}

TEST_F(LiveIntakeEndToEnd, MisbehavingUnitsDoNotHoldUpTheHealthyOnesNorTheClose) {
    test::CtrlSim sim;
    ASSERT_TRUE(sim.Start({"--units", "3", "--stdin", "--misbehave", "1:close", "--misbehave", "2:flood"}));
    for (int unit = 1; unit <= 3; ++unit)
        Unit(unit, sim.Port(unit));
    StartAgent();
    ASSERT_TRUE(Ask(m_block, QStringLiteral("WNM"), QStringLiteral("CRV"), 30000));
    ASSERT_TRUE(sim.WaitFor("2 FLOOD", 10000));
    QStringList cards;
    for (int s = 1; s <= 3; ++s) {
        const QByteArray card = QByteArray::number(100000 + s);
        sim.Feed(Record("C01", "2611020815", card));
        const std::optional<QString> live = NextLiveRecord(m_block);
        ASSERT_TRUE(live) << "record " << s;
        cards << live->section(u',', 6, 6);
        EXPECT_EQ(sim.Count("3 SENT " + Record("C01", "2611020815", card) + "\\x0d"), 1);
    }
    EXPECT_EQ(cards, (QStringList{"100001", "100002", "100003"}));
    ASSERT_TRUE(sim.WaitFor("1 DROP", 15000, 2)) << "the watchdog reconnects unit 1";
    ASSERT_TRUE(sim.WaitFor("2 FLOOD", 10000, sim.Count("2 FLOOD") + 1));
    EXPECT_EQ(End(), 0) << "closed while unit 2 floods";
    EXPECT_TRUE(AgentLog().contains(
        QStringLiteral("FEP #2 : more than 65536 bytes in one exchange, session cut off")));
}

} // namespace
} // namespace vp
