/*
 * Maps each Transactions call onto the store connection: begin, commit and rollback go through the
 * database handle, while savepoints are plain SQL statements named after the Savepoint value.
 */
#include "agent/engine/unit_of_work.h"

#include "agent/engine/store_connection.h"
#include "platform/database.h"

namespace vp {

namespace {

// The empty fallback is reached only for a value outside the enum.
QString Name(Transactions::Savepoint point) {
    switch (point) {
    case Transactions::Savepoint::StaffDay:
        return QStringLiteral("staff_day");
    case Transactions::Savepoint::AheadBatch:
        return QStringLiteral("ahead_batch");
    case Transactions::Savepoint::HeldStaff:
        return QStringLiteral("held_staff");
    }
    return {};
}

} // namespace

bool Transactions::Begin(QString* error) {
    return BeginWriteTransaction(m_c.Db(), error);
}

bool Transactions::Commit(QString* error) {
    if (m_c.Db().commit()) return true;
    // The error text is taken before the rollback so that it describes the failed commit.
    if (error) *error = DatabaseErrorText(m_c.Db());
    m_c.Db().rollback();
    return false;
}

void Transactions::Rollback() {
    m_c.Db().rollback();
}

bool Transactions::Mark(Savepoint point, QString* error) {
    return m_c.Run(QStringLiteral("SAVEPOINT ") + Name(point), error);
}

bool Transactions::Release(Savepoint point, QString* error) {
    return m_c.Run(QStringLiteral("RELEASE SAVEPOINT ") + Name(point), error);
}

void Transactions::Undo(Savepoint point) {
    // Errors of both statements are ignored; rolling back to a savepoint keeps it, so the release
    // is what drops the mark and lets the same name be set again.
    m_c.Run(QStringLiteral("ROLLBACK TO SAVEPOINT ") + Name(point), nullptr);
    m_c.Run(QStringLiteral("RELEASE SAVEPOINT ") + Name(point), nullptr);
}

} // namespace vp
