/*
 * Exports the card table into three quoted text files, reloads the organisation and staging tables
 * from them, and merges the staging rows into the card tables. Run fixes the order: the export
 * comes first, then the department-file check, then the reload in its own committed transaction,
 * then the ini reset. The staging walk and the queued card writes follow in a second transaction.
 * GetTheTextFiles builds the department and position codes that the card lines refer to, and
 * AppendRec reads every file back through GetToken. The photo index (m_photoFrom, m_photoTo,
 * m_photos) is filled by IndexPhotos at the start of each staging walk and is then read by
 * CopyPhoto.
 */
#include "importer/card_merge.h"

#include "importer/text_files.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace vp {

namespace {

const QString kDeparFile = QStringLiteral("vm_depar.txt");
const QString kSectiFile = QStringLiteral("vm_secti.txt");
const QString kCardsFile = QStringLiteral("vm_cards.txt");
const QStringList kCardFields = {QStringLiteral("Staff_Number"), QStringLiteral("Card_Number"),
                                 QStringLiteral("Name"),         QStringLiteral("User1"),
                                 QStringLiteral("User2"),        QStringLiteral("Spare1")};

// A value as the text files carry it: a double quote inside would end the field early, and a
// line break would end the line (the rest a line of its own). A NUL byte, which the server
// cannot store, goes the same way on every database.
QString Quoted(const QString& value) {
    // Each quote, CR, LF or NUL becomes one space, so the length stays the same: a"b gives "a b"
    // with its quotes around it.
    QString text = value;
    for (QChar& c : text)
        if (c == u'"' || c == u'\r' || c == u'\n' || c == QChar(0)) c = u' ';
    return u'"' + text + u'"';
}

// Distinct upper-cased names in order of first appearance.
struct NameList {
    // Rank k belongs to names[k-1]; Add keeps the two members in step.
    QStringList names;
    QHash<QString, int> rank; // name -> 1-based rank
    bool Add(const QString& name) {
        // A repeated name keeps its first rank, and false tells the caller not to write a second
        // line for it.
        if (rank.contains(name)) return false;
        names << name;
        rank.insert(name, static_cast<int>(names.size()));
        return true;
    }
};

// A photo name is a plain file name; anything that would lead out of the photo folder is refused.
bool PlainFileName(const QString& name) {
    // Only the two separators and the dot names are refused; an empty name is refused too, so the
    // folder itself is never copied.
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != u"." && name != u"..";
}

// Replaces to with a copy of from. A plain copy: the library's copy syncs every file to the disk,
// which made a merge of many card holders wait on the disk for each photo.
bool CopyPhotoFile(const QString& from, const QString& to) {
    QFile in(from);
    // A source that cannot be opened leaves the destination as it was.
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = in.readAll();
    QFile out(to);
    // Truncate replaces an older photo of the same name; a short write counts as failure.
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

} // namespace

void GetToken(const QString& line, QStringList& fields) {
    // Trace of "S01","SALES": the first field runs from the quote at 0 to the quote at 4 and gives
    // S01, the scan skips to the comma at 5, then reads SALES; with no further comma it returns.
    // An unclosed field runs to the line end, and two quotes in a row give an empty field.
    if (line.size() <= 1) return;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        while (i < n && line[i] != u'"')
            ++i;
        if (i >= n) return;
        const qsizetype start = ++i;
        while (i < n && line[i] != u'"')
            ++i;
        fields << line.mid(start, i - start);
        while (i < n && line[i] != u',')
            ++i;
        if (i >= n) return;
        ++i;
    }
}

QString OrganCode(const QString& upperName, int rank) {
    // Hex digits are padded to two but never cut: SALES with rank 10 gives S0A, and rank 256 gives
    // S100. An empty name gives just the digits.
    return upperName.left(1) + QString::number(rank, 16).toUpper().rightJustified(2, u'0');
}

