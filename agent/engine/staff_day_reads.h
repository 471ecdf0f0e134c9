#pragma once
// The reads of a staff-day, behind one interface with two answers: StatementReads runs one
// statement per read on a connection (the staff-day path: live intake, the what-if command,
// runs whose log shows statements); AheadReads answers from the rows a batch read ahead
// (AheadRows) and hands what the batch did not read (other staff, other dates, tables the plan
// left out) to the statements. Reads answered from memory give the rows the statement would give,
// in the order of the statement's index (key, then the order rows were stored).
// One thread per instance: the thread that owns the connection (the main thread's store).

#include "agent/engine/attend_store.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <unordered_map>

namespace vp {

class StoreConnection;

class StaffDayReads {
  public:
    virtual StoreRows SystemRow() = 0; // select * from vm_sys
    virtual StoreRows Formula(const QString& tag) = 0;
    // The staff member's vm_cdext row (shift group, flexible hours) and cards row.
    virtual StoreRows ShiftGroup(const QString& staff) = 0;
    virtual StoreRows FlexiHour(const QString& staff) = 0;
    virtual StoreRows StartExpiry(const QString& staff) = 0;
    virtual StoreRows CardOfStaff(const QString& staff) = 0;
    virtual StoreRows CardMisc(const QString& staff) = 0;
    virtual StoreRows GroupShift(const QString& group, const QString& date) = 0;
    virtual StoreRows Roster(const QString& staff, const QString& date) = 0;
    virtual StoreRows ShiftByTag(const QString& tag) = 0;
    virtual StoreRows Holiday(const QString& value, bool quotedColumn) = 0;
    virtual StoreRows Leave(const QString& tag) = 0;
    virtual StoreRows LeaveType(const QString& tag) = 0;
    virtual StoreRows AttendEdit(const QString& staff, const QString& date) = 0;
    // Clock data: dates are the three dates of a staff-day's window, in the table's own form.
    virtual StoreRows Tmclk(const std::array<QString, 3>& dates, const QString& staff) = 0;
    virtual StoreRows TmclkInRow(const QString& date, const QString& staff) = 0;
    virtual StoreRows TmclkAll(const std::array<QString, 3>& dates, const QString& staff) = 0;
    virtual StoreRows TransC(const std::array<QString, 3>& dates, const QString& card) = 0;
    virtual StoreRows TransR(const std::array<QString, 3>& dates, const QString& key, bool byStaff) = 0;
    virtual QString TransCCount(const QString& card) = 0;
    virtual StoreRows ClockReason(const QString& reason) = 0;
    // What storing a staff-day reads. locked: the otsap row is locked until the transaction ends.
    virtual StoreRows LateEarly(const QString& staff, const QString& date) = 0;
    virtual StoreRows TimeOff(const QString& staff, const QString& date) = 0;
    virtual StoreRows Otsap(const QString& staff, const QString& date, bool locked) = 0;
    virtual QString DepartmentDesc(const QString& code) = 0;

  protected:
    ~StaffDayReads() = default;
};

class StatementReads final : public StaffDayReads {
  public:
    explicit StatementReads(StoreConnection& connection) : m_c(connection) {}

    StoreRows SystemRow() override;
    StoreRows Formula(const QString& tag) override;
    StoreRows ShiftGroup(const QString& staff) override;
    StoreRows FlexiHour(const QString& staff) override;
    StoreRows StartExpiry(const QString& staff) override;
    StoreRows CardOfStaff(const QString& staff) override;
    StoreRows CardMisc(const QString& staff) override;
    StoreRows GroupShift(const QString& group, const QString& date) override;
    StoreRows Roster(const QString& staff, const QString& date) override;
    StoreRows ShiftByTag(const QString& tag) override;
    StoreRows Holiday(const QString& value, bool quotedColumn) override;
    StoreRows Leave(const QString& tag) override;
    StoreRows LeaveType(const QString& tag) override;
    StoreRows AttendEdit(const QString& staff, const QString& date) override;
    StoreRows Tmclk(const std::array<QString, 3>& dates, const QString& staff) override;
    StoreRows TmclkInRow(const QString& date, const QString& staff) override;
    StoreRows TmclkAll(const std::array<QString, 3>& dates, const QString& staff) override;
    StoreRows TransC(const std::array<QString, 3>& dates, const QString& card) override;
    StoreRows TransR(const std::array<QString, 3>& dates, const QString& key, bool byStaff) override;
    QString TransCCount(const QString& card) override;
    StoreRows ClockReason(const QString& reason) override;
    StoreRows LateEarly(const QString& staff, const QString& date) override;
    StoreRows TimeOff(const QString& staff, const QString& date) override;
    StoreRows Otsap(const QString& staff, const QString& date, bool locked) override;
    QString DepartmentDesc(const QString& code) override;

