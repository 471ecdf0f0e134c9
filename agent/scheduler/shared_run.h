#pragma once
// A turbo run shared by the agents of a site on the server ([Reprocessing] ShareRuns=1). The
// agent that receives the request records the run in the run table (see SharedRunStore) in the
// batches a turbo run reads ahead, and works on them like every other agent in server mode that
// sees the run on its timetable timer. Each agent claims one batch at a time, computes it as a
// turbo run computes a batch (its staff held by its own transaction's locks), and marks it done
// once committed. A claim holds for kLeaseSec seconds and is renewed while the agent works, so
// the batches of an agent that died are claimed again by the others when the lease runs out.
// The asking agent answers the launcher when no batch is left to do; while the others hold the
// batches left it waits for events, not on a clock: a batch marked done or given back (the run's
// channel), the nearest lease running out, the stop request, and (should a notification be lost)
// a slow look every kSafetyPollMs. The scheduler's part of the work is in shared_run.cpp
// (ReprocessScheduler::SharedTurboDays and JoinSharedRun); this class holds what it keeps between
// ticks. Main thread only, but for the lease renewal's own thread.

#include "agent/engine/shared_run_store.h"
#include "agent/records/agent_options.h"
#include "common/mutex.h"

#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QEventLoop;

namespace vp {

// Renews the leases of owner's claims and runs every everyMs, on a thread of its own with a
// connection of its own (a copy of sourceName's), from construction until destruction: what the
// agent's main thread waits for (another session's locks, a long statement) never lets its
// leases run out while the agent lives; a frozen or dead agent's do.
class LeaseRenewal {
  public:
    LeaseRenewal(const QString& sourceName, Logger& log, QString owner, int leaseSec, int everyMs);
    ~LeaseRenewal(); // stops the thread and waits for it
    LeaseRenewal(const LeaseRenewal&) = delete;
    LeaseRenewal& operator=(const LeaseRenewal&) = delete;

  private:
    void Run(const QString& sourceName);
    // Waits until due or until the stop; true when stopped.
    bool StoppedBy(std::chrono::steady_clock::time_point due) EXCLUDES(m_mutex);

    // Constant after construction.
    Logger& m_log;
    const QString m_owner;
    const int m_leaseSec, m_everyMs;

    // Protected by m_mutex.
    Mutex m_mutex;
    CondVar m_wake;
    bool m_stop GUARDED_BY(m_mutex) = false;

    std::thread m_thread;
};

class SharedRuns {
  public:
    // A claim's lease, and how often the leases of a working agent are renewed.
    static constexpr int kLeaseSec = 15;
    static constexpr int kRenewMs = kLeaseSec * 1000 / 3;
    // How often an idle agent looks for a run to join.
    static constexpr int kLookMs = 1000;
    // The longest wait of the asking agent without news of the others: a notification missed
    // (its connection lost and opened again) costs at most this.
    static constexpr int kSafetyPollMs = 3000;

    SharedRuns(const AgentOptions& options, Logger& log, const QSqlDatabase& db);

    // Whether turbo runs are shared: the setting is on and the database is the server.
    bool Enabled() const;
    // An idle agent in server mode looks for a run at most once every kLookMs.
    bool DueToLook();
    SharedRunStore& Store() { return m_store; }
    // Who claims: this agent's host and process, unique among the agents of the site.
    const QString& Owner() const { return m_owner; }
    // The leases of this agent's claims and runs are renewed while Working is alive.
    class Working {
      public:
        explicit Working(SharedRuns& runs);
        ~Working();
        Working(const Working&) = delete;
        Working& operator=(const Working&) = delete;

      private:
        SharedRuns& m_runs;
    };

    // An idle agent's look for a run to join: the first batch to do of any open run but the one
    // this agent was stopped in (SkipRun). A run table that cannot be read is logged once, not
    // at every look.
    std::optional<SharedBatch> ClaimToJoin();
    // This agent was stopped in run: it does not join it again.
    void SkipRun(qint64 run) { m_skippedRun = run; }

    // Why a wait for the other agents ended.
    enum class Woken { Notice, LeaseEnd, Poll, Stop };
    // The asking agent's wait while the other agents hold every batch left of run (state: where
    // it stands): until one of them marks a batch done or gives one back (a notice on the run's
    // channel, also one that came since the last wait), the nearest lease of state runs out,
    // stopping() holds (asked at the start and when Wake ended the wait), or kSafetyPollMs
    // passed. The thread's events (the mailbox, Stop, the window) are served meanwhile.
    Woken WaitForOthers(qint64 run, const SharedProgress& state, const std::function<bool()>& stopping);
    // Ends the wait under way (the stop request).
    void Wake();

  private:
    void Noticed();

    // Constant after construction.
    const AgentOptions& m_options;
    Logger& m_log;
    const QSqlDatabase m_db;
    const QString m_owner;

    SharedRunStore m_store;
    std::unique_ptr<LeaseRenewal> m_renewal; // while Working
    QElapsedTimer m_sinceLook;
    qint64 m_skippedRun = 0; // the run this agent was stopped in
    QString m_lookError;     // the last error of looking for a run (logged when it changes)
    QString m_listenError;   // the last error of listening to a run's channel (logged when it changes)
    // The wait under way and why it ends; a notice that came while none was under way.
    QEventLoop* m_waiting = nullptr;
    Woken m_woken = Woken::Poll;
    bool m_noticed = false;
};

} // namespace vp
