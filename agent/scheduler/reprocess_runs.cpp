/*
 * Runs the agent's attendance recomputations: a turbo reprocess of the staff a launcher's request
 * selects over a date range, timed reprocesses of one day's staff, and a catch-up over the days
 * since the last auto-process date. TurboRun, ReprocessTheseStaff and CatchUp each hold a RunScope
 * over the run-active and stop flags, check the database before work and before each staff-day,
 * and hand staff-days to the AttendEngine. A turbo run splits its staff into batches that the
 * engine may read ahead and write overlapped. A batch it could not store is computed again in
 * halves under short lock waits, and staff whose rows another session holds are reported not
 * stored. TurboRun folds all of this into one outcome and one summary line.
 */
#include "agent/scheduler/reprocess_runs.h"
#include "agent/engine/clock_source.h"

#include "agent/engine/query_helpers.h"
#include "agent/engine/settings_table.h"
#include "agent/engine/staff_queries.h"
#include "agent/records/time_values.h"
#include "agent/scheduler/run_scope.h"
#include "agent/scheduler/shared_run.h"
#include "common/log_file.h"
#include "platform/database.h"
#include "platform/read_only_select.h"

#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <algorithm>
#include <optional>
#include <stdexcept>

namespace vp {

namespace {

// The launcher's request cannot be run as it stands.
class RequestRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

QString Ymd(const QDate& date) {
    return FormatYmd(date);
}
QString Dmy(const QDate& date) {
    return FormatDmy(date);
}

} // namespace

ReprocessScheduler::ReprocessScheduler(AttendEngine& engine, const AgentOptions& options, Logger& log,
                                       const Clock& clock, RunHost& host, QString folder,
                                       const QSqlDatabase& db, QString lastAAPDate)
    : m_engine(engine), m_options(options), m_log(log), m_clock(clock), m_host(host),
      m_folder(std::move(folder)), m_db(db), m_lastAAPDate(std::move(lastAAPDate)) {
    // Another session's locks hold up the run's writer, never the window and the mailbox. (The
    // engine outlives its scheduler, and only runs wait for the writer.)
    m_engine.SetWhileWaiting([this] { m_host.ProcessMessages(); });
}

// Reads only the first eight characters, so "20240131xyz" gives that date. A shorter text or an
// impossible date throws invalid_argument naming the whole text.
QDate ReprocessScheduler::DecodeYmd(const QString& text) {
    const QDate date = ParseYmd(text.left(8));
    if (text.size() < 8 || !date.isValid()) throw std::invalid_argument(NotADateText(text).toStdString());
    return date;
}

// Gathers the words of the text outside quotes and comments, each quoted part standing as one
// blank. It accepts when the first word is SELECT or WITH and nothing but blanks and comments
// follows a ";". For example, "select * from staff;" passes, "select 1; delete from staff" fails
// on the word after ";", and "with t as (select 1) select * from t" passes. An unclosed quote or
// block comment refuses the whole text.
bool ReprocessScheduler::IsSingleSelect(const QString& sql) {
    // Words outside quotes and comments; a ";" may only end the text.
    QString words;
    bool sawEnd = false;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype close = sql.indexOf(c, i + 1);
            if (close < 0) return false;
            // A quote after ";" starts a second statement.
            if (sawEnd) return false;
            words += u' ';
            i = close;
        } else if (c == u'-' && i + 1 < sql.size() && sql[i + 1] == u'-') {
            const qsizetype eol = sql.indexOf(u'\n', i);
            // i lands on the newline, which the loop's step then passes.
            i = eol < 0 ? sql.size() : eol;
        } else if (c == u'/' && i + 1 < sql.size() && sql[i + 1] == u'*') {
            const qsizetype close = sql.indexOf(QStringLiteral("*/"), i + 2);
            if (close < 0) return false;
            // i lands on the comment's closing "/", which the loop's step then passes.
            i = close + 1;
        } else if (c == u';') {
            sawEnd = true;
        } else if (!c.isSpace()) {
            if (sawEnd) return false;
            words += c;
        } else {
            words += u' ';
        }
    }
    // Every "(" is removed from the first word and the word is compared in capitals, so "(Select"
    // counts as SELECT.
    const QString first = words.trimmed().section(u' ', 0, 0).remove(u'(').toUpper();
    return first == u"SELECT" || first == u"WITH";
}

// Writes one file per day of the clock's current date, named "RP" plus "yyMMdd" plus ".log" and
// joined to m_folder as it stands, so the folder text must end with its separator. Nothing is
// written unless LogReprocess is set.
void ReprocessScheduler::WriteReprocessLog(const QString& message) {
    if (!m_options.LogReprocess) return;
    const QDateTime now = m_clock.Now();
    const QString path =
        m_folder + QStringLiteral("RP") + now.toString(QStringLiteral("yyMMdd")) + QStringLiteral(".log");
    LogFile(path, kAgentLogStamp).Append(message, now);
}

std::vector<StaffRow> ReprocessScheduler::Staff(const QString& sql, const QVariantList& values) {
    return m_engine.Runs().StaffRows(sql, values);
}

