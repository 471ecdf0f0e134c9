/*
 * Opens a named connection read-only and runs the staff-day reads that a day's explanation shows.
 * OpenReadOnlyDatabase opens the connection, then makes it refuse writes in the way its driver
 * allows. The three reads share Rows, which binds staff then date to two positional placeholders.
 */
#include "tools/monthview/view_store.h"

#include "platform/database.h"

#include <QSqlError>
#include <QSqlQuery>

namespace vp {

namespace {

// Forward-only, since each record is copied out as it is read; a failed prepare or exec gives an
// empty vector, so callers see failure as no rows.
std::vector<QSqlRecord> Rows(QSqlDatabase db, const QString& sql, const QString& staff, const QString& date) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    std::vector<QSqlRecord> rows;
    if (!q.prepare(sql)) return rows;
    q.addBindValue(staff);
    q.addBindValue(date);
    if (q.exec())
        while (q.next())
            rows.push_back(q.record());
    return rows;
}

} // namespace

bool OpenReadOnlyDatabase(const QString& connectionName, const QString& folder, const QString& alias,
                          QString* error) {
    if (!OpenDatabase(connectionName, folder, alias, OpenMode::ExistingOnly, std::nullopt, error))
        return false;
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QSqlQuery q(db);
    // QPSQL is taken as PostgreSQL; any other driver as SQLite, which also gets the cache setting
    // below, where a negative cache_size counts KiB: -65536 is 64 MiB.
    const bool server = db.driverName() == u"QPSQL";
    // The session setting covers every transaction opened after it on this connection.
    if (!q.exec(server ? QStringLiteral("set session characteristics as transaction read only")
                       : QStringLiteral("pragma query_only = on"))) {
        *error = q.lastError().text();
        return false;
    }
    // The month of a large site reads some MB of the file for every request; SQLite's default
    // page cache (2 MB) would read most of them again from the file each time.
    if (!server && !q.exec(QStringLiteral("pragma cache_size = -65536"))) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

std::optional<QSqlRecord> StoredAttendRow(QSqlDatabase db, const QString& staff, const QString& date) {
    std::vector<QSqlRecord> rows =
        Rows(db, QStringLiteral("select * from vm_attnd where staff_number=? and at_date=?"), staff, date);
    // When several rows match, only the first is returned.
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::vector<QSqlRecord> OvertimeApprovalRows(QSqlDatabase db, const QString& staff, const QString& date) {
    return Rows(db, QStringLiteral("select * from otsap where staff_number=? and at_date=?"), staff, date);
}

std::vector<QSqlRecord> HandEditRows(QSqlDatabase db, const QString& staff, const QString& date) {
    return Rows(db, QStringLiteral("select * from vm_atdedit where staff_number=? and at_date=?"), staff,
                date);
}

} // namespace vp
