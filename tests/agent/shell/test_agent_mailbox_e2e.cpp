// The main job end to end: a demo site, the real agent headless, requests through the mailbox.
#include "common/launch_guard.h"
#include "platform/mailbox_block.h"
#include "tests/support/test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vp {
namespace {

// Maps the shared block named by MailboxName() and plays the launcher's side: it writes raw
// request bytes and polls for the agent's reply, with every read bounded by the block's size.
class Mailbox {
  public:
    Mailbox() { EXPECT_EQ(m_block.Open(MailboxName(), kMailboxSize), MailboxBlock::Status::Mapped); }
    QByteArray Text() const {
        // strnlen stops at the block's end, so a block filled with no terminator reads as its full
        // size instead of running past the mapping.
        return QByteArray(m_block.View(), qsizetype(::strnlen(m_block.View(), m_block.Size())));
    }
    // Bytes beyond kMailboxSize are dropped; the terminator is written only when asked for and
    // only when the text leaves room for it.
    void Write(const QByteArray& bytes, bool terminate = true) {
        std::memcpy(m_block.View(), bytes.constData(),
                    size_t(std::min<qsizetype>(bytes.size(), kMailboxSize)));
        if (terminate && bytes.size() < qsizetype(kMailboxSize)) m_block.View()[bytes.size()] = '\0';
    }
    // Polls every 5 ms until the text starts with prefix or ms milliseconds pass; an empty prefix
    // matches at once.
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

// Returns the first column of the first row, or -1 when the statement fails or returns no row, so
// a failed check cannot equal a real count.
int Count(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// A demo site of 12 staff with 5 days of clockings in folder; the environment to run its programs.
QProcessEnvironment MakeSite(const test::TempFolder& folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMARP_HOME"), folder.Path());
    // The offscreen platform lets the Qt programs run with no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess sitegen;
    sitegen.setProcessEnvironment(env);
    sitegen.start(QStringLiteral(SITEGEN_PATH),
                  {"generate", "--staff", "12", "--days", "5", "--from", "20261102"});
    EXPECT_TRUE(sitegen.waitForFinished(60000));
    EXPECT_EQ(sitegen.exitCode(), 0) << sitegen.readAllStandardError().toStdString();
    // The ini selects SQLite and a detail level of 1.
    test::WriteFile(folder.File("VelmarP.ini"),
                    "[Database]\r\nDBType=SQLITE\r\n[Options]\r\nATA_Details=1\r\n");
    return env;
}

TEST(AgentMailbox, TurboRunThroughTheMailboxAndBadRequests) {
    test::TempFolder folder;
    QProcessEnvironment env = MakeSite(folder);

    // A block of this test's own, so that agents of other tests or sessions cannot answer.
    const QByteArray block = "/vp-e2e-" + QByteArray::number(qint64(::getpid()));
    env.insert(QStringLiteral("VELMARP_MAILBOX"), QString::fromLatin1(block));
    // This process gets the same block name in its own environment, before the Mailbox below is
    // opened.
    qputenv("VELMARP_MAILBOX", block);
    Mailbox mailbox;
    // An empty text clears whatever an earlier run left, so no stale reply is taken for an answer.
    mailbox.Write("");
    QProcess agent;
    agent.setProcessEnvironment(env);
    agent.start(QStringLiteral(VP_ATA_PATH), {QStringLiteral("/S")});
    ASSERT_TRUE(agent.waitForStarted(10000));
    // WNM is answered with CRV; the long wait covers the agent's start-up before it first polls.
    ASSERT_TRUE(mailbox.Ask("WNM", "CRV", 30000)) << "the agent polls its mailbox";

    const QByteArray query = "select * from cards c, vm_cdext x where c.staff_number=x.staff_number";
    // A turbo request is TRP, a one-letter source, the from and to dates as yyyymmdd and the staff
    // query. CRVTRP0 acknowledges it, and RFA follows when the run has ended.
    ASSERT_TRUE(mailbox.Ask("TRPT2026110220261106" + query, "CRVTRP0"));
    ASSERT_TRUE(mailbox.WaitFor("RFA", 120000));
    test::TestDatabase check("sqlite", folder.Path(), QStringLiteral("check"), false);
    // 12 staff over 5 days give 60 attendance rows.
    EXPECT_EQ(Count(check.Db(), QStringLiteral("select count(*) from vm_attnd")), 12 * 5);
    EXPECT_GT(Count(check.Db(), QStringLiteral("select count(*) from vm_attnd where absent='N'")), 30);

    // Requests that must not stop the agent: each is answered or logged, and polling goes on.
    EXPECT_TRUE(mailbox.Ask("SGB050", "CRV"));
    EXPECT_TRUE(mailbox.Ask("ACK", ""));
    // xyz is no number, so SGB gets no reply; the error shows in the log checked at the end.
    mailbox.Write("SGBxyz");
    QThread::msleep(300); // no reply: the error is only logged
    EXPECT_TRUE(mailbox.Ask("SGB50", "CRV"));
    // The agent must survive a full block with no terminator and then non-ASCII bytes, since the
    // OLD request after them must still be answered.
    mailbox.Write(QByteArray(int(kMailboxSize), 'Z'), false); // no terminator in the block
    QThread::msleep(200);
    mailbox.Write(QByteArray("\x01\x02\xff\xfe\x80garbage", 12));
    QThread::msleep(200);
    EXPECT_TRUE(mailbox.Ask("OLD", "DLO"));
    EXPECT_TRUE(mailbox.Ask("CMD", "CRV"));
    // Month 13 is no date, yet the request is acknowledged and still ends with RFA.
    EXPECT_TRUE(mailbox.Ask("TRPT2026139920261106" + query, "CRVTRP0"));
    EXPECT_TRUE(mailbox.WaitFor("RFA", 20000)) << "bad dates still end with RFA";
    // A delete, a select followed by a delete, and a query on an unknown table must each be
    // refused. The WNM exchange before each one shows the agent is polling again.
    for (const char* sql : {"delete from vm_attnd", "select * from cards; delete from vm_attnd",
                            "select nothing from nowhere"}) {
        EXPECT_TRUE(mailbox.Ask("WNM", "CRV"));
        EXPECT_TRUE(mailbox.Ask("TRPT2026110220261102" + QByteArray(sql), "CRVTRP0")) << sql;
        EXPECT_TRUE(mailbox.WaitFor("RFA", 20000)) << "refused: " << sql;
    }
    EXPECT_EQ(Count(check.Db(), QStringLiteral("select count(*) from vm_attnd")), 12 * 5)
        << "nothing was deleted";
    EXPECT_TRUE(mailbox.Ask("EN", "EN")) << "two characters are no request";
    EXPECT_TRUE(mailbox.Ask("WNM", "CRV"));

    // END makes the agent quit; it gets no reply.
    mailbox.Write("END");
    ASSERT_TRUE(agent.waitForFinished(30000));
    EXPECT_EQ(agent.exitCode(), 0);
    const QString log = QString::fromUtf8(test::ReadFile(folder.File("VP_ATA.Log")));
    EXPECT_TRUE(log.contains(QStringLiteral("<Timer1Timer>:'xyz' is not a valid integer value")));
    EXPECT_EQ(log.count(QStringLiteral("<TurboReprocess>")), 5) << "four refusals and the run's outcome";
    EXPECT_TRUE(log.contains(QStringLiteral("60 records (days * staff) to be reprocessed.")));
    EXPECT_TRUE(log.endsWith(QStringLiteral(" : ---- VP_ATA Ended. ----\r\n")));
    ::shm_unlink(block.constData());
    // Payroll data and names are not for every local user.
    for (const char* file : {"VP_ATA.Log", "database/VelmarPlus.db", "database/VelmarPlus.db-wal"}) {
        struct stat info {};
        // A file that does not exist, such as a write-ahead log the run never made, is skipped.
        if (::stat(folder.File(QLatin1String(file)).toLocal8Bit().constData(), &info) != 0) continue;
        // No read, write or execute bit may be left for other users.
        EXPECT_EQ(info.st_mode & 0007, 0u) << file;
    }
}

struct Outcome {
    // Stays -1 unless set from a finished process.
    int exitCode = -1;
    QString out, err;
};

// Runs the launcher with env and waits up to two minutes. It returns the exit code and both output
// streams, decoded from the local 8-bit encoding.
Outcome Vpmail(const QProcessEnvironment& env, const QStringList& args) {
    QProcess vpmail;
    vpmail.setProcessEnvironment(env);
    vpmail.start(QStringLiteral(VPMAIL_PATH), args);
    EXPECT_TRUE(vpmail.waitForFinished(120000)) << args.join(u' ').toStdString();
    return {vpmail.exitCode(), QString::fromLocal8Bit(vpmail.readAllStandardOutput()),
            QString::fromLocal8Bit(vpmail.readAllStandardError())};
}

// The launcher's side as an operator or a script sees it: every outcome of a run, the block
// never made by anyone but the agent, one agent per block, and a termination during a statement
// that would never end.
TEST(AgentMailbox, VpmailHearsHowEachRunEndedAndNeverMakesTheBlock) {
    test::TempFolder folder;
    QProcessEnvironment env = MakeSite(folder);
    const QByteArray block = "/vp-vpmail-" + QByteArray::number(qint64(::getpid()));
    env.insert(QStringLiteral("VELMARP_MAILBOX"), QString::fromLatin1(block));
    // On Linux, POSIX shared memory objects appear under /dev/shm, so the block's existence can be
    // checked as a file.
    const QString shmPath = QStringLiteral("/dev/shm") + QString::fromLatin1(block);
    ::shm_unlink(block.constData());

    // With no block, read exits with 1, says no agent is running and leaves no block behind.
    const Outcome none = Vpmail(env, {QStringLiteral("read")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("no agent is running"))) << none.err.toStdString();
    EXPECT_FALSE(QFile::exists(shmPath)) << "vpmail made no block";

    QProcess agent;
    agent.setProcessEnvironment(env);
    agent.start(QStringLiteral(VP_ATA_PATH), {QStringLiteral("/S")});
    ASSERT_TRUE(agent.waitForStarted(10000));
    // The 60-second timeout lets send wait until the just-started agent makes the block and
    // answers.
    ASSERT_EQ(Vpmail(env, {"send", "WNM", "CRV", "--timeout", "60"}).exitCode, 0)
        << "waits for a starting agent";

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(VP_ATA_PATH), {QStringLiteral("/S")});
    ASSERT_TRUE(second.waitForFinished(30000)) << "a second agent on the block ends at once";
    // 2 is the exit code of an agent that finds the block already served.
    EXPECT_EQ(second.exitCode(), 2);

    const QString staff =
        QStringLiteral("select * from cards c, vm_cdext x where c.staff_number=x.staff_number");
    // Exit code 2 marks arguments the launcher rejects itself: a bad source, a seven-digit date,
    // from after to, or a negative timeout. 1 marks a request the agent refused, such as 31
    // November or a non-SELECT query. 0 marks a finished run, even one whose query matched nobody.
    const struct {
        QStringList args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"--source", "X", "--from", "20261102", "--to", "20261106", "--query", staff}, 2, "not \"X\""},
        {{"--source", "T", "--from", "2026110", "--to", "20261106", "--query", staff}, 2, "not \"2026110\""},
        {{"--source", "T", "--from", "20261131", "--to", "20261201", "--query", staff},
         1,
         "reprocess refused: '20261131' is not a valid date"},
        {{"--source", "T", "--from", "20261102", "--to", "20261106", "--query", "select * from nowhere"},
         1,
         "reprocess refused: "},
        {{"--source", "T", "--from", "20261102", "--to", "20261106", "--query", "delete from cards"},
         1,
         "reprocess refused: the staff query must be one SELECT statement"},
        {{"--source", "T", "--from", "20261106", "--to", "20261102", "--query", staff},
         2,
         "--from 20261106 is after --to 20261102"},
        {{"--source", "T", "--from", "20261102", "--to", "20261106", "--query", staff, "--timeout", "-1"},
         2,
         "--timeout must be"},
        {{"--source", "T", "--from", "20261102", "--to", "20261106", "--query", staff + " and 1=0"},
         0,
         "reprocess finished: 0 staff-days to compute: the staff query matched no one"},
        {{"--source", "T", "--from", "20261102", "--to", "20261106", "--query", staff, "--timeout", "0"},
         0,
         "reprocess finished: 60 of 60 staff-days stored in "},
    };
    for (const auto& c : cases) {
        const Outcome run = Vpmail(env, QStringList{"reprocess"} + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(u' ').toStdString() << run.err.toStdString();
        EXPECT_TRUE((run.out + run.err).contains(QLatin1String(c.says))) << (run.out + run.err).toStdString();
    }
    EXPECT_TRUE(QString::fromUtf8(test::ReadFile(folder.File("VP_ATA.Log")))
                    .contains(QStringLiteral(" : <TurboReprocess>Run ended: 60 of 60 staff-days in ")))
        << "the outcome is logged whatever the detail level";

    // A staff query that would run for ever, and a termination while it runs.
    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.start(
        QStringLiteral(VPMAIL_PATH),
        {"reprocess", "--source", "T", "--from", "20261102", "--to", "20261106", "--query",
         "with recursive n(i) as (select 1 union all select i + 1 from n) select c.*, x.* from n, cards c, "
         "vm_cdext x where c.staff_number=x.staff_number and n.i < 0"});
    ASSERT_TRUE(launcher.waitForStarted(10000));
    MailboxBlock watch;
    QElapsedTimer timer;
    timer.start();
    // Keeps re-opening the existing block until it shows CRVTRP0, the block cannot be opened, or
    // 20 seconds pass.
    while (watch.Open(QString::fromLatin1(block), kMailboxSize, MailboxBlock::OpenMode::ExistingOnly) ==
               MailboxBlock::Status::Mapped &&
           !watch.ReadText().startsWith(u"CRVTRP0") && timer.elapsed() < 20000)
        QThread::msleep(20);
    watch.Close();
    QThread::msleep(300); // the run is in its staff query
    // On Unix terminate sends SIGTERM, which the agent must act on while its statement still runs.
    agent.terminate();
    EXPECT_TRUE(agent.waitForFinished(20000)) << "the termination is acted on during the statement";
    ASSERT_TRUE(launcher.waitForFinished(30000));
    // The launcher reports the stopped run with exit code 1.
    EXPECT_EQ(launcher.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(launcher.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("reprocess stopped"))) << said.toStdString();
    ::shm_unlink(block.constData());
}

} // namespace
} // namespace vp