// Runs the launcher's own text as a staff query only when IsSingleSelect accepts it, then reads it
// through ReadOnlySelect with two callbacks: Columns finds the ten named columns, and Row copies
// each row into a StaffRow. After the read, the first failure in this order is raised: a missing
// column, more than kMaxStaffRows rows, a stop (logged, no rows returned), then a failed read
// (logged as "<RunSQL>").
std::vector<StaffRow> ReprocessScheduler::ReadOnlyStaff(const QString& sql) {
    if (!IsSingleSelect(sql)) throw RequestRefused("the staff query must be one SELECT statement");
    static const char* const names[] = {"staff_number", "name",    "card_number", "sc_code",  "br_code",
                                        "dp_code",      "cp_code", "ot_entitled", "on_shift", "exempted"};
    int index[10] = {};
    QString missing;
    std::vector<StaffRow> rows;
    ReadOnlyRows reader;
    reader.Columns = [&](const QStringList& columns) {
        for (int i = 0; i < 10; ++i) {
            // An exact name match is tried first, then one that ignores case, so "STAFF_NUMBER" is
            // found when no column is named exactly "staff_number".
            index[i] = int(columns.indexOf(QLatin1String(names[i]), 0));
            for (qsizetype c = 0; index[i] < 0 && c < columns.size(); ++c)
                if (columns[c].compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) index[i] = int(c);
            // Only the first missing name is kept for the message.
            if (index[i] < 0 && missing.isEmpty())
                missing = QStringLiteral("Field '%1' not found").arg(QLatin1String(names[i]));
        }
    };
    bool tooMany = false;
    reader.Row = [&](const QStringList& v) {
        // Once a column is missing, no row is kept and every row answers false.
        if (!missing.isEmpty()) return false;
        if (rows.size() >= kMaxStaffRows) {
            tooMany = true;
            return false;
        }
        // The ten values follow names, in the order StaffRow's members are initialised.
        rows.push_back({v[index[0]], v[index[1]], v[index[2]], v[index[3]], v[index[4]], v[index[5]],
                        v[index[6]], v[index[7]], v[index[8]], v[index[9]]});
        // A long read still answers the window, and Stop ends it.
        if (rows.size() % 4096 == 0) m_host.ProcessMessages();
        // A stop request makes the row answer false.
        return !m_stopRequested;
    };
    QString error;
    const bool ok = ReadOnlySelect(m_db, sql, reader, &error);
    if (!missing.isEmpty()) throw RequestRefused(missing.toStdString());
    if (tooMany)
        throw RequestRefused(
            QStringLiteral("the staff query returned more than %1 rows").arg(kMaxStaffRows).toStdString());
    // A stop wins over a read error, which it may itself have caused.
    if (m_stopRequested) {
        m_log.WriteLog(QStringLiteral("Stopped manually by user."));
        return {};
    }
    if (!ok) {
        m_log.WriteLog(QStringLiteral("<RunSQL>") + error);
        throw RequestRefused(error.toStdString());
    }
    return rows;
}

// A database that answers is used as it is; otherwise it is opened again, and the reason
// ProveDatabase gave is logged with tag. On failure the message goes to error with a prefix and is
// not logged here; the one-argument overload below logs it.
bool ReprocessScheduler::Connect(const QString& tag, QString* error) {
    QString why;
    if (ProveDatabase(m_db, &why) == DatabaseState::Reachable) return true;
    if (!ReopenDatabase(m_db, error)) {
        *error = QStringLiteral("the database cannot be reached: ") + *error;
        return false;
    }
    m_log.WriteLog(tag + QStringLiteral("the database was opened again (") + why + u')');
    return true;
}

bool ReprocessScheduler::Connect(const QString& tag) {
    QString error;
    if (Connect(tag, &error)) return true;
    m_log.WriteLog(tag + error);
    return false;
}

bool ReprocessScheduler::StillConnected(const QString& tag, qint64 remaining, qint64 computed,
                                        DatabaseCheck check) {
    QString why;
    const DatabaseState state = CheckDatabase(m_db, &why, check);
    if (state == DatabaseState::Reachable) return true;
    // A removed file takes everything written through it; a broken connection what was not
    // committed yet.
    const qint64 lost =
        remaining + (state == DatabaseState::FileGone ? computed : m_engine.PendingBatchDays());
    // Suppose 100 staff-days remain, 40 are computed and 5 sit in the engine's pending batch: a
    // removed file reports 140 not stored, and a broken connection reports 105. The reason stays
    // in m_lostReason, which TurboRun makes the run's failure.
    m_lostReason = why + QStringLiteral("; the run ends, %1 staff-days of it are not stored").arg(lost);
    m_log.WriteLog(tag + m_lostReason);
    return false;
}

bool ReprocessScheduler::AheadWanted() const {
    // A log that shows every statement shows them as the staff-days run them.
    return m_options.ReadAhead && !m_options.ClearAttendPhantom && !m_log.DetailWanted(20);
}