CardMerge::Outcome CardMerge::Run(const TableRead* cards, int* processed, QString* error) {
    *processed = 0;
    // Removed first so that no cards file from an earlier pass is left in the work folder when
    // this export stops before writing one.
    QFile::remove(m_c.workFolder + kCardsFile);
    m_c.status.ShowStatus(QStringLiteral("Linked to KestroWIN ..."));
    m_c.log.LogDetail(0, QStringLiteral("Generate text files"));
    if (!GetTheTextFiles(cards, error)) return Outcome::Failed;
    // The export just wrote this file. If it cannot be found here, the work folder path is taken
    // as wrong and nothing is reloaded.
    if (!QFileInfo::exists(m_c.workFolder + kDeparFile)) {
        m_c.log.WriteLog(QStringLiteral("System Path Error."));
        return Outcome::SystemPathError;
    }
    // The reload commits on its own. A failure in the merge transaction below leaves the reloaded
    // departments, positions and staging rows in place.
    if (!ReloadOrganisation(error)) return Outcome::Failed;
    if (!ClearINIOrganEntry(error)) return Outcome::Failed;
    QFile::remove(FindFileCaseInsensitive(m_c.programFolder, QStringLiteral("VelmarP.Org")));

    if (!m_c.store.Begin()) {
        *error = QStringLiteral("the merge could not start a transaction");
        return Outcome::Failed;
    }
    const std::vector<QueuedPair> pairs = StagingWalk();
    ExecuteQueued(pairs);
    if (!m_c.store.Commit()) {
        *error = QStringLiteral("the merge could not be committed");
        return Outcome::Failed;
    }
    *processed = static_cast<int>(pairs.size());
    return Outcome::Merged;
}

bool CardMerge::ReloadOrganisation(QString* error) {
    ImporterStore& store = m_c.store;
    if (!store.Begin()) {
        *error = QStringLiteral("the organisation tables could not be reloaded");
        return false;
    }
    // Departments are reloaded before the tree is rebuilt because the rebuild reads them. Staging
    // is cleared and refilled last, from the cards file.
    store.ClearDepartments();
    m_c.log.LogDetail(0, QStringLiteral("Clear department/vm_orgtr"));
    AppendRec(Table::Department, kDeparFile);
    m_c.log.LogDetail(0, QStringLiteral("UpdateOrganTree"));
    UpdateOrganTreeEntry();
    store.ClearJobTitles();
    AppendRec(Table::JobTitle, kSectiFile);
    store.ClearStaging();
    AppendRec(Table::Staging, kCardsFile);
    // Insert results are not checked here; only a failed commit stops the merge.
    if (!store.Commit()) {
        *error = QStringLiteral("the organisation tables could not be committed; the previous rows stay");
        return false;
    }
    return true;
}

void CardMerge::OpenOtherTables() {
    // Both tables are read with an empty field list only to see whether they open. The rows are
    // thrown away, and the first failure is logged and ends the check.
    for (const QString& name : {QStringLiteral("User1.db"), QStringLiteral("user2.db")}) {
        const TableRead table =
            ReadAccessTable(m_c.reader, FindFileCaseInsensitive(m_c.options.KDotWinPath, name), {});
        if (table.ok) continue;
        m_c.log.WriteLog(QStringLiteral("Failed to open KestroWin Files (cards,user1,user2) in [") +
                         m_c.options.KDotWinPath.toUpper() + u']');
        m_c.log.WriteLog(name + QStringLiteral(": ") + table.error);
        return;
    }
}

