// The reprocess runs over a small site, with a fixed clock and a host that records what a run
// shows, on SQLite and PostgreSQL.
#include "agent/scheduler/reprocess_runs.h"
#include "platform/database.h"
#include "tests/agent/engine/engine_fixture.h"

#include <QFile>
#include <QSqlQuery>
#include <functional>
#include <time.h>
#include <utility>

namespace vp::test {
namespace {

// Stands in for the window a run reports to: it keeps each progress-bar value, memo line and title
// it is given, and counts ProcessMessages calls. ProcessMessages is where a test acts mid-run,
// either by asking the run to stop or by calling onMemo once the memo reaches a set number of
// lines.
class RecordingHost : public RunHost {
  public:
    void SetGradBar(int value) override { bars << value; }
    void MemoAdd(const QString& text) override { memo << text; }
    void ProcessMessages() override {
        ++served;
        // With stopAfter at -1 nothing is stopped. Otherwise, from the first call that finds at
        // least stopAfter memo lines, the run's stop is requested. runs must point at the live
        // scheduler, which Make sets.
        if (stopAfter >= 0 && memo.size() >= stopAfter && runs) runs->RequestStop();
        // std::exchange empties onMemo before calling it, so the callback fires once only, even if
        // ProcessMessages is called again from inside it. Tests later check that onMemo is empty
        // to know it ran.
        if (onMemo && memo.size() >= onMemoAt) std::exchange(onMemo, nullptr)();
    }
    QString AppTitle() const override { return title; }
    void SetAppTitle(const QString& t) override { title = t; }
    QList<int> bars;
    QStringList memo;
    // A test checks that the run gives back this starting title when it ends.
    QString title = QStringLiteral("K.Win Attendance Agent");
    int stopAfter = -1;
    int served = 0; // ProcessMessages calls
    ReprocessScheduler* runs = nullptr;
    std::function<void()> onMemo; // called once, between staff-days, when the memo has onMemoAt lines
    int onMemoAt = 0;
};

// Every test here starts with two staff members, S1 and S2, neither exempted, and runs once per
// database backend.
class Runs : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        for (const char* s : {"S1", "S2"})
            Staff(QLatin1String(s));
        Exec(QStringLiteral("update vm_cdext set exempted='N'"));
    }
    // Sets the fixed clock first, then builds a new scheduler over the shared engine, options,
    // log, clock, host and database, and points the host at it. Calling Make again replaces the
    // previous scheduler, which is destroyed once the new one is in place. The catch-up tests pass
    // lastAAPDate as the date after which days are processed.
    ReprocessScheduler& Make(const QDateTime& now, const QString& lastAAPDate = QString()) {
        m_clock.Set(now);
        m_runs = std::make_unique<ReprocessScheduler>(*m_engine, m_options, m_log, m_clock, m_host,
                                                      m_folder.Path(), m_db->Db(), lastAAPDate);
        m_host.runs = m_runs.get();
        return *m_runs;
    }
    // The where text is pasted into the SQL as written, so callers give a full condition such as
    // staff_number='S1'.
    int Rows(const QString& where = QStringLiteral("1=1")) {
        return Scalar(QStringLiteral("select count(*) from vm_attnd where ") + where).toInt();
    }
    FixedClock m_clock{QDateTime(QDate(2004, 1, 10), QTime(10, 0))};
    RecordingHost m_host;
    std::unique_ptr<ReprocessScheduler> m_runs;
};

// Tests append this query to a request made of TRPT, a first date and a last date as yyyyMMdd. It
// yields one row per staff member with the columns of both tables.
const QString kStaffQuery =
    QStringLiteral("select * from cards c, vm_cdext x where c.staff_number=x.staff_number");

// The process's local time zone for the lifetime of the object: the rules of Europe/London
// (clocks forward on the last Sunday of March at 01:00, back on the last Sunday of October),
// written out so that no zone database is needed.
class LondonTime {
  public:
    // Keeps the old TZ value and whether it was set at all, so the destructor can put the value
    // back or remove the variable. tzset makes the C library read the new rules at once.
    LondonTime() : m_saved(qgetenv("TZ")), m_wasSet(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", "GMT0BST,M3.5.0/1,M10.5.0");
        tzset();
    }
    ~LondonTime() {
        if (m_wasSet)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    // Not copyable, so only one object restores the environment.
    LondonTime(const LondonTime&) = delete;
    LondonTime& operator=(const LondonTime&) = delete;

  private:
    QByteArray m_saved;
    bool m_wasSet;
};

// Three days, 5 to 7 January, for two staff give 6 rows. The memo begins with the first staff-day
// and ends with the run's summary. The bar reaches 100 before it is set back to 0.
TEST_P(Runs, TurboRunOverADateRange) {
    ReprocessScheduler& runs = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)));
    const QString request = QStringLiteral("TRPT2004010520040107") + kStaffQuery;
    EXPECT_EQ(runs.TurboRun(request).state, TurboState::Done);
    EXPECT_EQ(Rows(), 6);
    EXPECT_EQ(m_host.memo.first(), QStringLiteral("Process S1 on 05/01/2004"));
    EXPECT_TRUE(m_host.memo.last().startsWith(QStringLiteral("Run ended: 6 of 6 staff-days in ")))
        << m_host.memo.last().toStdString();
    EXPECT_TRUE(m_host.memo.last().endsWith(QStringLiteral(" s, all stored.")))
        << m_host.memo.last().toStdString();
    EXPECT_EQ(m_host.bars.last(), 0);
    EXPECT_TRUE(m_host.bars.contains(100));
    EXPECT_EQ(m_host.title, QStringLiteral("K.Win Attendance Agent")) << "the title is restored";
    EXPECT_TRUE(Logged(QStringLiteral("6 records (days * staff) to be reprocessed.")));
    EXPECT_FALSE(runs.ReprocessRunning());
}

