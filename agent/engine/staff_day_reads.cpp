/*
 * Provides the two ways the staff-day computation reads its lookup rows. StatementReads runs one
 * bound SQL statement per lookup through the connection m_c, each under its own statement id.
 * AheadRows holds tables read in bulk for a batch, with a plan saying which tables cover which
 * staff and cards. AheadReads answers the same lookups from those tables when the key is in the
 * batch and the dates fall in the loaded range, and otherwise passes the call to StatementReads.
 * LogRead writes a statement with its bound values so the log shows what the read runs.
 */
#include "agent/engine/staff_day_reads.h"

#include "agent/engine/query_helpers.h"
#include "agent/engine/store_connection.h"

#include <algorithm>

namespace vp {

namespace {

// Statement texts the staff-day's log lines show with their values.
const QString kTmclk = QStringLiteral("select * from vm_tmclk where (tc_date =? or tc_date = ? or tc_date = "
                                      "?)  and staff_number = ? and tran_code in "
                                      "('I','O')");
const QString kTransC = QStringLiteral("select * from trans_c where (tr_date =? or tr_date = ? or tr_date = "
                                       "?)  and tr_data = ? and tr_code in ('<','>')");
const QString kTransRByStaff =
    QStringLiteral("select * from trans_r where (tr_date =? or tr_date = ? or tr_date = ?)  and "
                   "staff_number = ? and tr_code in ('0','9')");
const QString kTransRByCard =
    QStringLiteral("select * from trans_r where (tr_date =? or tr_date = ? or tr_date = ?)  and "
                   "tr_data = ? and tr_code in ('0','9')");
const QString kRoster = QStringLiteral("select * from vm_ssche where staff_number=? and shift_date=?");
const QString kTmclkInRow =
    QStringLiteral("select * from vm_tmclk where ( tc_date = ? )  and staff_number = ? and tran_code ='I'");
const QString kTmclkAll = QStringLiteral("select * from vm_tmclk where (tc_date =? or tc_date "
                                         "= ? or tc_date = ?)  and staff_number = ?");
const QString kTransRById = QStringLiteral("select * from trans_r where (tr_date =? or tr_date = ? or tr_date = ?)  "
                                           "and tr_data = ? and tr_code in ('0','9')");
const QString kCardOfStaff = QStringLiteral("select card_number from cards where staff_number = ?");
const QString kOtsapRow = QStringLiteral("select * from otsap where  staff_number=? and at_date=?");
const QString kExtendedId = QStringLiteral("select ID_No from Extended_Card_Info where staff_number = ?");

// Returns true only if every date has the same length as low and lies between low and high by text
// comparison, ends included. An empty low rejects any non-empty date, so an unset range never
// serves ahead rows.
bool Within(const std::array<QString, 3>& dates, const QString& low, const QString& high) {
    for (const QString& d : dates)
        if (d.size() != low.size() || d < low || d > high) return false;
    return true;
}

} // namespace

// ---- by statement ----------------------------------------------------------------------------

void StatementReads::LogRead(const QString& prefix, AttendStore::LoggedRead read, const QVariantList& values) const {
    using R = AttendStore::LoggedRead;
    // Picks the text by read kind; any kind not named falls through to kTransRById.
    const QString& sql = read == R::CardOfStaff  ? kCardOfStaff
                         : read == R::ExtendedId ? kExtendedId
                         : read == R::Roster     ? kRoster
                         : read == R::TmclkInRow ? kTmclkInRow
                         : read == R::TmclkAll   ? kTmclkAll
                                                 : kTransRById;
    m_c.Log().WriteLog(prefix + SqlWithValues(sql, values));
}

void StatementReads::LogRead(const QString& prefix, ClockTable table, const QVariantList& values) const {
    using T = ClockTable;
    // Any table not named here logs as the by-staff trans_r text.
    const QString& sql = table == T::TransC       ? kTransC
                         : table == T::Tmclk      ? kTmclk
                         : table == T::TransRCard ? kTransRByCard
                                                  : kTransRByStaff; // also the Paradox read
    m_c.Log().WriteLog(prefix + SqlWithValues(sql, values));
}

// Each read passes a statement id, the text and the bound values to m_c.Read; an empty list binds
// nothing.
StoreRows StatementReads::SystemRow() {
    return m_c.Read(SysRow, QStringLiteral("select * from vm_sys"), {});
}

StoreRows StatementReads::SystemParameters() {
    // Reads only three columns, unlike SystemRow, which reads the full row.
    return m_c.Read(SysParams, QStringLiteral("select break_select,offdays,datasource from vm_sys"), {});
}

StoreRows StatementReads::Formula(const QString& tag) {
    return m_c.Read(FormulaId, QStringLiteral("select * from vm_formu where tag_name=?"), {tag});
}

StoreRows StatementReads::StaffAttributes(const QString& staff) {
    // Joins cards to vm_cdext on staff_number, so a staff member without an extension row reads no
    // row.
    return m_c.Read(StaffAttr,
                    QStringLiteral("select c.staff_number, c.card_number, c.name, x.sc_code, x.br_code, x.dp_code, "
                                   "x.cp_code, x.ot_entitled, x.on_shift, x.exempted, x.flexi_hour from cards c, "
                                   "vm_cdext x where c.staff_number=x.staff_number and c.staff_number=?"),
                    {staff});
}

StoreRows StatementReads::ShiftGroup(const QString& staff) {
    return m_c.Read(ShiftGrp, QStringLiteral("select shift_grp from vm_cdext where staff_number=?"), {staff});
}

StoreRows StatementReads::FlexiHour(const QString& staff) {
    return m_c.Read(Flexi, QStringLiteral("select flexi_hour from vm_cdext where staff_number=?"), {staff});
}

StoreRows StatementReads::StartExpiry(const QString& staff) {
    return m_c.Read(StartExp, QStringLiteral("select starting_date, expiry_date from cards where staff_number=?"),
                    {staff});
}

StoreRows StatementReads::CardOfStaff(const QString& staff) {
    // Uses the same constant text that LogRead shows for this read, so the log matches what runs.
    return m_c.Read(CardOf, kCardOfStaff, {staff});
}

StoreRows StatementReads::CardMisc(const QString& staff) {
    return m_c.Read(Misc, QStringLiteral("select misc from cards where staff_number=?"), {staff});
}

StoreRows StatementReads::ExtendedId(const QString& staff) {
    return m_c.Read(ExtId, kExtendedId, {staff});
}

StoreRows StatementReads::GroupShift(const QString& group, const QString& date) {
    return m_c.Read(GroupShiftId,
                    QStringLiteral("select shift_tag from vm_sfgrp where  SGroup_tag=? and Shift_date=?"),
                    {group, date});
}

StoreRows StatementReads::Roster(const QString& staff, const QString& date) {
    return m_c.Read(RosterId, kRoster, {staff, date});
}

StoreRows StatementReads::ShiftByTag(const QString& tag) {
    return m_c.Read(ShiftTag, QStringLiteral("select * from vm_shift where tag_name=?"), {tag});
}

// Patterns come back ordered by afc_tag.
StoreRows StatementReads::AutoFitPatterns() {
    return m_c.Read(AutoFit, QStringLiteral("select * from vm_afchi order by afc_tag"), {});
}

StoreRows StatementReads::Holiday(const QString& value, bool quotedColumn) {
    // quotedColumn picks the form that quotes the date column.
    return m_c.Read(HolidayId,
                    quotedColumn ? QStringLiteral("select * from holdate where holdate.\"date\"=?")
                                 : QStringLiteral("select * from holdate where date=?"),
                    {value});
}

StoreRows StatementReads::Leave(const QString& tag) {
    return m_c.Read(LeaveId, QStringLiteral("select * from vm_leave where tag_name=?"), {tag});
}

StoreRows StatementReads::LeaveType(const QString& tag) {
    return m_c.Read(LeaveTypeId, QStringLiteral("select * from vm_leavetype where tag_name=?"), {tag});
}

StoreRows StatementReads::AttendEdit(const QString& staff, const QString& date) {
    return m_c.Read(AtdEdit, QStringLiteral("select * from vm_atdedit where staff_number=? and at_date=?"),
                    {staff, date});
}

StoreRows StatementReads::Tmclk(const std::array<QString, 3>& dates, const QString& staff) {
    // One statement covers all three dates; a date repeated in the array matches just once.
    return m_c.Read(TmclkId, kTmclk, {dates[0], dates[1], dates[2], staff});
}

StoreRows StatementReads::TmclkInRow(const QString& date, const QString& staff) {
    return m_c.Read(TmclkInRowId, kTmclkInRow, {date, staff});
}

StoreRows StatementReads::TmclkAll(const std::array<QString, 3>& dates, const QString& staff) {
    return m_c.Read(TmclkAllId, kTmclkAll, {dates[0], dates[1], dates[2], staff});
}

StoreRows StatementReads::TransC(const std::array<QString, 3>& dates, const QString& card) {
    return m_c.Read(TransCId, kTransC, {dates[0], dates[1], dates[2], card});
}

StoreRows StatementReads::TransR(const std::array<QString, 3>& dates, const QString& key, bool byStaff) {
    // byStaff picks whether key is matched against staff_number or tr_data.
    return m_c.Read(TransRId, byStaff ? kTransRByStaff : kTransRByCard, {dates[0], dates[1], dates[2], key});
}

StoreRows StatementReads::TransRById(const std::array<QString, 3>& dates, const QString& id) {
    return m_c.Read(TransRId, kTransRById, {dates[0], dates[1], dates[2], id});
}

StoreRows StatementReads::TransRParadox(const std::array<QString, 3>& dates, const QString& staff) {
    // Runs the same statement and values as TransR by staff.
    return m_c.Read(TransRId, kTransRByStaff, {dates[0], dates[1], dates[2], staff});
}

QString StatementReads::TransCCount(const QString& card) {
    // Returns the count as text through GetDesc.
    return GetDesc(m_c.Q(TransCCountId), QStringLiteral("select count(*) from trans_c where tr_data=?"), m_c.Log(),
                   {card});
}

StoreRows StatementReads::ClockReason(const QString& reason) {
    return m_c.Read(ReasonId, QStringLiteral("select * from clock_reasons where reason_no=?"), {reason});
}

StoreRows StatementReads::LateEarly(const QString& staff, const QString& date) {
    return m_c.Read(LateEarlyId, QStringLiteral("select * from vm_lerea where staff_number=? and le_date=?"),
                    {staff, date});
}

StoreRows StatementReads::TimeOff(const QString& staff, const QString& date) {
    return m_c.Read(TimeOffId, QStringLiteral("select * from vm_timeoff where staff_number=? and timeoff_date=?"),
                    {staff, date});
}

StoreRows StatementReads::Otsap(const QString& staff, const QString& date, bool locked) {
    // locked appends the dialect's locked-read clause to the otsap select.
    return m_c.Read(OtsapId, locked ? kOtsapRow + m_c.Dialect().LockedRead() : kOtsapRow, {staff, date});
}

QString StatementReads::DepartmentDesc(const QString& code) {
    return GetDesc(m_c.Q(DepartId), QStringLiteral("select depart_desc from department where depart_code=?"),
                   m_c.Log(), {code});
}

// ---- from the rows read ahead ----------------------------------------------------------------

void AheadRows::Cover(const AheadPlan& batch) {
    plan = batch;
    // Builds sets from the batch lists so membership tests on staff and cards are set lookups.
    staff = QSet<QString>(batch.staff.begin(), batch.staff.end());
    cards = QSet<QString>(batch.cards.begin(), batch.cards.end());
}

StoreRows AheadRows::Rows(const QString& table, const QStringList& keys) const {
    // An unknown or unloaded table gives an empty StoreRows, which callers read as no row. Only
    // the first two keys are used; a missing key is passed as an empty view.
    const auto t = tables.find(table);
    if (t == tables.end() || !t->second.Loaded()) return StoreRows();
    std::vector<int> rows;
    t->second.AppendRowsOf(rows, keys.size() > 0 ? QStringView(keys[0]) : QStringView(),
                           keys.size() > 1 ? QStringView(keys[1]) : QStringView());
    return StoreRows(t->second, std::move(rows));
}

StoreRows AheadRows::Rows(const QString& table, const std::array<QString, 3>& dates, const QString& prefix,
                          QStringView codes) const {
    // An equality on any of the three dates reads as the index gives it: date by date in order,
    // each date once.
    std::array<QString, 3> sorted = dates;
    // Sorting and then skipping equal neighbours reads each distinct date once, earliest first:
    // dates {d2, d1, d2} with d1 < d2 read d1, then d2.
    std::sort(sorted.begin(), sorted.end());
    const auto t = tables.find(table);
    if (t == tables.end() || !t->second.Loaded()) return StoreRows();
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

void AheadRows::Drop() {
    // Resets the loaded tables and the counts; the plan and key sets stay until the next Cover.
    for (auto& [name, table] : tables)
        table.Reset();
    transCCount.clear();
}

// Clock tables and transaction tables have separate loaded date ranges.
bool AheadReads::ClockDates(const std::array<QString, 3>& dates) const {
    return Within(dates, m_rows.clockLow, m_rows.clockHigh);
}

bool AheadReads::TranDates(const std::array<QString, 3>& dates) const {
    return Within(dates, m_rows.tranLow, m_rows.tranHigh);
}

// Reads served only from ahead rows, like this one, have no statement fallback: an unloaded table
// answers with no row.
StoreRows AheadReads::SystemRow() {
    return m_rows.Rows(QStringLiteral("vm_sys"), {});
}

StoreRows AheadReads::Formula(const QString& tag) {
    return m_rows.Rows(QStringLiteral("vm_formu"), {tag});
}

StoreRows AheadReads::ShiftGroup(const QString& staff) {
    // OfStaff is given the matching StatementReads read along with the table and staff.
    return OfStaff(QStringLiteral("vm_cdext"), staff, &StatementReads::ShiftGroup);
}

StoreRows AheadReads::FlexiHour(const QString& staff) {
    return OfStaff(QStringLiteral("vm_cdext"), staff, &StatementReads::FlexiHour);
}

StoreRows AheadReads::StartExpiry(const QString& staff) {
    return OfStaff(QStringLiteral("cards"), staff, &StatementReads::StartExpiry);
}

StoreRows AheadReads::CardOfStaff(const QString& staff) {
    return OfStaff(QStringLiteral("cards"), staff, &StatementReads::CardOfStaff);
}

StoreRows AheadReads::CardMisc(const QString& staff) {
    return OfStaff(QStringLiteral("cards"), staff, &StatementReads::CardMisc);
}

StoreRows AheadReads::GroupShift(const QString& group, const QString& date) {
    // The group key is not a staff number, so only the date is checked.
    if (InDates(date)) return m_rows.Rows(QStringLiteral("vm_sfgrp"), {group, date});
    return m_statements.GroupShift(group, date);
}

StoreRows AheadReads::Roster(const QString& staff, const QString& date) {
    if (HasStaff(staff) && InDates(date)) return m_rows.Rows(QStringLiteral("vm_ssche"), {staff, date});
    return m_statements.Roster(staff, date);
}

StoreRows AheadReads::ShiftByTag(const QString& tag) {
    return m_rows.Rows(QStringLiteral("vm_shift"), {tag});
}

// quotedColumn only shapes the statement text, so it is ignored here.
StoreRows AheadReads::Holiday(const QString& value, bool) {
    return m_rows.Rows(QStringLiteral("holdate"), {value});
}

StoreRows AheadReads::Leave(const QString& tag) {
    return m_rows.Rows(QStringLiteral("vm_leave"), {tag});
}

StoreRows AheadReads::LeaveType(const QString& tag) {
    return m_rows.Rows(QStringLiteral("vm_leavetype"), {tag});
}

StoreRows AheadReads::AttendEdit(const QString& staff, const QString& date) {
    // Edits come from ahead rows only when the plan loaded them, the staff is in the batch and the
    // date is in range.
    if (m_rows.plan.attendEdit && HasStaff(staff) && InDates(date))
        return m_rows.Rows(QStringLiteral("vm_atdedit"), {staff, date});
    return m_statements.AttendEdit(staff, date);
}

StoreRows AheadReads::Tmclk(const std::array<QString, 3>& dates, const QString& staff) {
    if (m_rows.plan.tmclk && HasStaff(staff) && ClockDates(dates))
        return m_rows.Rows(QStringLiteral("vm_tmclk"), dates, staff, u"IO");
    return m_statements.Tmclk(dates, staff);
}

StoreRows AheadReads::TmclkInRow(const QString& date, const QString& staff) {
    // The single date is repeated three times to use the three-date range check and read, which
    // reads it once; "I" mirrors tran_code ='I'.
    if (m_rows.plan.tmclk && HasStaff(staff) && ClockDates({date, date, date}))
        return m_rows.Rows(QStringLiteral("vm_tmclk"), {date, date, date}, staff, u"I");
    return m_statements.TmclkInRow(date, staff);
}

StoreRows AheadReads::TmclkAll(const std::array<QString, 3>& dates, const QString& staff) {
    if (m_rows.plan.tmclk && HasStaff(staff) && ClockDates(dates))
        return m_rows.Rows(QStringLiteral("vm_tmclk"), dates, staff);
    return m_statements.TmclkAll(dates, staff);
}

StoreRows AheadReads::TransC(const std::array<QString, 3>& dates, const QString& card) {
    // Checked against the batch's cards rather than its staff; no code filter is applied to these
    // rows.
    if (m_rows.plan.transC && m_rows.cards.contains(card) && TranDates(dates))
        return m_rows.Rows(QStringLiteral("trans_c"), dates, card);
    return m_statements.TransC(dates, card);
}

StoreRows AheadReads::TransR(const std::array<QString, 3>& dates, const QString& key, bool byStaff) {
    // byStaff selects the plan flag, the key set and the ahead table name below.
    const bool planned = byStaff ? m_rows.plan.transRByStaff && HasStaff(key)
                                 : m_rows.plan.transRByCard && m_rows.cards.contains(key);
    if (planned && TranDates(dates))
        return m_rows.Rows(byStaff ? QStringLiteral("trans_r:staff") : QStringLiteral("trans_r:card"), dates, key);
    return m_statements.TransR(dates, key, byStaff);
}

QString AheadReads::TransCCount(const QString& card) {
    if (m_rows.plan.transCCount && m_rows.cards.contains(card))
        return m_rows.transCCount.value(card, QStringLiteral("0"));
    return m_statements.TransCCount(card);
}

StoreRows AheadReads::ClockReason(const QString& reason) {
    return m_rows.Rows(QStringLiteral("clock_reasons"), {reason});
}

StoreRows AheadReads::LateEarly(const QString& staff, const QString& date) {
    // These reads check only the plan and the staff, not the date.
    if (m_rows.plan.lateEarly && HasStaff(staff)) return m_rows.Rows(QStringLiteral("vm_lerea"), {staff, date});
    return m_statements.LateEarly(staff, date);
}

StoreRows AheadReads::TimeOff(const QString& staff, const QString& date) {
    if (m_rows.plan.timeOff && HasStaff(staff)) return m_rows.Rows(QStringLiteral("vm_timeoff"), {staff, date});
    return m_statements.TimeOff(staff, date);
}

StoreRows AheadReads::Otsap(const QString& staff, const QString& date, bool locked) {
    // The ahead path ignores locked.
    if (m_rows.plan.otsap && HasStaff(staff)) return m_rows.Rows(QStringLiteral("otsap"), {staff, date});
    return m_statements.Otsap(staff, date, locked);
}

QString AheadReads::DepartmentDesc(const QString& code) {
    // Reads depart_desc from the department rows for the code; this read has no statement
    // fallback.
    return m_rows.Rows(QStringLiteral("department"), {code}).Text(QStringLiteral("depart_desc"));
}

} // namespace vp
