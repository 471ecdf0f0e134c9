// The controller link against the controller simulator: units from M_Server, connecting, the
// poll and its replies, the resend rule, lost and restored connections, and closing.
#include "agent/ctrllink/controller_link.h"
#include "agent/ctrllink/poll_task.h"
#include "tests/support/ctrlsim_process.h"
#include "tests/support/test_support.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace vp {
namespace {

using test::WaitUntil;

// Records every memo line and the last alarm state. alarm is optional so a test can tell "never
// set" from false.
class RecordingView : public LinkView {
  public:
    void MemoAdd(const QString& text) override { memo << text; }
    void SetMemoAlarm(bool on) override { alarm = on; }
    QStringList memo;
    std::optional<bool> alarm;
};

// Each test gets a temporary folder and a SQLite database unless parameterised. m_link is declared
// last, so it is destroyed before the log, view, packet queue and database it was handed.
class ControllerLinkTest : public ::testing::Test {
  protected:
    void SetUp() override { Database("sqlite"); }

    void Database(const std::string& backend) {
        // The old database is released before a new one is opened in the same folder under the
        // same name.
        m_db.reset();
        m_db = std::make_unique<test::TestDatabase>(backend, m_folder.Path(), QStringLiteral("ctl"));
    }
    // Values are bound as QVariant, so rows can hold nulls, non-numeric text or quoted text
    // exactly as given.
    void Server(const QVariant& unit, const QVariant& address, const QVariant& port) {
        QSqlQuery q(m_db->Db());
        ASSERT_TRUE(
            q.prepare(QStringLiteral("insert into M_Server (unit_no, IP_Address, Port) values (?, ?, ?)")));
        q.addBindValue(unit);
        q.addBindValue(address);
        q.addBindValue(port);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    void Server(int unit, int port) {
        Server(QString::number(unit), QStringLiteral("127.0.0.1"), QString::number(port));
    }

    // A link with short waits: a reply time of 200 ms, a pause of 10 ms.
    ControllerLink& Link(const QString& ipPort = QStringLiteral("4000")) {
        LinkConfig config;
        config.IPPort = ipPort;
        // Short timings keep time-outs and pauses within test waits.
        config.timings.replyStepMs = 10;
        config.timings.idleCheckMs = 20;
        config.timings.pauseStepMs = 2;
        config.commLog = [this](const QString& line) { m_commLog << line; };
        // A second call destroys the previous link before the new one is used.
        m_link = std::make_unique<ControllerLink>(config, m_db->Db(), m_log, m_view, m_packets);
        return *m_link;
    }
    // Drains the queue, stopping when TakePacket returns no value.
    QStringList TakeAll() {
        QStringList packets;
        while (const std::optional<QString> packet = m_packets.TakePacket())
            packets << *packet;
        return packets;
    }

    test::TempFolder m_folder;
    std::unique_ptr<test::TestDatabase> m_db;
    MemoryLog m_log;
    RecordingView m_view;
    QStringList m_commLog;
    PacketQueue m_packets;
    std::unique_ptr<ControllerLink> m_link;
};

class ControllerUnitsTest : public ControllerLinkTest, public ::testing::WithParamInterface<std::string> {
  protected:
    void SetUp() override { Database(GetParam()); }
};

TEST_P(ControllerUnitsTest, UnitsFromMServerAndOnlyUnitsOneToEightConnect) {
    test::CtrlSim sim;
    ASSERT_TRUE(sim.Start());
    // The stored port "1" is ignored. UnitPort(1) is expected to equal the simulator port taken
    // from IPPort.
    Server(QStringLiteral("1"), QStringLiteral("127.0.0.1"),
           QStringLiteral("1")); // the port comes from IPPort
    // Unit 9 is defined but never gets a socket or poll task, since only units 1 to 8 connect.
    Server(9, sim.Port());
    Server(QStringLiteral("17"), QStringLiteral("127.0.0.1"), QString::number(sim.Port()));
    Server(QStringLiteral("0"), QStringLiteral("127.0.0.1"), QString::number(sim.Port()));
    // Quote and comment characters in the address go in through a bound parameter. The unit stays
    // defined but unconnected.
    Server(QStringLiteral("2"), QStringLiteral("no such host'; drop table cards; --"),
           QStringLiteral("4000"));
    Server(QStringLiteral("3"), QStringLiteral("127.0.0.1"), QStringLiteral("99999"));
    Server(QStringLiteral("4"), QStringLiteral("127.0.0.1"), QStringLiteral("port"));
    // An all-null row and, except on Postgres, a non-numeric unit number must define nothing.
    Server(QVariant(), QVariant(), QVariant());
    if (!m_db->IsPostgres())
        Server(QStringLiteral("one"), QStringLiteral("127.0.0.1"), QString::number(sim.Port()));
    m_log.SetDetails(11);

    ControllerLink& link = Link(QString::number(sim.Port()));
    link.FormCreate();
    ASSERT_TRUE(WaitUntil([&] { return link.UnitConnected(1); }, 5000));
    EXPECT_TRUE(link.HasPollTask(1));
    EXPECT_EQ(link.UnitPort(1), QString::number(sim.Port()));
    EXPECT_TRUE(link.UnitDefined(9));
    EXPECT_FALSE(link.UnitConnected(9)) << "unit 9 has no socket";
    EXPECT_FALSE(link.HasPollTask(9));
    EXPECT_FALSE(link.UnitDefined(17));
    EXPECT_FALSE(link.UnitDefined(0));
    for (int unit : {2, 3, 4}) {
        EXPECT_TRUE(link.UnitDefined(unit));
        EXPECT_FALSE(link.UnitConnected(unit));
    }
    EXPECT_TRUE(m_view.memo.contains(QStringLiteral("127.0.0.1 connected.")));
    EXPECT_TRUE(m_log.Lines().contains(QStringLiteral("1 : 127.0.0.1")));
    EXPECT_TRUE(m_log.Lines().contains(
        QStringLiteral("<ConnectTCPIP>: FEP #3 : 127.0.0.1 Port:99999 is not a port number")));
    // Waits for the third poll of unit 1, so polling is shown to repeat.
    EXPECT_TRUE(sim.WaitFor("1 RECV \\x01\\x0d", 5000, 3)) << "unit 1 is polled";
    link.FormClose();
    EXPECT_EQ(link.RunningTasks(), 0);
}

TEST_P(ControllerUnitsTest, NoUnitsAndNoTable) {
    m_log.SetDetails(11);
    Link().FormCreate();
    EXPECT_TRUE(m_log.Lines().contains(QStringLiteral("No FEP defined.")));
    // Once M_Server is dropped, the second FormCreate is expected to log nothing, not even "No FEP
    // defined.".
    m_db->Exec(QStringLiteral("drop table M_Server"));
    m_log.Clear();
    Link().FormCreate();
    EXPECT_TRUE(m_log.Lines().isEmpty()) << "an unreadable M_Server defines nothing, silently";
}

INSTANTIATE_TEST_SUITE_P(Backends, ControllerUnitsTest, ::testing::ValuesIn(test::DatabaseBackends()));

TEST_F(ControllerLinkTest, RepliesBecomePackets) {
    // The packet expected for this record begins with O where the simulator sends C.
    const QByteArray record = "C01261216083000012300000";
    const QByteArray long150(150, 'L');
    test::CtrlSim sim;
    ASSERT_TRUE(sim.Start({"--record", record,
                           "--record", "!raw \\x15M01\\r",
                           "--record", long150,
                           "--record", "!raw \\r",
                           "--record", "!split R01261216084500012390001",
                           "--record", "!raw A1\\rA2\\r",
                           "--record", "!raw \\0NUL\\r",
                           "--record", "!garbage 10240",
                           "--record", "!raw \\x06\\r",
                           "--record", "R-last"}));
    Server(1, sim.Port());
    ControllerLink& link = Link();
    link.FormCreate();
    ASSERT_TRUE(sim.WaitFor("1 SENT R-last\\x0d", 10000));
    ASSERT_TRUE(WaitUntil([&] { return m_packets.Count() >= 7; }, 5000));
    // Expected: the 150-byte reply cut to 100 characters, a bare CR as an empty packet, the split
    // reply joined, only A1 of "A1\rA2\r", and no packet for the NUL, garbage or ACK replies.
    EXPECT_EQ(TakeAll(), (QStringList{"O01261216083000012300000", "\x15M01", QString(long150.left(100)), "",
                                      "R01261216084500012390001", "A1", "R-last"}))
        << "one packet per exchange: A2 came outside it";
    EXPECT_TRUE(link.UnitConnected(1)) << "garbage does not end the session";
    link.FormClose();
    EXPECT_TRUE(m_log.Lines().contains(
        QStringLiteral("FEP #1 : 1 replies outside an exchange dropped (0 with a record)")));
}

TEST_F(ControllerLinkTest, CommandsAndNoticesAreFramedAndSentOnce) {
    test::CtrlSim sim;
    ASSERT_TRUE(sim.Start());
    Server(1, sim.Port());
    ControllerLink& link = Link();
    link.FormCreate();
    ASSERT_TRUE(sim.WaitFor("1 RECV \\x01\\x0d", 5000));
    link.InterModMsg("RFA");
    EXPECT_TRUE(link.SendThisMessage("RAW message\r"));
    EXPECT_TRUE(sim.WaitFor("1 RECV \\x0f            \\x1bRFA\\x0d", 5000));
    EXPECT_TRUE(sim.WaitFor("1 RECV RAW message\\x0d", 5000));
    // Waiting for two more polls gives any resend the time to appear before the count of 1 is
    // checked.
    EXPECT_TRUE(sim.WaitFor("1 RECV \\x01\\x0d", 5000, sim.Count("1 RECV \\x01\\x0d") + 2))
        << "polling goes on";
    EXPECT_EQ(sim.Count("1 RECV RAW message\\x0d"), 1);
    EXPECT_EQ(link.CommandCount(1), 0);
}

TEST_F(ControllerLinkTest, AFailedCommandIsNotSentAgain) {
    test::CtrlSim sim;
    ASSERT_TRUE(sim.Start({"--stdin"}));
    Server(1, sim.Port());
    ControllerLink& link = Link();
    link.FormCreate();
    ASSERT_TRUE(sim.WaitFor("1 RECV \\x01\\x0d", 5000));
    const auto polls = [&] { return sim.Count("1 RECV \\x01\\x0d"); };
    struct Case {
        QByteArray answer, command, received;
    };
    // A silent unit, a NAK and a raw reply starting with 0x15 each fail the exchange. Only the raw
    // reply becomes a packet.
    const Case cases[] = {
        {">!silent", "first\r", "1 RECV first\\x0d"},
        {">!nak", "second\r", "1 RECV second\\x0d"},
        {">!raw \\x15M\\r", "third\r", "1 RECV third\\x0d"},
    };
    for (const Case& c : cases) {
        sim.Feed(c.answer);
        // Backslashes are doubled because the simulator's log escapes them.
        ASSERT_TRUE(sim.WaitFor("0 ADD " + QByteArray(c.answer).replace("\\", "\\\\"), 5000));
        link.SendThisMessage(c.command);
        ASSERT_TRUE(sim.WaitFor(c.received, 5000));
        ASSERT_TRUE(sim.WaitFor("1 RECV \\x01\\x0d", 5000, polls() + 2)) << c.answer.constData();
        EXPECT_EQ(sim.Count(c.received), 1) << c.answer.constData() << ": sent once";
    }
    EXPECT_EQ(TakeAll(), QStringList{QStringLiteral("\x15M")});
}

TEST_F(ControllerLinkTest, LostConnectionsAndReconnects) {
    // The port is fixed up front so a restarted simulator listens where unit 1 points.
    const int port = test::FreePort();
    test::CtrlSim sim;
    ASSERT_TRUE(sim.Start({"--record", "!drop"}, port));
    Server(1, port);
    ControllerLink& link = Link();
    link.FormCreate();
    ASSERT_TRUE(sim.WaitFor("1 DROP", 5000));
    ASSERT_TRUE(WaitUntil([&] { return !link.UnitConnected(1); }, 5000)) << "the peer closed the session";
    EXPECT_TRUE(link.HasPollTask(1)) << "the task waits for its unit";

    sim.Stop();
    link.TerminatePollTask(1);
    const auto reconnect = [&] {
        m_view.memo.clear();
        link.ConnectTCPIP(1);
        return WaitUntil([&] { return !link.ReconnectPending(1); }, 5000);
    };
    ASSERT_TRUE(reconnect());
    // With the simulator stopped, the reconnect is expected to fail, show its memo line and turn
    // the alarm on.
    EXPECT_EQ(m_view.memo.last(), QStringLiteral("Failed to connect : FEP #1 : 127.0.0.1 Port:%1").arg(port));
    EXPECT_EQ(m_view.alarm, true);

    // "!cut" resets the session in the middle of a record. Only the complete R-after, sent after
    // the reconnect, may become a packet.
    ASSERT_TRUE(sim.Start({"--record", "!cut C01261216083000012300000", "--record", "R-after"}, port));
    ASSERT_TRUE(reconnect());
    EXPECT_EQ(m_view.memo,
              (QStringList{"127.0.0.1 connected.",
                           QStringLiteral("Reconnected : FEP #1 : 127.0.0.1 Port:%1").arg(port)}));
    EXPECT_EQ(m_view.alarm, false);
    EXPECT_TRUE(link.HasPollTask(1));
    ASSERT_TRUE(sim.WaitFor("1 RESET", 5000));
    ASSERT_TRUE(WaitUntil([&] { return !link.UnitConnected(1); }, 5000)) << "reset in the middle of a reply";
    link.TerminatePollTask(1);
    ASSERT_TRUE(reconnect());
    ASSERT_TRUE(WaitUntil([&] { return m_packets.Count() > 0; }, 5000));
    EXPECT_EQ(TakeAll(), QStringList{"R-after"}) << "half a reply is no packet";
    // Terminated tasks must end, leaving only the current task running.
    EXPECT_TRUE(WaitUntil([&] { return link.RunningTasks() == 1; }, 5000)) << "the terminated tasks ended";
}

TEST_F(ControllerLinkTest, AUnitThatNeverAnswersTimesOutAndTheLinkStillCloses) {
    test::CtrlSim sim;
    ASSERT_TRUE(sim.Start({"--mute"}));
    Server(1, sim.Port());
    ControllerLink& link = Link();
    link.FormCreate();
    // Three polls of a mute unit show a new poll after each time-out, and no packets arrive.
    ASSERT_TRUE(sim.WaitFor("1 RECV \\x01\\x0d", 5000, 3)) << "a poll after each time-out";
    EXPECT_EQ(m_packets.Count(), 0);
    link.FormClose();
    EXPECT_EQ(link.RunningTasks(), 0);
    EXPECT_FALSE(link.UnitConnected(1));
}

TEST_F(ControllerLinkTest, ConnectingNeverWaitsOnTheCallersThread) {
    test::CtrlSim sim;
    ASSERT_TRUE(sim.Start(
        {"--units", "3", "--misbehave", "1:refuse", "--misbehave", "2:hang", "--misbehave", "3:close"}));
    for (int unit = 1; unit <= 3; ++unit)
        Server(unit, sim.Port(unit));
    ControllerLink& link = Link();
    link.FormCreate();
    // Refused and hanging units return at once with the attempt pending. The empty memo shows no
    // event was served during the calls.
    for (int unit : {1, 2}) {
        link.ConnectTCPIP(unit);
        EXPECT_TRUE(link.ReconnectPending(unit)) << unit << ": the outcome comes later";
    }
    EXPECT_TRUE(m_view.memo.isEmpty()) << "no event was served while connecting";
    ASSERT_TRUE(sim.WaitFor("3 DROP", 5000));
    ASSERT_TRUE(WaitUntil([&] { return !link.ReconnectPending(1) && !link.ReconnectPending(2); }, 5000));
    EXPECT_TRUE(m_view.memo.contains(
        QStringLiteral("Failed to connect : FEP #1 : 127.0.0.1 Port:%1").arg(sim.Port(1))));
    EXPECT_TRUE(
        m_view.memo.contains(QStringLiteral("Reconnected : FEP #2 : 127.0.0.1 Port:%1").arg(sim.Port(2))))
        << "a unit that hangs takes the connection";
    m_view.memo.clear();
    // The second call replaces the first attempt while it is pending. Exactly one failure line is
    // expected straight away, without waiting.
    link.ConnectTCPIP(1);
    link.ConnectTCPIP(1);
    EXPECT_EQ(m_view.memo,
              QStringList{QStringLiteral("Failed to connect : FEP #1 : 127.0.0.1 Port:%1").arg(sim.Port(1))})
        << "an attempt replaced before it came up failed";
    link.FormClose();
    EXPECT_EQ(link.RunningTasks(), 0);
}

TEST_F(ControllerLinkTest, AFloodingUnitIsCutOffAndTheLinkCloses) {
    test::CtrlSim sim;
    ASSERT_TRUE(sim.Start({"--units", "2", "--misbehave", "2:flood", "--record", "R-one"}));
    Server(1, sim.Port(1));
    Server(2, sim.Port(2));
    ControllerLink& link = Link();
    link.FormCreate();
    // Two FLOOD lines mean unit 2 was cut off at kFloodBytes and then connected again.
    ASSERT_TRUE(sim.WaitFor("2 FLOOD", 5000, 2)) << "cut off and connected anew";
    EXPECT_TRUE(
        m_log.Lines().contains(QStringLiteral("FEP #2 : more than %1 bytes in one exchange, session cut off")
                                   .arg(PollTask::kFloodBytes)));
    QStringList packets;
    // TakeAll drains the queue, so packets accumulate across tries until R-one from unit 1
    // arrives.
    EXPECT_TRUE(WaitUntil([&] { return (packets += TakeAll()).contains(QStringLiteral("R-one")); }, 5000));
    const qsizetype floodPackets = packets.count(QStringLiteral("ABCDEFGH"));
    EXPECT_TRUE(sim.WaitFor("1 RECV \\x01\\x0d", 5000, sim.Count("1 RECV \\x01\\x0d") + 2))
        << "unit 1 polled";
    ASSERT_TRUE(sim.WaitFor("2 FLOOD", 5000, sim.Count("2 FLOOD") + 1));
    // Closing while unit 2 floods must still leave no running tasks.
    link.FormClose(); // while unit 2 floods
    EXPECT_EQ(link.RunningTasks(), 0);
    // A flood may span several exchanges on a slow machine; each still queues one packet at most.
    EXPECT_LE(floodPackets, sim.Count("2 RECV \\x01\\x0d")) << "one packet per exchange";
}

TEST_F(ControllerLinkTest, AChatteringUnitDoesNotPushOutTheRecordsOfAnother) {
    QStringList arguments{"--units", "2", "--misbehave", "2:chatter=500"};
    for (int i = 1; i <= 20; ++i)
        arguments << "--record" << QStringLiteral("R0126121608%1").arg(i, 2, 10, QChar(u'0')) + "000123000";
    test::CtrlSim sim;
    ASSERT_TRUE(sim.Start(arguments));
    Server(1, sim.Port(1));
    Server(2, sim.Port(2));
    ControllerLink& link = Link();
    link.FormCreate();
    // Waits up to 30 s for unit 1's twentieth record.
    ASSERT_TRUE(sim.WaitFor("1 SENT R012612160820000123000\\x0d", 30000));
    ASSERT_TRUE(sim.WaitFor("2 RECV \\x01\\x0d", 5000, 20)) << "unit 2 chatters through many exchanges";
    const QStringList packets = TakeAll();
    EXPECT_EQ(packets.filter(QRegularExpression("^R01")).size(), 20) << packets.join(u' ').toStdString();
    // Anything beyond unit 1's 20 records comes from unit 2, at most one packet per poll.
    EXPECT_LE(packets.size() - 20, sim.Count("2 RECV \\x01\\x0d"))
        << "unit 2: one packet per exchange at most";
    link.FormClose();
    EXPECT_FALSE(m_log.Lines()
                     .filter(QRegularExpression("^FEP #2 : \\d+ replies outside an exchange dropped"))
                     .isEmpty());
}

TEST_F(ControllerLinkTest, ThePacketQueueHoldsNinetyNine) {
    QStringList records;
    for (int i = 1; i <= 150; ++i)
        records << "--record" << QStringLiteral("R%1").arg(i, 3, 10, QChar(u'0'));
    test::CtrlSim sim;
    ASSERT_TRUE(sim.Start(records));
    Server(1, sim.Port());
    Link().FormCreate();
    ASSERT_TRUE(sim.WaitFor("1 SENT \\x06\\x0d", 30000)) << "the poll after the last record";
    const QStringList packets = TakeAll();
    // The queue keeps the newest 99 of the 150 records: 150 - 99 + 1 = 52, so R052 through R150.
    EXPECT_EQ(packets.first(), QStringLiteral("R052"));
    EXPECT_EQ(packets.last(), QStringLiteral("R150"));
}

TEST_F(ControllerLinkTest, ARawMessageIsRefusedWhenUnitOnesBufferIsFull) {
    ControllerLink& link = Link();
    // With no units, SendThisMessage only fills unit 1's buffer up to kCapacity. It then refuses
    // and logs the full buffer.
    link.FormCreate(); // no units: nothing is sent
    for (int i = 0; i < CommandBuffers::kCapacity; ++i)
        ASSERT_TRUE(link.SendThisMessage("m"));
    EXPECT_FALSE(link.SendThisMessage("one too many"));
    EXPECT_EQ(link.CommandCount(1), CommandBuffers::kCapacity);
    EXPECT_TRUE(
        m_log.Lines().last().startsWith(QStringLiteral("<SendThisMessage>: command buffer of FEP #1 full")));
    // A notice is still queued when the buffer is full: it drops the oldest command, so the count
    // stays at kCapacity.
    link.InterModMsg("RFA");
    EXPECT_EQ(link.CommandCount(1), CommandBuffers::kCapacity) << "a notice drops the oldest command";
}

} // namespace
} // namespace vp
