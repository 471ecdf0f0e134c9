/*
 * Implements the two sources a StoreRows reads from and the packed AheadTable. A StoreRows
 * forwards to its SqlQuery when it has one; otherwise it walks a list of row numbers in an
 * AheadTable, with m_onRow telling whether a current row exists. AheadTable keeps all cell texts
 * end to end in m_text, with m_ends holding each cell's end. Index groups rows by up to two key
 * cells for AppendRowsOf. The Convert methods derive typed values once Get has filled the fields.
 */
#include "agent/engine/read_rows.h"
#include "agent/engine/query_helpers.h"

namespace vp {

StoreRows& StoreRows::operator=(StoreRows&& other) noexcept {
    if (this != &other) {
        // The new rows may come from the same query component (the same statement run again):
        // that component is already on its new rows and must not be ended.
        if (m_query && m_query != other.m_query) m_query->finish();
        m_query = other.m_query;
        m_table = other.m_table;
        m_rows = std::move(other.m_rows);
        m_pos = other.m_pos;
        m_onRow = other.m_onRow;
        m_positions = std::move(other.m_positions);
        m_positionsOf = other.m_positionsOf;
        // The moved-from rows are cleared so that their destructor's finish cannot end the query
        // now held here.
        other.m_positionsOf = nullptr;
        other.m_query = nullptr;
        other.m_table = nullptr;
        other.m_onRow = false;
    }
    return *this;
}

bool StoreRows::next() {
    // On a table, next advances only from a current row, so after the end it stays false. With 3
    // rows, m_pos goes 0→1→2 (true), then 3 (false).
    if (m_query) return m_onRow = m_query->next();
    if (!m_table || !m_onRow) return false;
    return m_onRow = ++m_pos < m_rows.size();
}

QString StoreRows::Text(const QString& column) const {
    if (m_query) return FieldText(*m_query, column);
    if (!m_table || !m_onRow) return QString();
    return Text(ColumnIndex(column));
}

QString StoreRows::Text(int column) const {
    if (m_query) return FieldText(*m_query, column);
    if (!m_table || !m_onRow) return QString();
    return m_table->Cell(m_rows[m_pos], column);
}

void AheadTable::Reset() {
    columns.clear();
    layouts.clear();
    m_index.clear();
    m_width = 0;
    m_loaded = false;
    m_text.truncate(0);
    m_ends.clear();
}

void AheadTable::Index(const std::vector<int>& keyColumns) {
    m_index.clear();
    for (int row = 0; row < Rows(); ++row) {
        // A missing second key column gives an empty view, so single-column keys compare on the
        // first cell alone.
        const Key key{keyColumns.size() > 0 ? View(row, keyColumns[0]) : QStringView(),
                      keyColumns.size() > 1 ? View(row, keyColumns[1]) : QStringView()};
        const auto [it, added] = m_index.try_emplace(key);
        KeyRows& rows = it->second;
        // Rows are kept as one run plus a list. Rows 4,5,6,9 give first 4, count 3, more [9]. Once
        // more has an entry, adjacent rows also go there: 4,5,9,10 give count 2, more [9,10].
        if (added)
            rows = {row, 1, {}};
        else if (rows.more.empty() && rows.first + rows.count == row)
            ++rows.count;
        else
            rows.more.push_back(row);
    }
}

void AheadTable::AppendRowsOf(std::vector<int>& rows, QStringView first, QStringView second) const {
    const auto it = m_index.find(Key{first, second});
    if (it == m_index.end()) return;
    // The run comes before the listed rows, and every listed row is later than the run, so read
    // order holds.
    for (int row = it->second.first; row < it->second.first + it->second.count; ++row)
        rows.push_back(row);
    rows.insert(rows.end(), it->second.more.begin(), it->second.more.end());
}

QStringView AheadTable::View(int row, int column) const {
    if (column < 0 || column >= m_width) return {};
    // Cells are laid out row by row: with width 3, row 2 column 1 is cell 7.
    const size_t cell = size_t(row) * size_t(m_width) + size_t(column);
    // A cell starts where the previous one ends (decoded from its NULL encoding); cell 0 starts at
    // 0.
    const qsizetype begin = Begin(cell);
    return QStringView(m_text).mid(begin, End(cell) - begin);
}

QString AheadTable::Cell(int row, int column) const {
    if (column < 0 || column >= m_width) return QString();
    const size_t cell = size_t(row) * size_t(m_width) + size_t(column);
    // A negative end marks NULL, giving the null text. A NULL cell ending at offset 0 is stored as
    // -1, which tells it apart from an empty cell ending at 0.
    if (m_ends[cell] < 0) return QString();
    const QStringView view = View(row, column);
    // An empty value is a text that is not null, as a query component reads it.
    return view.isEmpty() ? QString(QLatin1StringView("")) : view.toString();
}

int StoreRows::ColumnIndex(const QString& column) const {
    if (m_query) return m_query->ColumnIndex(column);
    if (!m_table) return -1;
    const auto it = m_table->columns.constFind(column);
    // The exact name is tried first, then its lower case, since the table's names are lower case:
    // "Tr_Date" finds "tr_date".
    return it != m_table->columns.cend() ? it.value() : m_table->columns.value(column.toLower(), -1);
}

const int* StoreRows::Positions(const void* key, std::span<const char* const> names) const {
    const auto find = [&](std::vector<int>& positions) {
        positions.clear();
        for (const char* name : names) {
            const int at = ColumnIndex(QLatin1String(name));
            // Positions are all-or-nothing: an unknown name throws before any position is cached.
            if (at < 0) throw UnknownColumn{QString::fromLatin1(name)};
            positions.push_back(at);
        }
    };
    // A table's positions are cached by the column list's address and shared by every StoreRows on
    // that table. A query caches one list at a time.
    if (m_table) {
        const auto it = m_table->layouts.find(key);
        if (it != m_table->layouts.end()) return it->second.data();
        std::vector<int> positions;
        find(positions);
        return m_table->layouts.emplace(key, std::move(positions)).first->second.data();
    }
    if (m_positionsOf != key) {
        // Cleared before the search, so a throw leaves no list marked as found with partial
        // positions.
        m_positionsOf = nullptr;
        find(m_positions);
        m_positionsOf = key;
    }
    return m_positions.data();
}

int StoreRows::Count() {
    if (m_query) {
        const int count = RecordCount(*m_query);
        // RecordCount moves the query back to its first row; m_onRow follows whether that row
        // exists.
        m_onRow = m_query->isValid();
        return count;
    }
    // Table rows also go back to the first row; no rows means no current row.
    m_pos = 0;
    m_onRow = !m_rows.empty();
    return int(m_rows.size());
}

void StoreRows::finish() {
    if (m_query) m_query->finish();
    m_query = nullptr;
    m_positionsOf = nullptr;
    m_table = nullptr;
    m_onRow = false;
}

QString WidenDate(const QString& date) {
    if (date.size() != 6) return date;
    // Only 6-character texts change, and the first two characters are compared as text. A date
    // starting "89" gets "20"; one starting "95" gets "19".
    return (date.left(2) < u"90" ? QStringLiteral("20") : QStringLiteral("19")) + date;
}

void RosterLeaveRow::Convert() {
    for (QString* tag : {&leave_tag, &shift2_tag, &shift3_tag, &shift4_tag})
        *tag = tag->trimmed();
}

void LeaveTypeRow::Convert() {
    leave_desc = leave_desc.trimmed();
    halfDay = half_day == u"1";
    // half_day must be exactly "1" untrimmed; " 1" counts only for cancel_inout and am_pm.
    cancelInOut = cancel_inout.trimmed() == u"1";
    morning = am_pm.trimmed() == u"1";
}

void TransRow::Convert() {
    date = WidenDate(tr_date.trimmed());
    // tr_code is compared untrimmed, so " >" reads as an in.
    out = tr_code == u">";
}

void ScheduleRow::Convert() {
    const QString mode = ot_mode.trimmed().left(1);
    // Only the first trimmed character counts: "2x" gives "C", and empty gives "N".
    otMode = mode == u"1"   ? QStringLiteral("A")
             : mode == u"2" ? QStringLiteral("C")
             : mode == u"3" ? QStringLiteral("E")
                            : QStringLiteral("N");
    for (QString* figure : {&ot_offset, &ot_minimum_min, &ot_rounding_min, &ot_jobcode})
        *figure = figure->trimmed();
}

void ShiftGroupRow::Convert() {
    // " none " counts as no group.
    none = shift_grp.trimmed().toUpper() == u"NONE";
}

void AutoFitPatternRow::Convert() {
    tag = misc.trimmed().toUpper();
}

void ClockReasonRow::Convert() {
    reason_string = reason_string.trimmed();
}

} // namespace vp