// Builds the plan for rows [from, to): the staff numbers and the non-empty card numbers, each
// once; the span's dates as "yyyymmdd"; the clocking tables to read, taken from the clock source
// that the request's source letter and the options choose; and the option flags for the tables
// read beside them.
AheadPlan ReprocessScheduler::AheadFor(const std::vector<StaffRow>& rows, size_t from, size_t to,
                                       const QString& source, const QDate& first, const QDate& last) const {
    const AgentOptions& o = m_options;
    AheadPlan plan;
    for (size_t i = from; i < to; ++i) {
        plan.staff << rows[i].staff_number;
        if (!rows[i].card_number.isEmpty()) plan.cards << rows[i].card_number;
    }
    plan.staff.removeDuplicates();
    plan.cards.removeDuplicates();
    plan.firstDate = Ymd(first);
    plan.lastDate = Ymd(last);
    const ClockSource clock = ChooseClockSource(source, o);
    plan.tmclk = clock.table == ClockTable::Tmclk || clock.doorClockings;
    plan.transC = clock.table == ClockTable::TransC || clock.clockFirst;
    plan.transCCount = clock.clockFirst;
    plan.transRByStaff = clock.table == ClockTable::TransRStaff;
    plan.transRByCard = clock.table == ClockTable::TransRCard;
    // Any year width other than 4 is read as six-digit dates.
    plan.tranSixDigits = o.TranYearDigits != 4;
    plan.attendEdit = o.AttendEdit;
    plan.timeOff = o.ExtendedLeaveControl == 1;
    plan.lateEarly = o.LateEarlyReason;
    plan.otsap = o.OTApproval || o.OTApprovalAdjust;
    return plan;
}

// Reads the request by position: character 3 is the data source, 4 to 11 the first date, 12 to 19
// the last date, and the rest the staff query. The outcome starts as Done. A refusal or an
// exception replaces it, a lost database or days not stored turn Done into Failed, and a stop
// outranks them all.
TurboOutcome ReprocessScheduler::TurboRun(const QString& request) {
    RunScope scope(m_runActive, m_stopRequested, m_engine);
    m_reprocessRunning = true;
    m_engine.ResetFailedDays();
    m_lostReason.clear();
    const QString title = m_host.AppTitle();
    QElapsedTimer elapsed;
    elapsed.start();
    TurboProgress progress;
    TurboOutcome outcome;
    QString nothing; // why a run that was not refused had no staff-day to compute
    try {
        if (QString error; !Connect(QStringLiteral("<TurboReprocess>"), &error))
            throw std::runtime_error(error.toStdString());
        m_engine.LoadSystemSchedule();
        // A stop asked for before this point is forgotten; from here on a stop ends the run.
        m_stopRequested = false;
        // The dates first: a request that names no valid date is refused whatever its staff.
        QDate first;
        QDateTime last;
        try {
            first = DecodeYmd(request.mid(4, 8));
            // The last date is set at midnight; TurboDays compares it with the clock's time and
            // cuts it to now.
            last = QDateTime(DecodeYmd(request.mid(12, 8)), QTime(0, 0));
        } catch (const std::invalid_argument& e) {
            throw RequestRefused(e.what());
        }
        const QString sql = request.mid(20);
        VP_DETAIL(m_log, 10, QStringLiteral("Turbo SQL=") + sql);
        const std::vector<StaffRow> rows = ReadOnlyStaff(sql);
        if (rows.empty()) nothing = QStringLiteral("the staff query matched no one");
        else TurboDays(request.mid(3, 1), first, last, rows, progress);
        // When staff were found but no staff-day was counted, the span was empty. For example, a
        // first date one day after today, with the last date cut to now, gives 0 days.
        if (nothing.isEmpty() && progress.total <= 0)
            nothing = first > last.date() ? QStringLiteral("the first date is after the last")
                                          : QStringLiteral("its dates are after today");
    } catch (const RequestRefused& e) {
        m_log.WriteLog(QStringLiteral("<TurboReprocess>") + QString::fromStdString(e.what()));
        outcome = {TurboState::Refused, QString::fromStdString(e.what())};
    } catch (const std::exception& e) {
        m_log.WriteLog(QStringLiteral("<TurboReprocess>") + QString::fromStdString(e.what()));
        outcome = {TurboState::Failed, QString::fromStdString(e.what())};
    }
    // The database gone is the reason of what failed after it.
    if (!m_lostReason.isEmpty() && outcome.state == TurboState::Done)
        outcome = {TurboState::Failed, m_lostReason};
    if (const int failed = m_engine.FailedDays(); failed > 0) {
        const QString text = QStringLiteral("%1 staff-days of the run could not be stored (see above); "
                                            "run those days again")
                                 .arg(failed);
        m_log.WriteLog(QStringLiteral("<TurboReprocess>") + text);
        // Only a Done outcome is replaced; an earlier failure keeps its own reason.
        if (outcome.state == TurboState::Done) outcome = {TurboState::Failed, text};
    }
    // A stop (the Stop button, the launcher's "END", a termination signal that also cut the
    // statement short) is what the launcher hears, whatever failed because of it.
    if (m_stopRequested || DatabaseWorkInterrupted())
        outcome = {TurboState::Stopped,
                   outcome.state == TurboState::Done
                       ? QStringLiteral("stopped before the run's end")
                       : QStringLiteral("stopped before the run's end (") + outcome.reason + u')'};
    // The operator's and the launcher's view of the run as a whole: how much, how long, and what
    // is missing; logged whatever the detail level, as a run's only trace may be this line.
    const int notStored = m_engine.FailedDays();
    const QString seconds = QString::number(double(elapsed.elapsed()) / 1000.0, 'f', 1);
    const QString line =
        QStringLiteral("Run %1: %2 of %3 staff-days in %4 s, %5.")
            .arg(outcome.state == TurboState::Stopped ? QStringLiteral("stopped") : QStringLiteral("ended"))
            .arg(progress.done)
            .arg(progress.total)
            .arg(seconds)
            .arg(notStored > 0 ? QStringLiteral("%1 not stored").arg(notStored)
                               : QStringLiteral("all stored"));
    m_host.MemoAdd(line);
    // A refused run has already logged its refusal, so only the memo gets the line.
    if (outcome.state != TurboState::Refused) {
        m_log.WriteLog(QStringLiteral("<TurboReprocess>") + line);
        // The max keeps both counts at 0 or more; for example, 120 done with 20 not stored reads
        // "100 of 120 staff-days stored in ...".
        const QString stored = QStringLiteral("%1 of %2 staff-days stored in %3 s")
                                   .arg(std::max<qint64>(0, progress.done - notStored))
                                   .arg(std::max<qint64>(0, progress.total))
                                   .arg(seconds);
        // A Done run with nothing to compute reports the reason in place of the counts.
        if (!nothing.isEmpty() && outcome.state == TurboState::Done)
            outcome.reason = QStringLiteral("0 staff-days to compute: ") + nothing;
        else
            outcome.reason = outcome.reason.isEmpty() ? stored : stored + QStringLiteral("; ") + outcome.reason;
    }
    // Title and bar go back to how they were before the run.
    m_host.SetAppTitle(title);
    m_host.SetGradBar(0);
    m_reprocessRunning = false;
    return outcome;
}