bool CardMerge::GetTheTextFiles(const TableRead* cards, QString* error) {
    // A null table and one that failed to read are handled alike.
    const bool readable = cards && cards->ok;
    if (readable) {
        OpenOtherTables();
    } else {
        m_c.log.WriteLog(QStringLiteral("Failed to open KestroWin Files (cards,user1,user2) in [") +
                         m_c.options.KDotWinPath.toUpper() + u']');
    }
    NameList departments, positions;
    QStringList deparLines, sectiLines;
    if (readable) {
        // Codes come from every row, including rows skipped below for a repeated staff number. For
        // the departments sales, hr and Sales, the lines written are S01 SALES and H02 HR.
        for (const QStringList& row : cards->rows) {
            const QString dept = row[3].toUpper();
            const QString pos = row[4].toUpper();
            if (departments.Add(dept))
                deparLines << Quoted(OrganCode(dept, departments.rank[dept])) + u',' + Quoted(dept);
            if (positions.Add(pos))
                sectiLines << Quoted(OrganCode(pos, positions.rank[pos])) + u',' + Quoted(pos);
        }
    }
    // When the card table could not be read, these files are still replaced with empty ones before
    // the false result, so a stale file cannot be reloaded later.
    if (!WriteTextLines(m_c.workFolder + kDeparFile, deparLines, WriteMode::Replace, error) ||
        !WriteTextLines(m_c.workFolder + kSectiFile, sectiLines, WriteMode::Replace, error))
        return false;
    if (!readable) {
        *error = QStringLiteral("Cards.db: ") + (cards ? cards->error : QStringLiteral("not read"));
        return false;
    }
    // An empty name is looked up as XXX. A name with no rank is written as it stands, otherwise
    // its code is written.
    const auto codeOf = [](const NameList& list, const QString& upper) {
        const QString name = upper.isEmpty() ? QStringLiteral("XXX") : upper;
        const auto found = list.rank.constFind(name);
        return found == list.rank.constEnd() ? name : OrganCode(name, *found);
    };
    QStringList cardLines;
    cardLines.reserve(static_cast<qsizetype>(cards->rows.size()));
    // A staff number is one card holder: the first row of a staff number is merged, a later one
    // is logged and left out (a merge would otherwise give both rows' cards the last row's values).
    QSet<QString> staffNumbers;
    for (const QStringList& row : cards->rows) {
        const QString staff = row[0].toUpper();
        if (staffNumbers.contains(staff)) {
            m_c.log.WriteLog(QStringLiteral("Cards.db: staff number ") + staff +
                             QStringLiteral(" appears again (card ") + row[1] +
                             QStringLiteral("); only its first row is merged"));
            continue;
        }
        staffNumbers.insert(staff);
        // Fields are written as staff, card, name, department code, position code and the sixth
        // value. AppendRec splits lines in this order again.
        cardLines << Quoted(staff) + u',' + Quoted(row[1].toUpper()) + u',' + Quoted(row[2].toUpper()) +
                         u',' + Quoted(codeOf(departments, row[3].toUpper())) + u',' +
                         Quoted(codeOf(positions, row[4].toUpper())) + u',' + Quoted(row[5].toUpper());
    }
    return WriteTextLines(m_c.workFolder + kCardsFile, cardLines, WriteMode::Replace, error);
}

void CardMerge::AppendRec(Table table, const QString& fileName) {
    const QString path = m_c.workFolder + fileName;
    if (m_c.options.TraceOn) m_c.log.WriteLog(QStringLiteral("AppendRec:") + fileName);
    const QStringList lines = ReadTextLines(path);
    std::vector<StagingRow> staging;
    for (const QString& line : lines) {
        if (m_c.options.TraceOn) m_c.log.WriteLog(QStringLiteral("AppendRec:[") + line + u']');
        QStringList f;
        // An empty line or one without quotes gives no fields and is skipped.
        GetToken(line, f);
        if (f.isEmpty()) continue;
        for (QString& value : f)
            value = QuoteFilter(value);
        // Padding to six lets the fixed indexes below work on lines with fewer fields.
        while (f.size() < 6)
            f << QString(QLatin1String(""));
        VP_DETAIL(m_c.log, 0, QStringLiteral("Appending Records ...") + f[0]);
        m_c.status.ShowStatus(QStringLiteral("Appending Records ...") + f[0]);
        switch (table) {
        case Table::Department:
            m_c.store.InsertDepartment(f[0], f[1]);
            break;
        case Table::JobTitle:
            m_c.store.InsertJobTitle(f[0], f[1]);
            break;
        case Table::Staging:
            // The six fields go into StagingRow in its own member order, with the sixth file field
            // moved to fourth place.
            staging.push_back({f[0], f[1], f[2], f[5], f[3], f[4]});
            break;
        }
    }
    // Staging rows are gathered and inserted in one call after the loop. For the other two tables
    // the vector is still empty.
    m_c.store.InsertStagingRows(staging);
}

