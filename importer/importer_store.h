#pragma once
// Every statement of the link importer on the attendance database (connection "KNET"), as named
// methods: the logic above never writes SQL. Values are always bound; on the server they are sent
// apart from the statement (libpq), so that no value can end or change a statement's text. A statement that
// fails is logged as "<SQL>" + the database's message and reads as false or no rows. On the server, a failed
// statement inside a transaction is undone alone (the query component gives each its own savepoint), so that
// the rest of the transaction goes on as it does on the embedded database. Main thread only.
//
// Clock rows are written in groups: InsertClock keeps a row back and writes a group of rows
// once it is full, before any other statement that could see vm_tmclk, and before a commit: on
// the embedded database 64 rows in one statement, on the server thousands by one COPY. Each
// statement costs a round trip to the server and a statement run on the embedded database, which
// was most of the cost of a large clock file.

#include "common/log.h"
#include "platform/sql_query.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace vp {

// A failed statement is logged as "<SQL>" (or the tag set) + the database's message.

// A row of the staging table as the merge reads it.
struct StagingRow {
    QString staffNumber, cardNumber, name, photo, departCode, positionCode;
};

// The 11 values of a vm_tmclk row, in column order.
using ClockRow = QStringList;

class ImporterStore {
  public:
    // db is the open attendance database; log gets the "<SQL>" lines and must outlive the store.
    ImporterStore(const QSqlDatabase& db, Logger& log);

    bool IsOpen() const { return m_db.isOpen(); }

    // One transaction around a group of statements; Commit false when the database refused.
    // Rollback drops the clock rows kept back. wholeOrNothing: the caller rolls the transaction
    // back at the first failure, so a failed statement need not be undone alone (on the server
    // each statement then costs one round trip instead of three).
    bool Begin(bool wholeOrNothing = false);
    bool Commit();
    void Rollback();
    // Statements that failed since the last Begin.
    int FailuresSinceBegin() const { return m_failures; }

    // Rows of cards; nullopt when the count fails.
    std::optional<int> CountCards();

    // Organisation and staging tables.
    bool ClearDepartments(); // department and vm_orgtr
    bool ClearJobTitles();
    bool ClearStaging();
    bool InsertDepartment(const QString& code, const QString& name);
    bool InsertJobTitle(const QString& code, const QString& name);
    bool InsertStaging(const StagingRow& row);
    // vm_orgtr rows of departments that no longer exist are removed, and every department gets
    // its row ('', '', depart_code, '').
    bool RebuildOrganTree();
    std::vector<StagingRow> ReadStaging();

    // Rows in groups: on the server each group goes by COPY (into the table, or into a table of
    // the transaction and then one statement), on the embedded database one statement per row
    // (each failure logged on its own). False when a row or the group was refused.
    bool InsertStagingRows(const std::vector<StagingRow>& rows);
    // New card holders: their cards and vm_cdext rows (the 18 columns of each in order).
    bool InsertCards(const std::vector<StagingRow>& cards, const std::vector<QStringList>& cdext);
    // Existing card holders: their cards rows and vm_cdext's department.
    bool UpdateCards(const std::vector<StagingRow>& rows);
    // The vm_annle row (staff number, name, 288, 0, 0, 288) of each staff number without one.
    bool AddAnnualLeaves(const std::vector<StagingRow>& rows);

    // Card holders.
    QStringList ReadCardStaffNumbers();
    bool UpdateCard(const StagingRow& row);
    bool UpdateCdextDepartment(const QString& staffNumber, const QString& departCode);
    bool InsertCard(const StagingRow& row);
    // values: the 18 columns of vm_cdext in order.
    bool InsertCdext(const QStringList& values);
    // The row (staff number, name, 288, 0, 0, 288) when vm_annle has none for the staff number.
    bool AddAnnualLeave(const QString& staffNumber, const QString& name);

    // Departed staff: rows in table order, as text, and their deletes (the same condition).
    std::optional<std::vector<QStringList>> ReadDepartedCards();
    bool DeleteDepartedCards();
    std::optional<std::vector<QStringList>> ReadDepartedCdext();
    bool DeleteDepartedCdext();
    bool DeleteDepartedAttendance();
    std::optional<std::vector<QStringList>> ReadOrphanAnnualLeave();
    bool DeleteOrphanAnnualLeave();
    std::optional<std::vector<QStringList>> ReadOrphanSchedule();
    bool DeleteOrphanSchedule();

