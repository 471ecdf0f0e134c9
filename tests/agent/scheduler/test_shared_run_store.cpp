// The run table of shared turbo runs on PostgreSQL, as two agents see it: each claim takes a
// batch no other agent holds, a lease that ran out lets another agent take the batch, a batch
// done twice counts once, a stopped or skipped run gives no batch, the asking agent's wait ends
// with what the others do. Skipped without a server.

#include "agent/engine/shared_run_store.h"
#include "agent/scheduler/shared_run.h"
#include "common/log.h"
#include "tests/support/test_support.h"

#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace vp {
namespace {

using test::TempFolder;
using test::TestDatabase;

const QString kA = QStringLiteral("a"), kB = QStringLiteral("b");

class SharedRunStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::PostgresAvailable()) GTEST_SKIP() << "no PostgreSQL test server";
        m_db = std::make_unique<TestDatabase>("postgres", m_folder.Path(), QStringLiteral("agent-a"));
        QSqlDatabase second = QSqlDatabase::cloneDatabase(m_db->Db(), QStringLiteral("agent-b"));
        ASSERT_TRUE(second.open());
        m_a = std::make_unique<SharedRunStore>(m_db->Db(), m_log);
        m_b = std::make_unique<SharedRunStore>(second, m_log);
        for (int i = 0; i < 5; ++i) {
            const QString n = QString::number(1000 + i);
            m_rows.push_back({n, QStringLiteral("O'Neil ") + n, QStringLiteral("C") + n, QStringLiteral("S"),
                              QStringLiteral("B"), QStringLiteral("D"), QStringLiteral("P"),
                              QStringLiteral("Y"), QStringLiteral("N"),
                              i == 4 ? QStringLiteral("Y") : QStringLiteral("N")});
        }
    }
    void TearDown() override {
        m_a.reset();
        m_b.reset();
        QSqlDatabase::database(QStringLiteral("agent-b"), false).close();
        QSqlDatabase::removeDatabase(QStringLiteral("agent-b"));
        m_db.reset();
    }
    // A run of the five rows in batches of two (three batches), 3 days each.
    qint64 NewRun() { return NewRun(*m_a); }
    qint64 NewRun(SharedRunStore& store) {
        QString error;
        const qint64 run =
            store.CreateRun({QStringLiteral("T"), QStringLiteral("20261001"), QStringLiteral("20261003"), 15},
                           kA, m_rows, 2, 60, &error);
        EXPECT_NE(run, 0) << error.toStdString();
        return run;
    }
    std::optional<SharedBatch> Claim(SharedRunStore& store, const QString& owner, qint64 run = 0,
                                     qint64 skip = 0, int lease = 60) {
        QString error;
        std::optional<SharedBatch> batch = store.Claim(run, skip, owner, lease, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return batch;
    }

    TempFolder m_folder;
    MemoryLog m_log;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<SharedRunStore> m_a, m_b;
    std::vector<StaffRow> m_rows;
};

TEST_F(SharedRunStoreTest, EachBatchGoesToOneAgentWithItsRowsInOrder) {
    const qint64 run = NewRun();
    std::vector<int> taken;
    std::vector<StaffRow> rows;
    for (SharedRunStore* store : {m_a.get(), m_b.get(), m_a.get()}) {
        const std::optional<SharedBatch> batch = Claim(*store, store == m_a.get() ? kA : kB, run);
        ASSERT_TRUE(batch);
        EXPECT_EQ(batch->run, run);
        EXPECT_EQ(batch->span.firstDate, u"20261001");
        EXPECT_EQ(batch->span.staffDays, 15);
        taken.push_back(batch->batch);
        rows.insert(rows.end(), batch->rows.begin(), batch->rows.end());
    }
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(Claim(*m_b, kB)) << "every batch is held";
    ASSERT_EQ(rows.size(), m_rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, m_rows[i].name);
        EXPECT_EQ(rows[i].exempted, m_rows[i].exempted);
    }
}

TEST_F(SharedRunStoreTest, ALeaseThatRanOutLetsAnotherAgentTakeTheBatchWhichCountsOnce) {
    const qint64 run = NewRun();
    const std::optional<SharedBatch> dead = Claim(*m_a, kA, run, 0, 0); // its lease ends at once
    ASSERT_TRUE(dead);
    const std::optional<SharedBatch> taken = Claim(*m_b, kB, run);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->batch, dead->batch);
    EXPECT_EQ(taken->claims, 2);
    EXPECT_TRUE(taken->leaseRanOut);
    EXPECT_EQ(taken->previousOwner, kA);
    EXPECT_TRUE(m_b->MarkDone(*taken, kB, 6, 1));
    EXPECT_TRUE(m_a->MarkDone(*dead, kA, 9, 0)); // the first agent was only slow: it lost the batch
    const std::optional<SharedProgress> p = m_a->Progress(run);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->doneDays, 6);
    EXPECT_EQ(p->failedDays, 1);
    EXPECT_EQ(p->openBatches, 2);
}

