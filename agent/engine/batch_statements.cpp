/*
 * Issues the SQL that reads and writes one batch of staff-days inside one transaction. On dialects
 * with row locks, LockStaff, LockBatch and HeldStaff guard the batch's staff with
 * transaction-scoped advisory locks keyed by a hash of the staff number, and can also lock the
 * otsap rows. ReadAhead loads the shared tables whole and the per-staff tables for the batch's
 * staff and date span into AheadRows. It does this through ReadTable, which indexes each table by
 * its key columns. WriteKept then replays the deletes and inserts collected for the batch: it
 * bulk-copies on server dialects and steps prepared per-row statements on the embedded one.
 * Statements whose text depends on the batch's size are forgotten after use.
 */
#include "agent/engine/batch_statements.h"

#include "agent/engine/query_helpers.h"
#include "agent/engine/store_connection.h"
#include "common/text_values.h"
#include "platform/database.h"
#include "platform/server_direct.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace vp {

namespace {

// Pairs of one delete statement.
constexpr int kMaxRowsPerStatement = 500;

// Builds the row list for a VALUES clause. For example, 3 gives "(?),(?),(?)" and 0 gives empty
// text, which is why callers check for an empty list first.
QString ValueTuples(qsizetype count) {
    QString tuples;
    for (qsizetype i = 0; i < count; ++i)
        tuples += i == 0 ? QStringLiteral("(?)") : QStringLiteral(",(?)");
    return tuples;
}

} // namespace

bool BatchStatements::LockStaff(const QStringList& staff, StaffLock how) {
    // Without row locks, or with no staff, no statement is run and the call succeeds.
    if (!m_c.Dialect().RowLocks() || staff.isEmpty()) return true;
    QStringList unique = staff;
    // Each staff number is bound once. The SQL also takes distinct hashes, because two numbers may
    // share a hash.
    unique.removeDuplicates();
    const QString tuples = ValueTuples(unique.size());
    // One lock class for attendance rows; the key is the staff number's hash, taken in the
    // hashes' order.
    const QString sql =
        how == StaffLock::Wait
            ? QStringLiteral("select pg_advisory_xact_lock(22049, h) from (select distinct hashtext(x) as h "
                             "from (values %1) v(x) order by h) s")
                  .arg(tuples)
            : QStringLiteral("select count(*) from (select distinct hashtext(x) as h from (values %1) v(x)) s "
                             "where not pg_try_advisory_xact_lock(22049, h)")
                  .arg(tuples);
    // Waiting mode takes the locks in ascending hash order, so sessions locking overlapping sets
    // acquire them in the same order. Try mode counts the hashes whose lock could not be taken at
    // once.
    SqlQuery& q = m_c.Q(LockId);
    QString failure;
    bool ok = ExecSQL(q, sql, Values(unique), &failure);
    // Without waiting: every lock was had (those had stay held until the transaction ends).
    if (ok && how == StaffLock::Try) ok = q.next() && q.Text(0) == u"0";
    q.finish();
    // A one-placeholder statement has the same text for every single-staff call and stays
    // prepared. Longer texts vary with the list's size and are dropped.
    if (unique.size() > 1) m_c.Forget(LockId);
    // Logging happens only when the statement itself failed. A Try that merely found a lock held
    // returns false silently.
    if (!ok && !failure.isEmpty()) m_c.LogSave(failure);
    return ok;
}

bool BatchStatements::LockBatch(const AheadPlan& plan, bool withOtsap, StaffLock how) {
    if (!m_c.Dialect().RowLocks()) return true; // the transaction holds the whole database
    // The staff locks are taken first. The otsap rows are locked only when the plan reads
    // approvals and the caller asks for it.
    if (!LockStaff(plan.staff, how)) return false;
    if (!plan.otsap || !withOtsap) return true;
    // The rows the batch reads for its approvals: an approval given meanwhile waits until the
    // batch's rows are committed instead of being deleted with the old row.
    QVariantList values = Values(plan.staff);
    // The bound values follow the placeholders' order: the staff numbers, then the first and last
    // date.
    values << plan.firstDate << plan.lastDate;
    const bool ok =
        m_c.Write(OtsapLockId,
                  QStringLiteral("select 1 from otsap where staff_number in (%1) and at_date>=? and at_date<=? "
                                 "order by staff_number, at_date for update")
                      .arg(Placeholders(plan.staff.size())),
                  values, nullptr, QStringLiteral("<SavetoAttendFile>"));
    // Forgotten because the statement's text varies with the number of staff.
    m_c.Forget(OtsapLockId);
    return ok;
}

