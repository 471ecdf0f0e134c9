#include "agent/scheduler/shared_run.h"

#include "agent/engine/store_dialect.h"
#include "agent/records/time_values.h"
#include "agent/scheduler/reprocess_runs.h"
#include "agent/scheduler/run_scope.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSysInfo>
#include <QTimer>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vp {

LeaseRenewal::LeaseRenewal(const QString& sourceName, Logger& log, QString owner, int leaseSec, int everyMs)
    : m_log(log), m_owner(std::move(owner)), m_leaseSec(leaseSec), m_everyMs(everyMs) {
    m_thread = std::thread([this, sourceName] { Run(sourceName); });
}

LeaseRenewal::~LeaseRenewal() {
    {
        MutexLock lock(m_mutex);
        m_stop = true;
    }
    m_wake.NotifyOne();
    m_thread.join();
}

bool LeaseRenewal::StoppedBy(std::chrono::steady_clock::time_point due) {
    MutexLock lock(m_mutex);
    while (!m_stop && m_wake.WaitUntil(m_mutex, due)) {
    }
    return m_stop;
}

void LeaseRenewal::Run(const QString& sourceName) {
    SharedRunStore store(sourceName, m_log, QStringLiteral("lease"));
    while (!StoppedBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_everyMs)))
        store.Renew(m_owner, m_leaseSec);
}

SharedRuns::SharedRuns(const AgentOptions& options, Logger& log, const QSqlDatabase& db)
    : m_options(options), m_log(log), m_db(db),
      m_owner(QSysInfo::machineHostName() + u':' + QString::number(QCoreApplication::applicationPid())),
      m_store(db, log) {}

SharedRuns::Working::Working(SharedRuns& runs) : m_runs(runs) {
    m_runs.m_renewal =
        std::make_unique<LeaseRenewal>(m_runs.m_db.connectionName(), m_runs.m_log, m_runs.m_owner, kLeaseSec, kRenewMs);
}

SharedRuns::Working::~Working() {
    m_runs.m_renewal.reset();
    m_runs.m_store.StopListening();
    m_runs.m_noticed = false;
}

bool SharedRuns::Enabled() const {
    return m_options.ShareRuns && StoreDialect::Of(m_db).SharesRuns();
}

bool SharedRuns::DueToLook() {
    if (m_sinceLook.isValid() && m_sinceLook.elapsed() < kLookMs) return false;
    m_sinceLook.start();
    return true;
}

std::optional<SharedBatch> SharedRuns::ClaimToJoin() {
    QString error;
    std::optional<SharedBatch> batch = m_store.Claim(0, m_skippedRun, m_owner, kLeaseSec, &error);
    // A run table that cannot be read (missing, the server gone) is logged once, not every second.
    if (!error.isEmpty() && error != m_lookError)
        m_log.WriteLog(QStringLiteral("<SharedRun>the run table cannot be read: ") + error);
    m_lookError = error;
    return batch;
}

SharedRuns::Woken SharedRuns::WaitForOthers(qint64 run, const SharedProgress& state,
                                            const std::function<bool()>& stopping) {
    if (stopping()) return Woken::Stop;
    if (!m_store.Listening(run)) {
        // Without the channel the wait still ends with the nearest lease or the slow look.
        QString error;
        if (m_store.Listen(run, [this] { Noticed(); }, &error))
            error.clear();
        else if (error != m_listenError)
            m_log.WriteLog(QStringLiteral("<SharedRun>the run's notifications cannot be heard: ") + error);
        m_listenError = error;
    }
    if (std::exchange(m_noticed, false)) return Woken::Notice;
    // A lease is waited for until just after it ran out by the server's clock; one that ran out
    // already is being claimed by another agent at this moment.
    constexpr qint64 kAfterLeaseMs = 10, kLeastMs = 50;
    const bool lease = state.nextLeaseEndMs && *state.nextLeaseEndMs + kAfterLeaseMs < kSafetyPollMs;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    m_waiting = &loop;
    m_woken = lease ? Woken::LeaseEnd : Woken::Poll;
    timer.start(int(lease ? std::max(*state.nextLeaseEndMs + kAfterLeaseMs, kLeastMs) : kSafetyPollMs));
    loop.exec();
    m_waiting = nullptr;
    return stopping() ? Woken::Stop : m_woken;
}