// A working agent's leases are renewed on a thread of their own: a main thread that waits longer
// than the lease (for another session's lock) serves no events, and keeps its batch all the same;
// once the renewal ends, the lease runs out and the batch goes to another agent.
TEST_F(SharedRunStoreTest, LeasesAreRenewedWhileTheMainThreadWaits) {
    const qint64 run = NewRun();
    const std::optional<SharedBatch> held = Claim(*m_a, kA, run, 0, 1);
    ASSERT_TRUE(held);
    {
        const LeaseRenewal renewal(m_db->Db().connectionName(), m_log, kA, 1, 200);
        QThread::msleep(2500);
        const std::optional<SharedBatch> other = Claim(*m_b, kB, run, 0, 1);
        ASSERT_TRUE(other);
        EXPECT_NE(other->batch, held->batch) << "a's lease was renewed";
    }
    QThread::msleep(1500);
    const std::optional<SharedBatch> taken = Claim(*m_b, kB, run);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->batch, held->batch) << "without renewal the lease ran out";
    EXPECT_TRUE(m_log.Lines().filter(QStringLiteral("<SharedRun>")).isEmpty()) << m_log.Lines().join(u'\n').toStdString();
}

TEST_F(SharedRunStoreTest, ReleasedStoppedSkippedAndDeletedRuns) {
    const qint64 run = NewRun();
    const std::optional<SharedBatch> held = Claim(*m_a, kA);
    ASSERT_TRUE(held);
    m_b->Release(*held, kB); // not b's to give back
    const std::optional<SharedBatch> other = Claim(*m_b, kB);
    ASSERT_TRUE(other);
    EXPECT_NE(other->batch, held->batch);
    EXPECT_TRUE(m_a->Release(*held, kA));
    const std::optional<SharedBatch> again = Claim(*m_a, kA);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->batch, held->batch);
    EXPECT_EQ(again->claims, 2);
    EXPECT_FALSE(again->leaseRanOut) << "given back, not taken over";
    EXPECT_FALSE(Claim(*m_b, kB, 0, run)) << "a skipped run gives nothing";
    EXPECT_TRUE(m_a->StopRun(run));
    EXPECT_FALSE(Claim(*m_b, kB)) << "a stopped run gives nothing";
    EXPECT_TRUE(m_a->DeleteRun(run));
    const std::optional<SharedProgress> p = m_a->Progress(run);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->openBatches, 0);
    EXPECT_TRUE(m_log.Lines().isEmpty()) << m_log.Lines().join(u'\n').toStdString();
}

// The agent that asked for the run waits while b holds every batch left: what b does ends the wait
// at once (a notification on the run's channel), not the slow look of kSafetyPollMs; a batch b
// lost tells nobody. Each step is a timer's, run during the wait: the wait serves the thread's
// events (the mailbox's timer among them).
TEST_F(SharedRunStoreTest, TheAskingAgentsWaitEndsWithWhatTheOthersDo) {
    m_a.reset(); // the asking agent's store is its SharedRuns' own
    const AgentOptions options;
    SharedRuns runs(options, m_log, m_db->Db());
    const qint64 run = NewRun(runs.Store());
    std::vector<SharedBatch> held;
    for (int i = 0; i < 3; ++i) {
        const std::optional<SharedBatch> batch = Claim(*m_b, kB, run);
        ASSERT_TRUE(batch);
        held.push_back(*batch);
    }
    bool stop = false;
    const auto nothing = [] {};
    using Woken = SharedRuns::Woken;
    const struct {
        const char* what;
        std::function<void()> before, during;
        Woken woken;
    } cases[] = {
        {"a batch done", nothing, [&] { EXPECT_TRUE(m_b->MarkDone(held[0], kB, 6, 0)); }, Woken::Notice},
        {"a batch given back", nothing, [&] { EXPECT_TRUE(m_b->Release(held[1], kB)); }, Woken::Notice},
        {"a batch b gave back, marked done", nothing, [&] { EXPECT_TRUE(m_b->MarkDone(held[1], kB, 6, 0)); },
         Woken::Poll},
        {"a lease of 1 s", [&] { EXPECT_TRUE(Claim(*m_b, kB, run, 0, 1)); }, nothing, Woken::LeaseEnd},
        {"Stop", nothing, [&] { stop = true; runs.Wake(); }, Woken::Stop},
    };
    for (const auto& c : cases) {
        c.before();
        const std::optional<SharedProgress> state = runs.Store().Progress(run);
        ASSERT_TRUE(state);
        QTimer::singleShot(0, c.during);
        EXPECT_EQ(runs.WaitForOthers(run, *state, [&] { return stop; }), c.woken) << c.what;
    }
    EXPECT_TRUE(m_log.Lines().isEmpty()) << m_log.Lines().join(u'\n').toStdString();
}

} // namespace
} // namespace vp