    // Clock rows.
    // A vm_tmclk row with these values exists; nullopt when the look-up failed.
    std::optional<bool> ClockExists(const QString& card, const QString& date, const QString& time,
                                    const QString& job, const QString& tran);
    // The staff number (first column) of the cards row of card; nullopt when none or on error.
    std::optional<QString> FindCardStaffNumber(const QString& card, QString* error);
    // ot_entitled and on_shift of the staff number's vm_cdext row; nullopt when none or on error.
    std::optional<std::pair<QString, QString>> ReadStaffExtension(const QString& staffNumber, QString* error);
    // On the server: finds out by one look-up which of these records (card, date, time, job,
    // tran) vm_tmclk holds; ClockExists then answers them without a statement of its own until the
    // next prefetch or the end of the transaction (rows inserted meanwhile count). Nothing on the
    // embedded database, whose look-ups cost no round trip. A failure is logged and counted.
    void PrefetchClockKeys(const std::vector<QStringList>& keys);
    // Keeps the row for the next group write (see above); a refused group is logged and counted
    // as one failure when it is written.
    void InsertClock(const ClockRow& row);
    // Writes the rows kept back; false when the database refused them.
    bool FlushClockRows();
    // On the server: reads by one look-up the rows of these (staff number, "yyyymmdd") days;
    // ReadClockWindow then answers windows within them without a statement of its own until the
    // next prefetch or the end of the transaction (rows inserted or moved meanwhile count).
    // Nothing on the embedded database. A failure is logged and counted.
    void PrefetchClockDays(const std::vector<QStringList>& staffDays);
    // "yyyymmddhhmm" stamps of the staff member's rows of tran between from and to (both
    // included, "yyyymmddhhmm"), earliest first; nullopt on error.
    std::optional<QStringList> ReadClockWindow(const QString& staffNumber, const QString& tran,
                                               const QString& from, const QString& to);
    // Rows of the staff member and tran stamped stamp get date and time instead.
    bool MoveClock(const QString& staffNumber, const QString& tran, const QString& stamp, const QString& date,
                   const QString& time);

    // Clock files already imported: name, size in bytes and checksum. ClockFileImported is
    // nullopt when the look-up failed; RecordClockFile belongs in the file's own transaction.
    std::optional<bool> ClockFileImported(const QString& name, qint64 size, const QString& sum);
    bool RecordClockFile(const QString& name, qint64 size, const QString& sum, const QString& stamp);

    // One import pass at a time per server database: a lock of the server session, held until
    // UnlockSite or the end of the connection. On the embedded database there is none (the
    // caller locks a file instead) and TryLockSite is true. nullopt when the statement failed.
    std::optional<bool> TryLockSite();
    void UnlockSite();

    // Failures are logged as tag + the database's message; "<SQL>" unless set. Returns the
    // previous tag.
    QString SetErrorTag(const QString& tag) { return std::exchange(m_errorTag, tag); }

    // The text of the last statement with its values filled in, for log lines.
    QString LastStatementText() const;
    QString LastError() const { return m_lastError; }

  private:
    // keepClockRows: the statement neither reads nor changes vm_tmclk, so the rows kept back need
    // not be written first.
    bool Run(const QString& sql, const QVariantList& values = {}, bool keepClockRows = false);
    // The window's stamps from the prefetched days; nullopt when a day of it was not prefetched.
    std::optional<QStringList> KnownWindow(const QString& staffNumber, const QString& tran,
                                           const QString& from, const QString& to) const;
    std::optional<std::vector<QStringList>> ReadRows(const QString& sql);
    // Server: rows into table (its columns named) by COPY; a failure is logged and counted.
    bool CopyRows(const QString& table, const QString& columns, const std::vector<QStringList>& rows);
    // Server: a table of the transaction with the columns of a staging row, filled with rows.
    bool CopyStagingRows(const QString& table, const std::vector<StagingRow>& rows);

    QSqlDatabase m_db;
    Logger& m_log;
    SqlQuery m_query;
    bool m_server = false;
    bool m_inTransaction = false;
    int m_failures = 0;
    QString m_lastSql;
    QVariantList m_lastValues;
    QString m_lastError;
    QString m_errorTag = QStringLiteral("<SQL>");
    std::vector<ClockRow> m_clockRows;       // kept back for the next group write
    QSet<QString> m_clockKeys;               // their duplicate-check keys
    QHash<QString, bool> m_knownKeys;        // prefetched keys: whether vm_tmclk holds them
    QString m_clockRowsTag;                  // the error tag when the first of them was kept
    QSet<QString> m_knownDays;               // prefetched (staff number, date) days
    QHash<QString, QStringList> m_dayStamps; // their stamps by staff number and tran, in order
    QVariantList m_groupValues;
};

} // namespace vp
