/*
 * Gives named methods for every statement the importer runs on the attendance database, which is
 * either the embedded database or the server (QPSQL). Almost every statement goes through Run,
 * which first writes any clock rows kept back by InsertClock, records the statement for
 * LastStatementText, and counts and logs failures under the current error tag. Begin, Commit and
 * Rollback bracket a pass and clear the caches shared by the clock methods. On the server,
 * PrefetchClockKeys and PrefetchClockDays fill m_knownKeys, m_knownDays and m_dayStamps, which
 * ClockExists and ReadClockWindow then read instead of running statements. InsertClock and
 * MoveClock keep those caches in step with the rows they write, so the prefetched answers stay
 * valid until the next prefetch or the end of the transaction.
 */
#include "importer/importer_store.h"

#include "platform/server_direct.h"

#include <QDate>
#include <QSqlError>

#include <algorithm>

namespace vp {

namespace {

// The 11 card columns in table order, shared by the usertmp and cards inserts, the server COPYs
// and ReadDepartedCards, so value lists built for one fit all of them.
const QString kCardColumns =
    QStringLiteral("staff_number, card_number, name, photo, depart_code, position_code, "
                   "card_type, misc, assign_to, starting_date, expiry_date");
// The 18 vm_cdext columns in order; InsertCdext binds exactly 18 placeholders against this list.
const QString kCdextColumns =
    QStringLiteral("staff_number, sc_code, br_code, dp_code, cp_code, grade, ot_entitled, "
                   "on_shift, shift_grp, exempted, flexi_hour, ext1, ext2, ext3, ext4, "
                   "ext5, ext6, ext7");
// The 11 vm_tmclk columns; a ClockRow's indexes follow this order, so row[0] is staff_number,
// row[1] tc_date, row[2] tc_time, row[3] job_code, row[4] tran_code and row[5] card_number.
const QString kTmclkColumns =
    QStringLiteral("staff_number, tc_date, tc_time, job_code, tran_code, card_number, "
                   "edited, tc_seq, tc_source, tc_ctrl, tc_origin");
// Departed staff are those whose staff number is no longer in the usertmp staging table; each
// clause is shared by its Read and Delete method, so both see the same rows.
const QString kDepartedCards = QStringLiteral(
    "FROM cards WHERE NOT EXISTS (SELECT 1 FROM usertmp u WHERE u.staff_number = cards.staff_number)");
const QString kDepartedCdext = QStringLiteral(
    "FROM vm_cdext WHERE NOT EXISTS (SELECT 1 FROM usertmp u WHERE u.staff_number = vm_cdext.staff_number)");
const QString kDepartedAttendance = QStringLiteral(
    "FROM vm_attnd WHERE NOT EXISTS (SELECT 1 FROM usertmp u WHERE u.staff_number = vm_attnd.staff_number)");
// Orphans are matched against cards rather than usertmp, so once DeleteDepartedCards has run they
// also cover staff just removed from cards.
const QString kOrphanAnnualLeave = QStringLiteral(
    "FROM vm_annle WHERE NOT EXISTS (SELECT 1 FROM cards c WHERE c.staff_number = vm_annle.staff_number)");
const QString kOrphanSchedule = QStringLiteral(
    "FROM vm_ssche WHERE NOT EXISTS (SELECT 1 FROM cards c WHERE c.staff_number = vm_ssche.staff_number)");

const QString kEmpty = QStringLiteral("");

// Any fixed number names the pass lock: one server database is one site.
const QString kSiteLockKey = QStringLiteral("740293118");

// Clock rows written by one statement at most; 64 x 11 values stay far below every limit of
// bound values.
constexpr size_t kClockGroup = 64;
// Number of names in kTmclkColumns; it sizes each placeholder group and the flat value list of a
// group write.
constexpr size_t kClockColumns = 11;
// On the server the rows kept back go by one COPY.
constexpr size_t kServerClockGroup = 4096;

// The values the duplicate check compares, as one text.
QString ClockKey(const QString& card, const QString& date, const QString& time, const QString& job,
                 const QString& tran) {
    // The \x1f separator keeps fields apart, so card "ab" with date "c" gives a different key from
    // card "a" with date "bc".
    return card + u'\x1f' + date + u'\x1f' + time + u'\x1f' + job + u'\x1f' + tran;
}

// A staff member's day, and the staff member's rows of one tran, as keys of the prefetched days.
QString DayKey(const QString& staffNumber, const QString& date) {
    // Serves both keys the header names: (staff, date) for m_knownDays and (staff, tran) for
    // m_dayStamps.
    return staffNumber + u'\x1f' + date;
}

// Placeholders(3) gives "?, ?, ?"; a count of 0 gives an empty text.
QString Placeholders(int count) {
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

// The insert of rows clock rows (a power of two up to kClockGroup), made once per size.
const QString& ClockInsertSql(size_t rows) {
    // One cached text per power of two from 1 to 64 (slots 0 to 6), so each group size is built
    // and prepared only once.
    static QString texts[8];
    size_t slot = 0;
    // Picks the smallest power of two not below rows; for 16 rows the loop stops at slot 4.
    // FlushClockRows passes only powers of two, so the slot's text always has exactly rows groups.
    while ((size_t(1) << slot) < rows)
        ++slot;
    QString& sql = texts[slot];
    if (sql.isEmpty()) {
        QStringList groups;
        for (size_t r = 0; r < rows; ++r)
            groups << u'(' + Placeholders(int(kClockColumns)) + u')';
        sql = QStringLiteral("INSERT INTO vm_tmclk (") + kTmclkColumns + QStringLiteral(") VALUES ") +
              groups.join(QStringLiteral(", "));
    }
    return sql;
}

// Null texts are bound as empty strings, so a missing field is stored as '' and not as NULL.
QVariantList Values(const QStringList& texts) {
    QVariantList values;
    values.reserve(texts.size());
    for (const QString& t : texts)
        values << (t.isNull() ? QString(kEmpty) : t);
    return values;
}

} // namespace

// m_server is chosen only by the QPSQL driver name; any other driver takes the embedded paths. A
// negative cache_size is in KiB, so -65536 asks for 64 MB.
ImporterStore::ImporterStore(const QSqlDatabase& db, Logger& log)
    : m_db(db), m_log(log), m_query(db, SqlQuery::Server::Direct),
      m_server(db.driverName() == QLatin1String("QPSQL")) {
    // A clock file of a million rows grows vm_tmclk's indexes far beyond the embedded database's
    // default page cache of 2 MB; with 64 MB the pages being filled stay in memory.
    if (!m_server && m_query.Exec(QStringLiteral("PRAGMA cache_size = -65536"))) m_query.finish();
    // The server plans a prepared statement once for all its runs after a few of them; for tables
    // that a merge fills within its own transaction that plan is a scan of a table it believed
    // empty, run once per card holder. Planned at each run, the look-ups use their indexes.
    if (m_server) m_query.Exec(QStringLiteral("SET plan_cache_mode = force_custom_plan"));
    // The duplicate check's select of a batch is estimated far above its cost (its table of
    // pairs has no statistics); the server would compile it to machine code at every batch, which
    // takes longer than running it.
    if (m_server) m_query.Exec(QStringLiteral("SET jit = off"));
}

// Kept clock rows are written before the statement unless the caller passes keepClockRows, so a
// statement never runs against a vm_tmclk that lacks them.
bool ImporterStore::Run(const QString& sql, const QVariantList& values, bool keepClockRows) {
    if (!keepClockRows && !m_clockRows.empty()) FlushClockRows();
    m_lastSql = sql;
    m_lastValues = values;
    if (m_query.Exec(sql, values)) {
        m_lastError.clear();
        return true;
    }
    m_lastError = m_query.error();
    ++m_failures;
    m_log.WriteLog(m_errorTag + m_lastError);
    return false;
}

// Fills placeholders in order with quoted values; a ? beyond the recorded values stays as it is,
// so "a = ? AND b = ?" with one value "x" gives "a = 'x' AND b = ?".
QString ImporterStore::LastStatementText() const {
    QString text;
    int next = 0;
    for (const QChar c : m_lastSql) {
        if (c == u'?' && next < m_lastValues.size())
            text += u'\'' + m_lastValues[next++].toString() + u'\'';
        else
            text += c;
    }
    return text;
}

// Caches from an earlier pass are dropped, because their answers describe a transaction that is
// over.
bool ImporterStore::Begin(bool wholeOrNothing) {
    m_failures = 0;
    m_clockRows.clear();
    m_clockKeys.clear();
    m_knownKeys.clear();
    m_knownDays.clear();
    m_dayStamps.clear();
    // Per-statement savepoints are turned off only for whole-or-nothing passes; Commit and
    // Rollback turn them back on.
    m_query.SetStatementSavepoints(!wholeOrNothing);
    m_inTransaction = m_db.transaction();
    if (!m_inTransaction) m_log.WriteLog(QStringLiteral("<SQL>") + m_db.lastError().text());
    return m_inTransaction;
}

// Kept rows are written first, so they fall inside the transaction; if they are refused, the whole
// transaction is rolled back instead of being committed without them.
bool ImporterStore::Commit() {
    if (!FlushClockRows()) {
        Rollback();
        return false;
    }
    // The open query is finished before commit; the caches are cleared and m_inTransaction reset
    // whether or not the commit then succeeds.
    m_query.finish();
    m_query.SetStatementSavepoints(true);
    m_knownKeys.clear();
    m_knownDays.clear();
    m_dayStamps.clear();
    m_inTransaction = false;
    if (m_db.commit()) return true;
    m_log.WriteLog(QStringLiteral("<SQL>") + m_db.lastError().text());
    m_db.rollback();
    return false;
}

// Kept rows are discarded without being written, and the caches are cleared because they may
// describe rows the rollback removed.
void ImporterStore::Rollback() {
    m_clockRows.clear();
    m_clockKeys.clear();
    m_knownKeys.clear();
    m_knownDays.clear();
    m_dayStamps.clear();
    m_query.SetStatementSavepoints(true);
    m_query.finish();
    m_inTransaction = false;
    m_db.rollback();
}

// nullopt when the statement fails or returns no row; the count is read from its text form.
std::optional<int> ImporterStore::CountCards() {
    if (!Run(QStringLiteral("SELECT COUNT(*) FROM cards")) || !m_query.next()) return std::nullopt;
    const int count = m_query.Text(0).toInt();
    m_query.finish();
    return count;
}

// Both deletes run even if the first fails; the result is true only if both succeed.
bool ImporterStore::ClearDepartments() {
    const bool departments = Run(QStringLiteral("DELETE FROM department"));
    return Run(QStringLiteral("DELETE FROM vm_orgtr")) && departments;
}

bool ImporterStore::ClearJobTitles() {
    return Run(QStringLiteral("DELETE FROM job_title"));
}

bool ImporterStore::ClearStaging() {
    return Run(QStringLiteral("DELETE FROM usertmp"));
}

bool ImporterStore::InsertDepartment(const QString& code, const QString& name) {
    return Run(QStringLiteral("INSERT INTO department (depart_code, depart_desc) VALUES (?, ?)"),
               {code, name});
}

bool ImporterStore::InsertJobTitle(const QString& code, const QString& name) {
    return Run(QStringLiteral("INSERT INTO job_title (position_code, position_desc) VALUES (?, ?)"),
               {code, name});
}

bool ImporterStore::InsertStaging(const StagingRow& r) {
    static const QString sql = QStringLiteral("INSERT INTO usertmp (") + kCardColumns +
                               QStringLiteral(") VALUES (") + Placeholders(11) + u')';
    return Run(sql, Values({r.staffNumber, r.cardNumber, r.name, r.photo, r.departCode, r.positionCode,
                            kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}));
}

// The delete runs before the insert and is not skipped when it fails; the result needs both to
// succeed.
bool ImporterStore::RebuildOrganTree() {
    const bool cleared =
        Run(QStringLiteral("DELETE FROM vm_orgtr WHERE NOT EXISTS "
                           "(SELECT 1 FROM department d WHERE d.depart_code = vm_orgtr.dp_code)"));
    return Run(QStringLiteral("INSERT INTO vm_orgtr (sc_code, br_code, dp_code, cp_code) "
                              "SELECT '', '', depart_code, '' FROM department")) &&
           cleared;
}

// Returns an empty vector both when usertmp is empty and when the select fails; FailuresSinceBegin
// tells the two apart.
std::vector<StagingRow> ImporterStore::ReadStaging() {
    std::vector<StagingRow> rows;
    if (!Run(QStringLiteral(
            "SELECT staff_number, card_number, name, photo, depart_code, position_code FROM usertmp")))
        return rows;
    while (m_query.next())
        rows.push_back({m_query.Text(0), m_query.Text(1), m_query.Text(2), m_query.Text(3), m_query.Text(4),
                        m_query.Text(5)});
    m_query.finish();
    return rows;
}

// Kept clock rows are written before the COPY, and the flush result is not checked here. The COPY
// goes straight through ServerCopyIn, so unlike Run it does not update m_lastSql.
bool ImporterStore::CopyRows(const QString& table, const QString& columns,
                             const std::vector<QStringList>& rows) {
    if (!m_clockRows.empty()) FlushClockRows();
    QString error;
    if (ServerCopyIn(m_db, table, columns.split(QStringLiteral(", ")), rows, &error)) return true;
    m_lastError = error;
    ++m_failures;
    m_log.WriteLog(m_errorTag + error);
    return false;
}

namespace {

// cardType fills card_type; the last four card columns are always empty.
QStringList StagingValues(const StagingRow& r, const QString& cardType) {
    return {r.staffNumber, r.cardNumber, r.name, r.photo, r.departCode, r.positionCode,
            cardType,      kEmpty,       kEmpty, kEmpty,  kEmpty};
}

// one is called for every row, even after a failure, because it is evaluated before ok; each
// failure is logged on its own and the result is false if any failed.
template <typename Rows, typename One> bool EachRow(const Rows& rows, One one) {
    bool ok = true;
    for (const auto& row : rows)
        ok = one(row) && ok;
    return ok;
}

} // namespace

// The table is dropped at commit, so its rows exist only within the current transaction.
bool ImporterStore::CopyStagingRows(const QString& table, const std::vector<StagingRow>& rows) {
    std::vector<QStringList> values;
    values.reserve(rows.size());
    for (const StagingRow& r : rows)
        values.push_back(StagingValues(r, kEmpty));
    return Run(QStringLiteral("CREATE TEMP TABLE ") + table +
               QStringLiteral(" (LIKE usertmp) ON COMMIT DROP")) &&
           CopyRows(table, kCardColumns, values);
}

// An empty vector skips the COPY and counts as success.
bool ImporterStore::InsertStagingRows(const std::vector<StagingRow>& rows) {
    if (!m_server) return EachRow(rows, [this](const StagingRow& r) { return InsertStaging(r); });
    std::vector<QStringList> values;
    values.reserve(rows.size());
    for (const StagingRow& r : rows)
        values.push_back(StagingValues(r, kEmpty));
    return rows.empty() || CopyRows(QStringLiteral("usertmp"), kCardColumns, values);
}

// cdext[i] belongs to cards[i], so cdext needs at least as many entries as cards. On the embedded
// database a card whose insert fails gets no vm_cdext row, because of the && short-circuit.
bool ImporterStore::InsertCards(const std::vector<StagingRow>& cards, const std::vector<QStringList>& cdext) {
    if (!m_server) {
        bool ok = true;
        for (size_t i = 0; i < cards.size(); ++i)
            ok = InsertCard(cards[i]) && InsertCdext(cdext[i]) && ok;
        return ok;
    }
    std::vector<QStringList> values;
    values.reserve(cards.size());
    for (const StagingRow& r : cards)
        values.push_back(StagingValues(r, QStringLiteral("U")));
    // New cards get card_type "U" as on the embedded path. vm_cdext is copied only if the cards
    // COPY succeeded.
    return cards.empty() || (CopyRows(QStringLiteral("cards"), kCardColumns, values) &&
                             CopyRows(QStringLiteral("vm_cdext"), kCdextColumns, cdext));
}

// On the embedded database each row makes two statements, and the department update runs even when
// the card update failed.
bool ImporterStore::UpdateCards(const std::vector<StagingRow>& rows) {
    if (!m_server)
        return EachRow(rows, [this](const StagingRow& r) {
            const bool card = UpdateCard(r);
            return UpdateCdextDepartment(r.staffNumber, r.departCode) && card;
        });
    // On the server the rows go into a transaction table by one COPY, and two set-based updates
    // join on staff_number; each later step runs only if the previous one succeeded.
    return rows.empty() ||
           (CopyStagingRows(QStringLiteral("vp_card_updates"), rows) &&
            Run(QStringLiteral(
                "UPDATE cards SET card_number = u.card_number, name = u.name, photo = u.photo, "
                "depart_code = u.depart_code, position_code = u.position_code FROM vp_card_updates u "
                "WHERE cards.staff_number = u.staff_number")) &&
            Run(QStringLiteral("UPDATE vm_cdext SET dp_code = u.depart_code FROM vp_card_updates u "
                               "WHERE vm_cdext.staff_number = u.staff_number")));
}

// The NOT EXISTS check makes this idempotent, so a staff number that already has a vm_annle row is
// left alone.
bool ImporterStore::AddAnnualLeaves(const std::vector<StagingRow>& rows) {
    if (!m_server)
        return EachRow(rows, [this](const StagingRow& r) { return AddAnnualLeave(r.staffNumber, r.name); });
    return rows.empty() ||
           (CopyStagingRows(QStringLiteral("vp_new_leave"), rows) &&
            Run(QStringLiteral(
                "INSERT INTO vm_annle (staff_number, name, al_entitled, al_taken, al_adjusted, "
                "al_balance) SELECT n.staff_number, n.name, 288, 0, 0, 288 FROM vp_new_leave n "
                "WHERE NOT EXISTS (SELECT 1 FROM vm_annle a WHERE a.staff_number = n.staff_number)")));
}

QStringList ImporterStore::ReadCardStaffNumbers() {
    QStringList staff;
    if (!Run(QStringLiteral("SELECT staff_number FROM cards"))) return staff;
    while (m_query.next())
        staff << m_query.Text(0);
    m_query.finish();
    return staff;
}

bool ImporterStore::UpdateCard(const StagingRow& r) {
    return Run(QStringLiteral("UPDATE cards SET card_number = ?, name = ?, photo = ?, depart_code = ?, "
                              "position_code = ? WHERE staff_number = ?"),
               Values({r.cardNumber, r.name, r.photo, r.departCode, r.positionCode, r.staffNumber}));
}

bool ImporterStore::UpdateCdextDepartment(const QString& staffNumber, const QString& departCode) {
    return Run(QStringLiteral("UPDATE vm_cdext SET dp_code = ? WHERE staff_number = ?"),
               Values({departCode, staffNumber}));
}

bool ImporterStore::InsertCard(const StagingRow& r) {
    static const QString sql = QStringLiteral("INSERT INTO cards (") + kCardColumns +
                               QStringLiteral(") VALUES (") + Placeholders(11) + u')';
    return Run(sql, Values({r.staffNumber, r.cardNumber, r.name, r.photo, r.departCode, r.positionCode,
                            QStringLiteral("U"), kEmpty, kEmpty, kEmpty, kEmpty}));
}

bool ImporterStore::InsertCdext(const QStringList& values) {
    static const QString sql = QStringLiteral("INSERT INTO vm_cdext (") + kCdextColumns +
                               QStringLiteral(") VALUES (") + Placeholders(18) + u')';
    return Run(sql, Values(values));
}

// The CASTs give the server a type for parameters that appear only in a SELECT without FROM;
// staffNumber is bound twice, once for the value and once for the check.
bool ImporterStore::AddAnnualLeave(const QString& staffNumber, const QString& name) {
    return Run(
        QStringLiteral("INSERT INTO vm_annle (staff_number, name, al_entitled, al_taken, al_adjusted, "
                       "al_balance) SELECT CAST(? AS TEXT), CAST(? AS TEXT), 288, 0, 0, 288 WHERE NOT EXISTS "
                       "(SELECT 1 FROM vm_annle WHERE staff_number = ?)"),
        Values({staffNumber, name, staffNumber}));
}

// Every column is read as text, with the column count taken once from the result.
std::optional<std::vector<QStringList>> ImporterStore::ReadRows(const QString& sql) {
    if (!Run(sql)) return std::nullopt;
    std::vector<QStringList> rows;
    const int columns = m_query.ColumnCount();
    while (m_query.next()) {
        QStringList row;
        for (int c = 0; c < columns; ++c)
            row << m_query.Text(c);
        rows.push_back(row);
    }
    // A fetch that fails part-way ends the loop like a normal end of rows; checking the query's
    // error here tells the two apart, so a partial result is never returned.
    if (!m_query.error().isEmpty()) {
        m_log.WriteLog(QStringLiteral("<SQL>") + m_query.error());
        return std::nullopt;
    }
    m_query.finish();
    return rows;
}

std::optional<std::vector<QStringList>> ImporterStore::ReadDepartedCards() {
    return ReadRows(QStringLiteral("SELECT ") + kCardColumns + u' ' + kDepartedCards);
}
bool ImporterStore::DeleteDepartedCards() {
    return Run(QStringLiteral("DELETE ") + kDepartedCards);
}
std::optional<std::vector<QStringList>> ImporterStore::ReadDepartedCdext() {
    return ReadRows(QStringLiteral("SELECT ") + kCdextColumns + u' ' + kDepartedCdext);
}
bool ImporterStore::DeleteDepartedCdext() {
    return Run(QStringLiteral("DELETE ") + kDepartedCdext);
}
bool ImporterStore::DeleteDepartedAttendance() {
    return Run(QStringLiteral("DELETE ") + kDepartedAttendance);
}
std::optional<std::vector<QStringList>> ImporterStore::ReadOrphanAnnualLeave() {
    return ReadRows(
        QStringLiteral("SELECT staff_number, name, al_entitled, al_taken, al_adjusted, al_balance ") +
        kOrphanAnnualLeave);
}
bool ImporterStore::DeleteOrphanAnnualLeave() {
    return Run(QStringLiteral("DELETE ") + kOrphanAnnualLeave);
}
std::optional<std::vector<QStringList>> ImporterStore::ReadOrphanSchedule() {
    return ReadRows(
        QStringLiteral("SELECT staff_number, shift_date, shift_tag, leave_tag, shift2_tag, shift3_tag, "
                       "shift4_tag, remark ") +
        kOrphanSchedule);
}
bool ImporterStore::DeleteOrphanSchedule() {
    return Run(QStringLiteral("DELETE ") + kOrphanSchedule);
}

// Success with no matching row gives false; nullopt only when the statement itself failed.
std::optional<bool> ImporterStore::ClockFileImported(const QString& name, qint64 size, const QString& sum) {
    if (!Run(QStringLiteral("SELECT 1 FROM vm_clkfl WHERE file_name = ? AND file_size = ? AND file_sum = ?"),
             {name, size, sum}))
        return std::nullopt;
    const bool found = m_query.next();
    m_query.finish();
    return found;
}

bool ImporterStore::RecordClockFile(const QString& name, qint64 size, const QString& sum,
                                    const QString& stamp) {
    return Run(QStringLiteral(
                   "INSERT INTO vm_clkfl (file_name, file_size, file_sum, imported_at) VALUES (?, ?, ?, ?)"),
               {name, size, sum, stamp});
}

// The advisory lock belongs to the server session, so it is held across transactions until
// UnlockSite or disconnect. The CASE turns the boolean into 1 or 0, so the result is compared as
// text.
std::optional<bool> ImporterStore::TryLockSite() {
    if (!m_server) return true;
    if (!Run(QStringLiteral("SELECT CASE WHEN pg_try_advisory_lock(") + kSiteLockKey +
             QStringLiteral(") THEN 1 ELSE 0 END")) ||
        !m_query.next())
        return std::nullopt;
    const bool locked = m_query.Text(0) == u"1";
    m_query.finish();
    return locked;
}

void ImporterStore::UnlockSite() {
    if (m_server && Run(QStringLiteral("SELECT pg_advisory_unlock(") + kSiteLockKey + u')')) m_query.finish();
}

std::optional<bool> ImporterStore::ClockExists(const QString& card, const QString& date, const QString& time,
                                               const QString& job, const QString& tran) {
    // The rows kept back are looked at here, so that a look-up need not write them first.
    const QString key = ClockKey(card, date, time, job, tran);
    // A kept row counts as existing before it is written, so two equal rows in one group are
    // caught.
    if (m_clockKeys.contains(key)) return true;
    if (const auto known = m_knownKeys.constFind(key); known != m_knownKeys.constEnd()) return *known;
    // keepClockRows is passed because the kept rows were already checked through m_clockKeys
    // above, so the look-up need not flush them.
    if (!Run(
            QStringLiteral("SELECT 1 FROM vm_tmclk WHERE card_number = ? AND tc_date = ? AND tc_time = ? AND "
                           "job_code = ? AND tran_code = ? LIMIT 1"),
            Values({card, date, time, job, tran}), true))
        return std::nullopt;
    const bool found = m_query.next();
    m_query.finish();
    return found;
}

// A card shared by several rows gives the first staff number returned. No row gives nullopt with
// error untouched; a failure also sets error.
std::optional<QString> ImporterStore::FindCardStaffNumber(const QString& card, QString* error) {
    if (!Run(QStringLiteral("SELECT staff_number FROM cards WHERE card_number = ?"), Values({card}), true)) {
        if (error) *error = m_lastError;
        return std::nullopt;
    }
    std::optional<QString> staff;
    if (m_query.next()) staff = m_query.Text(0);
    m_query.finish();
    return staff;
}

std::optional<std::pair<QString, QString>> ImporterStore::ReadStaffExtension(const QString& staffNumber,
                                                                             QString* error) {
    if (!Run(QStringLiteral("SELECT ot_entitled, on_shift FROM vm_cdext WHERE staff_number = ?"),
             Values({staffNumber}), true)) {
        if (error) *error = m_lastError;
        return std::nullopt;
    }
    std::optional<std::pair<QString, QString>> ext;
    if (m_query.next()) ext = std::make_pair(m_query.Text(0), m_query.Text(1));
    m_query.finish();
    return ext;
}

// Each key is (card, date, time, job, tran) at indexes 0 to 4. After a failure m_knownKeys stays
// empty and ClockExists falls back to statements.
void ImporterStore::PrefetchClockKeys(const std::vector<QStringList>& keys) {
    m_knownKeys.clear();
    if (!m_server || keys.empty()) return;
    // Rows kept back are written first: the answers must hold after they are.
    if (!FlushClockRows()) return;
    // One select returns the rows of the batch's cards on the batch's days: one probe of
    // vm_tmclk's card-and-date index per (card, date) pair. A range of dates per card would read
    // every day between the batch's first and last date, which for a file whose dates are not in
    // order (a year's turn, two controllers' files joined) is most of the table.
    QSet<QString> pairs;
    QStringList cards, dates;
    // Duplicate (card, date) pairs are sent once; cards and dates stay parallel arrays, which
    // unnest pairs by position.
    for (const QStringList& k : keys)
        if (const QString pair = DayKey(k[0], k[1]); !pairs.contains(pair)) {
            pairs.insert(pair);
            cards << k[0];
            dates << k[1];
        }
    QSet<QString> found;
    QString error;
    // OFFSET 0 keeps the look-up per pair by the index: with statistics that are old after a
    // large import the server may otherwise read all of vm_tmclk.
    if (!ServerSelect(
            m_db,
            QStringLiteral("SELECT c.card_number, c.tc_date, v.tc_time, v.job_code, v.tran_code FROM "
                           "unnest(CAST(? AS TEXT[]), CAST(? AS TEXT[])) AS c(card_number, tc_date) "
                           "CROSS JOIN LATERAL (SELECT tc_time, job_code, tran_code FROM vm_tmclk "
                           "WHERE card_number = c.card_number AND tc_date = c.tc_date OFFSET 0) v"),
            {ServerArray(cards), ServerArray(dates)}, [](const QStringList&) {},
            [&](QStringList&& row) { found.insert(ClockKey(row[0], row[1], row[2], row[3], row[4])); },
            &error)) {
        ++m_failures;
        m_log.WriteLog(m_errorTag + error);
        return;
    }
    // Every key asked for gets an entry, false when absent, so ClockExists can answer negatives
    // without a statement too.
    for (const QStringList& k : keys) {
        const QString key = ClockKey(k[0], k[1], k[2], k[3], k[4]);
        m_knownKeys.insert(key, found.contains(key));
    }
}

// Refused rows are logged under m_clockRowsTag when they are written, so a change of error tag
// flushes the current group first and each group keeps one tag.
void ImporterStore::InsertClock(const ClockRow& row) {
    if (!m_clockRows.empty() && m_clockRowsTag != m_errorTag) FlushClockRows();
    if (m_clockRows.empty()) m_clockRowsTag = m_errorTag;
    m_clockRows.push_back(row);
    const QString key = ClockKey(row[5], row[1], row[2], row[3], row[4]);
    m_clockKeys.insert(key);
    // A prefetched key turns true at once, so ClockExists sees the new row.
    if (const auto known = m_knownKeys.find(key); known != m_knownKeys.end()) *known = true;
    // The day is checked by (staff, date), but the stamp goes into the (staff, tran) list;
    // upper_bound keeps that list sorted for KnownWindow.
    if (m_knownDays.contains(DayKey(row[0], row[1]))) {
        QStringList& stamps = m_dayStamps[DayKey(row[0], row[4])];
        const QString stamp = row[1] + row[2];
        stamps.insert(std::upper_bound(stamps.begin(), stamps.end(), stamp) - stamps.begin(), stamp);
    }
    // The server's group is 4096 rows by COPY, the embedded database's 64 by one statement.
    if (m_clockRows.size() >= (m_server ? kServerClockGroup : kClockGroup)) FlushClockRows();
}

bool ImporterStore::FlushClockRows() {
    if (m_clockRows.empty()) return true;
    // Rows and keys are taken out before writing, so the Run calls below, which flush kept rows
    // themselves, find nothing to flush and do not recurse.
    const std::vector<ClockRow> rows = std::exchange(m_clockRows, {});
    m_clockKeys.clear();
    if (m_server) {
        QString error;
        if (ServerCopyIn(m_db, QStringLiteral("vm_tmclk"), kTmclkColumns.split(QStringLiteral(", ")), rows,
                         &error))
            return true;
        m_lastError = error;
        ++m_failures;
        m_log.WriteLog(m_clockRowsTag + error);
        return false;
    }
    // For the embedded groups, m_errorTag is swapped for the tag in force when the first row was
    // kept, and restored afterwards.
    const QString tag = std::exchange(m_errorTag, m_clockRowsTag);
    // Groups of kClockGroup rows, the rest in groups of halving size: a handful of statement texts,
    // each prepared once.
    bool ok = true;
    size_t next = 0;
    // 100 rows make one 64-row statement, one of 32 and one of 4 (16 and 8 do not fit the last 4).
    // The loop stops at the first refused group.
    for (size_t size = kClockGroup; size > 0 && ok; size /= 2) {
        while (rows.size() - next >= size && ok) {
            m_groupValues.clear();
            m_groupValues.reserve(qsizetype(size * kClockColumns));
            for (size_t r = next; r < next + size; ++r)
                for (const QString& value : rows[r])
                    m_groupValues.append(value.isNull() ? kEmpty : value);
            ok = Run(ClockInsertSql(size), m_groupValues);
            next += size;
        }
    }
    m_errorTag = tag;
    return ok;
}

// staffDays holds (staff number, "yyyymmdd") at indexes 0 and 1. On failure both caches stay empty
// and ReadClockWindow uses statements.
void ImporterStore::PrefetchClockDays(const std::vector<QStringList>& staffDays) {
    m_knownDays.clear();
    m_dayStamps.clear();
    if (!m_server || staffDays.empty()) return;
    if (!FlushClockRows()) return;
    // One probe of vm_tmclk's staff-and-date index per day, as for the duplicate check.
    QStringList staff, dates;
    QSet<QString> days;
    for (const QStringList& d : staffDays)
        if (const QString day = DayKey(d[0], d[1]); !days.contains(day)) {
            days.insert(day);
            staff << d[0];
            dates << d[1];
        }
    // Stamps are gathered by (staff, tran), while the days fetched go into m_knownDays by (staff,
    // date); a day with no rows is still known, so it is answered as empty.
    QHash<QString, QStringList> stamps;
    QString error;
    if (!ServerSelect(
            m_db,
            QStringLiteral("SELECT c.staff_number, v.tran_code, c.tc_date || v.tc_time FROM "
                           "unnest(CAST(? AS TEXT[]), CAST(? AS TEXT[])) AS c(staff_number, tc_date) "
                           "CROSS JOIN LATERAL (SELECT tran_code, tc_time FROM vm_tmclk WHERE "
                           "staff_number = c.staff_number AND tc_date = c.tc_date OFFSET 0) v"),
            {ServerArray(staff), ServerArray(dates)}, [](const QStringList&) {},
            [&](QStringList&& row) { stamps[DayKey(row[0], row[1])] << row[2]; }, &error)) {
        ++m_failures;
        m_log.WriteLog(m_errorTag + error);
        return;
    }
    // Sorting each list matches the ORDER BY of ReadClockWindow's statement.
    for (QStringList& list : stamps)
        std::sort(list.begin(), list.end());
    m_dayStamps = std::move(stamps);
    m_knownDays = std::move(days);
}

// from and to are "yyyymmddhhmm"; their first eight characters bound tc_date.
std::optional<QStringList> ImporterStore::ReadClockWindow(const QString& staffNumber, const QString& tran,
                                                          const QString& from, const QString& to) {
    // The date bounds repeat the window's dates so that the staff-and-date index serves the look-up.
    static const QString sql = QStringLiteral(
        "SELECT tc_date, tc_time FROM vm_tmclk WHERE staff_number = ? AND tran_code = ? AND "
        "tc_date >= ? AND tc_date <= ? AND tc_date || tc_time >= ? AND tc_date || tc_time <= ? "
        "ORDER BY tc_date, tc_time");
    const QVariantList values = Values({staffNumber, tran, from.left(8), to.left(8), from, to});
    // A cached answer still records the statement and its values, so LastStatementText describes
    // the window that was answered.
    if (const std::optional<QStringList> known = KnownWindow(staffNumber, tran, from, to)) {
        m_lastSql = sql;
        m_lastValues = values;
        return known;
    }
    // Run flushes kept rows first, so the window includes rows written by InsertClock.
    if (!Run(sql, values)) return std::nullopt;
    QStringList stamps;
    while (m_query.next())
        stamps << m_query.Text(0) + m_query.Text(1);
    m_query.finish();
    return stamps;
}

// Answers only windows of at most three calendar days in which every day is prefetched; a from
// after to gives an empty window, as the statement would.
std::optional<QStringList> ImporterStore::KnownWindow(const QString& staffNumber, const QString& tran,
                                                      const QString& from, const QString& to) const {
    const QDate first = QDate::fromString(from.left(8), QStringLiteral("yyyyMMdd"));
    const QDate last = QDate::fromString(to.left(8), QStringLiteral("yyyyMMdd"));
    // Dates that do not parse send the window to the statement.
    if (!first.isValid() || !last.isValid() || first.daysTo(last) > 2) return std::nullopt;
    for (QDate d = first; d <= last; d = d.addDays(1))
        if (!m_knownDays.contains(DayKey(staffNumber, d.toString(QStringLiteral("yyyyMMdd")))))
            return std::nullopt;
    QStringList window;
    // The filter repeats the statement's conditions on date prefix and full stamp, so both paths
    // return the same stamps in the same sorted order.
    for (const QString& stamp : m_dayStamps.value(DayKey(staffNumber, tran)))
        if (stamp.left(8) >= from.left(8) && stamp.left(8) <= to.left(8) && stamp >= from && stamp <= to)
            window << stamp;
    return window;
}

bool ImporterStore::MoveClock(const QString& staffNumber, const QString& tran, const QString& stamp,
                              const QString& date, const QString& time) {
    // A moved row may have been a prefetched duplicate-check key: those are looked up again.
    m_knownKeys.clear();
    // The prefetched days follow; a row they do not hold (read by a statement) moved into one of
    // them would be missing, so they are given up then.
    QStringList& stamps = m_dayStamps[DayKey(staffNumber, tran)];
    // Each cached copy of stamp is moved, then the list is sorted again so it stays in order.
    if (stamps.contains(stamp)) {
        for (QString& s : stamps)
            if (s == stamp) s = date + time;
        std::sort(stamps.begin(), stamps.end());
    } else if (m_knownDays.contains(DayKey(staffNumber, date))) {
        m_knownDays.clear();
        m_dayStamps.clear();
    }
    // Run writes kept rows before the update, so a kept row with this stamp is moved too.
    return Run(QStringLiteral("UPDATE vm_tmclk SET tc_date = ?, tc_time = ? WHERE staff_number = ? AND "
                              "tran_code = ? AND tc_date || tc_time = ?"),
               Values({date, time, staffNumber, tran, stamp}));
}

} // namespace vp