void SharedRuns::Noticed() {
    if (!m_waiting) {
        m_noticed = true;
        return;
    }
    m_woken = Woken::Notice;
    m_waiting->quit();
}

void SharedRuns::Wake() {
    if (!m_waiting) return;
    m_woken = Woken::Stop;
    m_waiting->quit();
}

ReprocessScheduler::~ReprocessScheduler() = default;

SharedRuns& ReprocessScheduler::Shared() {
    if (!m_shared) m_shared = std::make_unique<SharedRuns>(m_options, m_log, m_db);
    return *m_shared;
}

void ReprocessScheduler::RequestStop() {
    m_stopRequested = true;
    // A shared run's asking agent may be waiting for the others: it stops now.
    if (m_shared) m_shared->Wake();
}

bool ReprocessScheduler::SharedTurboDays(const std::vector<StaffRow>& rows, const TurboSpan& span,
                                         size_t perBatch, TurboProgress& progress) {
    SharedRuns& shared = Shared();
    if (!shared.Enabled()) return false;
    SharedRunStore& store = shared.Store();
    QString error;
    const qint64 run =
        store.CreateRun({span.source, FormatYmd(span.first), FormatYmd(span.last), progress.total},
                        shared.Owner(), rows, perBatch, SharedRuns::kLeaseSec, &error);
    if (run == 0) {
        m_log.WriteLog(QStringLiteral("<TurboReprocess>the run is not shared, this agent runs it alone: ") +
                       error);
        return false;
    }
    SharedRuns::Working working(shared);
    QString failure;
    while (!Stopping() && !progress.lost) {
        error.clear();
        if (const std::optional<SharedBatch> batch =
                store.Claim(run, 0, shared.Owner(), SharedRuns::kLeaseSec, &error)) {
            WorkSharedBatch(*batch, progress);
            continue;
        }
        // Nothing left to claim: the other agents' batches are waited for (and claimed here when
        // their leases run out).
        const std::optional<SharedProgress> state = store.Progress(run);
        if (!error.isEmpty() || !state) {
            failure = error.isEmpty() ? QStringLiteral("the run table cannot be read") : error;
            break;
        }
        if (state->openBatches == 0) break;
        progress.done = state->doneDays;
        ShowProgress(progress);
        shared.WaitForOthers(run, *state, [this] { return Stopping(); });
    }
    const std::optional<SharedProgress> state = store.Progress(run);
    if (m_stopRequested || progress.lost || !failure.isEmpty()) store.StopRun(run);
    store.DeleteRun(run);
    // The whole run's staff-days, with what this agent computed of a batch it did not finish.
    if (state) progress.done = std::max(progress.done, state->doneDays);
    if (!failure.isEmpty())
        throw std::runtime_error(("the shared run ends, its table cannot be read: " + failure).toStdString());
    // This agent's own failures are counted by the engine and reported by the run.
    if (const qint64 others = state ? state->failedDays - m_engine.FailedDays() : 0; others > 0)
        throw std::runtime_error(
            QStringLiteral("%1 staff-days of the run could not be stored by the other agents "
                           "(see their logs); run those days again")
                .arg(others)
                .toStdString());
    return true;
}