// Days are counted by calendar date under London rules: 1 to 31 March 2024 is 31 days even though
// 31 March has 23 hours, so two staff give 62 rows. The memo's last line is the summary, so the
// line before it names the last staff-day, S2 on the last date.
TEST_P(Runs, TurboRunCountsCalendarDaysAcrossClockChanges) {
    LondonTime zone;
    // Checks that the TZ override took effect before any case relies on it.
    ASSERT_EQ(QDateTime(QDate(2024, 3, 31), QTime(12, 0)).offsetFromUtc(), 3600) << "summer time in force";
    const struct {
        const char* request;
        QDateTime now;
        int days;
        const char* lastDay;
    } cases[] = {
        {"TRPT2024030120240331", QDateTime(QDate(2024, 4, 10), QTime(10, 0)), 31, "31/03/2024"},
        {"TRPT2024033020240401", QDateTime(QDate(2024, 4, 10), QTime(10, 0)), 3, "01/04/2024"},
        {"TRPT2024033120240331", QDateTime(QDate(2024, 4, 10), QTime(10, 0)), 1, "31/03/2024"},
        // The range ends in the future: up to today, not into tomorrow after a 25-hour day.
        {"TRPT2024100120241231", QDateTime(QDate(2024, 10, 28), QTime(23, 30)), 28, "28/10/2024"},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty table, log and host, so the counts and memo lines are its
        // own.
        Exec(QStringLiteral("delete from vm_attnd"));
        m_log.Clear();
        m_host = RecordingHost{};
        ReprocessScheduler& runs = Make(c.now);
        const QString request = QLatin1String(c.request) + kStaffQuery;
        runs.TurboRun(request);
        EXPECT_EQ(Rows(), 2 * c.days) << c.request;
        EXPECT_TRUE(Logged(QStringLiteral("%1 records (days * staff) to be reprocessed.").arg(2 * c.days)))
            << c.request;
        ASSERT_GE(m_host.memo.size(), 2) << c.request;
        EXPECT_EQ(m_host.memo[m_host.memo.size() - 2],
                  QStringLiteral("Process S2 on ") + QLatin1String(c.lastDay))
            << c.request;
    }
}

// While a run is going, the engine hook below tries to compute a staff-day of its own. That call
// must be refused and logged, the engine must show busy between staff-days and free afterwards,
// and the run's 2 days for 2 staff still give 4 rows.
TEST_P(Runs, TheEngineBelongsToTheRunUntilItEnds) {
    ReprocessScheduler& runs = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)));
    bool busyBetweenStaffDays = false;
    // onMemo runs at the first memo line, while the run is still going.
    m_host.onMemoAt = 1;
    m_host.onMemo = [&] { busyBetweenStaffDays = m_engine->Busy(); };
    int reentries = 0;
    // The hook can fire more than once during the run; reentries limits the nested call to its
    // first firing.
    m_engine->IconImgNormal = [&] {
        if (reentries++ == 0)
            m_engine->TurboReprocessAttend(QStringLiteral("20040105"), QStringLiteral("S2"),
                                           QStringLiteral("T"), QStringLiteral("N"), QStringLiteral("N"),
                                           QString());
    };
    const QString request = QStringLiteral("TRPT2004010520040106") + kStaffQuery;
    runs.TurboRun(request);
    EXPECT_TRUE(busyBetweenStaffDays) << "a live staff-day must wait for the run";
    EXPECT_FALSE(m_engine->Busy());
    EXPECT_TRUE(Logged(QStringLiteral("while a staff-day is computed: refused")));
    EXPECT_EQ(Rows(), 4) << "the refused call changed nothing";
}