// Returns the staff that another session holds, in input order and without duplicates. That means
// those whose advisory lock cannot be taken now, plus those with rows in vm_attnd or otsap that
// are locked elsewhere.
QStringList BatchStatements::HeldStaff(const QStringList& staff) {
    if (!m_c.Dialect().RowLocks() || staff.isEmpty()) return {};
    const QVariantList values = Values(staff);
    const QString list = Placeholders(staff.size());
    const QString tuples = ValueTuples(staff.size());
    QSet<QString> held;
    SqlQuery& q = m_c.Q(CommandId);
    // A statement that fails is logged and contributes no staff. The remaining statements still
    // run.
    const auto read = [&](const QString& sql, const std::function<void()>& row) {
        QString failure;
        if (!ExecSQL(q, sql, values, &failure)) {
            m_c.LogSave(failure);
            return;
        }
        while (q.next())
            row();
    };
    // Locks this try succeeds in taking stay held until the transaction ends.
    read(QStringLiteral("select x from (values %1) v(x) where not pg_try_advisory_xact_lock(22049, hashtext(x))")
             .arg(tuples),
         [&] { held.insert(q.Text(0)); });
    // A staff member some of whose rows cannot be locked at once: his rows less those skip
    // locked gives.
    for (const QLatin1String table : {QLatin1String("vm_attnd"), QLatin1String("otsap")}) {
        // Each row counted by the plain read is taken back when skip locked returns it. For
        // example, a staff member with 3 rows of which 2 can be locked keeps a count of 1 and is
        // reported as held.
        QHash<QString, int> rows;
        read(QStringLiteral("select staff_number from %1 where staff_number in (%2)").arg(table, list),
             [&] { ++rows[q.Text(0)]; });
        read(QStringLiteral("select staff_number from %1 where staff_number in (%2) for update skip locked")
                 .arg(table, list),
             [&] { --rows[q.Text(0)]; });
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            if (it.value() > 0) held.insert(it.key());
    }
    q.finish();
    m_c.Forget(CommandId);
    QStringList result;
    for (const QString& s : staff)
        if (held.contains(s) && !result.contains(s)) result << s;
    return result;
}

void BatchStatements::SetLockWait(std::optional<int> ms) {
    if (!m_c.Dialect().RowLocks()) return;
    const std::optional<StatementLimits> own = StatementLimitsOf(m_c.Name());
    // An explicit value wins. Otherwise the connection's own lock limit is used, or 0 when none is
    // configured, which PostgreSQL treats as no timeout.
    const int lockMs = ms.value_or(own ? own->lockMs : 0);
    // A session setting; inside an open transaction it holds once that is committed.
    SqlQuery& q = m_c.Q(CommandId);
    QString failure;
    // The value is passed as text, the type set_config takes. With false as the last argument, the
    // setting lasts for the session rather than the transaction.
    if (!ExecSQL(q, QStringLiteral("select set_config('lock_timeout', ?, false)"), {QString::number(lockMs)},
                 &failure))
        m_c.LogSave(failure);
    q.finish();
}

void BatchStatements::LogBatchNotStored(int days, const QString& error) const {
    m_c.LogSave(QStringLiteral("%1 staff-days of the batch were not stored: ").arg(days) + error);
}

void BatchStatements::ForgetBatch() {
    m_c.Forget(AheadId);
}

// ---- reading ahead ---------------------------------------------------------------------------

