/*
 * Routes the engine's reads and writes for a staff-day over one store connection. Reads go through
 * Reads(): the rows read ahead for a batch while the unit of work is ahead, else the connection's
 * own statements; a few reads always use the statements. Writes go through KeepOrWrite and
 * KeepOrWriteRow: while ahead they are appended to m_kept for the writer to flush later, otherwise
 * they are written at once, after SettleWriter has committed the writer's batches. StoreStaffDay
 * fixes the order of one staff-day's writes, and the settings table is read and written on the
 * same connection.
 */
#include "agent/engine/attend_store.h"

#include "agent/engine/ahead_writer.h"
#include "agent/engine/batch_statements.h"
#include "agent/engine/query_helpers.h"
#include "agent/engine/settings_table.h"
#include "agent/engine/staff_day_reads.h"
#include "agent/engine/store_connection.h"
#include "common/text_values.h"

#include <algorithm>
#include <stdexcept>

namespace vp {


// Every helper is built on *m_connection, so the connection comes first in the list. m_aheadReads
// needs both m_ahead and m_statements, so it is made in the body, once both exist.
AttendStore::AttendStore(const QSqlDatabase& db, Logger& log)
    : m_connection(std::make_unique<StoreConnection>(db, log)),
      m_statements(std::make_unique<StatementReads>(*m_connection)),
      m_batchStatements(std::make_unique<BatchStatements>(*m_connection)),
      m_transactions(std::make_unique<Transactions>(*m_connection)), m_ahead(std::make_unique<AheadRows>()) {
    m_aheadReads = std::make_unique<AheadReads>(*m_ahead, *m_statements);
}

// Defined here rather than in the header so that each unique_ptr member is destroyed where its
// type is complete.
AttendStore::~AttendStore() = default;

QString AttendStore::ConnectionName() const {
    return m_connection->Name();
}

// The choice is made on every call, so the same engine code reads prefetched rows inside an ahead
// unit and live rows outside it.
StaffDayReads& AttendStore::Reads() {
    if (m_unit.Ahead()) return *m_aheadReads;
    return *m_statements;
}

// Logging always goes through the statements, even when the rows came from the ahead reads.
void AttendStore::LogRead(const QString& prefix, LoggedRead read, const QVariantList& values) const {
    m_statements->LogRead(prefix, read, values);
}

void AttendStore::LogRead(const QString& prefix, ClockTable table, const QVariantList& values) const {
    m_statements->LogRead(prefix, table, values);
}

// ---- reads -----------------------------------------------------------------------------------

StoreRows AttendStore::SystemRow() {
    return Reads().SystemRow();
}

// Always read live from the statements, never from the rows read ahead; the same holds for
// StaffAttributes, ExtendedId, AutoFitPatterns, TransRById and TransRParadox.
StoreRows AttendStore::SystemParameters() {
    return m_statements->SystemParameters();
}

StoreRows AttendStore::Formula(const QString& tag) {
    return Reads().Formula(tag);
}

// nullopt when the staff member has no row, and flexiHour is left untouched then; otherwise
// flexiHour is set and the row's kStaffColumns are returned.
std::optional<StaffRow> AttendStore::StaffAttributes(const QString& staff, QString& flexiHour) {
    const StoreRows q = m_statements->StaffAttributes(staff);
    if (!q) return std::nullopt;
    flexiHour = q.Text(QStringLiteral("flexi_hour"));
    return q.Get(kStaffColumns);
}

StoreRows AttendStore::ShiftGroup(const QString& staff) {
    return Reads().ShiftGroup(staff);
}

std::optional<QString> AttendStore::FlexiHourOf(const QString& staff) {
    const StoreRows q = Reads().FlexiHour(staff);
    if (!q) return std::nullopt;
    return q.Text(QStringLiteral("flexi_hour"));
}

// Both dates are trimmed, so padded columns compare as plain dates; nullopt when there is no row.
std::optional<std::pair<QString, QString>> AttendStore::StartExpiryOf(const QString& staff) {
    const StoreRows q = Reads().StartExpiry(staff);
    if (!q) return std::nullopt;
    return std::pair{q.Text(QStringLiteral("starting_date")).trimmed(),
                     q.Text(QStringLiteral("expiry_date")).trimmed()};
}

StoreRows AttendStore::CardOfStaff(const QString& staff) {
    return Reads().CardOfStaff(staff);
}

StoreRows AttendStore::CardMisc(const QString& staff) {
    return Reads().CardMisc(staff);
}

StoreRows AttendStore::ExtendedId(const QString& staff) {
    return m_statements->ExtendedId(staff);
}

StoreRows AttendStore::GroupShift(const QString& group, const QString& date) {
    return Reads().GroupShift(group, date);
}

StoreRows AttendStore::Roster(const QString& staff, const QString& date) {
    return Reads().Roster(staff, date);
}

StoreRows AttendStore::ShiftByTag(const QString& tag) {
    return Reads().ShiftByTag(tag);
}

StoreRows AttendStore::AutoFitPatterns() {
    return m_statements->AutoFitPatterns();
}

StoreRows AttendStore::Holiday(const QString& value, bool quotedColumn) {
    return Reads().Holiday(value, quotedColumn);
}

StoreRows AttendStore::Leave(const QString& tag) {
    return Reads().Leave(tag);
}

StoreRows AttendStore::LeaveType(const QString& tag) {
    return Reads().LeaveType(tag);
}

StoreRows AttendStore::AttendEdit(const QString& staff, const QString& date) {
    return Reads().AttendEdit(staff, date);
}

StoreRows AttendStore::Tmclk(const std::array<QString, 3>& dates, const QString& staff) {
    return Reads().Tmclk(dates, staff);
}

StoreRows AttendStore::TmclkInRow(const QString& date, const QString& staff) {
    return Reads().TmclkInRow(date, staff);
}

StoreRows AttendStore::TransC(const std::array<QString, 3>& dates, const QString& card) {
    return Reads().TransC(dates, card);
}

StoreRows AttendStore::TransR(const std::array<QString, 3>& dates, const QString& key, bool byStaff) {
    return Reads().TransR(dates, key, byStaff);
}

StoreRows AttendStore::TransRById(const std::array<QString, 3>& dates, const QString& id) {
    return m_statements->TransRById(dates, id);
}

StoreRows AttendStore::TmclkAll(const std::array<QString, 3>& dates, const QString& staff) {
    return Reads().TmclkAll(dates, staff);
}

StoreRows AttendStore::TransRParadox(const std::array<QString, 3>& dates, const QString& staff) {
    return m_statements->TransRParadox(dates, staff);
}

QString AttendStore::TransCCount(const QString& card) {
    return Reads().TransCCount(card);
}

StoreRows AttendStore::ClockReason(const QString& reason) {
    return Reads().ClockReason(reason);
}

bool AttendStore::LateEarlyStored(const QString& staff, const QString& date) {
    return Reads().LateEarly(staff, date).found();
}

// An empty result gives an empty list. Otherwise the do/while takes the row t already stands on
// before advancing, so no row is skipped.
QStringList AttendStore::TimeOffDescriptions(const QString& staff, const QString& date) {
    StoreRows t = Reads().TimeOff(staff, date);
    QStringList descriptions;
    if (t) {
        do {
            descriptions << t.Text(QStringLiteral("timeoff_desc"));
        } while (t.next());
    }
    return descriptions;
}

// The third argument is false when the store is read-only (compute-only), true otherwise; nullopt
// when the day has no otsap row.
std::optional<OtsapApproval> AttendStore::OtsapApprovalOf(const QString& staff, const QString& date) {
    StoreRows c = Reads().Otsap(staff, date, !m_readOnly);
    if (!c) return std::nullopt;
    OtsapApproval approval;
    // The count is shown in the log only.
    if (m_connection->Log().DetailWanted(0)) approval.rows = c.Count();
    approval.ot_approved = c.Text(QStringLiteral("ot_approved"));
    approval.ot_approved_by = c.Text(QStringLiteral("ot_approved_by"));
    return approval;
}

QString AttendStore::DepartmentDesc(const QString& code) {
    return Reads().DepartmentDesc(code);
}

// ---- writes ----------------------------------------------------------------------------------

bool AttendStore::Write(int id, const QString& sql, const QVariantList& values, QString* error) {
    // The writer's transaction holds the database: its batches are committed first.
    if (!m_unit.Ahead()) SettleWriter();
    return m_connection->Write(id, sql, values, error);
}

// kept is a pointer to the member of KeptWrites that collects this kind of write. While ahead, the
// values are only appended and true is returned, so a failure can only surface later, when the
// writer flushes the batch; error is left untouched then.
bool AttendStore::KeepOrWrite(std::vector<QVariantList> KeptWrites::*kept, int id, const QString& sql,
                              const QVariantList& values, QString* error) {
    if (m_unit.Ahead()) {
        (m_kept.*kept).push_back(values);
        return true;
    }
    return Write(id, sql, values, error);
}

// While ahead, the row is moved into the kept list, so the caller's row is left moved-from. When
// written now, only its values are passed and the row stays intact.
template <class Row>
bool AttendStore::KeepOrWriteRow(std::vector<Row> KeptWrites::*kept, int id, const QString& sql, Row& row,
                                 QString* error) {
    if (!m_unit.Ahead()) return Write(id, sql, RowValues(row), error);
    (m_kept.*kept).push_back(std::move(row));
    return true;
}

// Writes run in this order: otsap delete, otsap insert, otsap key, vm_attnd delete, vm_attnd
// insert, vm_lerea insert. The first step that fails stops the rest and returns false.
bool AttendStore::StoreStaffDay(StaffDayRows&& rows, QString* error) {
    Logger& log = m_connection->Log();
    AttendRow& a = rows.attend;
    bool attendReached = false;
    // Logs the failed day with both statements. s1 holds the insert with its values only once the
    // otsap steps have passed (attendReached), otherwise it is empty. error is filled only when
    // still empty, so an earlier reason is kept.
    const auto failed = [&](const QString& reason) {
        log.WriteLog(QStringLiteral("<SavetoAttendFile>") + reason + QStringLiteral("s1=[") +
                     (attendReached ? SqlWithValues(kInsertAttend, RowValues(a)) : QString()) +
                     QStringLiteral("] s2=[") + SqlWithValues(kDeleteAttend, {a.staff_number, a.at_date}) + u']');
        if (error && error->isEmpty()) *error = reason;
        return false;
    };
    const QVariantList key = {a.staff_number, a.at_date};
    if (rows.deleteOtsap && !KeepOrWrite(&KeptWrites::otsapDeletes, OtsapDelete, kDeleteOtsap, key, nullptr))
        return failed(QStringLiteral("otsap delete failed"));
    if (rows.otsap && !KeepOrWriteRow(&KeptWrites::otsap, OtsapInsert, kInsertOtsap, *rows.otsap, nullptr))
        return failed(QStringLiteral("otsap insert failed"));
    // The key row takes the date before the staff number, unlike key.
    if (rows.otsapKey && !KeepOrWrite(&KeptWrites::otsapKeys, OtsapKeyInsert, kInsertOtsapKey,
                                      {a.at_date, a.staff_number}, nullptr))
        return failed(QStringLiteral("otsap insert failed"));
    // From here on, the failure log shows the vm_attnd insert as well.
    attendReached = true;
    QString failure;
    if (!KeepOrWrite(&KeptWrites::attendDeletes, AttendDelete, kDeleteAttend, key, &failure))
        return failed(failure);
    // Written now, the row is logged once it is stored; kept, before it is moved to the kept rows.
    const bool traced = log.DetailWanted(20);
    // Taken before the insert, because ahead the row a is moved away by KeepOrWriteRow.
    const bool ahead = m_unit.Ahead();
    if (traced && ahead) log.WriteLog(SqlWithValues(kInsertAttend, RowValues(a)));
    if (!KeepOrWriteRow(&KeptWrites::attend, AttendInsert, kInsertAttend, a, &failure)) return failed(failure);
    if (traced && !ahead) log.WriteLog(SqlWithValues(kInsertAttend, RowValues(a)));
    // A failed late/early insert does not go through failed: nothing is logged here and its error
    // reaches the caller directly, while the vm_attnd rows stay written or kept.
    return !rows.lateEarly ||
           KeepOrWriteRow(&KeptWrites::lateEarly, LateEarlyInsert, kInsertLateEarly, *rows.lateEarly, error);
}

// Uses the same s1/s2 layout as StoreStaffDay's failure line, with s1 empty.
void AttendStore::LogDayNotStored(const QString& reason, const QString& staff, const QString& date) {
    m_connection->LogSave(reason + QStringLiteral("s1=[] s2=[") + SqlWithValues(kDeleteAttend, {staff, date}) +
                          u']');
}

// Always written at once through Write, never kept, so the writer's open batches are settled
// first. The "is not null" filter matters: in SQL, a NULL among the NOT IN list would make the
// condition never true, and no row would be deleted.
bool AttendStore::ClearAttendPhantom(QString* error) {
    return Write(Phantom,
                 QStringLiteral("delete from vm_attnd where staff_number not in (select staff_number from cards "
                                "where staff_number is not null)"),
                 {}, error);
}

// Kept while ahead, written at once otherwise.
bool AttendStore::DeleteStaffAttend(const QString& staff, QString* error) {
    return KeepOrWrite(&KeptWrites::staffDeletes, StaffDelete, kDeleteStaffAttend, {staff}, error);
}

// end appears twice because kDeleteAttendOutside takes four values, matching DeleteAttendOutside
// below.
void AttendStore::LogDeleteAttendOutside(const QString& prefix, const QString& staff, const QString& start,
                                         const QString& end) const {
    m_connection->Log().WriteLog(prefix + SqlWithValues(kDeleteAttendOutside, {staff, start, end, end}));
}

bool AttendStore::DeleteAttendOutside(const QString& staff, const QString& start, const QString& end,
                                      QString* error) {
    return KeepOrWrite(&KeptWrites::outsideDeletes, OutsideDelete, kDeleteAttendOutside,
                       {staff, start, end, end}, error);
}

// Counts through the connection's own query and does not settle the writer first.
QString AttendStore::CountAttendOn(const QString& date) {
    return GetDesc(m_connection->Q(CountAttend), QStringLiteral("select count(*) from vm_attnd where at_date=?"),
                   m_connection->Log(), {date});
}

// Returns an empty vector when there are no rows. If any kStaffColumns name is missing from the
// result, it throws std::runtime_error naming the field; this is checked once, before any row is
// read.
std::vector<StaffRow> AttendStore::StaffRows(const QString& sql, const QVariantList& values) {
    std::vector<StaffRow> rows;
    StoreRows q = m_connection->Read(StaffId, sql, values);
    if (!q) return rows;
    for (const ReadColumn<StaffRow>& c : kStaffColumns)
        if (q.ColumnIndex(QLatin1String(c.name)) < 0)
            throw std::runtime_error(
                QStringLiteral("Field '%1' not found").arg(QLatin1String(c.name)).toStdString());
    do {
        rows.push_back(q.Get(kStaffColumns));
    } while (q.next());
    return rows;
}

// Reads through the connection's settings query without settling the writer, unlike WriteSetting
// below.
void AttendStore::ReadSetting(const QString& group, const QString& entry, QString& value,
                              const QString& def) {
    ReadVMINI(m_connection->Q(SettingsId), m_connection->Log(), group, entry, value, def);
}

bool AttendStore::WriteSetting(const QString& group, const QString& entry, const QString& value) {
    SettleWriter(); // the writer's transaction holds the database
    return WriteVMINI(m_connection->Q(SettingsId), m_connection->Log(), group, entry, value);
}

} // namespace vp
