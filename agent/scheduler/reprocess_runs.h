#pragma once
// The reprocess runs: the turbo run the launcher asks for ("TRP"), the timetable runs (daily
// times, the previous day, the interval) and the daily catch-up of unprocessed days at start-up.
// Each hands one staff-day at a time to the engine, shows progress through its host and stops
// once RequestStop was called. The run state (the stop request, whether a turbo run works, the
// last auto-process date and the timetable's counters) is the scheduler's own: others ask and
// request through its methods. Runs never nest: while one works, a turbo request or the catch-up
// waits for it to end, and a timetable tick skips (and logs it). Main thread only.

#include "agent/engine/attend_engine.h"
#include "agent/records/agent_options.h"
#include "common/clock.h"
#include "common/log.h"
#include "common/mailbox_texts.h"
#include "platform/database.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <memory>

namespace vp {

class SharedRuns;
struct SharedBatch;

// What a run needs of the agent's window and mailbox.
class RunHost {
  public:
    virtual ~RunHost() = default;
    virtual void SetGradBar(int value) = 0;
    virtual void MemoAdd(const QString& text) = 0;
    // Lets the window handle pending messages (Stop, timers, repaint).
    virtual void ProcessMessages() = 0;
    virtual QString AppTitle() const = 0;
    virtual void SetAppTitle(const QString& title) = 0;
};

// How a turbo run ended, for the launcher: Done, Refused (the request itself could not be run:
// a date that is none, a staff query that is not one SELECT or fails), Failed (staff-days were
// not stored, the database could not be reached) or Stopped; reason says why in one line.
struct TurboOutcome {
    TurboState state = TurboState::Done;
    QString reason;
};

class ReprocessScheduler {
  public:
    // lastAAPDate is the last auto-process date (yyyymmdd, or "29991231": yesterday) that the
    // catch-up starts after.
    ReprocessScheduler(AttendEngine& engine, const AgentOptions& options, Logger& log, const Clock& clock,
                       RunHost& host, QString folder, const QSqlDatabase& db,
                       QString lastAAPDate = QString());
    ~ReprocessScheduler();

    // The turbo run of the launcher's whole "TRP" request text; the caller tells the launcher how
    // it ended ("RFA").
    TurboOutcome TurboRun(const QString& request);
    // One tick of the timetable.
    void TimetableTick();
    // Reprocesses day for all staff, or (all false) for the staff with transactions in the last
    // interval.
    void ReprocessTheseStaff(bool all, const QDateTime& day);
    // In server mode: works on a turbo run another agent shares, when there is one (looks at
    // most once a second; shared_run.cpp).
    void JoinSharedRun();
    // The catch-up of the days since the last auto-process date.
    void CatchUp();
    // The status panel click: today becomes the last auto-process date in vm_ini.
    void ResetLastAutoProcessDate();

    // yyyymmdd as a date; throws std::invalid_argument when it is not one.
    static QDate DecodeYmd(const QString& text);
    // True when sql is one SELECT (or WITH ... SELECT) statement and nothing after it.
    static bool IsSingleSelect(const QString& sql);
    void WriteReprocessLog(const QString& message);

    // A run (turbo, timetable or catch-up) works: it is between two staff-days.
    bool RunActive() const { return m_runActive; }
    // A turbo run works (live records wait for its end).
    bool ReprocessRunning() const { return m_reprocessRunning; }
    // Stop (the Stop button, closing the agent): the working run ends before its next staff-day
    // (a shared run's wait for the other agents at once); the request is cleared when a run ends.
    void RequestStop();
    bool StopRequested() const { return m_stopRequested; }

  private:
    // A stop was asked for, or a termination signal cut the database work short (its request
    // reaches RequestStop only when the event loop runs): nothing more is computed or retried.
    bool Stopping() const { return m_stopRequested || DatabaseWorkInterrupted(); }

  public:

    // At the start of a run, and before the live intake's look-ups while no run works: a
    // connection lost since it was last used (a server restart) is opened again (logged with
    // tag). False when the database cannot be reached, logged with tag.
    bool Connect(const QString& tag);

    // More staff rows than any site has: the query is taken for a mistake.
    static constexpr std::size_t kMaxStaffRows = 100000;