bool BatchStatements::ReadTable(AheadRows& rows, const QString& name, const QString& sql,
                                const QVariantList& values, const QStringList& keys) {
    // Each name keeps one table, and it is emptied before every read.
    AheadTable& table = rows.tables[name];
    table.Reset();
    std::vector<int> keyColumns;
    // Column names are stored lower-cased, and each key name is resolved to its column index, or
    // -1 when the result has no such column.
    const auto setColumns = [&](const QStringList& names) {
        table.SetWidth(int(names.size()));
        for (int c = 0; c < names.size(); ++c)
            table.columns.insert(names[c].toLower(), c);
        for (const QString& k : keys)
            keyColumns.push_back(table.columns.value(k, -1));
    };
    QString error;
    // The bulk path binds every value as text and appends each cell's UTF-8 bytes straight into
    // the table. A missing cell is recorded as null.
    if (m_c.Dialect().BulkTransfer()) {
        QStringList texts;
        for (const QVariant& v : values)
            texts << v.toString();
        const bool ok = ServerSelectCells(
            m_c.Db(), sql, texts, setColumns,
            [&](const ServerCells& cells) {
                for (const std::optional<QByteArrayView>& cell : cells) {
                    if (cell) AppendUtf8(table.Text(), *cell);
                    table.EndCell(!cell);
                }
            },
            &error);
        if (!ok) m_c.Log().WriteLog(QStringLiteral("<RunSQL>") + error);
        table.Index(keyColumns);
        return ok;
    }
    SqlQuery& q = m_c.Q(AheadId);
    if (!ExecSQL(q, sql, values, &error)) {
        m_c.Log().WriteLog(QStringLiteral("<RunSQL>") + error);
        q.finish();
        return false;
    }
    bool first = true;
    // Column names are taken from the first row, so an empty result leaves the table without
    // columns.
    while (q.next()) {
        if (first) {
            QStringList names;
            for (int c = 0; c < q.ColumnCount(); ++c)
                names << q.ColumnName(c);
            setColumns(names);
            first = false;
        }
        // A false return from AppendText marks the cell as null.
        for (int c = 0; c < table.Width(); ++c)
            table.EndCell(!q.AppendText(c, table.Text()));
    }
    error = q.error();
    q.finish();
    // An error reported after some rows arrived does not fail the read, and the rows already read
    // are kept.
    if (!error.isEmpty() && first) {
        // A step that failed before the first row (the statement ran, the rows did not).
        m_c.Log().WriteLog(QStringLiteral("<RunSQL>") + error);
        return false;
    }
    table.Index(keyColumns);
    return true;
}

