/*
 * Imports clock-record files found in the program folder into the store. Each file goes through
 * these steps in turn. ImportVMMClockData renames the file to a private name, and
 * ImportPrivateFile checks its size and SHA-256 against the files already recorded. It then
 * imports the file in one transaction, which is rolled back when the database refuses a row or the
 * file grew. MoveImportedFile keeps or deletes the file once it is done. ImportClockData reads
 * lines through ReadClockLines, parses them by the configured format into ClockRecord values, and
 * stores them in batches through StoreRecord. StoreRecord applies the duplicate check, the
 * card-to-staff look-up and the first-in/last-out rule. m_counts collects one file's counts,
 * m_passCounts sums the files that committed, and m_requests counts stored records that need
 * further processing.
 */
#include "importer/clock_import.h"

#include "common/text_values.h"
#include "platform/program_folder.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace vp {

namespace {

const QString kEmpty = QStringLiteral("");

// The longest record (36 bytes, the staff-number format) with a wide margin: a longer line is no
// record and is not kept in memory whole.
constexpr qsizetype kLongestClockLine = 256;
// Records read before they are stored (see ImportClockData).
constexpr size_t kClockBatch = 8192;
// The name a clock file is imported under, out of its collector's way: <name>.importing.
const QString kPrivateSuffix = QStringLiteral(".importing");

bool AllDigits(QStringView text) {
    // An empty field is never a number.
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// The value of a field of digits (checked by the caller).
int Digits(QStringView text) {
    // The shown callers pass two- or four-character fields, so the value stays far within int
    // range.
    int value = 0;
    for (const QChar c : text)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

// Sets the store's error tag for one routine and puts the previous one back afterwards.
class ErrorTag {
  public:
    // The previous tag is kept and restored in the destructor, so an early return cannot leave
    // this routine's tag on the store.
    ErrorTag(ImporterStore& store, const QString& tag) : m_store(store), m_previous(store.SetErrorTag(tag)) {}
    ~ErrorTag() { m_store.SetErrorTag(m_previous); }

  private:
    ImporterStore& m_store;
    QString m_previous;
};

// The date of a first-in/last-out record's "ddmmyy" (20yy); invalid when it is no date.
QDate FiloDate(const QString& ddmmyy) {
    // The year is always 20yy: 310124 gives 31 January 2024, and 310224 gives an invalid date
    // because February has no 31st.
    if (ddmmyy.size() != 6 || !AllDigits(ddmmyy)) return {};
    return QDate(2000 + ddmmyy.mid(4, 2).toInt(), ddmmyy.mid(2, 2).toInt(), ddmmyy.left(2).toInt());
}

} // namespace

QString ClockDate(QStringView yy, QStringView mm, QStringView dd) {
    if (!AllDigits(yy) || !AllDigits(mm) || !AllDigits(dd) || yy.size() != 2) return {};
    // Two-digit years below 90 are 20yy and the rest 19yy: 89 gives 2089 and 90 gives 1990.
    const int year = Digits(yy) < 90 ? 2000 + Digits(yy) : 1900 + Digits(yy);
    // yy 24, mm 02, dd 29 passes as a leap day and gives 20240229; the same day with yy 23 gives
    // an empty result.
    if (!QDate::isValid(year, Digits(mm), Digits(dd))) return {};
    QString date;
    date.reserve(4 + mm.size() + dd.size());
    date.append(QString::number(year)).append(mm).append(dd);
    return date;
}

bool ClockTimeValid(QStringView hhmm) {
    // 2359 passes, while 2400 and 0960 do not.
    return hhmm.size() == 4 && AllDigits(hhmm) && Digits(hhmm.left(2)) < 24 && Digits(hhmm.mid(2)) < 60;
}

bool ClockImport::ImportVMMClockData() {
    if (!m_c.options.ImportVMM) {
        m_c.log.WriteLog(QStringLiteral("VMM file Import Disable"));
        return false;
    }
    m_c.log.WriteLog(QStringLiteral("ImportVMMClockData"));
    // Per-pass state is reset here. The card-to-staff cache is emptied so that look-ups from an
    // earlier pass are not reused.
    m_requests = 0;
    m_passCounts = {};
    m_staffOfCard.clear();
    QDir folder(m_c.programFolder);
    // Files an earlier pass took out of the collector's way and did not finish come first: a
    // new file of the same name can only take their private name once they are gone.
    const QStringList left =
        folder.entryList({QStringLiteral("*.vmm") + kPrivateSuffix}, QDir::Files, QDir::Name);
    const QStringList files = folder.entryList({QStringLiteral("*.vmm")}, QDir::Files, QDir::Name);
    if (files.isEmpty() && left.isEmpty()) m_c.log.WriteLog(QStringLiteral("No Clock Data"));
    const QString tag = QStringLiteral("<ImportVMMClock>");
    bool first = true;
    int imported = 0;
    // Leftover private files come first and need no rename, since they already carry the private
    // name.
    for (const QString& entry : left + files) {
        const bool leftOver = entry.endsWith(kPrivateSuffix);
        const QString name = leftOver ? entry.chopped(kPrivateSuffix.size()) : entry;
        const QString file = m_c.programFolder + name + kPrivateSuffix;
        m_c.log.WriteLog(name + QStringLiteral(" found"));
        if (!leftOver && !QFile::rename(m_c.programFolder + name, file)) {
            // A failed rename of a file that is still there is logged and retried next run. A file
            // that vanished between listing and rename is reported as not found.
            if (QFileInfo::exists(m_c.programFolder + name))
                m_c.log.WriteLog(tag + name + QStringLiteral(" not imported: it cannot be renamed to ") +
                                 name + kPrivateSuffix + QStringLiteral("; the file stays for the next run"));
            else
                m_c.log.WriteLog(QStringLiteral("File ") + name + QStringLiteral(" Not Found."));
            continue;
        }
        // A file found already recorded still returns true, so it is counted and moved like a
        // newly imported one.
        if (!ImportPrivateFile(name, file)) continue;
        ++imported;
        // A file that cannot be moved stays; the next run finds it recorded and only moves it.
        const bool keep = std::exchange(first, false);
        // Once one file cannot be moved, the loop ends and the files not yet reached keep their
        // names for the next run.
        if (!MoveImportedFile(name, file, keep)) break;
    }
    if (imported > 0)
        Report(QStringLiteral("Clock files: ") + QString::number(imported) + QStringLiteral(" files, ") +
               m_passCounts.Text());
    // The result is true only when a stored record raised m_requests; files with other kinds of
    // rows alone give false.
    if (m_requests >= 1) {
        m_c.log.WriteLog(QString::number(m_requests) + QStringLiteral(" Files Found."));
        return true;
    }
    return false;
}

bool ClockImport::ImportPrivateFile(const QString& name, const QString& file) {
    const QString tag = QStringLiteral("<ImportVMMClock>");
    const QString later = QStringLiteral("; the file stays for the next run");
    qint64 size = 0;
    QString sum;
    // Size and checksum come from the file under its private name, after the rename.
    if (!FileChecksum(file, &size, &sum)) {
        m_c.log.WriteLog(QStringLiteral("File ") + name + QStringLiteral(" Not Found."));
        return false;
    }
    // Name, size and checksum together identify a file already imported. No value means the
    // look-up itself failed.
    const std::optional<bool> recorded = m_c.store.ClockFileImported(name, size, sum);
    if (!recorded) {
        m_c.log.WriteLog(tag + name + QStringLiteral(" not imported: the imported files could not be read") +
                         later);
        return false;
    }
    if (*recorded) {
        m_c.log.WriteLog(tag + name +
                         QStringLiteral(" was imported before; it is moved, not imported again"));
        return true;
    }
    const int requestsBefore = m_requests;
    // Undoing also restores m_requests, so a rolled-back file leaves no requests counted. An empty
    // reason means ImportClockData has already logged why.
    const auto undo = [&](const QString& why) {
        m_c.store.Rollback();
        m_requests = requestsBefore;
        if (!why.isEmpty()) m_c.log.WriteLog(tag + name + QStringLiteral(" not imported ") + why + later);
        return false;
    };
    if (!m_c.store.Begin(true)) return undo(QStringLiteral("because of database errors"));
    switch (ImportClockData(file)) {
    case FileImport::NotRead:
        return undo({});
    case FileImport::Refused:
        return undo(QStringLiteral("because of database errors"));
    case FileImport::Imported:
        break;
    }
    // A collector that opened the file before it was renamed may have added lines after its
    // read: they would be moved away unread.
    if (QFileInfo(file).size() != size)
        return undo(QStringLiteral("because it grew while it was read; it is imported whole"));
    // The file record is written in the same transaction as its rows, so either both commit or
    // neither does. The time stamp is yyyyMMddhhmmss.
    if (!m_c.store.RecordClockFile(name, size, sum,
                                   m_c.clock.Now().toString(QStringLiteral("yyyyMMddhhmmss"))) ||
        !m_c.store.Commit())
        return undo(QStringLiteral("because of database errors"));
    Report(name + QStringLiteral(": ") + m_counts.Text());
    // Only committed files are added to the pass totals.
    m_passCounts += m_counts;
    return true;
}

void ClockImport::Report(const QString& text) {
    m_c.log.WriteLog(text);
    // The text goes to the log and also to stderr, with a fixed prefix, and is flushed at once.
    const QByteArray line = "KW2VMP: " + text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

ClockImport::ClockCounts& ClockImport::ClockCounts::operator+=(const ClockCounts& o) {
    // Every counter is summed; none is reset.
    lines += o.lines;
    imported += o.imported;
    duplicates += o.duplicates;
    invalid += o.invalid;
    unknownCard += o.unknownCard;
    notSelected += o.notSelected;
    notClockRecord += o.notClockRecord;
    filoKept += o.filoKept;
    return *this;
}

QString ClockImport::ClockCounts::Text() const {
    const std::pair<qint64, const char*> reasons[] = {
        {invalid, "invalid"},
        {unknownCard, "unknown card"},
        {notSelected, "controller not selected"},
        {notClockRecord, "no clock direction"},
        {filoKept, "first in/last out kept another"},
    };
    // Duplicates are left out of the rejected total. For 10 lines, 6 imported, 1 duplicate, 2
    // invalid and 1 unknown card, the text is: 10 lines, 6 imported, 1 duplicates, 3 rejected (2
    // invalid, 1 unknown card).
    qint64 rejected = 0;
    QStringList why;
    for (const auto& [count, reason] : reasons) {
        rejected += count;
        if (count > 0) why << QString::number(count) + u' ' + QLatin1String(reason);
    }
    QString text = QString::number(lines) + QStringLiteral(" lines, ") + QString::number(imported) +
                   QStringLiteral(" imported, ") + QString::number(duplicates) +
                   QStringLiteral(" duplicates, ") + QString::number(rejected) + QStringLiteral(" rejected");
    if (!why.isEmpty()) text += QStringLiteral(" (") + why.join(QStringLiteral(", ")) + u')';
    return text;
}

bool ClockImport::FileChecksum(const QString& path, qint64* size, QString* sum) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashes the whole file through the open device; an open or read failure returns false.
    if (!hash.addData(&file)) return false;
    *size = file.size();
    *sum = QString::fromLatin1(hash.result().toHex());
    return true;
}

bool ClockImport::MoveImportedFile(const QString& name, const QString& file, bool keep) {
    const QString tag = QStringLiteral("<ImportVMMClock>");
    const QString later = QStringLiteral("; it stays as ") + name + kPrivateSuffix +
                          QStringLiteral(" and is moved at the next run");
    // A file that is not kept is deleted. If the delete fails, it stays under its private name.
    if (!keep) {
        if (QFile::remove(file)) return true;
        m_c.log.WriteLog(tag + QStringLiteral("cannot delete ") + name + later);
        return false;
    }
    const QString backupFolder = m_c.programFolder + QStringLiteral("backup/");
    const QString backup = backupFolder + name;
    // The base name is everything before the last dot: 0101.vmm leaves a backup/0101.vmm copy and
    // becomes 0101.dat in the program folder.
    const QString dat = m_c.programFolder + QFileInfo(name).completeBaseName() + QStringLiteral(".dat");
    QDir().mkpath(backupFolder);
    // Any backup or .dat file of the same name is removed first, so the copy and the rename
    // replace it.
    QFile::remove(backup);
    if (!QFile::copy(file, backup)) {
        m_c.log.WriteLog(tag + QStringLiteral("cannot copy ") + name + QStringLiteral(" to ") + backupFolder +
                         later);
        return false;
    }
    QFile::remove(dat);
    if (!QFile::rename(file, dat)) {
        m_c.log.WriteLog(tag + QStringLiteral("cannot rename ") + name + later);
        return false;
    }
    return true;
}

void ClockImport::ShowProgress(qint64 n, qint64 expected) {
    // The caller passes an expected value of at least n and above zero, so the percent stays
    // between 0 and 100 with no division by zero.
    const int percent = static_cast<int>(n * 100 / expected);
    const bool logged = m_c.log.DetailWanted(0);
    // While detail logging is on, each call is logged; the status, however, is redrawn only when
    // the percent changes.
    if (percent == m_lastPercent && !logged) return;
    const QString text = QStringLiteral("Importing : ") + QString::number(n) + QStringLiteral(" of ") +
                         QString::number(expected) + QStringLiteral("  (") + QString::number(percent) +
                         QStringLiteral(" %)");
    if (logged) m_c.log.WriteLog(text);
    if (percent == m_lastPercent) return;
    m_lastPercent = percent;
    m_c.status.ShowStatus(text);
    m_c.status.SetProgress(std::min(percent, 100));
    m_c.status.ProcessEvents();
}

ClockImport::FileImport ClockImport::ImportClockData(const QString& path) {
    m_c.log.LogDetail(0, QStringLiteral("ImportClockData"));
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(kPrivateSuffix)) name.chop(kPrivateSuffix.size());
    m_counts = {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_c.log.WriteLog(QStringLiteral("File ") + name + QStringLiteral(" Not Found."));
        return FileImport::NotRead;
    }
    const ImporterOptions& o = m_c.options;
    // The record size serves only the progress estimate: 2400 bytes of the 24-byte standard format
    // give 100 expected records.
    const int recordSize = o.KWinRAWFormat ? 20 : o.VMPVMMFormat ? 36 : 24;
    const qint64 expected = file.size() / recordSize;
    if (o.TraceOn) m_c.log.WriteLog(QStringLiteral("Check ") + name);
    m_c.log.LogDetail(0, QStringLiteral("fn=") + name);
    // Any store failure counted after this point makes the whole file Refused.
    const int failuresBefore = m_c.store.FailuresSinceBegin();
    m_lastPercent = -1;
    m_fileName = name;
    m_lineNumber = 0;
    qint64 n = 0;
    bool failed = false;
    // Records are stored in batches: on the server the duplicate check of a batch is one look-up,
    // and so are the first-in/last-out windows of its records.
    const bool prefetch = !o.TMCLKIgnoreDuplicate;
    std::vector<ClockRecord> batch;
    const auto storeBatch = [&] {
        // FILO windows are prefetched before the duplicate keys, and both before any record of the
        // batch is stored.
        if (o.FILOOnly) PrefetchFiloDays(batch);
        if (prefetch) {
            std::vector<QStringList> keys;
            keys.reserve(batch.size());
            for (const ClockRecord& r : batch)
                keys.push_back({r.row[5], r.row[1], r.row[2], r.row[3], r.row[4]});
            m_c.store.PrefetchClockKeys(keys);
        }
        for (const ClockRecord& r : batch) {
            StoreRecord(r);
            // The file's rows are undone together when the database refused one; going on is useless.
            failed = m_c.store.FailuresSinceBegin() != failuresBefore;
            if (failed) break;
        }
        batch.clear();
        return !failed;
    };
    ReadClockLines(file, [&](const QString& line) {
        ++n;
        // The size gives only an estimate of the records (line ends vary): never below those read.
        if (expected > 0) ShowProgress(n, std::max(n, expected));
        if (std::optional<ClockRecord> record = ReadRecord(line)) batch.push_back(std::move(*record));
        // A failed batch returns false, which stops the reading. Otherwise the batch is stored
        // each time it reaches kClockBatch records.
        return batch.size() < kClockBatch || storeBatch();
    });
    // A read error ends the file without the last batch. The caller rolls back the rows already
    // stored.
    if (file.error() != QFileDevice::NoError) {
        m_c.log.WriteLog(QStringLiteral("File ") + name + QStringLiteral(" cannot be read: ") +
                         file.errorString());
        return FileImport::NotRead;
    }
    // Taken before the final batch is stored, because StoreRecord sets m_lineNumber back to each
    // record's own line for the log.
    m_counts.lines = m_lineNumber;
    // Rows are flushed only when every batch stored without a failure.
    if (!failed && storeBatch()) m_c.store.FlushClockRows();
    if (n > 0) m_c.status.ShowStatus(QString::number(n) + QStringLiteral(" Records Imported !"));
    if (o.TraceOn) m_c.log.WriteLog(QStringLiteral("RecCount: ") + QString::number(n));
    return m_c.store.FailuresSinceBegin() == failuresBefore ? FileImport::Imported : FileImport::Refused;
}

void ClockImport::ReadClockLines(QFile& file, const std::function<bool(const QString&)>& record) {
    // The file is read in large blocks and split here: a line read at a time costs more than the
    // rest of a record's import. A line ends with CR LF, LF or CR alone (the peers write all
    // three); a line is a record only when its line end follows it. A line longer than any record
    // is skipped without being kept in memory.
    constexpr qint64 kBlock = 1 << 20;
    QByteArray buffer;
    // start is the first unread byte of the buffer. Bytes before it are dropped when the next
    // block is read.
    qsizetype start = 0;
    bool atEnd = false;
    bool skipping = false; // within a line found too long, up to its end
    QString line;
    for (;;) {
        qsizetype end = start;
        const qsizetype size = buffer.size();
        const char* data = buffer.constData();
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        // A CR at the end of the block may be the first half of a CR LF.
        const bool complete = end < size && (data[end] == '\n' || end + 1 < size || atEnd);
        if (!complete) {
            // A line over the limit with no end yet is counted once, and the first 256 bytes are
            // logged. While skipping, its bytes are dropped as they arrive, so the buffer does not
            // grow.
            if (!skipping && end - start > kLongestClockLine) {
                ++m_lineNumber;
                skipping = true;
                ++m_counts.invalid;
                m_c.log.WriteLog(
                    QStringLiteral("Line too long, not imported : [") +
                    LineForLog(DecodeSingleByte(QByteArrayView(data + start, kLongestClockLine))) +
                    QStringLiteral("...]") + At());
            }
            if (skipping) start = end;
            if (atEnd) {
                // Bytes left at the file end without a line end are counted invalid, not imported.
                if (!skipping && start < size) {
                    ++m_lineNumber;
                    ++m_counts.invalid;
                    m_c.log.WriteLog(
                        QStringLiteral("Line without line end, not imported : [") +
                        LineForLog(DecodeSingleByte(QByteArrayView(data + start, size - start))) + u']' +
                        At());
                }
                return;
            }
            buffer.remove(0, start);
            start = 0;
            const QByteArray block = file.read(kBlock);
            // An empty read, at the end or on an error, ends the loop at the next pass; the caller
            // checks the file's error.
            if (block.isEmpty())
                atEnd = true;
            else
                buffer.append(block);
            continue;
        }
        // A CR followed by LF is consumed as one line end. LF then CR counts as two line ends, so
        // an empty line between them is passed on like any other line.
        const qsizetype next = end + (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n' ? 2 : 1);
        if (skipping) {
            // The line end closes the skipped line, which was already counted, so it is not
            // counted again.
            skipping = false;
            start = next;
            continue;
        }
        ++m_lineNumber;
        line = DecodeSingleByte(QByteArrayView(data + start, end - start));
        start = next;
        // Catches a long line whose end was already in the buffer, so the incomplete-line check
        // above never saw it.
        if (line.size() > kLongestClockLine) {
            ++m_counts.invalid;
            m_c.log.WriteLog(QStringLiteral("Line too long, not imported : [") + LineForLog(line) +
                             QStringLiteral("...]") + At());
            continue;
        }
        // Bytes no record holds: the same on every database (the server stores no NUL at all).
        if (line.contains(QChar(0))) {
            ++m_counts.invalid;
            m_c.log.WriteLog(QStringLiteral("Invalid data : [") + LineForLog(line) + u']' + At());
            continue;
        }
        // A false return from the callback stops reading with the rest of the file unread.
        if (!record(line)) return;
    }
}

QString ClockImport::At() const {
    // Names the file without its private suffix, and the line currently set in m_lineNumber.
    return QStringLiteral(" (") + m_fileName + QStringLiteral(" line ") + QString::number(m_lineNumber) +
           u')';
}

QString ClockImport::LineForLog(const QString& line) const {
    // Lines of a file that is not text would put control bytes and endless lines into the log.
    QString shown = line.left(100);
    for (QChar& c : shown)
        if (c < u' ' || c.unicode() >= 0x7f) c = u'?';
    return shown;
}

bool ClockImport::ControllerSelected(const QString& code, const QString& line, const char* tag) {
    // The filter applies only when SelectedControllersOnly is set; the code must then be in
    // Controllers.
    if (!m_c.options.SelectedControllersOnly || m_c.options.Controllers.contains(code)) return true;
    ++m_counts.notSelected;
    VP_DETAIL(m_c.log, 0, QLatin1String(tag) + code + QStringLiteral(" [") + LineForLog(line) + u']');
    return false;
}

bool ClockImport::DuplicateFound(const QString& card, const QString& date, const QString& time,
                                 const QString& job, const QString& tran) {
    // With duplicates ignored, every record is stored without a look-up.
    if (m_c.options.TMCLKIgnoreDuplicate) return false;
    const std::optional<bool> found = m_c.store.ClockExists(card, date, time, job, tran);
    if (!found) return true; // the look-up failed (logged): the record is not stored twice by chance
    if (!*found) return false;
    ++m_counts.duplicates;
    m_c.status.ShowStatus(QStringLiteral("Duplicate record : ") + card);
    m_c.log.WriteLog(date + time + card + job + tran + QStringLiteral(" Duplicated.") + At());
    return true;
}

std::optional<ClockImport::ClockRecord> ClockImport::ReadRecord(const QString& line) {
    const ImporterOptions& o = m_c.options;
    std::optional<ClockRecord> r;
    if (o.KWinRAWFormat) {
        // Directions other than in (0) and out (9) are not clock records.
        if (line.size() < 18 || line[17] == u'0' || line[17] == u'9')
            r = ReadRawRecord(line);
        else
            ++m_counts.notClockRecord;
    } else if (o.VMPVMMFormat) {
        r = ReadStaffRecord(line);
    } else {
        r = ReadStandardRecord(line);
    }
    // The line number is stamped on the record so that storing, done later in a batch, can still
    // log the right line.
    if (r) r->lineNumber = m_lineNumber;
    return r;
}

std::optional<ClockImport::ClockRecord> ClockImport::ReadStandardRecord(const QString& line) {
    VP_DETAIL(m_c.log, 0, QStringLiteral("InsertINtoTMCLK"));
    const QString date =
        line.size() >= 22
            ? ClockDate(QStringView(line).mid(6, 2), QStringView(line).mid(4, 2), QStringView(line).mid(2, 2))
            : QString();
    const QString time = line.mid(8, 4);
    if (date.isEmpty() || !ClockTimeValid(time)) {
        ++m_counts.invalid;
        m_c.log.WriteLog(QStringLiteral("Invalid data : [") + LineForLog(line) + u']' + At());
        return std::nullopt;
    }
    const QString ctrl = line.left(2);
    if (!ControllerSelected(ctrl, line, "InsertIntoTmclk: Controller not selected:")) return std::nullopt;
    const QString card = line.mid(12, 6);
    const QString job = line.mid(18, 3);
    // Only < means in; any other character at 21 is out.
    const QString tran = line[21] == u'<' ? QStringLiteral("I") : QStringLiteral("O");
    // The FILO date is kept as ddmmyy from positions 2-7, and byStaff is false, so storing first
    // resolves the card to a staff number.
    return ClockRecord{ClockRow{QString(), date, time, job, tran, card, QStringLiteral("N"),
                                QStringLiteral("00"), QStringLiteral("D"), ctrl, QStringLiteral("*KWIN*")},
                       line.mid(2, 6), line[21], false, 0};
}

void ClockImport::InsertCardRecord(ClockRow row, QStringView filoDdmmyy, QChar filoDirection) {
    const QString& card = row[5];
    // The duplicate check runs before the staff look-up, so a duplicate of an unknown card counts
    // only as a duplicate.
    if (DuplicateFound(card, row[1], row[2], row[3], row[4])) return;
    const std::optional<StaffRecord> staff = GetStaffRecord(card);
    if (!staff) {
        m_c.status.ShowStatus(QStringLiteral("Unknown Card : ") + card);
        m_c.log.WriteLog(QStringLiteral("Unknown Card : ") + card + At());
        ++m_counts.unknownCard;
        return;
    }
    if (m_c.options.FILOOnly) {
        VP_DETAIL(m_c.log, 0, QStringLiteral("FILO ONly"));
        InsertIfFILO(staff->staffNumber, filoDdmmyy.toString(), filoDirection, card, row[2]);
        return;
    }
    ++m_requests;
    ++m_counts.imported;
    // The staff number is filled in only now; the parsed row leaves it empty.
    row[0] = staff->staffNumber;
    m_c.store.InsertClock(row);
}

std::optional<ClockImport::ClockRecord> ClockImport::ReadRawRecord(const QString& line) {
    VP_DETAIL(m_c.log, 0, QStringLiteral("InsertRAWIntoTMCLK"));
    const QString yy = m_c.clock.Now().date().toString(QStringLiteral("yy"));
    // Layout: controller 1-2, dd 3-4, mm 5-6, hhmm 7-10, card 11-16, direction 17. The date is
    // checked with the current two-digit year.
    const QString date = line.size() >= 18 ? ClockDate(yy, line.mid(5, 2), line.mid(3, 2)) : QString();
    const QString time = line.mid(7, 4);
    if (date.isEmpty() || !ClockTimeValid(time)) {
        ++m_counts.invalid;
        m_c.log.WriteLog(QStringLiteral("RAW - Invalid data : [") + LineForLog(line) + u']' + At());
        return std::nullopt;
    }
    const QString ctrl = line.mid(1, 2);
    if (!ControllerSelected(ctrl, line, "InsertIntoTmclk: Controller not selected:")) return std::nullopt;
    const QString card = line.mid(11, 6);
    const QString job = QStringLiteral("000");
    const bool out = line[17] == u'9';
    const QString tran = out ? QStringLiteral("O") : QStringLiteral("I");
    // The current year in full, whatever the two-digit rule would give.
    const QString fullDate = m_c.clock.Now().date().toString(QStringLiteral("yyyy")) + date.mid(4);
    return ClockRecord{ClockRow{QString(), fullDate, time, job, tran, card, QStringLiteral("N"),
                                QStringLiteral("00"), QStringLiteral("D"), ctrl, QStringLiteral("*KWIN*")},
                       line.mid(3, 2) + line.mid(5, 2) + yy, out ? u'>' : u'<', false, 0};
}

std::optional<ClockImport::ClockRecord> ClockImport::ReadStaffRecord(const QString& line) {
    VP_DETAIL(m_c.log, 0, QStringLiteral("InsertStafftooIntoTMclk"));
    // Layout: staff number 0-11, controller 12-13, dd 14-15, mm 16-17, yy 18-19, hhmm 20-23, card
    // 24-29, job 30-32, direction 33. At least 34 characters are needed for position 33, and this
    // format applies no controller filter.
    const QString date = line.size() >= 34
                             ? ClockDate(QStringView(line).mid(18, 2), QStringView(line).mid(16, 2),
                                         QStringView(line).mid(14, 2))
                             : QString();
    const QString time = line.mid(20, 4);
    if (date.isEmpty() || !ClockTimeValid(time)) {
        ++m_counts.invalid;
        m_c.log.WriteLog(QStringLiteral("Invalid data (New format enabled - with Staff#) : [") +
                         LineForLog(line) + u']' + At());
        return std::nullopt;
    }
    const QString tran = line[33] == u'<' ? QStringLiteral("I") : QStringLiteral("O");
    return ClockRecord{ClockRow{line.left(12), date, time, line.mid(30, 3), tran, line.mid(24, 6),
                                QStringLiteral("N"), QStringLiteral("00"), QStringLiteral("D"),
                                line.mid(12, 2), QStringLiteral("*KWIN*")},
                       line.mid(14, 6), line[33], true, 0};
}

void ClockImport::StoreRecord(const ClockRecord& r) {
    // Set back to the record's line so that At() in any message logged below names it.
    m_lineNumber = r.lineNumber;
    const ImporterOptions& o = m_c.options;
    const ErrorTag tag(m_c.store, o.KWinRAWFormat  ? QStringLiteral("<InsertRAW>")
                                  : o.VMPVMMFormat ? QStringLiteral("<InsertStaffTMCLK>")
                                                   : QStringLiteral("<InsertTMCLK>"));
    if (!r.byStaff) {
        InsertCardRecord(r.row, r.filoDdmmyy, r.filoDirection);
        return;
    }
    const ClockRow& row = r.row;
    // Staff records in FILO mode skip the duplicate check and go straight to the window rule.
    if (o.FILOOnly) {
        VP_DETAIL(m_c.log, 0, QStringLiteral("FILO Only"));
        InsertIfFILO(row[0], r.filoDdmmyy, r.filoDirection, row[5], row[2]);
        return;
    }
    VP_DETAIL(m_c.log, 0, QStringLiteral("not FILO Only"));
    if (DuplicateFound(row[5], row[1], row[2], row[3], row[4])) return;
    // A request is counted only when TMCLKProcessImport is set and the staff extension can be
    // read; the row is inserted either way.
    if (o.TMCLKProcessImport && GetStaffInfo(row[0])) ++m_requests;
    ++m_counts.imported;
    m_c.store.InsertClock(row);
}

void ClockImport::PrefetchFiloDays(const std::vector<ClockRecord>& batch) {
    // A record's window lies within the day before its date, its date and the day after.
    std::vector<QStringList> days;
    for (const ClockRecord& r : batch) {
        const QDate date = FiloDate(r.filoDdmmyy);
        std::optional<StaffRecord> staff;
        // Card records are resolved through the cached look-up, so storing the batch later reuses
        // the result.
        if (!r.byStaff) staff = GetStaffRecord(r.row[5]);
        const QString staffNumber = r.byStaff ? r.row[0] : staff ? staff->staffNumber : QString();
        // Records with an invalid date or an unknown card are skipped; InsertIfFILO or
        // InsertCardRecord deals with them when they are stored.
        if (!date.isValid() || staffNumber.isNull()) continue;
        for (int d = -1; d <= 1; ++d)
            days.push_back({staffNumber, date.addDays(d).toString(QStringLiteral("yyyyMMdd"))});
    }
    m_c.store.PrefetchClockDays(days);
}

void ClockImport::InsertIfFILO(const QString& staffNumber, const QString& ddmmyy, QChar direction,
                               const QString& card, const QString& time) {
    const ErrorTag tag(m_c.store, QStringLiteral("<InsertIfFILO> : "));
    VP_DETAIL(m_c.log, 0, QStringLiteral("KW2VMP:InsertIfFILO: ") + ddmmyy + u',' + time);
    const QString tran = direction == u'<' ? QStringLiteral("I") : QStringLiteral("O");
    const QDate date = FiloDate(ddmmyy);
    if (!date.isValid()) {
        m_c.log.WriteLog(QStringLiteral("<InsertIfFILO> : invalid date ") + ddmmyy + At());
        ++m_counts.invalid;
        return;
    }
    const QString format = QStringLiteral("yyyyMMdd");
    const QString d = date.toString(format);
    // Times and the cut-off are compared as hhmm strings. With cut-off 0600 on 20240131, 0500
    // gives the window 202401300600 to 202401310600, and 0700 gives 202401310600 to 202402010600.
    const QString cut = m_c.options.VMPCutOffTime;
    const bool beforeCut = time < cut;
    const QString from = (beforeCut ? date.addDays(-1) : date).toString(format) + cut;
    const QString to = (beforeCut ? date : date.addDays(1)).toString(format) + cut;
    const std::optional<QStringList> stamps = m_c.store.ReadClockWindow(staffNumber, tran, from, to);
    VP_DETAIL(m_c.log, 10, QStringLiteral("s1=") + m_c.store.LastStatementText());
    // No value means the read failed; nothing is stored and nothing is counted.
    if (!stamps) return;
    if (stamps->isEmpty()) {
        ++m_counts.imported;
        // The first stamp of a window is inserted with fixed values, unlike the parsed rows.
        m_c.store.InsertClock({staffNumber, d, time, QStringLiteral("000"), tran, card, kEmpty,
                               QStringLiteral("01"), QStringLiteral("R"), QStringLiteral("0001"),
                               QStringLiteral("KW2VMP")});
        VP_DETAIL(m_c.log, 0, QStringLiteral("Add New ...dts,tm=") + d + u',' + time);
        return;
    }
    const bool in = tran == u"I";
    // An in record is compared with the first stamp the store returns and an out record with the
    // last.
    const QString s = in ? stamps->first() : stamps->last();
    VP_DETAIL(m_c.log, 10,
              QStringLiteral("reccnt,inout,dts,tm_hhmm,s2=") + QString::number(stamps->size()) + u',' + tran +
                  u',' + d + u',' + time + u',' + s);
    const QString stamp = d + time;
    // Fixed-width yyyyMMddhhmm strings order like times. With the in stamp 202401310710 already
    // stored, 0650 gives 202401310650, which is earlier, so that stamp is moved to the new time.
    if ((in && stamp < s) || (!in && stamp > s)) {
        ++m_counts.imported;
        m_c.store.MoveClock(staffNumber, tran, s, d, time);
        VP_DETAIL(m_c.log, 0, QStringLiteral("UPdate ... dts,tm=") + d + u',' + time);
    } else {
        ++m_counts.filoKept;
    }
}

std::optional<ClockImport::StaffRecord> ClockImport::GetStaffRecord(const QString& card) {
    const auto cached = m_staffOfCard.constFind(card);
    if (cached != m_staffOfCard.constEnd()) return *cached;
    const ErrorTag tag(m_c.store, QStringLiteral("<GetStaffRec>"));
    QString error;
    std::optional<StaffRecord> record;
    const std::optional<QString> staff = m_c.store.FindCardStaffNumber(card, &error);
    if (staff) {
        const auto ext = m_c.store.ReadStaffExtension(*staff, &error);
        // StaffRecord takes the staff number and then the extension pair in reverse order.
        if (ext) record = StaffRecord{*staff, ext->second, ext->first};
    }
    // An unknown card is cached too, but only when no error occurred, so a failed look-up is
    // retried for the next record with that card.
    if (error.isEmpty()) m_staffOfCard.insert(card, record);
    return record;
}

std::optional<std::pair<QString, QString>> ClockImport::GetStaffInfo(const QString& staffNumber) {
    const ErrorTag tag(m_c.store, QStringLiteral("<GetStaffInfo>"));
    // Passing nullptr means the caller sees only whether a value came back, not why one is
    // missing.
    return m_c.store.ReadStaffExtension(staffNumber, nullptr);
}

} // namespace vp