// A trigger refuses S2's inserts, so his 3 days fail while S1's 3 are stored. The batch holding
// both is split once into halves, then only S2's days are tried one at a time, and his old row
// keeps at_remark 'old'. The outcome is Failed, with the count in its reason.
TEST_P(Runs, AStaffDayThatCannotBeStoredKeepsItsOldRowAndTheBatchGoesOn) {
    // The database refuses every new vm_attnd row of S2 (as a constraint or a lock would).
    Exec(
        QStringLiteral("insert into vm_attnd(at_date,staff_number,at_remark) values('20040105','S2','old')"));
    // PostgreSQL needs a trigger function; SQLite raises the abort in the trigger body.
    if (m_db->IsPostgres()) {
        Exec(QStringLiteral("create function refuse_s2() returns trigger language plpgsql as $$ begin "
                            "if new.staff_number = 'S2' then raise exception 'refused for S2'; end if; "
                            "return new; end $$"));
        Exec(QStringLiteral("create trigger refuse_s2 before insert on vm_attnd for each row execute "
                            "function refuse_s2()"));
    } else {
        Exec(QStringLiteral("create trigger refuse_s2 before insert on vm_attnd when new.staff_number = 'S2' "
                            "begin select raise(abort, 'refused for S2'); end"));
    }
    m_log.SetDetails(0); // the batches are read ahead, as in a run without statement traces
    ReprocessScheduler& runs = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)));
    const QString request = QStringLiteral("TRPT2004010520040107") + kStaffQuery;
    const TurboOutcome outcome = runs.TurboRun(request);
    EXPECT_EQ(outcome.state, TurboState::Failed) << "the launcher hears that days were not stored";
    EXPECT_TRUE(outcome.reason.contains(QStringLiteral("3 staff-days of the run could not be stored")))
        << outcome.reason.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("staff_number='S1'")), 3) << "the rest of the batch is stored";
    // The refused batch is split until the refused staff member stands alone: only his days go
    // one at a time.
    EXPECT_EQ(m_log.Lines()
                  .filter(QStringLiteral("<TurboReprocess>the batch is computed again in two halves"))
                  .size(),
              1)
        << m_log.Lines().join(u'\n').toStdString();
    EXPECT_EQ(m_log.Lines()
                  .filter(QStringLiteral("<TurboReprocess>the staff member's days are computed again"))
                  .size(),
              1);
    EXPECT_EQ(Rows(QStringLiteral("staff_number='S2'")), 1);
    EXPECT_EQ(Scalar(QStringLiteral("select at_remark from vm_attnd where staff_number='S2'")),
              QStringLiteral("old"));
    EXPECT_TRUE(Logged(QStringLiteral("refused for S2"))) << m_log.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(m_host.memo.last().endsWith(QStringLiteral(" s, 3 not stored.")))
        << m_host.memo.last().toStdString();
}

// Stopping after the first memo line ends this run with one of six staff-days done. The stop flag
// is cleared at the end, so a later ReprocessTheseStaff for one day still stores both staff
// members' rows.
TEST_P(Runs, AStopEndsItsOwnRunOnly) {
    ReprocessScheduler& runs = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)));
    m_host.stopAfter = 1;
    const QString request = QStringLiteral("TRPT2004010520040107") + kStaffQuery;
    runs.TurboRun(request);
    EXPECT_LT(Rows(), 6) << "stopped";
    EXPECT_TRUE(m_host.memo.last().startsWith(QStringLiteral("Run stopped: 1 of 6 staff-days in ")))
        << m_host.memo.last().toStdString();
    EXPECT_FALSE(runs.StopRequested()) << "cleared when the run ended";
    m_host.stopAfter = -1;
    Exec(QStringLiteral("delete from vm_attnd"));
    runs.ReprocessTheseStaff(true, QDateTime(QDate(2004, 1, 6), QTime(9, 0)));
    EXPECT_EQ(Rows(), 2) << "the next timetable run is not stopped by the old Stop";
}

// Each case sets up its data, runs one request and checks the row count, the outcome state, and a
// non-empty reason that mentions staff-days exactly when the run is Done. It also checks for one
// expected log text.
TEST_P(Runs, TurboRunEdges) {
    struct Case {
        const char* name;
        QString request;
        std::function<void()> setup;
        int rows;
        const char* logged;
        TurboState state;
    };
    const TurboState done = TurboState::Done, refused = TurboState::Refused;
    // Worked counts: 9 to 31 January with now on the 10th is cut to the 9th and 10th, giving 4
    // rows. 7 to 5 January gives (5 - 7 + 1) × 2 = -2 records, and nothing runs. The recursive
    // query makes 60000 rows for each of 2 staff, 120000 in all, which is over the 100000 limit.
    const Case cases[] = {
        {"last date in the future is today", QStringLiteral("TRPT2004010920040131") + kStaffQuery, [] {}, 4,
         "Reprocess - set dt2 31/01/2004 to current date.", done},
        {"last date before the first: nothing", QStringLiteral("TRPT2004010720040105") + kStaffQuery, [] {},
         0, "-2 records (days * staff) to be reprocessed.", done},
        {"the launcher hears that there was nothing to do", QStringLiteral("TRPT2004010520040106") + kStaffQuery + " and 1=0", [] {},
         0, "<TurboReprocess>Run ended: 0 of 0 staff-days in ", done},
        {"exempted staff lose every row", QStringLiteral("TRPT2004010720040105") + kStaffQuery,
         [this] {
             // S2 is exempted and holds an old row; the range is empty, yet the expected 0 rows
             // mean that row is removed.
             Exec(QStringLiteral("update vm_cdext set exempted='Y' where staff_number='S2'"));
             Exec(QStringLiteral("insert into vm_attnd(at_date,staff_number) values('20030101','S2')"));
         },
         0, "Exempted : S2", done},
        {"a bad date ends the run", QStringLiteral("TRPT2004133120040105") + kStaffQuery, [] {}, 0,
         "<TurboReprocess>'20041331' is not a valid date", refused},
        {"a day that no month has", QStringLiteral("TRPT2026113120261201") + kStaffQuery, [] {}, 0,
         "<TurboReprocess>'20261131' is not a valid date", refused},
        {"a query that writes is refused", QStringLiteral("TRPT2004010520040105update cards set name='x'"),
         [] {}, 0, "<TurboReprocess>the staff query must be one SELECT statement", refused},
        {"a query that passes the text check but writes is refused by the database",
         QStringLiteral("TRPT2004010520040105with d as (delete from cards returning *) select * from d"),
         [] {}, 0, "<TurboReprocess>", refused},
        {"a staff query on a missing table", QStringLiteral("TRPT2004010520040105select * from nowhere"),
         [] {}, 0, "nowhere", refused},
        {"a runaway staff query is refused before it fills the memory",
         QStringLiteral(
             "TRPT2004010520040105with recursive n(i) as (select 1 union all select i + 1 from n where "
             "i < 60000) select * from n, cards c, vm_cdext x where c.staff_number=x.staff_number"),
         [] {}, 0, "<TurboReprocess>the staff query returned more than 100000 rows", refused},
        {"a staff query without the staff columns",
         QStringLiteral("TRPT2004010520040105select * from holdate"),
         [this] { Exec(QStringLiteral("insert into holdate values('20040101','New Year')")); }, 0,
         "<TurboReprocess>Field 'staff_number' not found", refused},
    };
    // The state is put back before each case, and setup runs before Make so the new scheduler sees
    // it.
    for (const Case& c : cases) {
        Exec(QStringLiteral("delete from vm_attnd"));
        Exec(QStringLiteral("update vm_cdext set exempted='N'"));
        m_log.Clear();
        m_host = RecordingHost{};
        c.setup();
        ReprocessScheduler& runs = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)));
        const QString request = c.request;
        const TurboOutcome outcome = runs.TurboRun(request);
        EXPECT_EQ(Rows(), c.rows) << c.name;
        EXPECT_EQ(outcome.state, c.state) << c.name;
        EXPECT_FALSE(outcome.reason.isEmpty()) << c.name;
        EXPECT_EQ(outcome.state == done, outcome.reason.contains(QStringLiteral("staff-days")))
            << c.name << outcome.reason.toStdString();
        EXPECT_TRUE(Logged(QLatin1String(c.logged))) << c.name;
    }
    // The refused writing queries left cards as the fixture made them.
    EXPECT_EQ(Scalar(QStringLiteral("select name from cards where staff_number='S1'")),
              QStringLiteral("Ann Lee"));
}

