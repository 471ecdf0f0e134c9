#pragma once
// One connection of the store: its query components (one per statement, so that reads never
// close one another and a statement run again stays prepared), its log and its dialect. The
// store's statement groups (the staff-day's reads, a batch's writes, the unit of work) work on
// one StoreConnection each; the texts of the writes more than one of them runs are here too.
// One thread per instance: the thread that owns the connection.

#include "agent/engine/attend_store.h" // the read rows (StoreRows)
#include "agent/engine/store_dialect.h"
#include "common/log.h"
#include "platform/sql_query.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <unordered_map>

namespace vp {

// The query component of each statement of a connection.
enum QueryId : int {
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

class StoreConnection {
  public:
    StoreConnection(const QSqlDatabase& db, Logger& log)
        : m_db(db), m_log(log), m_dialect(StoreDialect::Of(db)) {}
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    QSqlDatabase& Db() { return m_db; }
    QString Name() const { return m_db.connectionName(); }
    Logger& Log() const { return m_log; }
    const StoreDialect& Dialect() const { return m_dialect; }

    SqlQuery& Q(int id);
    // Drops a statement's component (a statement whose text varies is not kept prepared).
    void Forget(int id) { m_queries.erase(id); }
    // A read; a failure is logged ("<RunSQL>") and reads as no rows.
    StoreRows Read(int id, const QString& sql, const QVariantList& values);
    // Runs a writing statement; a failure is logged under tag and given in error.
    bool Write(int id, const QString& sql, const QVariantList& values, QString* error,
               const QString& tag = QStringLiteral("<RunSQL>"));
    // Runs a statement without values, logging nothing; the failure is given in error.
    bool Run(const QString& sql, QString* error);
    // Writes "<SavetoAttendFile>" + text.
    void LogSave(const QString& text) const;

  private:
    QSqlDatabase m_db;
    Logger& m_log;
    const StoreDialect& m_dialect;
    std::unordered_map<int, std::unique_ptr<SqlQuery>> m_queries;
};

// "?,?,...": count placeholders.
QString Placeholders(qsizetype count);
// The texts as bound values.
QVariantList Values(const QStringList& texts);

// The staff-day's writes, each for one row: the staff-day path runs them, and a batch written on
// the embedded database runs them once per kept row.
extern const QString kAttendHead, kOtsapHead, kOtsapKeyHead, kLateEarlyHead, kOtsapKeyTuple;
extern const QString kInsertAttend, kDeleteAttend, kInsertLateEarly, kInsertOtsap, kInsertOtsapKey, kDeleteOtsap,
    kDeleteStaffAttend, kDeleteAttendOutside;

} // namespace vp