// Cuts the last date to now, counts calendar days and sets progress.total to staff times days, so
// 25 staff over 10 days makes 250. When SharedTurboDays answers true, nothing below runs.
// Otherwise the staff are computed batch by batch under one overlapped engine Batch, which stays
// open through SettleBatches until the function returns.
void ReprocessScheduler::TurboDays(const QString& source, const QDate& first, QDateTime last,
                                   const std::vector<StaffRow>& rows, TurboProgress& progress) {
    const QDateTime now = m_clock.Now();
    if (last > now) {
        VP_DETAIL(m_log, 0,
                  QStringLiteral("Reprocess - set dt2 ") + Dmy(last.date()) +
                      QStringLiteral(" to current date."));
        last = now;
    }
    // Calendar days: a span of local clock time is an hour short across a spring-forward
    // change (and an hour long in the autumn), which would drop or add a date.
    const qint64 days = first.daysTo(last.date()) + 1;
    const qint64 total = qint64(rows.size()) * days;
    VP_DETAIL(m_log, 0, QStringLiteral("%1 records (days * staff) to be reprocessed.").arg(total));
    progress.total = total;
    const TurboSpan span{source, first, last.date(), days};
    // A batch holds about kAheadStaffDays staff-days: the longer the span, the fewer staff per
    // batch, never below 1 and never above kAheadStaff.
    const size_t perBatch =
        size_t(std::clamp<qint64>(kAheadStaffDays / std::max<qint64>(1, days), 1, kAheadStaff));
    if (SharedTurboDays(rows, span, perBatch, progress)) return;
    // Tickets from an earlier run are dropped before this run opens its own.
    m_outcomes.Clear();
    const AttendEngine::Batch batch(m_engine, AttendEngine::AheadWrites::Overlapped, &m_outcomes);
    for (size_t next = 0; next < rows.size() && !Stopping() && !progress.lost;) {
        const size_t end = std::min(rows.size(), next + perBatch);
        // The end of the following batch is passed so the engine can plan that batch's read-ahead
        // while this one runs; AheadWanted is asked again for each batch.
        TurboBatch(rows, next, end, span, AheadWanted(), progress, std::min(rows.size(), end + perBatch));
        next = end;
    }
    SettleBatches(rows, span, progress);
}

// Opens a ticket for rows [from, to) and asks the engine to read ahead for them, and for the next
// batch when there is one. Without read-ahead, the staff are computed and nothing more is done.
// With it, the days counted are kept on the ticket so that SettleBatches can take them back if the
// batch fails later.
void ReprocessScheduler::TurboBatch(const std::vector<StaffRow>& rows, size_t from, size_t to,
                                    const TurboSpan& span, bool ahead, TurboProgress& progress,
                                    size_t nextTo) {
    const int ticket = m_outcomes.Open(from, to);
    std::optional<AheadPlan> next;
    if (ahead && nextTo > to) next = AheadFor(rows, to, nextTo, span.source, span.first, span.last);
    const bool readAhead =
        ahead && m_engine.BeginAhead(AheadFor(rows, from, to, span.source, span.first, span.last), ticket,
                                     next ? &*next : nullptr);
    const qint64 before = progress.done;
    TurboStaff(rows, from, to, span.source, span.first, span.days, progress);
    if (!readAhead) return;
    const qint64 counted = progress.done - before;
    m_outcomes.At(ticket).counted = counted;
    if (m_engine.EndAhead()) return;
    // EndAhead answered false, so nothing of the batch counts as done, and the batch is redone if
    // the run may go on.
    progress.done -= counted;
    if (MayRedo(progress)) RedoBatch(rows, from, to, span, progress);
}

