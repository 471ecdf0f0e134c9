#pragma once
// The clock-record import: every *.vmm file of the program folder becomes vm_tmclk rows. Three
// fixed-width formats (standard, RAW, staff-number), the controller filter, the duplicate check
// and the first-in/last-out mode. A collector may append to a file at any time, so a file is
// first taken out of its way: renamed to <name>.importing in the same folder (a collector then
// starts a new <name>), and only that private file is read, imported and moved. Each file is
// imported in one transaction, which also records its name, size and checksum: a file whose rows
// the database refused, or that grew while it was read (a collector that had it open before the
// rename), is rolled back and left under its private name for the next pass, which imports the
// files left so before the new ones; a file that could not be read records nothing. A file
// imported whole is kept as backup/<name> and <name>.dat when it is the first, and deleted
// otherwise. A recorded file found again is only moved. Each file and the pass end with their
// counts (imported, duplicates, rejected by reason) in the log and on standard error. The first
// statement the database refuses ends that file's import; rows are written in groups (see
// ImporterStore), so the records of up to one group after the refused row have been read and
// logged by then.

#include "importer/link_context.h"

#include <QFile>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

namespace vp {

class ClockImport {
  public:
    explicit ClockImport(LinkContext& context) : m_c(context) {}

    // Imports all .vmm files. True when the request list has entries (the caller then lets the
    // program close by its timer), false otherwise.
    bool ImportVMMClockData();
    enum class FileImport { Imported, NotRead, Refused };
    // Imports one file (path may be the private name of <name>): NotRead when it could not be
    // opened or read to its end, Refused when a database error left rows out (the transaction is
    // the caller's). Every line that is not imported is logged with its file and line number.
    FileImport ImportClockData(const QString& path);

    // What happened to the lines of a file, or of a pass.
    struct ClockCounts {
        qint64 lines = 0, imported = 0, duplicates = 0;
        // Rejected, by reason.
        qint64 invalid = 0, unknownCard = 0, notSelected = 0, notClockRecord = 0, filoKept = 0;
        ClockCounts& operator+=(const ClockCounts& other);
        // "4 lines, 1 imported, 0 duplicates, 3 rejected (2 invalid, 1 unknown card)"
        QString Text() const;
    };
    const ClockCounts& PassCounts() const { return m_passCounts; }

    // A record of a clock file as read, before it is stored.
    struct ClockRecord {
        ClockRow row;          // the staff number is filled in for the staff-number format only
        QString filoDdmmyy;    // the record's date as ddmmyy, for first-in/last-out placement
        QChar filoDirection;   // "<" in, ">" out
        bool byStaff = false;  // staff-number format: no card look-up
        qint64 lineNumber = 0; // in its file, for log lines
    };
    // The record of a line in the format of the settings; nullopt (logged where it is not a
    // record) when the line is none or its controller is not selected.
    std::optional<ClockRecord> ReadRecord(const QString& line);
    // The duplicate check, the staff member and first-in/last-out placement of one record, then
    // its row.
    void StoreRecord(const ClockRecord& record);
    // The card-based formats' common end: the duplicate check, the card's staff member, then the
    // first-in/last-out placement (filoDdmmyy, filoDirection) or the row itself (its staff number
    // filled in here).
    void InsertCardRecord(ClockRow row, QStringView filoDdmmyy, QChar filoDirection);
    // First-in/last-out placement of one record. ddmmyy is the record's date, direction "<" in.
    // On the server: the stored rows of the days the batch's first-in/last-out windows cover,
    // read by one look-up.
    void PrefetchFiloDays(const std::vector<ClockRecord>& batch);
    void InsertIfFILO(const QString& staffNumber, const QString& ddmmyy, QChar direction, const QString& card,
                      const QString& time);

    struct StaffRecord {
        QString staffNumber, onShift, otEntitled;
    };
    // The staff member of a card (cards, then vm_cdext); nullopt unless both rows exist.
    std::optional<StaffRecord> GetStaffRecord(const QString& card);
    // vm_cdext's ot_entitled and on_shift of a staff number; nullopt when there is no row.
    std::optional<std::pair<QString, QString>> GetStaffInfo(const QString& staffNumber);

    int RequestCount() const { return m_requests; }

  private:
    std::optional<ClockRecord> ReadStandardRecord(const QString& line);
    std::optional<ClockRecord> ReadRawRecord(const QString& line);
    std::optional<ClockRecord> ReadStaffRecord(const QString& line);
    // Hands each line of the file to record (until it returns false); lines that are no record
    // (too long, without a line end, holding a NUL) are logged instead.
    void ReadClockLines(QFile& file, const std::function<bool(const QString&)>& record);
    // Size and SHA-256 of a file; false when it cannot be read.
    static bool FileChecksum(const QString& path, qint64* size, QString* sum);
    // Imports the private file of name (checksum, look-up, rows, record). False when it stays
    // where it is for the next pass.
    bool ImportPrivateFile(const QString& name, const QString& file);
    // The private file of an imported name: kept as backup/<name> and <name>.dat when keep,
    // deleted otherwise. False (logged) when that failed; it then stays for the next pass.
    bool MoveImportedFile(const QString& name, const QString& file, bool keep);
    // A count line in the log and on standard error.
    void Report(const QString& text);
    // " (file line n)" of the line being imported, for log lines.
    QString At() const;
    bool DuplicateFound(const QString& card, const QString& date, const QString& time, const QString& job,
                        const QString& tran);
    bool ControllerSelected(const QString& code, const QString& line, const char* tag);
    void ShowProgress(qint64 n, qint64 expected);
    QString LineForLog(const QString& line) const;

    LinkContext& m_c;
    int m_requests = 0;
    QString m_fileName;
    qint64 m_lineNumber = 0;
    int m_lastPercent = -1;
    ClockCounts m_counts;     // of the file being imported
    ClockCounts m_passCounts; // of the files imported in this pass
    // Card look-ups of this run: cards do not change while clock files are imported.
    QHash<QString, std::optional<StaffRecord>> m_staffOfCard;
};

// "yyyymmdd" of a record's two-digit year, month and day (year below 90 is 20yy, else 19yy), or
// an empty text when the fields are not a date.
QString ClockDate(QStringView yy, QStringView mm, QStringView dd);
// A time field "hhmm" of digits within the day.
bool ClockTimeValid(QStringView hhmm);

} // namespace vp
