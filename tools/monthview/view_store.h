#pragma once
// The served month view's statements: a read-only connection to the attendance database (on
// PostgreSQL every transaction read-only, on SQLite the connection refuses writes) and the reads
// of one staff-day that its explanation shows. Every value is bound. One connection per thread.

#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <optional>
#include <vector>

namespace vp {

// Opens connectionName on alias (in folder) and makes it read-only; false with error set.
bool OpenReadOnlyDatabase(const QString& connectionName, const QString& folder, const QString& alias,
                          QString* error);

// The stored vm_attnd row of the staff-day; nullopt when there is none (or the read failed).
std::optional<QSqlRecord> StoredAttendRow(QSqlDatabase db, const QString& staff, const QString& date);
// The staff-day's overtime approval rows (otsap) and hand-edited times (vm_atdedit).
std::vector<QSqlRecord> OvertimeApprovalRows(QSqlDatabase db, const QString& staff, const QString& date);
std::vector<QSqlRecord> HandEditRows(QSqlDatabase db, const QString& staff, const QString& date);

} // namespace vp