// The days not yet done count as remaining and the days done as computed, for the line a lost
// database logs.
bool ReprocessScheduler::MayRedo(TurboProgress& progress) {
    return !Stopping() && !progress.lost &&
           StillConnected(QStringLiteral("<TurboReprocess>"), progress.total - progress.done, progress.done);
}

// Only the outermost instance later restores the lock wait to m_lockWaitCeiling and clears the
// flag; inner ones leave both.
ReprocessScheduler::ShortLockWaits::ShortLockWaits(ReprocessScheduler& runs)
    : m_runs(runs), m_outer(!runs.m_shortLockWaits) {
    m_runs.m_shortLockWaits = true;
    // Set again by the inner ones too: a session setting made inside a transaction that was
    // rolled back since (a batch that failed) is undone with it.
    m_runs.m_engine.SetLockWait(kShortLockWaitMs);
}

ReprocessScheduler::ShortLockWaits::~ShortLockWaits() {
    if (!m_outer) return;
    m_runs.m_shortLockWaits = false;
    m_runs.m_engine.SetLockWait(m_runs.m_lockWaitCeiling);
}

void ReprocessScheduler::RedoBatch(const std::vector<StaffRow>& rows, size_t from, size_t to,
                                   const TurboSpan& span, TurboProgress& progress) {
    // Nothing of the batch was stored. Its halves are tried again on their own, so that one
    // staff member whose rows the database refuses costs about his own days, not the batch's;
    // a single staff member is computed one staff-day at a time. The batch has had its wait for
    // a lock another session holds: meanwhile a lock not granted at once fails, so that the
    // halves find the staff member whose rows are held without waiting for him again and again
    // (his days are reported not stored).
    const ShortLockWaits shortWaits(*this);
    if (to - from > 1 && SkipHeldStaff(rows, from, to, span, progress)) return;
    if (to - from == 1) {
        m_log.WriteLog(
            QStringLiteral("<TurboReprocess>the staff member's days are computed again one at a time"));
        TurboStaff(rows, from, to, span.source, span.first, span.days, progress);
        return;
    }
    m_log.WriteLog(QStringLiteral("<TurboReprocess>the batch is computed again in two halves"));
    // For example, rows 10 to 17 split at 13 into [10, 13) and [13, 17); each half can fail and
    // split again, down to one staff member.
    const size_t middle = from + (to - from) / 2;
    TurboBatch(rows, from, middle, span, true, progress);
    // The second half is skipped once the run is stopping or the database is lost.
    if (!Stopping() && !progress.lost) TurboBatch(rows, middle, to, span, true, progress);
}

// Suppose a batch of rows 0 to 5 in which row 2 is held: rows [0, 2) are computed, row 2's days
// are reported and counted done, then rows [3, 5) are computed. Returns false when no one is held,
// so that RedoBatch halves instead.
bool ReprocessScheduler::SkipHeldStaff(const std::vector<StaffRow>& rows, size_t from, size_t to,
                                       const TurboSpan& span, TurboProgress& progress) {
    // The staff members whose locks another session holds are asked for without waiting: their
    // days are not stored, and the rest of the batch is computed again in the runs between them
    // (halved again only if one of those fails too).
    QStringList staff;
    for (size_t r = from; r < to; ++r)
        staff << rows[r].staff_number;
    const QStringList held = m_engine.HeldStaff(staff);
    if (held.isEmpty()) return false;
    size_t start = from;
    const auto computeUpTo = [&](size_t end) {
        if (end > start && !Stopping() && !progress.lost) TurboBatch(rows, start, end, span, true, progress);
    };
    for (size_t r = from; r < to; ++r) {
        if (!held.contains(rows[r].staff_number)) continue;
        computeUpTo(r);
        start = r + 1;
        ReportHeld(rows[r].staff_number, span);
        // Held staff count as done so that the run's progress still reaches its total.
        progress.done += span.days;
    }
    computeUpTo(to);
    return true;
}

void ReprocessScheduler::ReportHeld(const QString& staff, const TurboSpan& span) {
    m_log.WriteLog(
        QStringLiteral("<TurboReprocess>%1 staff-days of %2 were not stored: another session holds his rows")
            .arg(span.days)
            .arg(staff));
    // The days are also counted with the engine as not stored.
    m_engine.CountNotStored(int(span.days));
}