// S1 starts on the 7th and S2 expires on the 6th, so of 5 to 8 January each keeps two days, and
// their rows outside those periods are deleted. The second half turns the check off and stops
// after three memo lines, leaving three rows and the state Stopped.
TEST_P(Runs, StartAndExpiryDatesAndStop) {
    m_options.CheckStartExpiryDate = true;
    MakeEngine();
    Exec(QStringLiteral("update cards set starting_date='20040107', expiry_date='' where staff_number='S1'"));
    Exec(QStringLiteral("update cards set starting_date='', expiry_date='20040106' where staff_number='S2'"));
    Exec(QStringLiteral(
        "insert into vm_attnd(at_date,staff_number) values('20031231','S1'),('20040120','S2')"));
    ReprocessScheduler& runs = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)));
    const QString request = QStringLiteral("TRPT2004010520040108") + kStaffQuery;
    runs.TurboRun(request);
    EXPECT_EQ(Rows(QStringLiteral("staff_number='S1'")), 2)
        << "the 7th and the 8th; the row before the start is gone";
    EXPECT_EQ(Rows(QStringLiteral("staff_number='S2'")), 2)
        << "the 5th and the 6th; the row after the expiry is gone";
    EXPECT_LT(m_host.bars[m_host.bars.size() - 2], 100) << "skipped days keep the bar below 100 %";

    Exec(QStringLiteral("delete from vm_attnd"));
    m_options.CheckStartExpiryDate = false;
    MakeEngine();
    m_host = RecordingHost{};
    m_host.stopAfter = 3;
    ReprocessScheduler& stopped = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)));
    const QString stoppedRequest = QStringLiteral("TRPT2004010520040108") + kStaffQuery;
    EXPECT_EQ(stopped.TurboRun(stoppedRequest).state, TurboState::Stopped);
    EXPECT_EQ(Rows(), 3);
    EXPECT_TRUE(Logged(QStringLiteral("Stopped manually by user.")));
}

