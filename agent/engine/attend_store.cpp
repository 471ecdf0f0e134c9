#include "agent/engine/attend_store.h"
#include "agent/engine/ahead_writer.h"
#include "common/text_values.h"

#include "agent/engine/query_helpers.h"
#include "agent/engine/settings_table.h"
#include "platform/database.h"
#include "platform/server_direct.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>
#include <stdexcept>

namespace vp {

namespace {

// The rows the storage writes, as one tuple each: the single-row statements and the batches'
// multi-row statements are built from them.
const QString kAttendTuple = RowTuple<AttendRow>();
const QString kOtsapTuple = RowTuple<OtsapRow>();
const QString kOtsapKeyTuple = QStringLiteral("(?,?)");
const QString kLateEarlyTuple = RowTuple<LateEarlyRow>();
const QString kAttendHead = QStringLiteral("insert into vm_attnd values ");
const QString kOtsapHead = QStringLiteral("insert into otsap values");
const QString kOtsapKeyHead = QStringLiteral("insert into otsap(at_date,staff_number) values");
const QString kLateEarlyHead = QStringLiteral("insert into vm_lerea values ");

} // namespace

const QString AttendStore::kTmclk =
    QStringLiteral("select * from vm_tmclk where (tc_date =? or tc_date = ? or tc_date = "
                   "?)  and staff_number = ? and tran_code in "
                   "('I','O')");
const QString AttendStore::kTransC =
    QStringLiteral("select * from trans_c where (tr_date =? or tr_date = ? or tr_date = "
                   "?)  and tr_data = ? and tr_code in ('<','>')");
const QString AttendStore::kTransRByStaff =
    QStringLiteral("select * from trans_r where (tr_date =? or tr_date = ? or tr_date = ?)  and "
                   "staff_number = ? and tr_code in ('0','9')");
const QString AttendStore::kTransRByCard =
    QStringLiteral("select * from trans_r where (tr_date =? or tr_date = ? or tr_date = ?)  and "
                   "tr_data = ? and tr_code in ('0','9')");
const QString AttendStore::kRoster =
    QStringLiteral("select * from vm_ssche where staff_number=? and shift_date=?");
const QString AttendStore::kTmclkInRow =
    QStringLiteral("select * from vm_tmclk where ( tc_date = ? )  and staff_number = ? and tran_code ='I'");
const QString AttendStore::kTmclkAll = QStringLiteral("select * from vm_tmclk where (tc_date =? or tc_date "
                                                      "= ? or tc_date = ?)  and staff_number = ?");
const QString AttendStore::kTransRById =
    QStringLiteral("select * from trans_r where (tr_date =? or tr_date = ? or tr_date = ?)  "
                   "and tr_data = ? and tr_code in ('0','9')");
const QString AttendStore::kCardOfStaff =
    QStringLiteral("select card_number from cards where staff_number = ?");
const QString AttendStore::kDeleteAttend =
    QStringLiteral("delete from vm_attnd where staff_number=? and at_date=?");
const QString AttendStore::kInsertAttend = kAttendHead + kAttendTuple;
const QString AttendStore::kOtsapRow =
    QStringLiteral("select * from otsap where  staff_number=? and at_date=?");
const QString AttendStore::kExtendedId =
    QStringLiteral("select ID_No from Extended_Card_Info where staff_number = ?");
const QString AttendStore::kLeaveOfStaff = kRoster;

void AttendStore::LogRead(const QString& prefix, LoggedRead read, const QVariantList& values) const {
    using R = LoggedRead;
    const QString& sql = read == R::CardOfStaff  ? kCardOfStaff
                         : read == R::ExtendedId ? kExtendedId
                         : read == R::Roster     ? kRoster
                         : read == R::TmclkInRow ? kTmclkInRow
                         : read == R::TmclkAll   ? kTmclkAll
                                                 : kTransRById;
    m_log.WriteLog(prefix + SqlWithValues(sql, values));
}

void AttendStore::LogRead(const QString& prefix, ClockTable table, const QVariantList& values) const {
    using T = ClockTable;
    const QString& sql = table == T::TransC       ? kTransC
                         : table == T::Tmclk      ? kTmclk
                         : table == T::TransRCard ? kTransRByCard
                                                  : kTransRByStaff; // also the Paradox read
    m_log.WriteLog(prefix + SqlWithValues(sql, values));
}

namespace {

const QString kInsertLateEarly = kLateEarlyHead + kLateEarlyTuple;
const QString kInsertOtsap = kOtsapHead + kOtsapTuple;
const QString kInsertOtsapKey = kOtsapKeyHead + kOtsapKeyTuple;
const QString kDeleteOtsap = QStringLiteral("delete from otsap where  staff_number=? and at_date=?");

// Pairs of one delete statement.
constexpr int kMaxRowsPerStatement = 500;

QString Placeholders(qsizetype count) {
    QString text;
    text.reserve(count * 2);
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

} // namespace

enum AttendStore::Id : int {
    SysRow,
    SysParams,
    FormulaId,
    StaffAttr,
    ShiftGrp,
    Flexi,
    StartExp,
    CardOf,
    Misc,
    ExtId,
    GroupShiftId,
    RosterId,
    ShiftTag,
    AutoFit,
    HolidayId,
    LeaveId,
    LeaveTypeId,
    AtdEdit,
    TmclkId,
    TransCId,
    TransRId,
    TransCCountId,
    TmclkInRowId,
    TmclkAllId,
    ReasonId,
    LateEarlyId,
    LateEarlyInsert,
    TimeOffId,
    OtsapId,
    OtsapDelete,
    OtsapInsert,
    OtsapKeyInsert,
    DepartId,
    AttendDelete,
    AttendInsert,
    Phantom,
    StaffDelete,
    OutsideDelete,
    CountAttend,
    StaffId,
    CommandId,
    LockId,
    SettingsId,
    AheadId,
    ManyId,
    OtsapLockId,
};

AttendStore::AttendStore(const QSqlDatabase& db, Logger& log)
    : m_db(db), m_log(log), m_server(db.driverName().startsWith(QLatin1String("QPSQL"))) {}

AttendStore::~AttendStore() = default;

SqlQuery& AttendStore::Q(int id) {
    std::unique_ptr<SqlQuery>& q = m_queries[id];
    if (!q) q = std::make_unique<SqlQuery>(m_db);
    return *q;
}

StoreRows AttendStore::Read(int id, const QString& sql, const QVariantList& values) {
    SqlQuery& q = Q(id);
    const bool onRow = RunSQL(q, sql, true, m_log, values);
    return StoreRows(q, onRow);
}

bool AttendStore::Write(int id, const QString& sql, const QVariantList& values, QString* error,
                        const QString& tag) {
    // The writer's transaction holds the database: its batches are committed first.
    if (!m_ahead) SettleWriter();
    QString failure;
    SqlQuery& q = Q(id);
    const bool ok = ExecSQL(q, sql, values, &failure);
    q.finish();
    if (!ok) {
        m_log.WriteLog(tag + failure);
        if (error) *error = failure;
    }
    return ok;
}

// ---- reads -----------------------------------------------------------------------------------

StoreRows AttendStore::SystemRow() {
    if (m_ahead) return FromAhead(QStringLiteral("vm_sys"), {});
    return Read(SysRow, QStringLiteral("select * from vm_sys"), {});
}

StoreRows AttendStore::SystemParameters() {
    return Read(SysParams, QStringLiteral("select break_select,offdays,datasource from vm_sys"), {});
}

StoreRows AttendStore::Formula(const QString& tag) {
    if (m_ahead) return FromAhead(QStringLiteral("vm_formu"), {tag});
    return Read(FormulaId, QStringLiteral("select * from vm_formu where tag_name=?"), {tag});
}

std::optional<StaffRow> AttendStore::StaffAttributes(const QString& staff, QString& flexiHour) {
    const StoreRows q =
        Read(StaffAttr,
             QStringLiteral("select c.staff_number, c.card_number, c.name, x.sc_code, x.br_code, x.dp_code, "
                            "x.cp_code, x.ot_entitled, x.on_shift, x.exempted, x.flexi_hour from cards c, "
                            "vm_cdext x where c.staff_number=x.staff_number and c.staff_number=?"),
             {staff});
    if (!q) return std::nullopt;
    flexiHour = q.Text(QStringLiteral("flexi_hour"));
    return q.Get(kStaffColumns);
}
StoreRows AttendStore::ShiftGroup(const QString& staff) {
    if (m_ahead && m_staffSet.contains(staff)) return FromAhead(QStringLiteral("vm_cdext"), {staff});
    return Read(ShiftGrp, QStringLiteral("select shift_grp from vm_cdext where staff_number=?"), {staff});
}

std::optional<QString> AttendStore::FlexiHourOf(const QString& staff) {
    const StoreRows q =
        m_ahead && m_staffSet.contains(staff)
            ? FromAhead(QStringLiteral("vm_cdext"), {staff})
            : Read(Flexi, QStringLiteral("select flexi_hour from vm_cdext where staff_number=?"), {staff});
    if (!q) return std::nullopt;
    return q.Text(QStringLiteral("flexi_hour"));
}

std::optional<std::pair<QString, QString>> AttendStore::StartExpiryOf(const QString& staff) {
    const StoreRows q =
        m_ahead && m_staffSet.contains(staff)
            ? FromAhead(QStringLiteral("cards"), {staff})
            : Read(StartExp,
                   QStringLiteral("select starting_date, expiry_date from cards where staff_number=?"),
                   {staff});
    if (!q) return std::nullopt;
    return std::pair{q.Text(QStringLiteral("starting_date")).trimmed(),
                     q.Text(QStringLiteral("expiry_date")).trimmed()};
}

StoreRows AttendStore::CardOfStaff(const QString& staff) {
    if (m_ahead && m_staffSet.contains(staff)) return FromAhead(QStringLiteral("cards"), {staff});
    return Read(CardOf, kCardOfStaff, {staff});
}

StoreRows AttendStore::CardMisc(const QString& staff) {
    if (m_ahead && m_staffSet.contains(staff)) return FromAhead(QStringLiteral("cards"), {staff});
    return Read(Misc, QStringLiteral("select misc from cards where staff_number=?"), {staff});
}

StoreRows AttendStore::ExtendedId(const QString& staff) {
    return Read(ExtId, kExtendedId, {staff});
}

StoreRows AttendStore::GroupShift(const QString& group, const QString& date) {
    if (m_ahead && date >= m_plan.firstDate && date <= m_plan.lastDate)
        return FromAhead(QStringLiteral("vm_sfgrp"), {group, date});
    return Read(GroupShiftId,
                QStringLiteral("select shift_tag from vm_sfgrp where  SGroup_tag=? and Shift_date=?"),
                {group, date});
}

StoreRows AttendStore::Roster(const QString& staff, const QString& date) {
    if (m_ahead && m_staffSet.contains(staff) && date >= m_plan.firstDate && date <= m_plan.lastDate)
        return FromAhead(QStringLiteral("vm_ssche"), {staff, date});
    return Read(RosterId, kRoster, {staff, date});
}

StoreRows AttendStore::ShiftByTag(const QString& tag) {
    if (m_ahead) return FromAhead(QStringLiteral("vm_shift"), {tag});
    return Read(ShiftTag, QStringLiteral("select * from vm_shift where tag_name=?"), {tag});
}

StoreRows AttendStore::AutoFitPatterns() {
    return Read(AutoFit, QStringLiteral("select * from vm_afchi order by afc_tag"), {});
}

StoreRows AttendStore::Holiday(const QString& value, bool quotedColumn) {
    if (m_ahead) return FromAhead(QStringLiteral("holdate"), {value});
    return Read(HolidayId,
                quotedColumn ? QStringLiteral("select * from holdate where holdate.\"date\"=?")
                             : QStringLiteral("select * from holdate where date=?"),
                {value});
}

StoreRows AttendStore::Leave(const QString& tag) {
    if (m_ahead) return FromAhead(QStringLiteral("vm_leave"), {tag});
    return Read(LeaveId, QStringLiteral("select * from vm_leave where tag_name=?"), {tag});
}

StoreRows AttendStore::LeaveType(const QString& tag) {
    if (m_ahead) return FromAhead(QStringLiteral("vm_leavetype"), {tag});
    return Read(LeaveTypeId, QStringLiteral("select * from vm_leavetype where tag_name=?"), {tag});
}

StoreRows AttendStore::AttendEdit(const QString& staff, const QString& date) {
    if (m_ahead && m_plan.attendEdit && m_staffSet.contains(staff) && date >= m_plan.firstDate &&
        date <= m_plan.lastDate)
        return FromAhead(QStringLiteral("vm_atdedit"), {staff, date});
    return Read(AtdEdit, QStringLiteral("select * from vm_atdedit where staff_number=? and at_date=?"),
                {staff, date});
}

namespace {

// The three dates of a staff-day's window lie within the span read ahead.
bool WithinAhead(const std::array<QString, 3>& dates, const QString& low, const QString& high) {
    for (const QString& d : dates)
        if (d.size() != low.size() || d < low || d > high) return false;
    return true;
}

} // namespace

StoreRows AttendStore::Tmclk(const std::array<QString, 3>& dates, const QString& staff) {
    if (m_ahead && m_plan.tmclk && m_staffSet.contains(staff) && WithinAhead(dates, m_clockLow, m_clockHigh))
        return FromAhead(QStringLiteral("vm_tmclk"), dates, staff, u"IO");
    return Read(TmclkId, kTmclk, {dates[0], dates[1], dates[2], staff});
}

StoreRows AttendStore::TmclkInRow(const QString& date, const QString& staff) {
    if (m_ahead && m_plan.tmclk && m_staffSet.contains(staff) &&
        WithinAhead({date, date, date}, m_clockLow, m_clockHigh))
        return FromAhead(QStringLiteral("vm_tmclk"), {date, date, date}, staff, u"I");
    return Read(TmclkInRowId, kTmclkInRow, {date, staff});
}

StoreRows AttendStore::TransC(const std::array<QString, 3>& dates, const QString& card) {
    if (m_ahead && m_plan.transC && m_cardSet.contains(card) && WithinAhead(dates, m_tranLow, m_tranHigh))
        return FromAhead(QStringLiteral("trans_c"), dates, card);
    return Read(TransCId, kTransC, {dates[0], dates[1], dates[2], card});
}

StoreRows AttendStore::TransR(const std::array<QString, 3>& dates, const QString& key, bool byStaff) {
    const bool planned = byStaff ? m_plan.transRByStaff && m_staffSet.contains(key)
                                 : m_plan.transRByCard && m_cardSet.contains(key);
    if (m_ahead && planned && WithinAhead(dates, m_tranLow, m_tranHigh))
        return FromAhead(byStaff ? QStringLiteral("trans_r:staff") : QStringLiteral("trans_r:card"), dates,
                         key);
    return Read(TransRId, byStaff ? kTransRByStaff : kTransRByCard, {dates[0], dates[1], dates[2], key});
}

StoreRows AttendStore::TransRById(const std::array<QString, 3>& dates, const QString& id) {
    return Read(TransRId, kTransRById, {dates[0], dates[1], dates[2], id});
}

StoreRows AttendStore::TmclkAll(const std::array<QString, 3>& dates, const QString& staff) {
    if (m_ahead && m_plan.tmclk && m_staffSet.contains(staff) && WithinAhead(dates, m_clockLow, m_clockHigh))
        return FromAhead(QStringLiteral("vm_tmclk"), dates, staff);
    return Read(TmclkAllId, kTmclkAll, {dates[0], dates[1], dates[2], staff});
}

StoreRows AttendStore::TransRParadox(const std::array<QString, 3>& dates, const QString& staff) {
    return Read(TransRId, kTransRByStaff, {dates[0], dates[1], dates[2], staff});
}

QString AttendStore::TransCCount(const QString& card) {
    if (m_ahead && m_plan.transCCount && m_cardSet.contains(card))
        return m_transCCount.value(card, QStringLiteral("0"));
    return GetDesc(Q(TransCCountId), QStringLiteral("select count(*) from trans_c where tr_data=?"), m_log,
                   {card});
}

StoreRows AttendStore::ClockReason(const QString& reason) {
    if (m_ahead) return FromAhead(QStringLiteral("clock_reasons"), {reason});
    return Read(ReasonId, QStringLiteral("select * from clock_reasons where reason_no=?"), {reason});
}

bool AttendStore::LateEarlyStored(const QString& staff, const QString& date) {
    if (m_ahead && m_plan.lateEarly && m_staffSet.contains(staff))
        return FromAhead(QStringLiteral("vm_lerea"), {staff, date}).found();
    return Read(LateEarlyId, QStringLiteral("select * from vm_lerea where staff_number=? and le_date=?"),
                {staff, date})
        .found();
}

QStringList AttendStore::TimeOffDescriptions(const QString& staff, const QString& date) {
    StoreRows t =
        m_ahead && m_plan.timeOff && m_staffSet.contains(staff)
            ? FromAhead(QStringLiteral("vm_timeoff"), {staff, date})
            : Read(TimeOffId,
                   QStringLiteral("select * from vm_timeoff where staff_number=? and timeoff_date=?"),
                   {staff, date});
    QStringList descriptions;
    if (t) {
        do {
            descriptions << t.Text(QStringLiteral("timeoff_desc"));
        } while (t.next());
    }
    return descriptions;
}

std::optional<OtsapApproval> AttendStore::OtsapApprovalOf(const QString& staff, const QString& date) {
    StoreRows c = m_ahead && m_plan.otsap && m_staffSet.contains(staff)
                      ? FromAhead(QStringLiteral("otsap"), {staff, date})
                      : Read(OtsapId, IsServer() && !m_readOnly ? kOtsapRow + QStringLiteral(" for update") : kOtsapRow,
                             {staff, date});
    if (!c) return std::nullopt;
    OtsapApproval approval;
    // The count is shown in the log only.
    if (m_log.DetailWanted(0)) approval.rows = c.Count();
    approval.ot_approved = c.Text(QStringLiteral("ot_approved"));
    approval.ot_approved_by = c.Text(QStringLiteral("ot_approved_by"));
    return approval;
}

QString AttendStore::DepartmentDesc(const QString& code) {
    if (m_ahead) return FromAhead(QStringLiteral("department"), {code}).Text(QStringLiteral("depart_desc"));
    return GetDesc(Q(DepartId), QStringLiteral("select depart_desc from department where depart_code=?"),
                   m_log, {code});
}

// ---- writes ----------------------------------------------------------------------------------

bool AttendStore::KeepOrWrite(std::vector<QVariantList> Writes::*kept, int id, const QString& sql,
                              const QVariantList& values, QString* error) {
    if (m_ahead) {
        (m_kept.*kept).push_back(values);
        return true;
    }
    return Write(id, sql, values, error);
}

bool AttendStore::StoreStaffDay(StaffDayRows&& rows, QString* error) {
    AttendRow& a = rows.attend;
    bool attendReached = false;
    const auto failed = [&](const QString& reason) {
        m_log.WriteLog(QStringLiteral("<SavetoAttendFile>") + reason + QStringLiteral("s1=[") +
                       (attendReached ? SqlWithValues(kInsertAttend, RowValues(a)) : QString()) +
                       QStringLiteral("] s2=[") + SqlWithValues(kDeleteAttend, {a.staff_number, a.at_date}) +
                       u']');
        if (error && error->isEmpty()) *error = reason;
        return false;
    };
    const QVariantList key = {a.staff_number, a.at_date};
    if (rows.deleteOtsap && !KeepOrWrite(&Writes::otsapDeletes, OtsapDelete, kDeleteOtsap, key, nullptr))
        return failed(QStringLiteral("otsap delete failed"));
    if (rows.otsap && !KeepOrWriteRow(&Writes::otsap, OtsapInsert, kInsertOtsap, *rows.otsap, nullptr))
        return failed(QStringLiteral("otsap insert failed"));
    if (rows.otsapKey && !KeepOrWrite(&Writes::otsapKeys, OtsapKeyInsert, kInsertOtsapKey,
                                      {a.at_date, a.staff_number}, nullptr))
        return failed(QStringLiteral("otsap insert failed"));
    attendReached = true;
    QString failure;
    if (!KeepOrWrite(&Writes::attendDeletes, AttendDelete, kDeleteAttend, key, &failure))
        return failed(failure);
    // Written now, the row is logged once it is stored; kept, before it is moved to the kept rows.
    const bool traced = m_log.DetailWanted(20);
    if (traced && m_ahead) m_log.WriteLog(SqlWithValues(kInsertAttend, RowValues(a)));
    if (!KeepOrWriteRow(&Writes::attend, AttendInsert, kInsertAttend, a, &failure)) return failed(failure);
    if (traced && !m_ahead) m_log.WriteLog(SqlWithValues(kInsertAttend, RowValues(a)));
    return !rows.lateEarly ||
           KeepOrWriteRow(&Writes::lateEarly, LateEarlyInsert, kInsertLateEarly, *rows.lateEarly, error);
}

void AttendStore::LogDayNotStored(const QString& reason, const QString& staff, const QString& date) {
    m_log.WriteLog(QStringLiteral("<SavetoAttendFile>") + reason + QStringLiteral("s1=[] s2=[") +
                   SqlWithValues(kDeleteAttend, {staff, date}) + u']');
}

bool AttendStore::ClearAttendPhantom(QString* error) {
    return Write(
        Phantom,
        QStringLiteral("delete from vm_attnd where staff_number not in (select staff_number from cards "
                       "where staff_number is not null)"),
        {}, error);
}

const QString AttendStore::kDeleteStaffAttend = QStringLiteral("delete from vm_attnd where staff_number=?");

bool AttendStore::DeleteStaffAttend(const QString& staff, QString* error) {
    return KeepOrWrite(&Writes::staffDeletes, StaffDelete, kDeleteStaffAttend, {staff}, error);
}

const QString AttendStore::kDeleteAttendOutside =
    QStringLiteral("delete from vm_attnd where staff_number=? and "
                   "(at_date < ? or (? <> '' and at_date > ?))");

void AttendStore::LogDeleteAttendOutside(const QString& prefix, const QString& staff, const QString& start,
                                         const QString& end) const {
    m_log.WriteLog(prefix + SqlWithValues(kDeleteAttendOutside, {staff, start, end, end}));
}

bool AttendStore::DeleteAttendOutside(const QString& staff, const QString& start, const QString& end,
                                      QString* error) {
    return KeepOrWrite(&Writes::outsideDeletes, OutsideDelete, kDeleteAttendOutside, {staff, start, end, end},
                       error);
}

QString AttendStore::CountAttendOn(const QString& date) {
    return GetDesc(Q(CountAttend), QStringLiteral("select count(*) from vm_attnd where at_date=?"), m_log,
                   {date});
}

std::vector<StaffRow> AttendStore::StaffRows(const QString& sql, const QVariantList& values) {
    std::vector<StaffRow> rows;
    StoreRows q = Read(StaffId, sql, values);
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

bool AttendStore::LockStaff(const QStringList& staff, StaffLock how) {
    if (!IsServer() || staff.isEmpty()) return true;
    QStringList unique = staff;
    unique.removeDuplicates();
    QString tuples;
    for (qsizetype i = 0; i < unique.size(); ++i)
        tuples += i == 0 ? QStringLiteral("(?)") : QStringLiteral(",(?)");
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
    SqlQuery& q = Q(LockId);
    QString failure;
    bool ok = ExecSQL(q, sql, Values(unique), &failure);
    // Without waiting: every lock was had (those had stay held until the transaction ends).
    if (ok && how == StaffLock::Try) ok = q.next() && q.Text(0) == u"0";
    q.finish();
    if (unique.size() > 1) m_queries.erase(LockId);
    if (!ok && !failure.isEmpty()) m_log.WriteLog(QStringLiteral("<SavetoAttendFile>") + failure);
    return ok;
}

QStringList AttendStore::HeldStaff(const QStringList& staff, bool inside) {
    if (!IsServer() || staff.isEmpty()) return {};
    SettleWriter();
    // Asked in a transaction (or savepoint) of its own that is undone: the locks it gets go with it.
    QString error;
    if (!(inside ? Command(QStringLiteral("SAVEPOINT held_staff"), &error) : BeginTransaction())) {
        if (inside) m_log.WriteLog(QStringLiteral("<SavetoAttendFile>") + error);
        return {};
    }
    const QVariantList values = Values(staff);
    const QString list = Placeholders(staff.size());
    QString tuples;
    for (qsizetype i = 0; i < staff.size(); ++i)
        tuples += i == 0 ? QStringLiteral("(?)") : QStringLiteral(",(?)");
    QSet<QString> held;
    SqlQuery& q = Q(CommandId);
    const auto read = [&](const QString& sql, const std::function<void()>& row) {
        QString failure;
        if (!ExecSQL(q, sql, values, &failure)) {
            m_log.WriteLog(QStringLiteral("<SavetoAttendFile>") + failure);
            return;
        }
        while (q.next())
            row();
    };
    read(QStringLiteral("select x from (values %1) v(x) where not pg_try_advisory_xact_lock(22049, hashtext(x))")
             .arg(tuples),
         [&] { held.insert(q.Text(0)); });
    // A staff member some of whose rows cannot be locked at once: his rows less those skip
    // locked gives.
    for (const QLatin1String table : {QLatin1String("vm_attnd"), QLatin1String("otsap")}) {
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
    m_queries.erase(CommandId);
    if (inside) {
        Command(QStringLiteral("ROLLBACK TO SAVEPOINT held_staff"), nullptr);
        Command(QStringLiteral("RELEASE SAVEPOINT held_staff"), nullptr);
    } else {
        m_db.rollback();
    }
    QStringList result;
    for (const QString& s : staff)
        if (held.contains(s) && !result.contains(s)) result << s;
    return result;
}

bool AttendStore::Command(const QString& sql, QString* error) {
    SettleWriter();
    QString failure;
    SqlQuery& q = Q(CommandId);
    const bool ok = ExecSQL(q, sql, {}, &failure);
    q.finish();
    if (!ok && error) *error = failure;
    return ok;
}

// ---- units of work ---------------------------------------------------------------------------

bool AttendStore::BeginTransaction() {
    SettleWriter();
    QString error;
    if (BeginWriteTransaction(m_db, &error)) return true;
    m_log.WriteLog(QStringLiteral("<SavetoAttendFile>") + error);
    return false;
}

void AttendStore::BeginBatch() {
    SettleWriter();
    if (m_outer || m_batch) return;
    m_batch = BeginTransaction();
    m_batchDays = 0;
}

void AttendStore::EndBatch() {
    if (!m_batch) return;
    m_batch = false;
    if (!m_db.commit()) {
        m_log.WriteLog(QStringLiteral("<SavetoAttendFile>") + DatabaseErrorText(m_db));
        m_db.rollback();
    }
}

bool AttendStore::BeginAhead(const AheadPlan& plan, int ticket, const AheadPlan* next) {
    if (m_outer) return false;
    if (m_overlap && WriterReady()) return BeginAheadOverlapped(plan, ticket, next);
    // The batch's reads and writes are one transaction, which holds the batch's staff members
    // against other agents from its first read to its commit.
    EndBatch();
    BeginBatch();
    if (!m_batch) return false;
    if (!LockStaff(plan.staff)) return false;
    if (ReadAhead(plan)) return true;
    // A failed read on the server fails the transaction: the batch starts a fresh one.
    if (IsServer()) {
        m_db.rollback();
        m_batch = false;
        BeginBatch();
    }
    return false;
}

bool AttendStore::EndAhead() {
    if (!m_ahead) return true;
    if (m_chain) {
        // Written by the writer once the next batch has been read (or when settled).
        m_ahead = false;
        m_parked = Parked{m_ticket, m_keptDays, std::make_unique<Writes>(std::move(m_kept)), m_plan.staff};
        // The lists of a batch the writer has written, emptied, keep their memory for the next.
        m_kept = m_writer->TakeSpare();
        m_chainDays += m_keptDays;
        m_chainTickets.emplace_back(m_ticket, m_keptDays);
        m_keptDays = 0;
        DropAhead();
        m_queries.erase(AheadId);
        return true;
    }
    const int days = m_keptDays;
    QString error;
    bool ok = FlushAhead(&error);
    if (ok && m_batch) {
        m_batch = false;
        ok = m_db.commit();
        if (!ok) error = DatabaseErrorText(m_db);
    }
    if (!ok) {
        m_db.rollback();
        m_batch = false;
        LogBatchNotStored(days, error);
    }
    BeginBatch();
    return ok;
}

void AttendStore::SetLockWait(std::optional<int> ms) {
    if (!IsServer()) return;
    const std::optional<StatementLimits> own = StatementLimitsOf(m_db.connectionName());
    const int lockMs = ms.value_or(own ? own->lockMs : 0);
    // A session setting; inside an open transaction it holds once that is committed.
    SqlQuery& q = Q(CommandId);
    QString failure;
    if (!ExecSQL(q, QStringLiteral("select set_config('lock_timeout', ?, false)"), {QString::number(lockMs)},
                 &failure))
        m_log.WriteLog(QStringLiteral("<SavetoAttendFile>") + failure);
    q.finish();
    if (m_writer) m_writer->SetLockWait(ms);
}

bool AttendStore::WriterReady() {
    if (m_writer) return true;
    if (m_writerBroken) return false;
    auto writer = std::make_unique<Writer>(m_db.connectionName(), m_log, m_whileWaiting);
    QString error;
    if (!writer->Opened(&error)) {
        m_writerBroken = true;
        m_log.WriteLog(QStringLiteral("<SavetoAttendFile>the run writes its batches on its own connection, a "
                                      "second one did not open: ") +
                       error);
        return false;
    }
    m_writer = std::move(writer);
    return true;
}

bool AttendStore::BeginAheadOverlapped(const AheadPlan& plan, int ticket, const AheadPlan* next) {
    // Whether the writer's open transaction has a batch's staff members already, and whether it
    // takes one more batch.
    const auto writtenAgain = [&](const AheadPlan& batch) {
        return std::any_of(batch.staff.begin(), batch.staff.end(),
                           [&](const QString& staff) { return m_chainStaff.contains(staff); });
    };
    const auto chainHasRoom = [&] {
        return m_chainBatches < kChainBatches && m_chainSince.elapsed() < kChainMs;
    };
    // The store's connection only reads while the writer holds the transaction.
    EndBatch();
    bool prefetched = m_chain && m_prefetch && *m_prefetch == plan.staff;
    m_prefetch.reset();
    // The transaction waits for a batch's locks only while it holds no others, so that two
    // agents never wait on each other in a circle: a batch added to an open transaction takes
    // them without waiting, and when another agent has some of them the open transaction is
    // committed first.
    if (prefetched && !m_writer->TakeRead(*this)) {
        SettleWriter();
        prefetched = false;
    }
    if (!prefetched) {
        // A staff member the open transaction wrote is read again only once that is committed.
        if (m_chain && (!chainHasRoom() || writtenAgain(plan))) SettleWriter();
        if (m_chain && !m_writer->Lock(plan, StaffLock::Try)) SettleWriter();
        else if (m_chain && !ReadAhead(plan)) {
            SettleWriter();
            BeginBatch();
            return false;
        }
        if (!m_chain) {
            QString error;
            if (!m_writer->Begin(&error)) {
                m_log.WriteLog(QStringLiteral("<SavetoAttendFile>") + error);
                BeginBatch();
                return false;
            }
            m_chain = true;
            m_chainSince.start();
            if (!m_writer->Lock(plan, StaffLock::Wait) || !ReadAhead(plan)) {
                SettleWriter();
                BeginBatch();
                return false;
            }
        }
    }
    if (m_parked) {
        m_writer->Flush(m_parked->ticket, std::move(m_parked->writes), m_parked->days,
                        std::move(m_parked->staff));
        m_parked.reset();
    }
    m_ticket = ticket;
    ++m_chainBatches;
    m_chainStaff.unite(m_staffSet);
    // The next batch is read by the writer while this one is computed, in the same transaction.
    if (next && chainHasRoom() && !writtenAgain(*next)) {
        m_writer->Prefetch(*next);
        m_prefetch = next->staff;
    }
    return true;
}

bool AttendStore::LockAhead(const AheadPlan& plan, bool withOtsap, StaffLock how) {
    if (!IsServer()) return true; // the transaction holds the whole database
    if (!LockStaff(plan.staff, how)) return false;
    if (!plan.otsap || !withOtsap) return true;
    // The rows the batch reads for its approvals: an approval given meanwhile waits until the
    // batch's rows are committed instead of being deleted with the old row.
    QVariantList values = Values(plan.staff);
    values << plan.firstDate << plan.lastDate;
    const bool ok =
        Write(OtsapLockId,
              QStringLiteral("select 1 from otsap where staff_number in (%1) and at_date>=? and at_date<=? "
                             "order by staff_number, at_date for update")
                  .arg(Placeholders(plan.staff.size())),
              values, nullptr, QStringLiteral("<SavetoAttendFile>"));
    m_queries.erase(OtsapLockId);
    return ok;
}

bool AttendStore::LockAndReadAhead(const AheadPlan& plan) {
    // The read of the otsap rows takes their locks (for update) in this transaction.
    // The writer's transaction holds the batch before it: the locks are taken without waiting.
    return LockAhead(plan, false, StaffLock::Try) && ReadAhead(plan);
}

void AttendStore::TakeAhead(AttendStore& from) {
    DropAhead();
    std::swap(m_tables, from.m_tables);
    std::swap(m_transCCount, from.m_transCCount);
    std::swap(m_clockLow, from.m_clockLow);
    std::swap(m_clockHigh, from.m_clockHigh);
    std::swap(m_tranLow, from.m_tranLow);
    std::swap(m_tranHigh, from.m_tranHigh);
    from.DropAhead();
    StartKeeping(from.m_plan);
}

void AttendStore::LogBatchNotStored(int days, const QString& error) const {
    m_log.WriteLog(
        QStringLiteral("<SavetoAttendFile>%1 staff-days of the batch were not stored: ").arg(days) + error);
}

void AttendStore::SettleWriter() {
    if (!m_chain) return;
    m_chain = false;
    m_prefetch.reset(); // its locks end with the transaction; its rows are read again when wanted
    if (m_parked) {
        m_writer->Flush(m_parked->ticket, std::move(m_parked->writes), m_parked->days,
                        std::move(m_parked->staff));
        m_parked.reset();
    }
    const Settled settled = m_writer->Commit();
    const std::vector<int>& failed = settled.failed;
    m_failedAhead.insert(m_failedAhead.end(), failed.begin(), failed.end());
    m_heldOutAhead.insert(m_heldOutAhead.end(), settled.heldOut.begin(), settled.heldOut.end());
    for (const auto& [ticket, days] : m_chainTickets)
        if (std::find(failed.begin(), failed.end(), ticket) != failed.end()) m_failedAheadDays += days;
    m_chainTickets.clear();
    m_chainBatches = 0;
    m_chainDays = 0;
    m_chainStaff.clear();
}

AttendStore::Settled AttendStore::SettleAhead() {
    SettleWriter();
    m_failedAheadDays = 0;
    return Settled{std::exchange(m_failedAhead, {}), std::exchange(m_heldOutAhead, {})};
}

int AttendStore::Writes::DropStaff(const QStringList& staff) {
    const QSet<QString> out(staff.begin(), staff.end());
    const auto dropRows = [&](auto& rows) {
        std::erase_if(rows, [&](const auto& row) { return out.contains(row.staff_number); });
    };
    const auto dropKeys = [&](std::vector<QVariantList>& keys, int column) {
        std::erase_if(keys, [&](const QVariantList& key) { return out.contains(key.value(column).toString()); });
    };
    const size_t before = attend.size();
    dropRows(attend);
    dropRows(lateEarly);
    dropRows(otsap);
    dropKeys(otsapKeys, 1); // (date, staff number)
    for (auto* keys : {&attendDeletes, &otsapDeletes, &staffDeletes, &outsideDeletes})
        dropKeys(*keys, 0);
    return int(before - attend.size());
}

AttendStore::StaffDay::StaffDay(AttendStore& store, const QString& staff)
    : m_store(store), m_ahead(store.m_ahead), m_inside(store.m_outer || store.m_batch) {
    if (m_ahead) {
        m_store.BeginDay();
        m_begun = m_open = true;
        return;
    }
    // Another agent computing the same staff member waits until this staff-day is stored. A
    // batch's open transaction holds the staff members before him: it waits for him only once
    // that is committed (never holding others while it waits, see BeginAheadOverlapped).
    const bool had = m_inside && !m_store.m_outer && m_store.LockStaff({staff}, StaffLock::Try);
    if (m_inside && !m_store.m_outer && !had) {
        m_store.EndBatch();
        m_store.BeginBatch();
    }
    QString error;
    m_begun = m_inside ? m_store.Command(QStringLiteral("SAVEPOINT staff_day"), &error)
                       : m_store.BeginTransaction();
    if (!m_begun && m_inside) m_store.m_log.WriteLog(QStringLiteral("<SavetoAttendFile>") + error);
    m_open = had || m_store.LockStaff({staff});
}

bool AttendStore::StaffDay::Finish(bool keep) {
    m_finished = true;
    if (m_ahead) {
        m_store.EndDay(keep);
        return keep;
    }
    if (!m_begun) return keep;
    QSqlDatabase& db = m_store.m_db;
    if (m_inside) {
        if (!keep) m_store.Command(QStringLiteral("ROLLBACK TO SAVEPOINT staff_day"), nullptr);
        m_store.Command(QStringLiteral("RELEASE SAVEPOINT staff_day"), nullptr);
        if (m_store.m_batch && ++m_store.m_batchDays >= kBatchDays) {
            m_store.EndBatch();
            m_store.BeginBatch();
        }
        return keep;
    }
    if (!keep) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        m_store.m_log.WriteLog(QStringLiteral("<SavetoAttendFile>") + DatabaseErrorText(db));
        db.rollback();
        return false;
    }
    return true;
}

void AttendStore::ReadSetting(const QString& group, const QString& entry, QString& value,
                              const QString& def) {
    ReadVMINI(Q(SettingsId), m_log, group, entry, value, def);
}

bool AttendStore::WriteSetting(const QString& group, const QString& entry, const QString& value) {
    SettleWriter(); // the writer's transaction holds the database
    return WriteVMINI(Q(SettingsId), m_log, group, entry, value);
}

// ---- read-ahead ------------------------------------------------------------------------------

bool AttendStore::ReadTable(const QString& name, const QString& sql, const QVariantList& values,
                            const QStringList& keys) {
    AheadTable& table = m_tables[name];
    table.Reset();
    std::vector<int> keyColumns;
    const auto setColumns = [&](const QStringList& names) {
        table.SetWidth(int(names.size()));
        for (int c = 0; c < names.size(); ++c)
            table.columns.insert(names[c].toLower(), c);
        for (const QString& k : keys)
            keyColumns.push_back(table.columns.value(k, -1));
    };
    QString error;
    if (IsServer()) {
        QStringList texts;
        for (const QVariant& v : values)
            texts << v.toString();
        const bool ok = ServerSelectCells(
            m_db, sql, texts, setColumns,
            [&](const ServerCells& cells) {
                for (const std::optional<QByteArrayView>& cell : cells) {
                    if (cell) AppendUtf8(table.Text(), *cell);
                    table.EndCell(!cell);
                }
            },
            &error);
        if (!ok) m_log.WriteLog(QStringLiteral("<RunSQL>") + error);
        table.Index(keyColumns);
        return ok;
    }
    SqlQuery& q = Q(AheadId);
    if (!ExecSQL(q, sql, values, &error)) {
        m_log.WriteLog(QStringLiteral("<RunSQL>") + error);
        q.finish();
        return false;
    }
    bool first = true;
    while (q.next()) {
        if (first) {
            QStringList names;
            for (int c = 0; c < q.ColumnCount(); ++c)
                names << q.ColumnName(c);
            setColumns(names);
            first = false;
        }
        for (int c = 0; c < table.Width(); ++c)
            table.EndCell(!q.AppendText(c, table.Text()));
    }
    error = q.error();
    q.finish();
    if (!error.isEmpty() && first) {
        // A step that failed before the first row (the statement ran, the rows did not).
        m_log.WriteLog(QStringLiteral("<RunSQL>") + error);
        return false;
    }
    table.Index(keyColumns);
    return true;
}

StoreRows AttendStore::FromAhead(const QString& table, const QStringList& keys) const {
    const auto t = m_tables.find(table);
    if (t == m_tables.end() || !t->second.Loaded()) return StoreRows();
    std::vector<int> rows;
    t->second.AppendRowsOf(rows, keys.size() > 0 ? QStringView(keys[0]) : QStringView(),
                           keys.size() > 1 ? QStringView(keys[1]) : QStringView());
    return StoreRows(t->second, std::move(rows));
}

StoreRows AttendStore::FromAhead(const QString& table, const std::array<QString, 3>& dates,
                                 const QString& prefix, QStringView codes) const {
    // An equality on any of the three dates reads as the index gives it: date by date in order,
    // each date once.
    std::array<QString, 3> sorted = dates;
    std::sort(sorted.begin(), sorted.end());
    const auto t = m_tables.find(table);
    if (t == m_tables.end() || !t->second.Loaded()) return StoreRows();
    std::vector<int> rows;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0 && sorted[i] == sorted[i - 1]) continue;
        t->second.AppendRowsOf(rows, prefix, sorted[i]);
    }
    if (!codes.isEmpty()) {
        const int code = t->second.columns.value(QStringLiteral("tran_code"), -1);
        std::erase_if(rows, [&](int row) {
            const QStringView c = t->second.View(row, code);
            return c.size() != 1 || !codes.contains(c[0]);
        });
    }
    return StoreRows(t->second, std::move(rows));
}

bool AttendStore::ReadAhead(const AheadPlan& plan) {
    DropAhead(); // the tables keep their memory for this batch
    m_plan = plan;
    m_transCCount.clear();
    const QString order = IsServer() ? QStringLiteral("ctid") : QStringLiteral("rowid");
    const QString staffIn = Placeholders(plan.staff.size());
    const QVariantList staff = Values(plan.staff);
    const QDate first = ParseYmd(plan.firstDate);
    const QDate last = ParseYmd(plan.lastDate);
    if (!first.isValid() || !last.isValid() || plan.staff.isEmpty()) return false;
    const QString low8 = first.addDays(-1).toString(QStringLiteral("yyyyMMdd"));
    const QString high8 = last.addDays(1).toString(QStringLiteral("yyyyMMdd"));
    const QString lowT = plan.tranSixDigits ? low8.mid(2) : low8;
    const QString highT = plan.tranSixDigits ? high8.mid(2) : high8;
    // Six-digit dates sort as dates within one century only.
    if (plan.tranSixDigits && low8.left(2) != high8.left(2) &&
        (plan.transC || plan.transRByCard || plan.transRByStaff))
        return false;

    bool ok = true;
    const auto whole = [&](const QString& name, const QString& key) {
        ok = ok && ReadTable(name, QStringLiteral("select * from %1 order by %2, %3").arg(name, key, order),
                             {}, {key});
    };
    ok = ok && ReadTable(QStringLiteral("vm_sys"), QStringLiteral("select * from vm_sys"), {}, {});
    whole(QStringLiteral("vm_formu"), QStringLiteral("tag_name"));
    whole(QStringLiteral("vm_shift"), QStringLiteral("tag_name"));
    whole(QStringLiteral("holdate"), QStringLiteral("date"));
    whole(QStringLiteral("vm_leave"), QStringLiteral("tag_name"));
    whole(QStringLiteral("vm_leavetype"), QStringLiteral("tag_name"));
    whole(QStringLiteral("department"), QStringLiteral("depart_code"));
    whole(QStringLiteral("clock_reasons"), QStringLiteral("reason_no"));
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
        ok = ReadTable(name, sql, values, keys);
    };
    const QString s = QStringLiteral("staff_number");
    byStaff(QStringLiteral("cards"), QStringLiteral("cards"), {s}, {}, {}, {});
    byStaff(QStringLiteral("vm_cdext"), QStringLiteral("vm_cdext"), {s}, {}, {}, {});
    byStaff(QStringLiteral("vm_ssche"), QStringLiteral("vm_ssche"), {s, QStringLiteral("shift_date")},
            QStringLiteral("shift_date"), plan.firstDate, plan.lastDate);
    if (ok)
        ok = ReadTable(QStringLiteral("vm_sfgrp"),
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
    if (plan.otsap)
        byStaff(QStringLiteral("otsap"), QStringLiteral("otsap"), {s, QStringLiteral("at_date")},
                QStringLiteral("at_date"), plan.firstDate, plan.lastDate,
                IsServer() && !m_chain ? QStringLiteral(" for update") : QString());
    if (plan.tmclk) {
        const QStringList keys = {s, QStringLiteral("tc_date")};
        byStaff(QStringLiteral("vm_tmclk"), QStringLiteral("vm_tmclk"), keys, QStringLiteral("tc_date"), low8,
                high8);
        if (ok) {
            m_clockLow = low8;
            m_clockHigh = high8;
        }
    }
    m_tranLow = lowT;
    m_tranHigh = highT;
    const QString cardsIn = Placeholders(plan.cards.size());
    const QVariantList cards = Values(plan.cards);
    const auto trans = [&](const QString& name, const QString& table, const QString& keyColumn,
                           const QString& keyIn, const QVariantList& keyValues, const QString& codes) {
        if (!ok || keyValues.isEmpty()) return;
        QVariantList values = keyValues;
        values << lowT << highT;
        ok = ReadTable(
            name,
            QStringLiteral("select * from %1 where %2 in (%3) and tr_date>=? and tr_date<=? and tr_code "
                           "in (%4) order by %2, tr_date, %5")
                .arg(table, keyColumn, keyIn, codes, order),
            values, {keyColumn, QStringLiteral("tr_date")});
    };
    if (plan.transRByStaff)
        trans(QStringLiteral("trans_r:staff"), QStringLiteral("trans_r"), s, staffIn, staff,
              QStringLiteral("'0','9'"));
    if (plan.transRByCard)
        trans(QStringLiteral("trans_r:card"), QStringLiteral("trans_r"), QStringLiteral("tr_data"), cardsIn,
              cards, QStringLiteral("'0','9'"));
    if (plan.transC)
        trans(QStringLiteral("trans_c"), QStringLiteral("trans_c"), QStringLiteral("tr_data"), cardsIn, cards,
              QStringLiteral("'<','>'"));
    if (ok && plan.transCCount && !cards.isEmpty()) {
        SqlQuery& q = Q(AheadId);
        QString error;
        ok = ExecSQL(
            q,
            QStringLiteral("select tr_data, count(*) from trans_c where tr_data in (%1) group by tr_data")
                .arg(cardsIn),
            cards, &error);
        while (ok && q.next())
            m_transCCount.insert(q.Text(0), q.Text(1));
        q.finish();
        if (!ok) m_log.WriteLog(QStringLiteral("<RunSQL>") + error);
    }
    if (!ok) {
        DropAhead();
        return false;
    }
    StartKeeping(plan);
    return true;
}

void AttendStore::StartKeeping(const AheadPlan& plan) {
    m_plan = plan;
    m_staffSet = QSet<QString>(plan.staff.begin(), plan.staff.end());
    m_cardSet = QSet<QString>(plan.cards.begin(), plan.cards.end());
    m_ahead = true;
    m_kept.Clear();
    // One vm_attnd row per staff-day at most: the rows are not moved again while they are kept.
    const qint64 days = ParseYmd(plan.firstDate).daysTo(ParseYmd(plan.lastDate)) + 1;
    m_kept.attend.reserve(size_t(plan.staff.size()) * size_t(std::max<qint64>(1, days)));
    m_keptDays = 0;
}

void AttendStore::BeginDay() {
    m_dayMark = m_kept.Marked();
}

void AttendStore::EndDay(bool keep) {
    if (!m_ahead) return;
    if (keep)
        ++m_keptDays;
    else
        m_kept.TruncateTo(m_dayMark);
}

bool AttendStore::CopyRows(const QString& head, const QString& tuple, size_t count,
                           const std::function<QVariantList(size_t)>& rowValues, QString* error) {
    if (count == 0) return true;
    // The tuple's "?" take the row's values in order, its quoted texts stand for themselves. head
    // names the table (and the columns).
    QStringList items = tuple.mid(1, tuple.size() - 2).split(u',');
    std::vector<bool> bound;
    for (QString& item : items) {
        bound.push_back(item == u"?");
        if (!bound.back()) item = item.mid(1, item.size() - 2);
    }
    const QString target = head.section(u' ', 2).section(QStringLiteral(" values"), 0, 0).trimmed();
    const qsizetype open = target.indexOf(u'(');
    const QString table = open < 0 ? target : target.left(open);
    const QStringList columns =
        open < 0 ? QStringList() : target.mid(open + 1, target.size() - open - 2).split(u',');
    QString failure;
    const bool ok = ServerCopyIn(
        m_db, table, columns, count,
        [&](size_t r, CopyRow& line) {
            const QVariantList row = rowValues(r);
            qsizetype next = 0;
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (!bound[size_t(i)]) {
                    line.Add(items[i]);
                    continue;
                }
                line.Add(row.value(next++).toString());
            }
        },
        &failure);
    if (ok) return true;
    m_log.WriteLog(QStringLiteral("<SavetoAttendFile>") + failure);
    if (error) *error = failure;
    return false;
}