void ReprocessScheduler::SettleBatches(const std::vector<StaffRow>& rows, const TurboSpan& span,
                                       TurboProgress& progress) {
    // The halves of a batch that was not stored are written (and fail) only when they are
    // settled here: their short lock waits hold until then.
    std::optional<ShortLockWaits> shortWaits;
    // Asks SettleAhead again until it returns nothing more to settle; each answer lists the
    // batches stored without their held staff and the batches not stored at all.
    for (AttendStore::Settled settled = m_engine.SettleAhead(); !settled.empty();
         settled = m_engine.SettleAhead()) {
        // Batches stored without the staff members another session held: their days were
        // computed (counted done) but are not stored.
        for (const auto& [ticket, held] : settled.heldOut)
            for (const QString& staff : held)
                ReportHeld(staff, span);
        const std::vector<int>& failed = settled.failed;
        if (failed.empty()) continue;
        // None of their staff-days is stored: they count as not done, also in what a lost
        // database's line says is not stored.
        for (const int ticket : failed)
            progress.done -= m_outcomes.At(ticket).counted;
        if (!MayRedo(progress)) return;
        // The short lock waits start with the first failed batch and hold until the function
        // returns.
        if (!shortWaits) shortWaits.emplace(*this);
        for (const int ticket : failed) {
            if (Stopping() || progress.lost) return;
            const BatchOutcome batch = m_outcomes.At(ticket);
            RedoBatch(rows, batch.from, batch.to, span, progress);
        }
    }
}

// Redraws only when the whole percent changes: with 250 staff-days, 3 done and 4 done both give 1
// %, so the second call returns at once. The bar gets 999 in place of 0, and the title shows the
// rounded percentage three characters wide.
void ReprocessScheduler::ShowProgress(TurboProgress& p) {
    const int percent = int(p.done * 100 / p.total);
    if (percent == p.lastPercent) return;
    m_host.SetGradBar(percent == 0 ? 999 : percent);
    m_host.SetAppTitle(QString::asprintf("%3.0f", double(p.done) * 100.0 / double(p.total)) +
                       QStringLiteral(" % Processed."));
    p.lastPercent = percent;
}

// Goes through the staff in [from, to). An exempted member has all his attendance deleted and no
// day counted, and when the start/expiry check is on, a member without a period is skipped. Each
// remaining day is counted before it is computed, and a stop or a lost database takes that count
// back.
void ReprocessScheduler::TurboStaff(const std::vector<StaffRow>& rows, size_t from, size_t to,
                                    const QString& source, const QDate& first, qint64 days,
                                    TurboProgress& p) {
    RunStatements& store = m_engine.Runs();
    for (size_t r = from; r < to; ++r) {
        const StaffRow& row = rows[r];
        // Once a staff-day of his was not stored (another session holds his rows), his other
        // days do not wait for a lock again.
        std::optional<ShortLockWaits> heldUp;
        const int failedBefore = m_engine.FailedDays();
        if (row.exempted == u"Y") {
            m_log.WriteLog(QStringLiteral("Exempted : ") + row.staff_number);
            store.DeleteStaffAttend(row.staff_number, nullptr);
            continue;
        }
        m_engine.SetStaff(row);
        VP_DETAIL(m_log, 10,
                  QStringLiteral("CheckStartExpiryDate=") + BoolToText(m_options.CheckStartExpiryDate));
        if (m_options.FlexibleWorkHour) {
            // A staff member without an extension row does not work flexible hours.
            const std::optional<QString> flexi = store.FlexiHourOf(row.staff_number);
            if (flexi) VP_DETAIL(m_log, 0, QStringLiteral("FlexibleWorkHour=") + *flexi);
            // Set for every staff member, and empty when he has no value, so one member's value
            // never carries to the next.
            m_engine.SetFlexiHour(flexi.value_or(QString()));
        }
        QString start, end;
        if (m_options.CheckStartExpiryDate) {
            const std::optional<std::pair<QString, QString>> period = store.StartExpiryOf(row.staff_number);
            if (period) {
                std::tie(start, end) = *period;
                VP_DETAIL(m_log, 10, QStringLiteral("sStartdt,sEndDt=") + start + u',' + end);
            } else {
                if (m_options.ATA_Details > 0)
                    m_log.WriteLog(QStringLiteral("<Timer4Timer>: ") + row.staff_number +
                                   QStringLiteral(" not found"));
                // None of his days is counted done.
                continue;
            }
        }
        bool fileChecked = false;
        for (qint64 i = 1; i <= days; ++i) {
            const QString day = Ymd(first.addDays(i - 1));
            VP_DETAIL(m_log, 10,
                      QStringLiteral("CheckStartExpiryDate=") + BoolToText(m_options.CheckStartExpiryDate) +
                          QStringLiteral("  dts,Start,End=") + day + u',' + start + u',' + end);
            // An empty starting or expiry date leaves that side of the period open.
            if (m_options.CheckStartExpiryDate &&
                ((!start.isEmpty() && day < start) || (!end.isEmpty() && day > end))) {
                if (m_options.ATA_Details > 0) {
                    m_log.WriteLog(QStringLiteral("Timer4Timer : out of date range : stf,dts,start,end=") +
                                   row.staff_number + u',' + day + u',' + start + u',' + end);
                    store.LogDeleteAttendOutside(QStringLiteral("Timer4Timer : "), row.staff_number, start,
                                                 end);
                }
                // Days outside the period are not counted, and the attendance outside the period
                // is deleted again for each such day.
                store.DeleteAttendOutside(row.staff_number, start, end, nullptr);
                continue;
            }
            ++p.done;
            if (Stopping()) {
                --p.done; // counted, never computed
                m_log.WriteLog(QStringLiteral("Stopped manually by user."));
                return;
            }
            ShowProgress(p);
            m_host.MemoAdd(QStringLiteral("Process ") + row.staff_number + QStringLiteral(" on ") +
                           Dmy(first.addDays(i - 1)));
            m_host.ProcessMessages();
            // The file's check asks the file system: once per staff member is enough, as the
            // days computed after a removal are counted as not stored all the same.
            const DatabaseCheck check = fileChecked ? DatabaseCheck::ConnectionOnly : DatabaseCheck::Full;
            fileChecked = true;
            // The day about to be computed counts as remaining rather than computed, hence the +1
            // and the -1.
            if (!StillConnected(QStringLiteral("<TurboReprocess>"), p.total - p.done + 1, p.done - 1,
                                check)) {
                --p.done;
                p.lost = true;
                return;
            }
            m_engine.TurboReprocessAttend(day, row.staff_number, source, row.ot_entitled, row.on_shift,
                                          row.card_number);
            // The short waits last until this staff member's last day, because the optional ends
            // with the loop's body.
            if (!heldUp && m_engine.FailedDays() > failedBefore) heldUp.emplace(*this);
        }
        if (Stopping()) return;
    }
}