bool BatchStatements::ReadAhead(const AheadPlan& plan, AheadRows& rows, bool lockOtsap) {
    // Dropping first means a failed or refused plan leaves no rows from an earlier batch.
    rows.Drop(); // the tables keep their memory for this batch
    rows.plan = plan;
    const QString order = m_c.Dialect().RowId();
    const QString staffIn = Placeholders(plan.staff.size());
    const QVariantList staff = Values(plan.staff);
    const QDate first = ParseYmd(plan.firstDate);
    const QDate last = ParseYmd(plan.lastDate);
    // Unparseable dates or an empty staff list end the read with nothing loaded.
    if (!first.isValid() || !last.isValid() || plan.staff.isEmpty()) return false;
    // Clock and transaction rows are read over a span one day wider on each side than the plan's
    // dates.
    const QString low8 = first.addDays(-1).toString(QStringLiteral("yyyyMMdd"));
    const QString high8 = last.addDays(1).toString(QStringLiteral("yyyyMMdd"));
    // Six-digit transaction dates drop the two century digits from the eight-digit bounds.
    const QString lowT = plan.tranSixDigits ? low8.mid(2) : low8;
    const QString highT = plan.tranSixDigits ? high8.mid(2) : high8;
    // Six-digit dates sort as dates within one century only.
    if (plan.tranSixDigits && low8.left(2) != high8.left(2) &&
        (plan.transC || plan.transRByCard || plan.transRByStaff))
        return false;

    bool ok = true;
    // A whole table is ordered by its key and then by the dialect's row identity, so rows sharing
    // a key keep the order they were stored in.
    const auto whole = [&](const QString& name, const QString& key) {
        ok = ok && ReadTable(rows, name, QStringLiteral("select * from %1 order by %2, %3").arg(name, key, order),
                             {}, {key});
    };
    // vm_sys is read without ordering or key columns.
    ok = ok && ReadTable(rows, QStringLiteral("vm_sys"), QStringLiteral("select * from vm_sys"), {}, {});
    whole(QStringLiteral("vm_formu"), QStringLiteral("tag_name"));
    whole(QStringLiteral("vm_shift"), QStringLiteral("tag_name"));
    whole(QStringLiteral("holdate"), QStringLiteral("date"));
    whole(QStringLiteral("vm_leave"), QStringLiteral("tag_name"));
    whole(QStringLiteral("vm_leavetype"), QStringLiteral("tag_name"));
    whole(QStringLiteral("department"), QStringLiteral("depart_code"));
    whole(QStringLiteral("clock_reasons"), QStringLiteral("reason_no"));
    // keys[0] is the staff column and is matched against the batch's staff. A date range is added
    // only when a date column is given. The lock clause, if any, goes after the ORDER BY.
    const auto byStaff = [&](const QString& name, const QString& table, const QStringList& keys,
                             const QString& dateColumn, const QString& low, const QString& high,
                             const QString& lock = QString()) {
        if (!ok) return;
        QString sql = QStringLiteral("select * from %1 where %2 in (%3)").arg(table, keys[0], staffIn);
        QVariantList values = staff;
        if (!dateColumn.isEmpty()) {
            sql += QStringLiteral(" and %1>=? and %1<=?").arg(dateColumn);
            values << low << high;
        }
        sql += QStringLiteral(" order by ") + keys.join(u',') + u',' + order + lock;
        ok = ReadTable(rows, name, sql, values, keys);
    };
    const QString s = QStringLiteral("staff_number");
    byStaff(QStringLiteral("cards"), QStringLiteral("cards"), {s}, {}, {}, {});
    byStaff(QStringLiteral("vm_cdext"), QStringLiteral("vm_cdext"), {s}, {}, {}, {});
    byStaff(QStringLiteral("vm_ssche"), QStringLiteral("vm_ssche"), {s, QStringLiteral("shift_date")},
            QStringLiteral("shift_date"), plan.firstDate, plan.lastDate);
    // Shift-group schedules are read for the date span only, across all groups, because they are
    // keyed by group tag rather than by staff.
    if (ok)
        ok = ReadTable(rows, QStringLiteral("vm_sfgrp"),
                       QStringLiteral("select * from vm_sfgrp where shift_date>=? and shift_date<=? order by "
                                      "sgroup_tag, shift_date, ") +
                           order,
                       {plan.firstDate, plan.lastDate},
                       {QStringLiteral("sgroup_tag"), QStringLiteral("shift_date")});
    if (plan.attendEdit)
        byStaff(QStringLiteral("vm_atdedit"), QStringLiteral("vm_atdedit"), {s, QStringLiteral("at_date")},
                QStringLiteral("at_date"), plan.firstDate, plan.lastDate);
    if (plan.timeOff)
        byStaff(QStringLiteral("vm_timeoff"), QStringLiteral("vm_timeoff"),
                {s, QStringLiteral("timeoff_date")}, QStringLiteral("timeoff_date"), plan.firstDate,
                plan.lastDate);
    if (plan.lateEarly)
        byStaff(QStringLiteral("vm_lerea"), QStringLiteral("vm_lerea"), {s, QStringLiteral("le_date")},
                QStringLiteral("le_date"), plan.firstDate, plan.lastDate);
    // When lockOtsap is set, the dialect's locking-read clause keeps the approvals read here
    // locked until the batch commits.
    if (plan.otsap)
        byStaff(QStringLiteral("otsap"), QStringLiteral("otsap"), {s, QStringLiteral("at_date")},
                QStringLiteral("at_date"), plan.firstDate, plan.lastDate,
                lockOtsap ? m_c.Dialect().LockedRead() : QString());
    if (plan.tmclk) {
        const QStringList keys = {s, QStringLiteral("tc_date")};
        byStaff(QStringLiteral("vm_tmclk"), QStringLiteral("vm_tmclk"), keys, QStringLiteral("tc_date"), low8,
                high8);
        // The clock bounds are recorded only when the clock read succeeded.
        if (ok) {
            rows.clockLow = low8;
            rows.clockHigh = high8;
        }
    }
    rows.tranLow = lowT;
    rows.tranHigh = highT;
    const QString cardsIn = Placeholders(plan.cards.size());
    const QVariantList cards = Values(plan.cards);
    const auto trans = [&](const QString& name, const QString& table, const QString& keyColumn,
                           const QString& keyIn, const QVariantList& keyValues, const QString& codes) {
        // Skipped when there are no key values, such as a batch with no cards, so no statement
        // with an empty IN list is built.
        if (!ok || keyValues.isEmpty()) return;
        QVariantList values = keyValues;
        values << lowT << highT;
        ok = ReadTable(
            rows, name,
            QStringLiteral("select * from %1 where %2 in (%3) and tr_date>=? and tr_date<=? and tr_code "
                           "in (%4) order by %2, tr_date, %5")
                .arg(table, keyColumn, keyIn, codes, order),
            values, {keyColumn, QStringLiteral("tr_date")});
    };
    // Staff-keyed and card-keyed rows of the same table go into separate entries, each with its
    // own key columns.
    if (plan.transRByStaff)
        trans(QStringLiteral("trans_r:staff"), QStringLiteral("trans_r"), s, staffIn, staff,
              QStringLiteral("'0','9'"));
    if (plan.transRByCard)
        trans(QStringLiteral("trans_r:card"), QStringLiteral("trans_r"), QStringLiteral("tr_data"), cardsIn,
              cards, QStringLiteral("'0','9'"));
    if (plan.transC)
        trans(QStringLiteral("trans_c"), QStringLiteral("trans_c"), QStringLiteral("tr_data"), cardsIn, cards,
              QStringLiteral("'<','>'"));
    // Maps each of the batch's cards to its total trans_c row count, kept as text.
    if (ok && plan.transCCount && !cards.isEmpty()) {
        SqlQuery& q = m_c.Q(AheadId);
        QString error;
        ok = ExecSQL(
            q,
            QStringLiteral("select tr_data, count(*) from trans_c where tr_data in (%1) group by tr_data")
                .arg(cardsIn),
            cards, &error);
        while (ok && q.next())
            rows.transCCount.insert(q.Text(0), q.Text(1));
        q.finish();
        if (!ok) m_c.Log().WriteLog(QStringLiteral("<RunSQL>") + error);
    }
    // Any failed step drops every table read so far, so no partial batch is used.
    if (!ok) {
        rows.Drop();
        return false;
    }
    rows.Cover(plan);
    return true;
}