bool AttendStore::DeletePairs(const QString& table, const QString& dateColumn,
                              const std::vector<QVariantList>& keys, QString* error) {
    std::vector<std::pair<QString, QString>> pairs;
    pairs.reserve(keys.size());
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
            low = std::min(low, pairs[i].second);
            high = std::max(high, pairs[i].second);
            tuples += i == start ? QStringLiteral("(?,?)") : QStringLiteral(",(?,?)");
            pairValues << pairs[i].first << pairs[i].second;
        }
        staff.removeDuplicates();
        const QString sql =
            QStringLiteral("delete from %1 where staff_number in (%2) and %3>=? and %3<=? and "
                           "(staff_number, %3) in (values %4)")
                .arg(table, Placeholders(staff.size()), dateColumn, tuples);
        QVariantList values = Values(staff);
        values << low << high;
        values += pairValues;
        if (!Write(ManyId, sql, values, error, QStringLiteral("<SavetoAttendFile>"))) return false;
    }
    return true;
}

bool AttendStore::FlushAhead(QString* error) {
    if (!m_ahead) return true;
    m_ahead = false;
    const bool ok = WriteKept(m_kept, error);
    DropAhead();
    m_queries.erase(AheadId);
    return ok;
}

bool AttendStore::WriteKept(const Writes& kept, QString* error) {
    bool ok = true;
    for (const QVariantList& values : kept.staffDeletes)
        ok = ok && Write(StaffDelete, kDeleteStaffAttend, values, error);
    for (const QVariantList& values : kept.outsideDeletes)
        ok = ok && Write(OutsideDelete, kDeleteAttendOutside, values, error);
    if (!ok) return false;
    if (IsServer()) {
        ok = DeletePairs(QStringLiteral("otsap"), QStringLiteral("at_date"), kept.otsapDeletes, error) &&
             CopyRows(kOtsapHead, kept.otsap, error) &&
             CopyRows(
                 kOtsapKeyHead, kOtsapKeyTuple, kept.otsapKeys.size(),
                 [&](size_t r) { return kept.otsapKeys[r]; }, error) &&
             DeletePairs(QStringLiteral("vm_attnd"), QStringLiteral("at_date"), kept.attendDeletes, error) &&
             CopyRows(kAttendHead, kept.attend, error) && CopyRows(kLateEarlyHead, kept.lateEarly, error);
        // Statements whose texts vary with the batch's size are not kept for the next batch.
        m_queries.erase(ManyId);
        return ok;
    }
    // The embedded database runs each kept write with the staff-day path's own statement,
    // prepared once for the run: stepping a prepared statement costs less than parsing a
    // statement of many rows for every batch.
    const auto each = [&](const auto& rows, int id, const QString& sql, auto values) {
        for (const auto& row : rows)
            if (ok) ok = Write(id, sql, values(row), error, QStringLiteral("<SavetoAttendFile>"));
    };
    const auto same = [](const QVariantList& values) { return values; };
    const auto bound = [](const auto& row) { return RowValues(row); };
    each(kept.otsapDeletes, OtsapDelete, kDeleteOtsap, same);
    each(kept.otsap, OtsapInsert, kInsertOtsap, bound);
    each(kept.otsapKeys, OtsapKeyInsert, kInsertOtsapKey, same);
    each(kept.attendDeletes, AttendDelete, kDeleteAttend, same);
    each(kept.attend, AttendInsert, kInsertAttend, bound);
    each(kept.lateEarly, LateEarlyInsert, kInsertLateEarly, bound);
    return ok;
}

void AttendStore::ReleaseAhead() {
    DropAhead();
    m_parked.reset();
    m_writer.reset();
    m_writerBroken = false;
    m_overlap = false;
    m_failedAhead.clear();
    m_heldOutAhead.clear();
    m_chainTickets.clear();
    m_failedAheadDays = 0;
    m_tables.clear();
    m_kept = Writes();
}

void AttendStore::DropAhead() {
    m_ahead = false;
    for (auto& [name, table] : m_tables)
        table.Reset();
    m_transCCount.clear();
    m_kept.Clear();
}

} // namespace vp