void CardMerge::UpdateOrganTreeEntry() {
    // A failed rebuild is only logged; the reload transaction goes on.
    if (!m_c.store.RebuildOrganTree())
        m_c.log.WriteLog(QStringLiteral("<UpdateOrgTr>") + m_c.store.LastError());
}

bool CardMerge::ClearINIOrganEntry(QString* error) {
    IniFile ini(FindFileCaseInsensitive(m_c.programFolder, QStringLiteral("VelmarP.ini")));
    const QString section = QStringLiteral("Organization");
    // Six keys are emptied and LastPeriod is set to 0 in memory, then one Save writes them all.
    for (const char* key :
         {"LastCompany", "LastBranch", "LastDepartment", "LastSection", "LastStaff", "LastDate"})
        ini.SetString(section, QLatin1String(key), QString());
    ini.SetString(section, QStringLiteral("LastPeriod"), QStringLiteral("0"));
    if (ini.Save()) return true;
    *error = QStringLiteral("<ClearINIOrganEntry>") + ini.LastError();
    return false;
}

std::vector<CardMerge::QueuedPair> CardMerge::StagingWalk() {
    std::vector<QueuedPair> pairs;
    const std::vector<StagingRow> rows = m_c.store.ReadStaging();
    // With no staging rows, no photos are indexed and no leave rows are added.
    if (rows.empty()) return pairs;
    const qsizetype n = static_cast<qsizetype>(rows.size());
    m_c.log.LogDetail(0, QStringLiteral("Merging ... tmp.RecordCount=") + QString::number(n));
    m_c.status.ShowStatus(QStringLiteral("Velmar Plus : Merging ..."));
    m_c.status.ProcessEvents();

    IndexPhotos();
    const QStringList existingList = m_c.store.ReadCardStaffNumbers();
    const QSet<QString> existing(existingList.begin(), existingList.end());
    // Progress updates only when the whole percent changes. For 3 rows the values are 33, 66 and
    // 100, so the status is redrawn at most 101 times.
    int lastPercent = -1;
    pairs.reserve(rows.size());
    std::vector<StagingRow> leave;
    leave.reserve(rows.size());
    for (qsizetype k = 1; k <= n; ++k) {
        const StagingRow& row = rows[static_cast<std::size_t>(k - 1)];
        const int percent = static_cast<int>(k * 100 / n);
        if (percent != lastPercent) {
            lastPercent = percent;
            m_c.status.ShowStatus(QStringLiteral("Preparing ... ") + QString::number(percent) +
                                  QStringLiteral(" %"));
            m_c.status.SetProgress(percent);
            m_c.status.ProcessEvents();
        }
        VP_DETAIL(m_c.log, 0, QStringLiteral("Merging ") + row.staffNumber);
        const QString photo = row.photo.trimmed();
        if (!photo.isEmpty()) CopyPhoto(photo);
        // A staff number already in the cards table makes the row an update; any other staff
        // number makes it an insert.
        QueuedPair pair{existing.contains(row.staffNumber), row};
        pair.row.name = QuoteFilter(row.name);
        pairs.push_back(pair);
        leave.push_back(pair.row);
    }
    // Every walked row, update or insert, is passed on. A failure is logged and does not stop the
    // merge.
    if (!m_c.store.AddAnnualLeaves(leave))
        m_c.log.WriteLog(QStringLiteral("<AddAnnualLeave>") + m_c.store.LastError());
    return pairs;
}