// ---- writing ---------------------------------------------------------------------------------

bool BatchStatements::CopyRows(const QString& head, const QString& tuple, size_t count,
                               const std::function<QVariantList(size_t)>& rowValues, QString* error) {
    // An empty row set copies nothing and succeeds.
    if (count == 0) return true;
    // The tuple's "?" take the row's values in order, its quoted texts stand for themselves. head
    // names the table (and the columns).
    QStringList items = tuple.mid(1, tuple.size() - 2).split(u',');
    std::vector<bool> bound;
    for (QString& item : items) {
        bound.push_back(item == u"?");
        if (!bound.back()) item = item.mid(1, item.size() - 2);
    }
    // The table and column list come from the third word of head onward, up to " values". For
    // example, "insert into t(a,b) values" yields table t and columns a and b.
    const QString target = head.section(u' ', 2).section(QStringLiteral(" values"), 0, 0).trimmed();
    const qsizetype open = target.indexOf(u'(');
    const QString table = open < 0 ? target : target.left(open);
    const QStringList columns =
        open < 0 ? QStringList() : target.mid(open + 1, target.size() - open - 2).split(u',');
    QString failure;
    const bool ok = ServerCopyIn(
        m_c.Db(), table, columns, count,
        [&](size_t r, CopyRow& line) {
            const QVariantList row = rowValues(r);
            qsizetype next = 0;
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (!bound[size_t(i)]) {
                    line.Add(items[i]);
                    continue;
                }
                // Bound items consume the row's values left to right. A row with fewer values than
                // bound items gets empty text for the rest.
                line.Add(row.value(next++).toString());
            }
        },
        &failure);
    if (ok) return true;
    m_c.LogSave(failure);
    // The failure is logged and, when a pointer is given, also handed back.
    if (error) *error = failure;
    return false;
}

