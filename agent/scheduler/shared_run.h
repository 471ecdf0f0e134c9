#pragma once
// A turbo run shared by the agents of a site on the server ([Reprocessing] ShareRuns=1). The
// agent that receives the request records the run in the run table (see SharedRunStore) in the
// batches a turbo run reads ahead, and works on them like every other agent in server mode that
// sees the run on its timetable timer. Each agent claims one batch at a time, computes it as a
// turbo run computes a batch (its staff held by its own transaction's locks), and marks it done
// once committed. A claim holds for kLeaseSec seconds and is renewed while the agent works, so
// the batches of an agent that died are claimed again by the others when the lease runs out.
// The asking agent answers the launcher when no batch is left to do. The scheduler's part of the
// work is in shared_run.cpp (ReprocessScheduler::SharedTurboDays and JoinSharedRun); this class
// holds what it keeps between ticks. Main thread only.

#include "agent/engine/shared_run_store.h"
#include "agent/records/agent_options.h"

#include <QElapsedTimer>
#include <QTimer>

namespace vp {

class SharedRuns {
  public:
    // A claim's lease, and how often the leases of a working agent are renewed.
    static constexpr int kLeaseSec = 15;
    static constexpr int kRenewMs = kLeaseSec * 1000 / 3;
    // How often an idle agent looks for a run to join.
    static constexpr int kLookMs = 1000;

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
        explicit Working(SharedRuns& runs) : m_runs(runs) { m_runs.m_renew.start(); }
        ~Working() { m_runs.m_renew.stop(); }
        Working(const Working&) = delete;
        Working& operator=(const Working&) = delete;

      private:
        SharedRuns& m_runs;
    };
    // A run this agent was stopped in: it does not join it again.
    qint64 SkippedRun = 0;
    // The last error of looking for a run (logged when it changes).
    QString LastError;

  private:
    const AgentOptions& m_options;
    QSqlDatabase m_db;
    SharedRunStore m_store;
    QString m_owner;
    QTimer m_renew;
    QElapsedTimer m_sinceLook;
};

} // namespace vp
