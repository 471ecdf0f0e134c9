/*
 * Implements a connection's statement running. Each statement id gets one SqlQuery on the
 * connection's database, made on first use and kept, and reads, writes and plain commands all go
 * through that component. The shared write texts are built here from each row type's tuple, so
 * they bind values in the order RowValues gives.
 */
#include "agent/engine/store_connection.h"

#include "agent/engine/query_helpers.h"

namespace vp {

const QString kAttendHead = QStringLiteral("insert into vm_attnd values ");
const QString kOtsapHead = QStringLiteral("insert into otsap values");
const QString kOtsapKeyHead = QStringLiteral("insert into otsap(at_date,staff_number) values");
const QString kLateEarlyHead = QStringLiteral("insert into vm_lerea values ");
const QString kOtsapKeyTuple = QStringLiteral("(?,?)");
const QString kInsertAttend = kAttendHead + RowTuple<AttendRow>();
const QString kDeleteAttend = QStringLiteral("delete from vm_attnd where staff_number=? and at_date=?");
const QString kInsertLateEarly = kLateEarlyHead + RowTuple<LateEarlyRow>();
const QString kInsertOtsap = kOtsapHead + RowTuple<OtsapRow>();
const QString kInsertOtsapKey = kOtsapKeyHead + kOtsapKeyTuple;
const QString kDeleteOtsap = QStringLiteral("delete from otsap where  staff_number=? and at_date=?");
const QString kDeleteStaffAttend = QStringLiteral("delete from vm_attnd where staff_number=?");
// The end date is bound twice: an empty end keeps every row after the start, so only rows before
// the start are deleted.
const QString kDeleteAttendOutside = QStringLiteral("delete from vm_attnd where staff_number=? and "
                                                    "(at_date < ? or (? <> '' and at_date > ?))");

// The map holds the component until Forget erases it, so a repeated id reuses the same prepared
// query.
SqlQuery& StoreConnection::Q(int id) {
    std::unique_ptr<SqlQuery>& q = m_queries[id];
    if (!q) q = std::make_unique<SqlQuery>(m_db);
    return *q;
}

StoreRows StoreConnection::Read(int id, const QString& sql, const QVariantList& values) {
    SqlQuery& q = Q(id);
    // RunSQL's result says whether the query stands on a row; a failed read gives false, so
    // StoreRows sees no rows.
    const bool onRow = RunSQL(q, sql, true, m_log, values);
    return StoreRows(q, onRow);
}

bool StoreConnection::Write(int id, const QString& sql, const QVariantList& values, QString* error,
                            const QString& tag) {
    QString failure;
    SqlQuery& q = Q(id);
    const bool ok = ExecSQL(q, sql, values, &failure);
    // finish releases the result so the kept component can run its next statement.
    q.finish();
    if (!ok) {
        m_log.WriteLog(tag + failure);
        if (error) *error = failure;
    }
    return ok;
}

bool StoreConnection::Run(const QString& sql, QString* error) {
    QString failure;
    // Every plain command shares the CommandId component, so each run replaces the previous text
    // there.
    SqlQuery& q = Q(CommandId);
    const bool ok = ExecSQL(q, sql, {}, &failure);
    q.finish();
    if (!ok && error) *error = failure;
    return ok;
}

void StoreConnection::LogSave(const QString& text) const {
    m_log.WriteLog(QStringLiteral("<SavetoAttendFile>") + text);
}

QString Placeholders(qsizetype count) {
    QString text;
    text.reserve(count * 2);
    // A count of 3 gives "?,?,?"; zero or a negative count gives an empty text.
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return text;
}

QVariantList Values(const QStringList& texts) {
    QVariantList values;
    values.reserve(texts.size());
    for (const QString& t : texts)
        values << t;
    return values;
}

} // namespace vp