// At the third memo line the database goes away: PostgreSQL ends the agent's sessions, and SQLite
// loses its files. The run must end once with a single 'not stored' report, never log a bare tag
// without its reason, and leave no run going. A later run reconnects to the server and stores 8
// rows (4 days, 2 staff), but does not make a new empty SQLite file.
TEST_P(Runs, ADatabaseThatGoesAwayEndsTheRunOnceAndTheNextRunReconnects) {
    ReprocessScheduler& runs = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)));
    m_host.onMemoAt = 3;
    if (m_db->IsPostgres()) {
        // The server drops the agent's connection, as a restart would.
        m_host.onMemo = [&] {
            // pid <> pg_backend_pid() spares the admin session that sends this statement.
            PgAdminExec(
                QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where datname='") +
                m_db->PgDatabase() + QStringLiteral("' and pid <> pg_backend_pid()"));
        };
    } else {
        // The file is removed under the open connection.
        m_host.onMemo = [&] {
            // The database and its -wal and -shm files are removed together.
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(m_folder.Path() + QStringLiteral("database/VelmarPlus.db") +
                              QLatin1String(suffix));
        };
    }
    const QString request = QStringLiteral("TRPT2004010520040108") + kStaffQuery;
    const TurboOutcome outcome = runs.TurboRun(request);
    EXPECT_FALSE(m_host.onMemo) << "the database went away during the run";
    EXPECT_EQ(outcome.state, TurboState::Failed);
    EXPECT_TRUE(outcome.reason.contains(QStringLiteral("not stored")))
        << outcome.reason.toStdString() << m_log.Lines().join(u'\n').toStdString();
    // Eight staff-days give one memo line each, so fewer than 8 lines shows the run stopped early.
    EXPECT_LT(m_host.memo.size(), 8) << "the run ended when it noticed";
    EXPECT_FALSE(runs.ReprocessRunning());
    // Counts end reports: tagged lines saying 'not stored' that are not the run summary.
    int ends = 0;
    for (const QString& line : m_log.Lines())
        ends += line.startsWith(QStringLiteral("<TurboReprocess>")) &&
                line.contains(QStringLiteral("not stored")) && !line.contains(QStringLiteral("Run ended"));
    EXPECT_EQ(ends, 1) << m_log.Lines().join(u'\n').toStdString();
    for (const QString& line : m_log.Lines())
        EXPECT_NE(line, QStringLiteral("<SavetoAttendFile>")) << "a failure logged without its reason";
    if (m_db->IsPostgres()) {
        int failures = 0;
        for (const QString& line : m_log.Lines())
            failures += line.startsWith(QStringLiteral("<RunSQL>"));
        EXPECT_LT(failures, 15) << "at most the statements of the staff-day that found the connection gone";
    } else {
        EXPECT_TRUE(Logged(QStringLiteral(
            "was removed after it was opened; the run ends, 8 staff-days of it are not stored")));
    }

    // The next run: the server is there again, the removed file is not.
    m_log.Clear();
    m_host = RecordingHost{};
    ReprocessScheduler& next = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)));
    const QString nextRequest = QStringLiteral("TRPT2004010520040108") + kStaffQuery;
    EXPECT_EQ(next.TurboRun(nextRequest).state, m_db->IsPostgres() ? TurboState::Done : TurboState::Failed);
    if (m_db->IsPostgres()) {
        EXPECT_TRUE(Logged(QStringLiteral("<TurboReprocess>the database was opened again")));
        EXPECT_EQ(Rows(), 8);
    } else {
        EXPECT_TRUE(Logged(
            QStringLiteral("<TurboReprocess>the database cannot be reached: Database file not found")));
        EXPECT_FALSE(QFile::exists(m_folder.Path() + QStringLiteral("database/VelmarPlus.db")))
            << "no empty database is made in its place";
    }
}

// PostgreSQL only: the session ends between runs, and the next run must notice, reopen and store
// all 8 rows as Done.
TEST_P(Runs, AServerConnectionLostWhileIdleIsOpenedAgainBeforeTheNextRun) {
    if (!m_db->IsPostgres()) GTEST_SKIP() << "an embedded database has no connection to lose";
    ReprocessScheduler& runs = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)));
    const QString request = QStringLiteral("TRPT2004010520040108") + kStaffQuery;
    ASSERT_EQ(runs.TurboRun(request).state, TurboState::Done);
    Exec(QStringLiteral("delete from vm_attnd"));
    // Between runs the server ends the agent's session; nothing has used the connection since.
    PgAdminExec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where datname='") +
                m_db->PgDatabase() + QStringLiteral("' and pid <> pg_backend_pid()"));
    m_log.Clear();
    const TurboOutcome outcome = runs.TurboRun(request);
    EXPECT_EQ(outcome.state, TurboState::Done) << outcome.reason.toStdString();
    EXPECT_EQ(Rows(), 8);
    EXPECT_TRUE(Logged(QStringLiteral("<TurboReprocess>the database was opened again")))
        << m_log.Lines().join(u'\n').toStdString();
}

// Both limits are set to one second, and the connection is reopened so it uses them; an endless
// staff query then ends as Refused. Next, another session holds the write lock on vm_attnd, and
// the run must end Failed.
TEST_P(Runs, AStatementThatNeverEndsOrALockNeverFreedEndsTheRun) {
    // Limits of one second on the run's connection; the database's own clock enforces them.
    SetStatementLimits(m_db->Db().connectionName(), {1000, 1000});
    QString error;
    ASSERT_TRUE(ReopenDatabase(m_db->Db(), &error)) << error.toStdString();
    MakeEngine();
    ReprocessScheduler& runs = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)));
    // The PostgreSQL query sleeps an hour per row; the SQLite query recurses without end and keeps
    // no rows.
    const QString endless =
        m_db->IsPostgres()
            ? QStringLiteral("select c.*, x.*, pg_sleep(3600) from cards c, vm_cdext x where "
                             "c.staff_number=x.staff_number")
            : QStringLiteral(
                  "with recursive n(i) as (select 1 union all select i + 1 from n) select c.*, x.* from n, "
                  "cards c, vm_cdext x where c.staff_number=x.staff_number and n.i < 0");
    const TurboOutcome query = runs.TurboRun(QStringLiteral("TRPT2004010520040106") + endless);
    EXPECT_EQ(query.state, TurboState::Refused) << query.reason.toStdString();
    EXPECT_FALSE(query.reason.isEmpty());

    // Another session holds vm_attnd's write lock for the whole run.
    {
        // Inside this block, holder is a second connection cloned from the run's.
        QSqlDatabase holder = QSqlDatabase::cloneDatabase(m_db->Db(), QStringLiteral("holder"));
        ASSERT_TRUE(holder.open());
        QSqlQuery lock(holder);
        ASSERT_TRUE(BeginWriteTransaction(holder, &error)) << error.toStdString();
        // On PostgreSQL a table lock is taken as well; on SQLite the open write transaction is the
        // only lock taken.
        if (m_db->IsPostgres()) {
            ASSERT_TRUE(lock.exec(QStringLiteral("lock table vm_attnd in exclusive mode")));
        }
        const TurboOutcome locked = runs.TurboRun(QStringLiteral("TRPT2004010520040106") + kStaffQuery);
        EXPECT_EQ(locked.state, TurboState::Failed) << locked.reason.toStdString();
        holder.rollback();
        lock.finish();
        holder.close();
    }
    // removeDatabase comes after the block, once holder and lock no longer exist, since Qt warns
    // when a connection still in use is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    // Clearing the limits keeps them from reaching later steps.
    SetStatementLimits(m_db->Db().connectionName(), {});
}