bool ReprocessScheduler::WorkSharedBatch(const SharedBatch& batch, TurboProgress& progress) {
    SharedRuns& shared = Shared();
    // An agent of the site died, hung or lost the database in the middle of this batch, or
    // stopped and gave it back.
    if (batch.leaseRanOut) {
        // The agent that had it is hung or cut off: its session (with its locks) is ended, so that
        // this one does not wait for it and it cannot store the batch should it resume.
        const int ended =
            batch.previousOwner == shared.Owner() ? 0 : shared.Store().EndHolderSessions(batch.previousOwner);
        m_log.WriteLog(
            QStringLiteral("Shared run %1: batch %2 taken over, the lease of the agent that had it ran out.")
                .arg(batch.run)
                .arg(batch.batch) +
            (ended > 0 ? QStringLiteral(" Its session was ended.") : QString()));
    }
    else if (batch.claims > 1)
        m_log.WriteLog(QStringLiteral("Shared run %1: batch %2 given back by the agent that had it, computed here.")
                           .arg(batch.run)
                           .arg(batch.batch));
    const QDate first = ParseYmd(batch.span.firstDate), last = ParseYmd(batch.span.lastDate);
    const TurboSpan span{batch.span.source, first, last, first.daysTo(last) + 1};
    // The window shows the whole run: what all agents stored so far, and this batch.
    progress.total = std::max<qint64>(1, batch.span.staffDays);
    if (const std::optional<SharedProgress> state = shared.Store().Progress(batch.run))
        progress.done = state->doneDays;
    const qint64 doneBefore = progress.done;
    const int failedBefore = m_engine.FailedDays();
    shared.Store().NameHolderSession(m_db, shared.Owner());
    // A wait for a lock ends well before a lease would: no agent waits for another's locks
    // longer than the other may hold them unheard of.
    const int own = m_options.LockTimeoutSec * 1000, ceiling = SharedRuns::kLeaseSec * 1000 / 2;
    m_lockWaitCeiling = own == 0 ? ceiling : std::min(own, ceiling);
    m_engine.SetLockWait(m_lockWaitCeiling);
    {
        // One batch read ahead: written on the run's connection, marked done once committed.
        m_outcomes.Clear();
        const AttendEngine::Batch scope(m_engine, AttendEngine::AheadWrites::InConnection, &m_outcomes);
        TurboBatch(batch.rows, 0, batch.rows.size(), span, AheadWanted(), progress);
    }
    m_lockWaitCeiling.reset();
    m_engine.SetLockWait(std::nullopt);
    if (Stopping() || progress.lost) {
        if (shared.Store().Release(batch, shared.Owner()))
            m_log.WriteLog(QStringLiteral("Shared run %1: batch %2 given back, this agent stops before its end.")
                               .arg(batch.run)
                               .arg(batch.batch));
        return false;
    }
    shared.Store().MarkDone(batch, shared.Owner(), progress.done - doneBefore,
                            m_engine.FailedDays() - failedBefore);
    return true;
}

void ReprocessScheduler::JoinSharedRun() {
    if (m_runActive || !m_options.ATServer) return;
    SharedRuns& shared = Shared();
    if (!shared.Enabled() || !shared.DueToLook()) return;
    std::optional<SharedBatch> batch = shared.ClaimToJoin();
    if (!batch) return;
    SharedRuns::Working working(shared);
    RunScope scope(m_runActive, m_stopRequested, m_engine);
    m_lostReason.clear();
    const qint64 run = batch->run;
    if (!Connect(QStringLiteral("<SharedRun>"))) {
        shared.Store().Release(*batch, shared.Owner());
        return;
    }
    VP_DETAIL(m_log, 0, QStringLiteral("Shared run %1 joined.").arg(run));
    m_engine.LoadSystemSchedule();
    const QString title = m_host.AppTitle();
    TurboProgress progress;
    int computed = 0;
    QString error;
    try {
        while (batch) {
            if (!WorkSharedBatch(*batch, progress)) {
                if (m_stopRequested) shared.SkipRun(batch->run);
                break;
            }
            ++computed;
            batch = shared.Store().Claim(run, 0, shared.Owner(), SharedRuns::kLeaseSec, &error);
        }
    } catch (const std::exception& e) {
        // The batch stays claimed until its lease runs out; then another agent computes it.
        m_log.WriteLog(QStringLiteral("<SharedRun>") + QString::fromStdString(e.what()));
    }
    VP_DETAIL(m_log, 0,
              QStringLiteral("Shared run %1 left: %2 batches computed here.").arg(run).arg(computed));
    m_host.SetAppTitle(title);
    m_host.SetGradBar(0);
}

} // namespace vp