void CardMerge::IndexPhotos() {
    // Both photo folders are found by case-insensitive name under their root paths.
    m_photoFrom = WithSlash(FindEntryCaseInsensitive(m_c.options.KDotWinPath, QStringLiteral("photo")));
    m_photoTo = WithSlash(FindEntryCaseInsensitive(m_c.options.KwtmsPath, QStringLiteral("photo")));
    m_photos.clear();
    const QStringList files = QDir(m_photoFrom).entryList(QDir::Files | QDir::Hidden);
    // Source file names are keyed in lower case. When two names differ only by case, the last one
    // listed wins.
    for (const QString& file : files)
        m_photos.insert(file.toLower(), file);
}

void CardMerge::CopyPhoto(const QString& photo) {
    if (!PlainFileName(photo)) {
        m_c.log.WriteLog(QStringLiteral("Photo not copied, not a plain file name: [") + photo + u']');
        return;
    }
    // Photo names are found ignoring case, as the access-control side's own platform finds them.
    const QString file = m_photos.value(photo.toLower());
    // An empty value means no source file has this name in any case.
    if (file.isEmpty()) {
        VP_DETAIL(m_c.log, 0, QStringLiteral("Photo not found: ") + m_photoFrom + photo);
        return;
    }
    QDir().mkpath(m_photoTo);
    // The copy keeps the source's own spelling of the name, not the spelling from the staging row.
    const QString to = m_photoTo + file;
    if (!CopyPhotoFile(m_photoFrom + file, to))
        VP_DETAIL(m_c.log, 0, QStringLiteral("Photo not copied: ") + to);
}

QStringList CardMerge::NewCdextRow(const StagingRow& row) const {
    const QString empty = QStringLiteral("");
    // Ten fixed values: the staff number, two blanks, the department code, fixed flags, and the
    // default shift and shift group from the options.
    QStringList values{row.staffNumber,
                       empty,
                       empty,
                       row.departCode,
                       QStringLiteral("NONE"),
                       QStringLiteral("0"),
                       QStringLiteral("N"),
                       m_c.options.DefaultShift,
                       m_c.options.DefaultShiftGroup,
                       QStringLiteral("N")};
    // Padded with empty values to 18 in all.
    while (values.size() < 18)
        values << empty;
    return values;
}

void CardMerge::ExecuteQueued(const std::vector<QueuedPair>& pairs) {
    const qsizetype p = static_cast<qsizetype>(pairs.size());
    int lastPercent = -1;
    std::vector<StagingRow> updates, inserts;
    std::vector<QStringList> cdext;
    // p is at least 1 inside the loop, so the percent division cannot divide by zero.
    for (qsizetype i = 1; i <= p; ++i) {
        const QueuedPair& pair = pairs[static_cast<std::size_t>(i - 1)];
        VP_DETAIL(m_c.log, 0,
                  QStringLiteral("Process Count=") + QString::number(i) + QStringLiteral(" out of ") +
                      QString::number(p));
        const int percent = static_cast<int>(i * 100 / p);
        if (percent != lastPercent) {
            lastPercent = percent;
            m_c.status.ShowStatus(QString::number(percent) + QStringLiteral(" % Processed."));
            m_c.status.SetProgress(percent);
            m_c.status.ProcessEvents();
        }
        if (pair.update) {
            updates.push_back(pair.row);
        } else {
            inserts.push_back(pair.row);
            // cdext is filled only beside inserts, so its n-th row belongs to the n-th insert.
            cdext.push_back(NewCdextRow(pair.row));
        }
    }
    // In groups: on the server each group is a few statements instead of two per card holder.
    m_c.store.UpdateCards(updates);
    m_c.store.InsertCards(inserts, cdext);
}

} // namespace vp
