// Batches read ahead and written by the store's writer while the next batch is computed.
#include "agent/engine/attend_store.h"
#include "tests/agent/engine/engine_fixture.h"

#include <QSqlError>
#include <QSqlQuery>

namespace vp::test {
namespace {

using AheadWrites = EngineTest;

const QString kDay = QStringLiteral("20040105");

AheadPlan PlanFor(const QString& staff) {
    AheadPlan plan;
    plan.staff = {staff};
    plan.firstDate = plan.lastDate = kDay;
    plan.otsap = true;
    return plan;
}

// One staff-day of the batch read ahead for staff, its remark naming the batch.
void StoreDay(AttendStore& store, const QString& staff, const QString& remark) {
    StaffDayRows rows;
    rows.attend.staff_number = staff;
    rows.attend.at_date = kDay;
    rows.attend.at_remark = remark;
    AttendStore::StaffDay day(store, staff);
    ASSERT_TRUE(day.Open());
    QString error;
    EXPECT_TRUE(store.StoreStaffDay(std::move(rows), &error)) << error.toStdString();
    EXPECT_TRUE(day.Finish(true));
}

// A second program's connection that gives up waiting for a lock after a moment.
QSqlDatabase Impatient(const QSqlDatabase& db, bool postgres) {
    QSqlDatabase other = QSqlDatabase::cloneDatabase(db, QStringLiteral("impatient"));
    if (!postgres) other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=200"));
    EXPECT_TRUE(other.open()) << other.lastError().text().toStdString();
    if (postgres) QSqlQuery(other).exec(QStringLiteral("set lock_timeout = 200"));
    return other;
}

TEST_P(AheadWrites, EachBatchIsStoredOrRefusedOnItsOwnAndLaterBatchesSeeEarlierOnes) {
    // The database refuses every new vm_attnd row of S3, whose old row stays.
    if (m_db->IsPostgres()) {
        Exec(QStringLiteral("create function refuse_s3() returns trigger language plpgsql as $$ begin "
                            "if new.staff_number = 'S3' and new.at_remark <> 'old' then "
                            "raise exception 'refused for S3'; end if; "
                            "return new; end $$"));
        Exec(QStringLiteral("create trigger refuse_s3 before insert on vm_attnd for each row execute "
                            "function refuse_s3()"));
    } else {
        Exec(QStringLiteral("create trigger refuse_s3 before insert on vm_attnd when new.staff_number = 'S3' "
                            "and new.at_remark <> 'old' begin select raise(abort, 'refused for S3'); end"));
    }
    // S5 twice: its second batch is read only once the first one is committed. More batches than
    // one transaction of the writer takes. Each batch read by the store, or by the writer while the
    // batch before is computed (when it may).
    const QStringList order = {QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3"),
                               QStringLiteral("S4"), QStringLiteral("S5"), QStringLiteral("S5"),
                               QStringLiteral("S6")};
    static_assert(AttendStore::kChainBatches < 7);
    for (const bool readByWriter : {false, true}) {
        SCOPED_TRACE(readByWriter ? "read by the writer" : "read by the store");
        Exec(QStringLiteral("delete from vm_attnd"));
        Exec(QStringLiteral(
            "insert into vm_attnd(at_date,staff_number,at_remark) values('20040105','S3','old')"));
        m_log.Clear();
        AttendStore store(m_db->Db(), m_log);
        std::vector<int> failed;
        {
            AttendStore::Batch batch(store);
            for (int ticket = 0; ticket < order.size(); ++ticket) {
                const QString& staff = order[ticket];
                const AheadPlan next = PlanFor(order.value(ticket + 1));
                ASSERT_TRUE(store.BeginAhead(PlanFor(staff), ticket,
                                             readByWriter && ticket + 1 < order.size() ? &next : nullptr));
                if (ticket == 5)
                    EXPECT_EQ(
                        Scalar(QStringLiteral("select at_remark from vm_attnd where staff_number='S5'")),
                        QStringLiteral("batch 4"))
                        << "committed before the staff member is read again";
                StoreDay(store, staff, QStringLiteral("batch %1").arg(ticket));
                EXPECT_TRUE(store.EndAhead()) << "the outcome comes when the writer has written it";
            }
            failed = store.SettleAhead().failed;
            EXPECT_TRUE(store.SettleAhead().empty()) << "each failed batch is given once";
        }
        EXPECT_EQ(failed, std::vector<int>{2});
        const QStringList remarks = {"batch 0", "batch 1", "old", "batch 3", "batch 5", "batch 6"};
        for (int i = 0; i < remarks.size(); ++i)
            EXPECT_EQ(
                Scalar(QStringLiteral("select at_remark from vm_attnd where staff_number='S%1'").arg(i + 1)),
                remarks[i])
                << "S" << i + 1;
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from vm_attnd")), QStringLiteral("6"));
        EXPECT_TRUE(Logged(QStringLiteral("1 staff-days of the batch were not stored: ")));
        EXPECT_TRUE(Logged(QStringLiteral("refused for S3")));
    }
}

TEST_P(AheadWrites, AnotherProgramsWriteWaitsUntilTheBatchIsCommitted) {
    // An approval given while a batch holds the staff member's otsap row must not be deleted
    // with the row the batch read: it waits for the batch (the server: the row and the staff
    // member are locked; the embedded database: the writer holds the write lock).
    Exec(QStringLiteral("insert into otsap(at_date,staff_number,ot_approved) values('20040105','S1','N')"));
    AttendStore store(m_db->Db(), m_log);
    const QString approve =
        QStringLiteral("update otsap set ot_approved='Y' where staff_number='S1' and at_date='20040105'");
    {
        QSqlDatabase other = Impatient(m_db->Db(), m_db->IsPostgres());
        {
            AttendStore::Batch batch(store);
            const AheadPlan second = PlanFor(QStringLiteral("S2"));
            ASSERT_TRUE(store.BeginAhead(PlanFor(QStringLiteral("S1")), 0, &second));
            StoreDay(store, QStringLiteral("S1"), QStringLiteral("computed"));
            EXPECT_TRUE(store.EndAhead());
            ASSERT_TRUE(store.BeginAhead(PlanFor(QStringLiteral("S2")), 1));
            EXPECT_FALSE(QSqlQuery(other).exec(approve)) << "waits for the batch, then gives up";
            StoreDay(store, QStringLiteral("S2"), QStringLiteral("computed"));
            EXPECT_TRUE(store.EndAhead());
            EXPECT_TRUE(store.SettleAhead().empty());
            EXPECT_TRUE(QSqlQuery(other).exec(approve)) << "free once the batches are committed";
        }
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("impatient"));
    EXPECT_EQ(Scalar(QStringLiteral("select ot_approved from otsap where staff_number='S1'")),
              QStringLiteral("Y"));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from vm_attnd where at_remark='computed'")),
              QStringLiteral("2"));
}

INSTANTIATE_TEST_SUITE_P(Databases, AheadWrites, ::testing::ValuesIn(DatabaseBackends()));

} // namespace
} // namespace vp::test