// Another session holds one staff member's rows for the whole run: the run waits for them once
// (serving its host meanwhile), reports his days not stored and stores everyone else's.
TEST_P(Runs, OneStaffMemberHeldByAnotherSessionCostsOnlyHisDays) {
    if (!m_db->IsPostgres()) GTEST_SKIP() << "the embedded database is locked as a whole";
    // Six staff over four days give 24 rows.
    for (const char* s : {"S3", "S4", "S5", "S6"})
        Staff(QLatin1String(s));
    Exec(QStringLiteral("update vm_cdext set exempted='N'"));
    const QString request = QStringLiteral("TRPT2004010520040108") + kStaffQuery;
    // A first run stores everything; setting at_remark to OLD then shows which rows the second run
    // rewrites.
    ASSERT_EQ(Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0))).TurboRun(request).state, TurboState::Done);
    Exec(QStringLiteral("update vm_attnd set at_remark='OLD'"));
    m_options.ATA_Details = 0; // batches read ahead, written by the run's writer
    // Only the second limit is set here, to one second, and the connection is reopened to use it.
    SetStatementLimits(m_db->Db().connectionName(), {0, 1000});
    QString error;
    ASSERT_TRUE(ReopenDatabase(m_db->Db(), &error)) << error.toStdString();
    MakeEngine();
    m_host = RecordingHost{};
    ReprocessScheduler& runs = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)));
    {
        QSqlDatabase holder = QSqlDatabase::cloneDatabase(m_db->Db(), QStringLiteral("holder"));
        ASSERT_TRUE(holder.open());
        QSqlQuery lock(holder);
        // The holder locks S2's rows with FOR UPDATE and keeps its transaction open through the
        // run.
        ASSERT_TRUE(holder.transaction());
        ASSERT_TRUE(lock.exec(QStringLiteral("select * from vm_attnd where staff_number='S2' for update")));
        const TurboOutcome outcome = runs.TurboRun(request);
        EXPECT_EQ(outcome.state, TurboState::Failed);
        EXPECT_TRUE(outcome.reason.contains(QStringLiteral("4 staff-days of the run could not be stored")))
            << outcome.reason.toStdString();
        holder.rollback();
        lock.finish();
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    SetStatementLimits(m_db->Db().connectionName(), {});
    // Only S2's four rows stay OLD; the other 20 are rewritten, for 24 in all.
    EXPECT_EQ(Rows(QStringLiteral("at_remark='OLD'")), 4);
    EXPECT_EQ(Rows(QStringLiteral("at_remark='OLD' and staff_number='S2'")), 4) << "his rows are left alone";
    EXPECT_EQ(Rows(), 24);
    // More ProcessMessages calls than memo lines plus 20 shows the host was served during the
    // wait.
    EXPECT_GT(m_host.served, m_host.memo.size() + 20)
        << "the host was served while the run waited\n" << m_log.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(Logged(QStringLiteral("lock timeout"))) << m_log.Lines().join(u'\n').toStdString();
    // Found by asking, and the batch's other rows written as they were computed, not computed
    // again.
    EXPECT_TRUE(Logged(QStringLiteral("4 staff-days of S2 were not stored: another session holds his rows")));
    EXPECT_TRUE(Logged(QStringLiteral("the batch is written without S2")));
    EXPECT_FALSE(Logged(QStringLiteral("staff-days of the batch were not stored")));
    EXPECT_FALSE(Logged(QStringLiteral("computed again")));
}