// Recomputes one day either for every staff member or, when all is false, only for those with a
// trans_r clocking on that day in the last ReprocessIntervalMin minutes up to now. Staff are
// matched by staff number or by card number, as BasedOnStaffNumber says. Exempted staff are logged
// and still computed here. All writes go through one engine Batch, held until the function
// returns.
void ReprocessScheduler::ReprocessTheseStaff(bool all, const QDateTime& dayTime) {
    RunScope scope(m_runActive, m_stopRequested, m_engine);
    VP_DETAIL(m_log, 0, QStringLiteral("ReprocessTheseStaff: started."));
    if (!Connect(QStringLiteral("<ReprocessTheseStaff>"))) return;
    m_engine.LoadSystemSchedule();
    const QString day = Ymd(dayTime.date());
    QString sql = AllStaffQuery();
    QVariantList values;
    if (!all) {
        const QDateTime now = m_clock.Now();
        const QString to = now.toString(QStringLiteral("hhmm")) + QStringLiteral("00");
        QString from = now.addSecs(-60LL * m_options.ReprocessIntervalMin).toString(QStringLiteral("hhmm")) +
                       QStringLiteral("00");
        // A window that crosses midnight starts at 000000: at 00:03 with 10 minutes, "235300" is
        // above "000300".
        if (from > to) from = QStringLiteral("000000");
        sql += m_options.BasedOnStaffNumber
                   ? QStringLiteral(
                         " and c.staff_number in (select t.staff_number from trans_r t where t.tr_date=? "
                         "and t.tr_time>=? and t.tr_time<=?)")
                   : QStringLiteral(
                         " and c.card_number in (select t.tr_data from trans_r t where t.tr_date=? and "
                         "t.tr_time>=? and t.tr_time<=?)");
        values = {day, from, to};
        VP_DETAIL(m_log, 0, SqlWithValues(sql, values));
    }
    const std::vector<StaffRow> rows = Staff(sql, values);
    const QString started = QStringLiteral("ReprocessTheseStaff: %1 to be processed. ALL=").arg(rows.size()) +
                            BoolToText(all) + QStringLiteral(" Date=") + day;
    m_log.WriteLog(started);
    WriteReprocessLog(started);
    int n = 0;
    std::optional<AttendEngine::Batch> batch(std::in_place, m_engine);
    for (const StaffRow& row : rows) {
        ++n;
        WriteReprocessLog(QStringLiteral("AutoRP %1 : stf=").arg(n) + row.staff_number);
        m_host.ProcessMessages();
        if (Stopping()) break;
        if (row.exempted == u"Y") m_log.WriteLog(QStringLiteral("Exempted : ") + row.staff_number);
        // The remaining staff, this one included, are not computed.
        if (!StillConnected(QStringLiteral("<ReprocessTheseStaff>"), qint64(rows.size()) - n + 1, n - 1))
            break;
        m_engine.SetStaff(row);
        // For example, 5 of 20 staff gives 25.
        m_host.SetGradBar(int(n * 100 / qsizetype(rows.size())));
        m_engine.TurboReprocessAttend(day, row.staff_number, m_engine.DataSourceMode(), row.ot_entitled,
                                      row.on_shift, row.card_number);
        WriteReprocessLog(QStringLiteral("AutoRP %1 End : stf=").arg(n) + row.staff_number);
    }
    m_host.SetGradBar(0);
    const QString count = m_engine.Runs().CountAttendOn(day);
    WriteReprocessLog(QStringLiteral("VM_attnd.RecordCount for ") + day + u'=' + count);
    VP_DETAIL(m_log, 0, QStringLiteral("ReprocessTheseStaff ended."));
}