bool BatchStatements::DeletePairs(const QString& table, const QString& dateColumn,
                                  const std::vector<QVariantList>& keys, QString* error) {
    std::vector<std::pair<QString, QString>> pairs;
    pairs.reserve(keys.size());
    // Each key's first value is the staff number and its second is the date.
    for (const QVariantList& key : keys)
        pairs.emplace_back(key.value(0).toString(), key.value(1).toString());
    // The staff numbers and the span of dates come first, so that the database looks the rows up
    // by its index instead of comparing every row of the table with the list.
    for (size_t start = 0; start < pairs.size(); start += size_t(kMaxRowsPerStatement)) {
        const size_t end = std::min(pairs.size(), start + size_t(kMaxRowsPerStatement));
        QStringList staff;
        QString low = pairs[start].second, high = low;
        QString tuples;
        QVariantList pairValues;
        for (size_t i = start; i < end; ++i) {
            if (staff.isEmpty() || staff.last() != pairs[i].first) staff << pairs[i].first;
            // The date span is taken as text minimum and maximum, which matches date order for
            // fixed-width dates.
            low = std::min(low, pairs[i].second);
            high = std::max(high, pairs[i].second);
            tuples += i == start ? QStringLiteral("(?,?)") : QStringLiteral(",(?,?)");
            pairValues << pairs[i].first << pairs[i].second;
        }
        // Adjacent repeats are already skipped, and this also removes repeats that are not next to
        // each other.
        staff.removeDuplicates();
        const QString sql =
            QStringLiteral("delete from %1 where staff_number in (%2) and %3>=? and %3<=? and "
                           "(staff_number, %3) in (values %4)")
                .arg(table, Placeholders(staff.size()), dateColumn, tuples);
        // The values follow the placeholders: the distinct staff numbers, the low and high dates,
        // then every pair's staff number and date.
        QVariantList values = Values(staff);
        values << low << high;
        values += pairValues;
        // The first failed statement stops the delete. Earlier chunks remain deleted inside the
        // open transaction.
        if (!m_c.Write(ManyId, sql, values, error, QStringLiteral("<SavetoAttendFile>"))) return false;
    }
    return true;
}

bool BatchStatements::WriteKept(const KeptWrites& kept, QString* error) {
    bool ok = true;
    // The staff-wide and outside-span deletes run first. Once one fails, the && stops any further
    // writes.
    for (const QVariantList& values : kept.staffDeletes)
        ok = ok && m_c.Write(StaffDelete, kDeleteStaffAttend, values, error);
    for (const QVariantList& values : kept.outsideDeletes)
        ok = ok && m_c.Write(OutsideDelete, kDeleteAttendOutside, values, error);
    if (!ok) return false;
    if (m_c.Dialect().BulkTransfer()) {
        // Deletes come before the copies into the same table, so a staff-day's old rows are gone
        // before its new rows arrive. The first failure stops the chain.
        ok = DeletePairs(QStringLiteral("otsap"), QStringLiteral("at_date"), kept.otsapDeletes, error) &&
             CopyRows(kOtsapHead, kept.otsap, error) &&
             CopyRows(
                 kOtsapKeyHead, kOtsapKeyTuple, kept.otsapKeys.size(),
                 [&](size_t r) { return kept.otsapKeys[r]; }, error) &&
             DeletePairs(QStringLiteral("vm_attnd"), QStringLiteral("at_date"), kept.attendDeletes, error) &&
             CopyRows(kAttendHead, kept.attend, error) && CopyRows(kLateEarlyHead, kept.lateEarly, error);
        // Statements whose texts vary with the batch's size are not kept for the next batch.
        m_c.Forget(ManyId);
        return ok;
    }
    // The embedded database runs each kept write with the staff-day path's own statement,
    // prepared once for the run: stepping a prepared statement costs less than parsing a
    // statement of many rows for every batch.
    const auto each = [&](const auto& rows, int id, const QString& sql, auto values) {
        for (const auto& row : rows)
            if (ok) ok = m_c.Write(id, sql, values(row), error, QStringLiteral("<SavetoAttendFile>"));
    };
    const auto same = [](const QVariantList& values) { return values; };
    const auto bound = [](const auto& row) { return RowValues(row); };
    // The order of tables matches the bulk path.
    each(kept.otsapDeletes, OtsapDelete, kDeleteOtsap, same);
    each(kept.otsap, OtsapInsert, kInsertOtsap, bound);
    each(kept.otsapKeys, OtsapKeyInsert, kInsertOtsapKey, same);
    each(kept.attendDeletes, AttendDelete, kDeleteAttend, same);
    each(kept.attend, AttendInsert, kInsertAttend, bound);
    each(kept.lateEarly, LateEarlyInsert, kInsertLateEarly, bound);
    return ok;
}

} // namespace vp
