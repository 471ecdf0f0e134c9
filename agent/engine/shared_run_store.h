#pragma once
// The run table of turbo runs shared by the agents of a site on the server: vm_run (the run's
// dates, data source and who asked for it), vm_runstaff (the staff query's rows, in its order)
// and vm_runbatch (ranges of those rows; who works on each and until when, and what each stored).
// An agent claims a batch for a lease of some seconds and renews the lease while it works; a
// batch whose lease ran out (its agent died or lost the database) is claimed again by another.
//
// An agent that marks a batch done or gives one back tells the run's channel (a server
// notification, sent when the mark commits), so that the agent waiting for the run's end hears of
// it at once (Listen).
//
// The store has a connection of its own, so that claims, leases and done marks are committed at
// once, whatever transaction the agent's staff-days hold open on the agent's connection; the
// channel is heard on another (it runs no statement of its own, so no notification is read by a
// statement and left unheard). Every value is bound. A store belongs to the thread that uses it
// (the lease renewal has its own); a store that listens needs that thread's event loop.

#include "agent/engine/staff_row.h"
#include "common/log.h"
#include "platform/sql_query.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vp {

// What every batch of a shared run computes: the staff-days from firstDate to lastDate
// ("yyyymmdd") with the data-source letter source.
struct SharedSpan {
    QString source, firstDate, lastDate;
    qint64 staffDays = 0; // of the whole run
};

// One batch claimed: the rows [firstRow, endRow) of the run's staff, in the query's order.
struct SharedBatch {
    qint64 run = 0;
    int batch = 0;
    int firstRow = 0, endRow = 0;
    int claims = 0;           // 2 or more: computed before by another agent, or given back by it
    bool leaseRanOut = false; // taken over from an agent whose lease ran out
    QString previousOwner;    // that agent
    SharedSpan span;
    std::vector<StaffRow> rows;
};

// Where a run stands: staff-days stored and not stored by the batches done, batches not done,
// and when the nearest lease of a claimed batch runs out (milliseconds from now by the server's
// clock, negative when it ran out; nullopt when no batch is claimed).
struct SharedProgress {
    qint64 doneDays = 0, failedDays = 0;
    int openBatches = 0;
    std::optional<qint64> nextLeaseEndMs;
};

class SharedRunStore {
  public:
    // The connection is a copy of db's settings, opened when first needed and named after db's
    // connection and role (one name per store).
    SharedRunStore(const QSqlDatabase& db, Logger& log, const QString& role = QStringLiteral("shared-run"))
        : SharedRunStore(db.connectionName(), log, role) {}
    // The same with the connection's name: callable on any thread.
    SharedRunStore(const QString& sourceName, Logger& log, const QString& role);
    ~SharedRunStore();
    SharedRunStore(const SharedRunStore&) = delete;
    SharedRunStore& operator=(const SharedRunStore&) = delete;

    // Records a run of rows in batches of perBatch rows, owned by owner; the run's id, or 0 with
    // error set (nothing recorded). Runs whose owner is gone and that hold no batch to do are
    // removed first.
    qint64 CreateRun(const SharedSpan& span, const QString& owner, const std::vector<StaffRow>& rows,
                     size_t perBatch, int leaseSec, QString* error);
    // Claims the first batch to do (open, or claimed with its lease run out) of run, or of any
    // open run but skip when run is 0. nullopt when none; error is set when the tables could not
    // be read.
    std::optional<SharedBatch> Claim(qint64 run, qint64 skip, const QString& owner, int leaseSec,
                                     QString* error);
    // Extends the leases of owner's claimed batches and open runs.
    bool Renew(const QString& owner, int leaseSec);
    // The batch is stored: doneDays staff-days computed, failedDays of them not stored; marked
    // (and the run's channel told) only while owner holds it.
    bool MarkDone(const SharedBatch& batch, const QString& owner, qint64 doneDays, qint64 failedDays);
    // Fencing of a batch taken over. The session that holds an agent's batch transaction (and so
    // its staff members' locks) is named after the agent (NameHolderSession, on that session,
    // outside a transaction); the agent that takes a batch over ends the sessions named after
    // the agent whose lease ran out (EndHolderSessions: how many), so that it does not wait for
    // a hung agent's locks, and the hung agent, should it resume, finds its transaction gone and
    // cannot store the batch it lost. Needs the right to end the other agent's sessions (the same
    // database user, or pg_signal_backend).
    bool NameHolderSession(const QSqlDatabase& holder, const QString& owner);
    int EndHolderSessions(const QString& owner);
    // The batch goes back to the others (its agent stopped before its end); the run's channel is
    // told.
    bool Release(const SharedBatch& batch, const QString& owner);
    std::optional<SharedProgress> Progress(qint64 run);
    // No batch of the run is claimed any more (the asking agent was stopped).
    bool StopRun(qint64 run);
    bool DeleteRun(qint64 run);
    // Hears run's channel on a connection of its own (opened again when it was lost) until
    // StopListening or the next Listen: noticed is called, on this thread's event loop, when a
    // batch of the run was marked done or given back. False with error set when the connection
    // does not open or the channel cannot be listened to.
    bool Listen(qint64 run, std::function<void()> noticed, QString* error);
    // Whether run's channel is heard (its connection open).
    bool Listening(qint64 run) const;
    void StopListening();

  private:
    static QString SessionName(const QString& owner);
    static QString Channel(qint64 run);
    bool Open(QString* error);
    // Runs sql with values on the store's own component; false (error set) when it failed.
    bool Run(const QString& sql, const QVariantList& values, QString* error = nullptr);
    bool InsertStaff(qint64 run, const std::vector<StaffRow>& rows, QString* error);

    QString m_source; // the connection whose settings the store's own copies
    QString m_name;   // the store's own connection
    Logger& m_log;
    std::unique_ptr<SqlQuery> m_query;
    // While listening: the run, and what receives its notifications (the connection is m_name
    // with "-notices").
    qint64 m_listened = 0;
    std::unique_ptr<QObject> m_listener;
};

} // namespace vp