    // Reads no batch reads ahead.
    StoreRows SystemParameters(); // break_select, offdays, datasource
    // The staff member (cards joined with vm_cdext) with his flexible hours.
    StoreRows StaffAttributes(const QString& staff);
    StoreRows ExtendedId(const QString& staff);
    StoreRows AutoFitPatterns();
    StoreRows TransRById(const std::array<QString, 3>& dates, const QString& id);
    StoreRows TransRParadox(const std::array<QString, 3>& dates, const QString& staff);

    // Logs prefix followed by a read's statement with its values in place.
    void LogRead(const QString& prefix, AttendStore::LoggedRead read, const QVariantList& values) const;
    void LogRead(const QString& prefix, ClockTable table, const QVariantList& values) const;

  private:
    StoreConnection& m_c;
};

// The rows a batch read ahead, by table, and what they cover: the plan's staff members, cards
// and dates (the clock tables a day either side of them).
struct AheadRows {
    AheadPlan plan;
    QSet<QString> staff, cards;
    // The dates read ahead: "yyyymmdd" for the clock records, the transaction tables' own form.
    QString clockLow, clockHigh, tranLow, tranHigh;
    std::unordered_map<QString, AheadTable> tables;
    QHash<QString, QString> transCCount;

    // The plan the rows were read for, with its staff members and cards to look up.
    void Cover(const AheadPlan& batch);
    // The rows of the keys.
    StoreRows Rows(const QString& table, const QStringList& keys) const;
    // The rows of prefix on any of the dates, date by date; with codes, those whose tran_code is
    // one of its characters.
    StoreRows Rows(const QString& table, const std::array<QString, 3>& dates, const QString& prefix,
                   QStringView codes = {}) const;
    // Empties the rows for the next batch, keeping the memory the tables took.
    void Drop();
};

class AheadReads final : public StaffDayReads {
  public:
    AheadReads(const AheadRows& rows, StatementReads& statements) : m_rows(rows), m_statements(statements) {}

    StoreRows SystemRow() override;
    StoreRows Formula(const QString& tag) override;
    StoreRows ShiftGroup(const QString& staff) override;
    StoreRows FlexiHour(const QString& staff) override;
    StoreRows StartExpiry(const QString& staff) override;
    StoreRows CardOfStaff(const QString& staff) override;
    StoreRows CardMisc(const QString& staff) override;
    StoreRows GroupShift(const QString& group, const QString& date) override;
    StoreRows Roster(const QString& staff, const QString& date) override;
    StoreRows ShiftByTag(const QString& tag) override;
    StoreRows Holiday(const QString& value, bool quotedColumn) override;
    StoreRows Leave(const QString& tag) override;
    StoreRows LeaveType(const QString& tag) override;
    StoreRows AttendEdit(const QString& staff, const QString& date) override;
    StoreRows Tmclk(const std::array<QString, 3>& dates, const QString& staff) override;
    StoreRows TmclkInRow(const QString& date, const QString& staff) override;
    StoreRows TmclkAll(const std::array<QString, 3>& dates, const QString& staff) override;
    StoreRows TransC(const std::array<QString, 3>& dates, const QString& card) override;
    StoreRows TransR(const std::array<QString, 3>& dates, const QString& key, bool byStaff) override;
    QString TransCCount(const QString& card) override;
    StoreRows ClockReason(const QString& reason) override;
    StoreRows LateEarly(const QString& staff, const QString& date) override;
    StoreRows TimeOff(const QString& staff, const QString& date) override;
    StoreRows Otsap(const QString& staff, const QString& date, bool locked) override;
    QString DepartmentDesc(const QString& code) override;

  private:
    bool HasStaff(const QString& staff) const { return m_rows.staff.contains(staff); }
    // The staff member's rows of a table the batch read ahead by staff number; a staff member
    // outside the batch by the statement.
    StoreRows OfStaff(const QString& table, const QString& staff,
                      StoreRows (StatementReads::*statement)(const QString&)) {
        if (HasStaff(staff)) return m_rows.Rows(table, {staff});
        return (m_statements.*statement)(staff);
    }
    bool InDates(const QString& date) const { return date >= m_rows.plan.firstDate && date <= m_rows.plan.lastDate; }
    // The three dates of a staff-day's window lie within the clock records (or the transaction
    // tables) read ahead.
    bool ClockDates(const std::array<QString, 3>& dates) const;
    bool TranDates(const std::array<QString, 3>& dates) const;

    const AheadRows& m_rows;
    StatementReads& m_statements;
};

} // namespace vp