TEST_P(Runs, AFailedReadReadsAsNoRowsAndTheRunGoesOn) {
    // Each case removes a table that one read of every staff-day needs; the read fails (on the
    // server inside the run's open transaction) and the days are stored all the same.
    const struct {
        const char* table;
        std::function<void(AgentOptions&)> option;
    } cases[] = {
        {"vm_atdedit", [](AgentOptions& o) { o.AttendEdit = true; }},        // clock data retrieval
        {"holdate", [](AgentOptions&) {}},                                   // holidays
        {"vm_timeoff", [](AgentOptions& o) { o.ExtendedLeaveControl = 1; }}, // the remark, while storing
    };
    // For each case: drop one table, reset the options and apply the case's option, then run 3
    // days for 2 staff. The case expects all 6 rows, a <RunSQL> line naming the table and no bare
    // tag. CreateSchema then puts the table back for the next case.
    for (const auto& c : cases) {
        Exec(QStringLiteral("delete from vm_attnd"));
        Exec(QStringLiteral("drop table ") + QLatin1String(c.table));
        // Options start over so an earlier case's option does not carry into this one.
        m_options = AgentOptions{};
        m_options.ATA_Details = 999;
        c.option(m_options);
        MakeEngine();
        m_log.Clear();
        m_host = RecordingHost{};
        ReprocessScheduler& runs = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)));
        const QString request = QStringLiteral("TRPT2004010520040107") + kStaffQuery;
        runs.TurboRun(request);
        EXPECT_EQ(Rows(), 6) << c.table;
        bool serverText = false;
        for (const QString& line : m_log.Lines()) {
            serverText = serverText || (line.startsWith(QStringLiteral("<RunSQL>")) &&
                                        line.contains(QLatin1String(c.table)));
            EXPECT_NE(line, QStringLiteral("<SavetoAttendFile>")) << c.table << ": an error without its text";
        }
        EXPECT_TRUE(serverText) << c.table << "\n" << m_log.Lines().join(u'\n').toStdString();
        QString error;
        ASSERT_TRUE(CreateSchema(m_db->Db(), &error)) << error.toStdString();
    }
}

// The daily run at 08:00 covers today, and the previous-day run at 09:01 covers yesterday. Ticks
// at 08:00:05 and 08:00:40 fall in the same minute, and only the first runs. The reprocess log for
// 10 January is RP040110.log, with CRLF line ends.
TEST_P(Runs, Timetable) {
    m_options.DailyReprocessAtHHMM[0] = QStringLiteral("0800");
    m_options.PrevDayReprocessAtHHMM = QStringLiteral("0901");
    m_options.LogReprocess = true;
    // An agent started in minute 0 acts only from the next minute on: the first tick is a minute
    // earlier.
    ReprocessScheduler& runs = Make(QDateTime(QDate(2004, 1, 10), QTime(7, 59, 30)));
    runs.TimetableTick();
    EXPECT_EQ(Rows(), 0);
    m_clock.Set(QDateTime(QDate(2004, 1, 10), QTime(8, 0, 5)));
    runs.TimetableTick();
    EXPECT_EQ(Rows(QStringLiteral("at_date='20040110'")), 2);
    Exec(QStringLiteral("delete from vm_attnd"));
    m_clock.Set(QDateTime(QDate(2004, 1, 10), QTime(8, 0, 40)));
    runs.TimetableTick();
    EXPECT_EQ(Rows(), 0) << "once a minute";
    m_clock.Set(QDateTime(QDate(2004, 1, 10), QTime(9, 1, 1)));
    runs.TimetableTick();
    EXPECT_EQ(Rows(QStringLiteral("at_date='20040109'")), 2) << "the previous day";
    const QByteArray rpLog = ReadFile(m_folder.File("RP040110.log"));
    EXPECT_TRUE(rpLog.contains(" : ReprocessTheseStaff: 2 to be processed. ALL=true Date=20040110\r\n"));
    EXPECT_TRUE(rpLog.contains("VM_attnd.RecordCount for 20040109=2"));

    // The interval: staff with transactions in the last minutes, across midnight from 000000.
    m_options.ReprocessIntervalMin = 15;
    m_options.BasedOnStaffNumber = true;
    Exec(QStringLiteral("insert into trans_r(tr_date,tr_time,staff_number,tr_data,tr_code) values"
                        "('20040111','000500','S2','CS2','0')"));
    Exec(QStringLiteral("delete from vm_attnd"));
    // Fifteen ticks, one a minute, from 23:56 to 00:10: the fifteenth runs the interval.
    ReprocessScheduler& interval = Make(QDateTime(QDate(2004, 1, 10), QTime(23, 56)));
    // Minute 0 is 23:56 and minute 14 is 00:10; addSecs carries the clock across midnight.
    for (int minute = 0; minute < 15; ++minute) {
        m_clock.Set(QDateTime(QDate(2004, 1, 10), QTime(23, 56)).addSecs(60 * minute));
        interval.TimetableTick();
        if (minute < 14) {
            EXPECT_FALSE(Logged(QStringLiteral("Reprocess interval min"))) << minute;
        }
    }
    EXPECT_TRUE(
        Logged(QStringLiteral("t.tr_date='20040111' and t.tr_time>='000000' and t.tr_time<='001000'")));
    EXPECT_EQ(Rows(), 1);
}

