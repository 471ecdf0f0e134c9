/*
 * Keeps the shared run tables on a connection the store clones from its source connection and
 * opens again whenever a call finds it unreachable; every statement goes through Run, which calls
 * Open first. CreateRun records a run, its staff rows and its batch ranges in one transaction.
 * Claim takes one batch with a row-locking update and then loads its span and rows, and Renew,
 * MarkDone and Release keep or end claims under the same owner text. MarkDone and Release notify
 * the run's channel, which Listen hears on a second connection named after the first.
 */
#include "agent/engine/shared_run_store.h"

#include "platform/database.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>

namespace vp {

namespace {

// Staff rows per insert: a few statements for a site's whole staff.
constexpr size_t kRowsPerInsert = 250;
// Values bound per staff row are these ten plus the run id and the row number, so a full insert of
// 250 rows binds 3000 values.
constexpr int kRunStaffFields = 10;

// The lease of a claim or a run, from the server's clock (the agents' clocks may differ).
const QString kLease = QStringLiteral("now() + make_interval(secs => cast(? as integer))");

} // namespace

// With source connection "main" and the default role, the store's connection is "main-shared-run"
// and the listener's is "main-shared-run-notices".
SharedRunStore::SharedRunStore(const QString& sourceName, Logger& log, const QString& role)
    : m_source(sourceName), m_name(sourceName + u'-' + role), m_log(log) {}

// The query is destroyed before its connection is closed, so nothing still uses the connection
// when it goes.
SharedRunStore::~SharedRunStore() {
    StopListening();
    m_query.reset();
    CloseDatabase(m_name);
}

// A store that already has a query keeps it only while its connection answers; otherwise the query
// is dropped and a connection of this name is reused or cloned from m_source. An open connection
// that failed the check is reopened.
bool SharedRunStore::Open(QString* error) {
    if (m_query && CheckDatabase(QSqlDatabase::database(m_name, false), nullptr) == DatabaseState::Reachable)
        return true;
    m_query.reset();
    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                     : QSqlDatabase::cloneDatabase(m_source, m_name);
    if (db.isOpen()) {
        if (!ReopenDatabase(db, error)) return false;
    } else if (!db.open()) {
        if (error) *error = DatabaseErrorText(db);
        return false;
    }
    m_query = std::make_unique<SqlQuery>(db, SqlQuery::Server::Direct);
    m_query->SetStatementSavepoints(false);
    return true;
}

// Each call runs Open first, so a lost connection is opened again before the statement rather than
// failing every later call.
bool SharedRunStore::Run(const QString& sql, const QVariantList& values, QString* error) {
    QString why;
    if (!Open(&why)) {
        if (error) *error = why;
        return false;
    }
    if (m_query->Exec(sql, values)) return true;
    if (error) *error = m_query->error();
    return false;
}

// Staff go in as multi-row inserts of at most kRowsPerInsert rows: 600 rows give inserts of 250,
// 250 and 100. row_no is the index in the whole vector, not within a chunk, so the batch ranges
// from CreateRun select rows by it.
bool SharedRunStore::InsertStaff(qint64 run, const std::vector<StaffRow>& rows, QString* error) {
    for (size_t from = 0; from < rows.size(); from += kRowsPerInsert) {
        const size_t to = std::min(rows.size(), from + kRowsPerInsert);
        QString sql =
            QStringLiteral("insert into vm_runstaff (run_id, row_no, staff_number, name, card_number, "
                           "sc_code, br_code, dp_code, cp_code, ot_entitled, on_shift, exempted) values ");
        QVariantList values;
        values.reserve(int(to - from) * (kRunStaffFields + 2));
        for (size_t i = from; i < to; ++i) {
            const StaffRow& r = rows[i];
            sql += i == from ? QStringLiteral("(") : QStringLiteral(",(");
            sql += QStringLiteral("cast(? as bigint),cast(? as integer),?,?,?,?,?,?,?,?,?,?)");
            values << run << qint64(i) << r.staff_number << r.name << r.card_number << r.sc_code << r.br_code
                   << r.dp_code << r.cp_code << r.ot_entitled << r.on_shift << r.exempted;
        }
        if (!Run(sql, values, error)) return false;
    }
    return true;
}

// Any failure returns 0. Claim treats a run of 0 as any run, and the random id below is never 0,
// so 0 cannot be mistaken for a real run.
qint64 SharedRunStore::CreateRun(const SharedSpan& span, const QString& owner,
                                 const std::vector<StaffRow>& rows, size_t perBatch, int leaseSec,
                                 QString* error) {
    if (!Open(error)) return 0;
    // Runs of agents that are gone: their batches are done (or no longer claimed, stopped).
    Run(QStringLiteral(
            "delete from vm_run r where r.lease_until < now() and (r.state <> 'open' or not exists "
            "(select 1 from vm_runbatch b where b.run_id = r.run_id and b.state <> 'done'))"),
        {});
    // Batches and staff left without a run are removed after the runs themselves. The results of
    // these cleanup statements are not checked, so a failed cleanup does not stop the new run.
    Run(QStringLiteral("delete from vm_runbatch where run_id not in (select run_id from vm_run)"), {});
    Run(QStringLiteral("delete from vm_runstaff where run_id not in (select run_id from vm_run)"), {});
    // Ids are drawn at random: agents that record runs at the same moment need not wait on a
    // counter (53 bits: the value stays exact wherever it is read as a number).
    const qint64 run = QRandomGenerator::global()->bounded(qint64(1), qint64(1) << 53);
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    // Run, staff rows and batches are committed together, so a failure part way leaves none of
    // them recorded.
    if (!db.transaction()) {
        if (error) *error = DatabaseErrorText(db);
        return 0;
    }
    bool ok =
        Run(QStringLiteral("insert into vm_run (run_id, source, first_date, last_date, staff_days, owner, "
                           "state, lease_until) values (cast(? as bigint), ?, ?, ?, cast(? as bigint), ?, "
                           "'open', ") +
                kLease + u')',
            {run, span.source, span.firstDate, span.lastDate, span.staffDays, owner, leaseSec}, error) &&
        InsertStaff(run, rows, error);
    // Batch ranges are half-open and the last one is clipped: 600 rows with perBatch 250 give
    // batch 0 [0,250), 1 [250,500) and 2 [500,600).
    for (size_t from = 0, batch = 0; ok && from < rows.size(); from += perBatch, ++batch)
        ok = Run(
            QStringLiteral("insert into vm_runbatch (run_id, batch_no, first_row, end_row, state, owner, "
                           "done_days, failed_days, claims) values (cast(? as bigint), cast(? as integer), "
                           "cast(? as integer), cast(? as integer), 'open', '', 0, 0, 0)"),
            {run, qint64(batch), qint64(from), qint64(std::min(rows.size(), from + perBatch))}, error);
    if (ok && db.commit()) return run;
    // When ok is still true, only the commit failed, so the error comes from the connection;
    // otherwise Run already set it.
    if (ok && error) *error = DatabaseErrorText(db);
    db.rollback();
    return 0;
}

std::optional<SharedBatch> SharedRunStore::Claim(qint64 run, qint64 skip, const QString& owner, int leaseSec,
                                                 QString* error) {
    // One statement: the batch is locked, skipped by every other agent's claim while it is, and
    // taken. A batch another agent claims at this moment is passed over, not waited for.
    const QString claim =
        QStringLiteral(
            "update vm_runbatch v set state = 'claimed', owner = ?, claims = v.claims + 1, lease_until = ") +
        kLease +
        QStringLiteral(
            " from (select b.run_id, b.batch_no, b.state, b.owner from vm_runbatch b join vm_run r "
            "on r.run_id = b.run_id where r.state = 'open' and (b.state = 'open' or (b.state = "
            "'claimed' and b.lease_until < now())) and (cast(? as bigint) = 0 or b.run_id = cast(? as "
            "bigint)) and b.run_id <> cast(? as bigint) order by b.run_id, b.batch_no limit 1 for "
            "update of b skip locked) s where v.run_id = s.run_id and v.batch_no = s.batch_no "
            "returning v.run_id, v.batch_no, v.first_row, v.end_row, v.claims, s.state, s.owner");
    // Values are bound in placeholder order: owner, the lease seconds, run twice for the "0 or
    // this run" test, then skip. Batches of stopped runs never match, because the join requires
    // r.state = 'open'.
    if (!Run(claim, {owner, leaseSec, run, run, skip}, error)) return std::nullopt;
    if (!m_query->next()) return std::nullopt;
    SharedBatch b;
    b.run = m_query->Text(0).toLongLong();
    b.batch = m_query->Text(1).toInt();
    b.firstRow = m_query->Text(2).toInt();
    b.endRow = m_query->Text(3).toInt();
    b.claims = m_query->Text(4).toInt();
    // s.state and s.owner come from the subquery, so they hold the values from before the update.
    // A batch that was 'claimed' before could only be picked because its lease had run out.
    b.leaseRanOut = m_query->Text(5) == u"claimed";
    if (b.leaseRanOut) b.previousOwner = m_query->Text(6);
    m_query->finish();
    if (!Run(QStringLiteral(
                 "select source, first_date, last_date, staff_days from vm_run where run_id = cast(? "
                 "as bigint)"),
             {b.run}, error) ||
        !m_query->next()) {
        // The claim is given back when the run's span or rows cannot be read, so the batch stays
        // open for others instead of waiting for its lease to run out.
        Release(b, owner);
        return std::nullopt;
    }
    // Columns follow the select: source, first date, last date, staff days.
    b.span = {m_query->Text(0), m_query->Text(1), m_query->Text(2), m_query->Text(3).toLongLong()};
    m_query->finish();
    if (!Run(QStringLiteral(
                 "select staff_number, name, card_number, sc_code, br_code, dp_code, cp_code, "
                 "ot_entitled, on_shift, exempted from vm_runstaff where run_id = cast(? as bigint) "
                 "and row_no >= cast(? as integer) and row_no < cast(? as integer) order by row_no"),
             {b.run, b.firstRow, b.endRow}, error)) {
        Release(b, owner);
        return std::nullopt;
    }
    while (m_query->next()) {
        const auto t = [this](int i) { return m_query->Text(i); };
        b.rows.push_back({t(0), t(1), t(2), t(3), t(4), t(5), t(6), t(7), t(8), t(9)});
    }
    m_query->finish();
    return b;
}

// The run's lease is extended only when the batch update ran, because && skips the second
// statement after a failure.
bool SharedRunStore::Renew(const QString& owner, int leaseSec) {
    QString error;
    const bool ok =
        Run(QStringLiteral("update vm_runbatch set lease_until = ") + kLease +
                QStringLiteral(" where owner = ? and state = 'claimed'"),
            {leaseSec, owner}, &error) &&
        Run(QStringLiteral("update vm_run set lease_until = ") + kLease + QStringLiteral(" where owner = ?"),
            {leaseSec, owner}, &error);
    if (!ok) m_log.WriteLog(QStringLiteral("<SharedRun>") + error);
    return ok;
}

bool SharedRunStore::MarkDone(const SharedBatch& batch, const QString& owner, qint64 doneDays,
                              qint64 failedDays) {
    // A batch counts once, and only for the agent that holds it: one that lost it (its lease ran
    // out and another took it over) does not mark it, and tells nobody.
    QString error;
    // pg_notify runs only on rows the update returned, so the channel is told only when this owner
    // still held the claimed batch. True means the statement ran, even when it marked nothing.
    if (Run(QStringLiteral(
                "with d as (update vm_runbatch set state = 'done', done_days = cast(? as bigint), "
                "failed_days = cast(? as bigint), lease_until = null where run_id = cast(? as bigint) and "
                "batch_no = cast(? as integer) and state = 'claimed' and owner = ? returning run_id) "
                "select pg_notify(?, '') from d"),
            {doneDays, failedDays, batch.run, batch.batch, owner, Channel(batch.run)}, &error)) {
        // finish releases the select's result.
        m_query->finish();
        return true;
    }
    m_log.WriteLog(QStringLiteral("<SharedRun>") + error);
    return false;
}

// SHA-1 of the owner in hex, cut to 16 characters, gives names of 25 characters, well inside
// application_name's limit.
QString SharedRunStore::SessionName(const QString& owner) {
    // application_name holds 63 bytes: a digest of the owner, the same for every agent.
    return QStringLiteral("vp-agent-") +
           QString::fromLatin1(QCryptographicHash::hash(owner.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

bool SharedRunStore::NameHolderSession(const QSqlDatabase& holder, const QString& owner) {
    SqlQuery q(holder, SqlQuery::Server::Direct);
    // A third argument of false makes the setting last for the whole session rather than only the
    // current transaction.
    if (q.Exec(QStringLiteral("select set_config('application_name', ?, false)"), {SessionName(owner)})) return true;
    m_log.WriteLog(QStringLiteral("<SharedRun>") + q.error());
    return false;
}

int SharedRunStore::EndHolderSessions(const QString& owner) {
    QString error;
    // pg_backend_pid() excludes the store's own session. count(*) counts every session matched,
    // whatever pg_terminate_backend returned for it, and 0 is also returned on error.
    if (!Run(QStringLiteral("select count(*) from (select pg_terminate_backend(pid) from pg_stat_activity where "
                            "application_name = ? and datname = current_database() and pid <> pg_backend_pid()) e"),
             {SessionName(owner)}, &error) ||
        !m_query->next()) {
        m_log.WriteLog(QStringLiteral("<SharedRun>") + error);
        return 0;
    }
    return m_query->Text(0).toInt();
}

bool SharedRunStore::Release(const SharedBatch& batch, const QString& owner) {
    QString error;
    // Release has the same owner and 'claimed' check as MarkDone, so a batch another agent has
    // taken over stays with that agent.
    if (Run(QStringLiteral(
                "with r as (update vm_runbatch set state = 'open', owner = '', lease_until = null where "
                "run_id = cast(? as bigint) and batch_no = cast(? as integer) and owner = ? and state = "
                "'claimed' returning run_id) select pg_notify(?, '') from r"),
            {batch.run, batch.batch, owner, Channel(batch.run)}, &error)) {
        m_query->finish();
        return true;
    }
    m_log.WriteLog(QStringLiteral("<SharedRun>") + error);
    return false;
}

std::optional<SharedProgress> SharedRunStore::Progress(qint64 run) {
    QString error;
    // coalesce makes a run with no batches report 0, 0, 0. The fourth column is the earliest lease
    // of a claimed batch minus now, in whole milliseconds: a lease 1.5 s away gives 1500.
    if (!Run(QStringLiteral(
                 "select coalesce(sum(done_days), 0), coalesce(sum(failed_days), 0), coalesce(sum(case "
                 "when state <> 'done' then 1 else 0 end), 0), cast(floor(extract(epoch from min(case "
                 "when state = 'claimed' then lease_until end) - now()) * 1000) as bigint) from "
                 "vm_runbatch where run_id = cast(? as bigint)"),
             {run}, &error) ||
        !m_query->next()) {
        m_log.WriteLog(QStringLiteral("<SharedRun>") + error);
        return std::nullopt;
    }
    SharedProgress p{m_query->Text(0).toLongLong(), m_query->Text(1).toLongLong(), m_query->Text(2).toInt(),
                     std::nullopt};
    // An empty fourth column is taken as no claimed batch and leaves nextLeaseEndMs unset.
    if (const QString lease = m_query->Text(3); !lease.isEmpty()) p.nextLeaseEndMs = lease.toLongLong();
    m_query->finish();
    return p;
}

bool SharedRunStore::StopRun(qint64 run) {
    // Only the run's state changes. Claim skips batches of runs that are not open, and CreateRun's
    // cleanup removes the run once its lease has run out.
    return Run(QStringLiteral("update vm_run set state = 'stopped' where run_id = cast(? as bigint)"), {run});
}

bool SharedRunStore::DeleteRun(qint64 run) {
    bool ok = true;
    // Run is called before && ok, so each table is tried even after an earlier delete failed.
    // Batches and staff go before the run itself.
    for (const char* table : {"vm_runbatch", "vm_runstaff", "vm_run"})
        ok = Run(QStringLiteral("delete from %1 where run_id = cast(? as bigint)").arg(QLatin1String(table)),
                 {run}) &&
             ok;
    return ok;
}

QString SharedRunStore::Channel(qint64 run) {
    return QStringLiteral("vp_run_") + QString::number(run);
}

bool SharedRunStore::Listen(qint64 run, std::function<void()> noticed, QString* error) {
    // Any previous subscription and its connection are dropped first, so only one run is heard at
    // a time.
    StopListening();
    const QString name = m_name + QStringLiteral("-notices");
    if (!OpenDatabaseCopy(m_source, name, error)) return false;
    QSqlDriver* driver = QSqlDatabase::database(name, false).driver();
    m_listener = std::make_unique<QObject>();
    const QString channel = Channel(run);
    // The driver signals every channel it is subscribed to, so the lambda compares names.
    // m_listener is the connection's context, so destroying it disconnects the lambda.
    QObject::connect(driver, &QSqlDriver::notification, m_listener.get(),
                     [channel, noticed = std::move(noticed)](const QString& name) {
                         if (name == channel) noticed();
                     });
    if (!driver->subscribeToNotification(channel)) {
        if (error) *error = driver->lastError().text().trimmed();
        // m_listener is already set here, so StopListening resets it and closes the notices
        // connection.
        StopListening();
        return false;
    }
    m_listened = run;
    return true;
}

bool SharedRunStore::Listening(qint64 run) const {
    // A notices connection that no longer answers reads as not listening, so the caller can call
    // Listen again.
    return m_listener && m_listened == run &&
           CheckDatabase(QSqlDatabase::database(m_name + QStringLiteral("-notices"), false), nullptr) ==
               DatabaseState::Reachable;
}

void SharedRunStore::StopListening() {
    if (!m_listener) return;
    m_listener.reset();
    m_listened = 0;
    // m_listened is reset to 0, which never matches a run id from CreateRun.
    CloseDatabase(m_name + QStringLiteral("-notices"));
}

} // namespace vp