// Acts at most once per clock minute and never while a run is active. The time is read again for
// each comparison, because a run started here can last past the minute. The interval counter
// counts the minutes in which a tick was handled and starts the run for changed staff when it
// reaches ReprocessIntervalMin.
void ReprocessScheduler::TimetableTick() {
    if (m_runActive) {
        VP_DETAIL(m_log, 10, QStringLiteral("Timetable: a run is working, this tick is skipped."));
        return;
    }
    const QDateTime now = m_clock.Now();
    const int minute = now.time().minute();
    if (minute == m_lastTickMinute) return;
    const auto hhmm = [this] { return m_clock.Now().toString(QStringLiteral("hhmm")); };
    for (const QString& at : m_options.DailyReprocessAtHHMM)
        if (!at.isEmpty() && at == hhmm()) ReprocessTheseStaff(true, m_clock.Now());
    if (!m_options.PrevDayReprocessAtHHMM.isEmpty() && m_options.PrevDayReprocessAtHHMM == hhmm())
        ReprocessTheseStaff(true, m_clock.Now().addDays(-1));
    if (m_options.ReprocessIntervalMin != 0) {
        ++m_reprocessMinuteCount;
        if (m_reprocessMinuteCount == m_options.ReprocessIntervalMin) {
            VP_DETAIL(m_log, 0, QStringLiteral("Reprocess interval min"));
            ReprocessTheseStaff(false, m_clock.Now());
            m_reprocessMinuteCount = 0;
        }
    }
    // Set only here, so a tick skipped for an active run leaves its minute to be handled by a
    // later tick.
    m_lastTickMinute = minute;
}

// Computes each day after the last auto-process date up to today, for the staff without attendance
// on that day. "29991231" makes yesterday the starting point, so only today is computed. A last
// date three days back gives days 3: two days back, yesterday and today.
void ReprocessScheduler::CatchUp() {
    if (!m_options.AutoProcess) return;
    RunScope scope(m_runActive, m_stopRequested, m_engine);
    VP_DETAIL(m_log, 10, QStringLiteral("AutoProcess: started."));
    const QDateTime now = m_clock.Now();
    const QDateTime start =
        m_lastAAPDate == u"29991231" ? now.addDays(-1) : QDateTime(DecodeYmd(m_lastAAPDate), QTime(0, 0));
    const qint64 days = start.date().daysTo(now.date()); // calendar days, whatever the clock changes
    if (days <= 0) {
        VP_DETAIL(m_log, 10, QStringLiteral("Already processed."));
        return;
    }
    if (!Connect(QStringLiteral("<AutoProcess>"))) return;
    m_engine.LoadSystemSchedule();
    std::optional<AttendEngine::Batch> batch(std::in_place, m_engine);
    bool lost = false;
    qint64 computed = 0;
    for (qint64 i = 1; i <= days && !Stopping() && !lost; ++i) {
        const QDate date = start.date().addDays(i);
        const QString day = Ymd(date);
        const std::vector<StaffRow> rows = Staff(StaffWithoutAttendanceQuery(), {day});
        const qint64 n = qint64(rows.size());
        qint64 j = 0;
        for (const StaffRow& row : rows) {
            ++j;
            m_host.ProcessMessages();
            if (Stopping()) break;
            // Worked with this day's staff count: with 50 staff over 2 days, the 25th member on
            // the second day gives (50 + 25) × 100 / 100 = 75.
            const int percent = int((n * (i - 1) + j) * 100 / (n * days));
            m_host.SetGradBar(percent == 0 ? 999 : percent);
            if (!StillConnected(QStringLiteral("<AutoProcess>"), n - j + 1, computed)) {
                lost = true;
                break;
            }
            ++computed;
            m_engine.SetStaff(row);
            m_host.MemoAdd(QStringLiteral("Auto-Process ") + row.staff_number + QStringLiteral(" on ") +
                           Dmy(date));
            m_engine.TurboReprocessAttend(day, row.staff_number, m_engine.DataSourceMode(), row.ot_entitled,
                                          row.on_shift, row.card_number);
        }
    }
    // The batch is ended before LastAAPDate is moved, so its writes finish first.
    batch.reset();
    if (lost) {
        m_host.SetGradBar(0);
        return; // LastAAPDate stays: the next catch-up does these days again
    } else if (m_stopRequested) {
        // After a stop, LastAAPDate also stays, and the next catch-up starts from the same day.
        VP_DETAIL(m_log, 10, QStringLiteral("User Interrupted."));
    } else {
        m_engine.Runs().WriteSetting(QStringLiteral("Attend"), QStringLiteral("LastAAPDate"),
                                     Ymd(now.date()));
        VP_DETAIL(m_log, 10, QStringLiteral("Auto-Processed End."));
    }
    m_host.SetGradBar(0);
    m_stopRequested = false;
}

// Moves LastAAPDate to today, so CatchUp finds no day to compute until the date changes.
void ReprocessScheduler::ResetLastAutoProcessDate() {
    m_engine.Runs().WriteSetting(QStringLiteral("Attend"), QStringLiteral("LastAAPDate"),
                                 Ymd(m_clock.Now().date()));
    m_host.MemoAdd(QStringLiteral("Last Auto-Process Date Reset."));
}

} // namespace vp