// With the last date already today, nothing runs. From the 7th, the 8th to the 10th for 2 staff
// give 6 rows. A last date past today runs today only, giving 2 rows. Each run that stores rows
// records today as LastAAPDate in vm_ini.
TEST_P(Runs, DailyCatchUp) {
    m_options.AutoProcess = true;
    const struct {
        const char* last;
        int rows;
        const char* logged;
    } cases[] = {{"20040110", 0, "Already processed."},
                 {"20040107", 6, "Auto-Processed End."},
                 {"29991231", 2, "Auto-Processed End."}};
    for (const auto& c : cases) {
        Exec(QStringLiteral("delete from vm_attnd"));
        Exec(QStringLiteral("delete from vm_ini"));
        m_log.Clear();
        ReprocessScheduler& runs = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)), QLatin1String(c.last));
        runs.CatchUp();
        EXPECT_EQ(Rows(), c.rows) << c.last;
        EXPECT_TRUE(Logged(QLatin1String(c.logged))) << c.last;
        if (c.rows) {
            EXPECT_EQ(Scalar(QStringLiteral("select i_value from vm_ini where i_entry='LastAAPDate'")),
                      QStringLiteral("20040110"));
        }
    }
    // Staff with a row already are skipped; a stop keeps the old date.
    Exec(QStringLiteral("delete from vm_attnd"));
    // S1 already has a row on the 8th, so the first staff-day is S2's. Stopping after two memo
    // lines writes no LastAAPDate, which leaves vm_ini empty.
    Exec(QStringLiteral("delete from vm_ini"));
    Exec(QStringLiteral("insert into vm_attnd(at_date,staff_number) values('20040108','S1')"));
    m_host = RecordingHost{};
    m_host.stopAfter = 2;
    ReprocessScheduler& runs = Make(QDateTime(QDate(2004, 1, 10), QTime(10, 0)), QStringLiteral("20040107"));
    runs.CatchUp();
    EXPECT_EQ(m_host.memo.first(), QStringLiteral("Auto-Process S2 on 08/01/2004"));
    EXPECT_TRUE(Logged(QStringLiteral("User Interrupted.")));
    EXPECT_FALSE(runs.StopRequested());
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from vm_ini")), QStringLiteral("0"));
}

// Days come from the calendar date. After 31 March 2024, a 23-hour day, 1 April is still reached.
// After 27 October, a 25-hour day, the run stops at 28 October. LastAAPDate ends as the date of
// now.
TEST_P(Runs, DailyCatchUpCountsCalendarDaysAcrossClockChanges) {
    LondonTime zone;
    m_options.AutoProcess = true;
    const struct {
        const char* last;
        QDateTime now;
        QStringList days; // processed, in order
    } cases[] = {
        // Spring forward on 31 March: the day after the change is not lost.
        {"20240331", QDateTime(QDate(2024, 4, 1), QTime(0, 30)), {"20240401"}},
        {"20240330", QDateTime(QDate(2024, 4, 1), QTime(0, 30)), {"20240331", "20240401"}},
        {"29991231", QDateTime(QDate(2024, 3, 31), QTime(10, 0)), {"20240331"}},
        {"29991231", QDateTime(QDate(2024, 4, 1), QTime(0, 30)), {"20240401"}},
        // Fall back on 27 October: the 25-hour day does not reach into tomorrow.
        {"20241027", QDateTime(QDate(2024, 10, 28), QTime(23, 30)), {"20241028"}},
    };
    for (const auto& c : cases) {
        Exec(QStringLiteral("delete from vm_attnd"));
        Exec(QStringLiteral("delete from vm_ini"));
        m_log.Clear();
        m_host = RecordingHost{};
        ReprocessScheduler& runs = Make(c.now, QLatin1String(c.last));
        runs.CatchUp();
        QStringList processed;
        QSqlQuery q(m_db->Db());
        ASSERT_TRUE(q.exec(QStringLiteral("select distinct at_date from vm_attnd order by at_date")));
        while (q.next())
            processed << q.value(0).toString();
        EXPECT_EQ(processed, c.days) << c.last << " at " << c.now.toString().toStdString();
        EXPECT_EQ(Scalar(QStringLiteral("select i_value from vm_ini where i_entry='LastAAPDate'")),
                  c.now.date().toString(QStringLiteral("yyyyMMdd")))
            << c.last;
    }
}

// Only one statement is allowed: SELECT, WITH, or a SELECT in brackets. Semicolons inside quotes
// or comments, and a trailing one, are accepted. A second statement, an unterminated string, empty
// text or any other verb fails. DecodeYmd throws std::invalid_argument for 29 February 2003, a
// date that does not exist.
TEST(ReprocessRuns, SingleSelectRule) {
    const struct {
        const char* sql;
        bool ok;
    } cases[] = {{"select * from cards", true},
                 {"  SELECT staff_number from cards ;  ", true},
                 {"with s as (select * from cards) select * from s", true},
                 {"(select * from cards)", true},
                 {"select * from cards where name = 'a;b'", true},
                 {"select * from cards; delete from cards", false},
                 {"select * from cards; -- nothing", true},
                 {"select * from cards /* ; */ where 1=1", true},
                 {"delete from cards", false},
                 {"select 'unterminated", false},
                 {"", false},
                 {"update cards set name='x'", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ReprocessScheduler::IsSingleSelect(QLatin1String(c.sql)), c.ok) << c.sql;
    EXPECT_EQ(ReprocessScheduler::DecodeYmd(QStringLiteral("20040229")), QDate(2004, 2, 29));
    EXPECT_THROW(ReprocessScheduler::DecodeYmd(QStringLiteral("20030229")), std::invalid_argument);
}

// Each parameterised test runs once for every backend that DatabaseBackends gives.
INSTANTIATE_TEST_SUITE_P(Databases, Runs, ::testing::ValuesIn(DatabaseBackends()));

} // namespace
} // namespace vp::test