  private:
    // Runs the launcher's staff query under the database's read-only guard; throws on refusal
    // or error, and when it returns more than kMaxStaffRows rows (a query without its join
    // condition would otherwise hold millions of rows before the first staff-day). Stop ends the
    // read (no rows).
    std::vector<StaffRow> ReadOnlyStaff(const QString& sql);
    std::vector<StaffRow> Staff(const QString& sql, const QVariantList& values);
    // Staff members of one read-ahead batch of a turbo run: enough that a batch costs a few
    // statements for thousands of staff-days, few enough that its rows stay small in memory.
    // A long date range takes fewer staff members, so that a batch holds at most about
    // kAheadStaffDays staff-days (and never less than one staff member).
    static constexpr size_t kAheadStaff = 200;
    static constexpr qint64 kAheadStaffDays = 200 * 31;
    struct TurboProgress {
        qint64 total = 0;
        qint64 done = 0;
        int lastPercent = -1;
        bool lost = false;
    };
    // The bar and the title when the run's percentage changed.
    void ShowProgress(TurboProgress& progress);
    // Whether a turbo run reads its staff-days' rows ahead, batch by batch.
    bool AheadWanted() const;
    AheadPlan AheadFor(const std::vector<StaffRow>& rows, size_t from, size_t to, const QString& source,
                       const QDate& first, const QDate& last) const;
    // The turbo run's work for rows [from, to): each staff member's days from first.
    void TurboStaff(const std::vector<StaffRow>& rows, size_t from, size_t to, const QString& source,
                    const QDate& first, qint64 days, TurboProgress& progress);
    // As the public Connect, with the error handed back instead of logged.
    bool Connect(const QString& tag, QString* error);
    // Before each staff-day of a run: false when the database went away, logged once with tag,
    // the reason and how many of the run's staff-days are not stored (remaining: those not yet
    // computed; computed: those computed so far). check: see CheckDatabase.
    bool StillConnected(const QString& tag, qint64 remaining, qint64 computed,
                        DatabaseCheck check = DatabaseCheck::Full);
    struct TurboSpan {
        QString source;
        QDate first, last;
        qint64 days = 0;
    };
    // One read-ahead batch of the staff rows [from, to) (one staff-day at a time without ahead);
    // a batch that cannot be stored is tried again in halves (RedoBatch), at once when it is
    // written on the run's connection, after SettleBatches when the writer wrote it.
    // [to, nextTo), when not empty, is the batch after it (read by the writer meanwhile).
    void TurboBatch(const std::vector<StaffRow>& rows, size_t from, size_t to, const TurboSpan& span,
                    bool ahead, TurboProgress& progress, size_t nextTo = 0);
    void RedoBatch(const std::vector<StaffRow>& rows, size_t from, size_t to, const TurboSpan& span,
                   TurboProgress& progress);
    // In a batch that was not stored, the staff members whose locks another session holds now
    // are reported not stored and the others computed again; false when none is held.
    bool SkipHeldStaff(const std::vector<StaffRow>& rows, size_t from, size_t to, const TurboSpan& span,
                       TurboProgress& progress);
    // Logs a staff member's days of the span as not stored because another session holds his
    // rows, and counts them not stored.
    void ReportHeld(const QString& staff, const TurboSpan& span);
    // While alive (the outermost of them), a lock not granted within kShortLockWaitMs fails the
    // statement: used where a wait for another session's lock has been spent already.
    class ShortLockWaits {
      public:
        explicit ShortLockWaits(ReprocessScheduler& runs);
        ~ShortLockWaits();
        ShortLockWaits(const ShortLockWaits&) = delete;
        ShortLockWaits& operator=(const ShortLockWaits&) = delete;

      private:
        ReprocessScheduler& m_runs;
        const bool m_outer;
    };
    static constexpr int kShortLockWaitMs = 50;
    bool m_shortLockWaits = false; // a ShortLockWaits is alive
    // The longest wait for a lock while a shared batch is computed (nullopt: the connection's own).
    std::optional<int> m_lockWaitCeiling;
    // After batches that were not stored (their staff-days taken off progress): whether they are
    // computed again, not when the run was stopped or the database went away (logged once).
    bool MayRedo(TurboProgress& progress);
    // Commits the batches handed to the writer and computes those it could not store again,
    // until none is left.
    void SettleBatches(const std::vector<StaffRow>& rows, const TurboSpan& span, TurboProgress& progress);
    // The batches read ahead in this run, by ticket: their rows, the staff-days they counted and
    // what became of them (noted by the store).
    BatchOutcomes m_outcomes;
    // The turbo run's work once its request has been read; throws on errors.
    void TurboDays(const QString& source, const QDate& first, QDateTime last,
                   const std::vector<StaffRow>& rows, TurboProgress& progress);

    // A turbo run shared with the site's other agents (shared_run.cpp): false when it is not
    // shared (the caller runs it alone). WorkSharedBatch computes a claimed batch and marks it
    // done; false when the run is to end (stopped, the database gone).
    SharedRuns& Shared();
    bool SharedTurboDays(const std::vector<StaffRow>& rows, const TurboSpan& span, size_t perBatch,
                         TurboProgress& progress);
    bool WorkSharedBatch(const SharedBatch& batch, TurboProgress& progress);

    AttendEngine& m_engine;
    const AgentOptions& m_options;
    Logger& m_log;
    const Clock& m_clock;
    RunHost& m_host;
    QString m_folder;
    QSqlDatabase m_db;
    bool m_runActive = false;
    bool m_stopRequested = false;
    bool m_reprocessRunning = false;
    QString m_lastAAPDate;
    int m_reprocessMinuteCount = 0; // timetable ticks since the last interval run
    int m_lastTickMinute = 0;       // the minute of the last timetable tick
    QString m_lostReason;           // why the database went away during the run; empty while it did not
    std::unique_ptr<SharedRuns> m_shared;
};

} // namespace vp
