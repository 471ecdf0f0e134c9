#pragma once
// The intake of live clock records. A controller's record (single-byte text, positions 1-based:
// 1 type "C"/"O"/"R", 2-3 device, 4-5 year, 6-7 month, 8-9 day, 10-11 hour, 12-13 minute, 14-19
// card, 20 direction, 21-23 job code) becomes the display record the launcher shows:
//   "09" name "," dd/mm/yyyy "," hh:nn "," job text "," department "," record code "," card ","
//   staff number "," photo
// In server mode the holder's attendance day is recomputed through the host at once. The
// clocking itself is not stored here: the recompute reads the clock tables that the controllers'
// own software fills. The parsing and classification are pure functions; the look-ups go through
// an IntakeStore. Main thread only.

#include "agent/shell/intake_store.h"
#include "common/log.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace vp {

struct IntakeSettings {
    bool ATServer = false;         // recompute the holder's day at once
    bool DoorAccess2Clock = false; // door readers: direction at position 23, job code "000" only
    QString CardZeroPrefix;        // [Options] CardLength - 6 zeros
    QStringList JobLcdTexts;       // job texts, in then out of job codes 000 to 008
    // A clocking dated more than this many days after today is refused: a unit whose clock is
    // wrong would otherwise make absences for days that have not happened.
    int FutureClockDays = 1;
};

// The staff-day that server mode recomputes for a clocking.
struct StaffDayRequest {
    QString at_date; // yyyymmdd
    QString staff_number, ot_entitled, on_shift, card_number;
};

// What the intake needs of the agent in server mode.
class IntakeHost {
  public:
    virtual ~IntakeHost() = default;
    // Loads the system schedule and the staff member's attributes, recomputes and stores the day
    // (or schedules that, when the engine is busy), then queues the notice "RFA" for the controllers.
    virtual void OnTheFlyReprocess(const StaffDayRequest& request) = 0;
    virtual void WriteMailbox(const QString& text) = 0;
};

// The holder of a card as the display record shows it.
struct NameDep {
    QString name, department, staff_number;
    QString ot_entitled = QStringLiteral("N");
    QString on_shift = QStringLiteral("N");
    QString photo;
};

// Brings a record into the 23-character layout: a 22-character record gets its missing job digit
// (for type "O" the decimal value of positions 21-22 without leading zeros, otherwise "0"); a
// longer one with "<", ">", "B" or "E" at position 23 has that direction moved to position 20
// (positions 1-19, 23, 20-22); any other longer one stays. nullopt when shorter than 22 or when
// positions 21-22 of an "O" record are no number (error then says why).
std::optional<QString> NormaliseClockRecord(const QString& record, QString* error = nullptr);

struct ClockClass {
    bool error = false; // not a clocking: the record is rejected
    int jobIndex = 0;   // 1-18 into the job texts (odd in, even out), 0 for none
};
// Classifies a record of at least 23 characters. A record whose positions 4-13 are not the digits
// of a date that exists and a time of day (month 13, 30 February, day 00, hour 24, minute 60,
// letters) is in error like a record of another type.
ClockClass ClassifyClockRecord(const QString& record, bool doorAccess2Clock);
// Whether a rejected record is reported as "Invalid Raw Data" (not type "M", and position 20 not
// one of the status marks "!$%18@D").
bool ReportInvalidRawData(const QString& record);

struct ClockFields {
    QString date;       // dd/mm/yyyy
    QString time;       // hh:nn
    QString at_date;    // yyyymmdd
    QString stamp;      // yyyymmddhhmm
    QString card;       // zero prefix + positions 14-19
    QString recordCode; // positions 1-3; "C" for type "O"
};
// The fields of a record of at least 23 characters. The century is "20" when the year digits are
// below "90" (as texts), else "19".
ClockFields ReadClockFields(const QString& record, const QString& cardZeroPrefix);

// The display record.
QString DisplayRecord(const ClockFields& fields, const NameDep& holder, const QString& jobText);

// The holder of card at stamp (yyyymmddhhmm): name, department description, staff number,
// overtime and on-shift flags, photo. A temporary card ("T") names the staff member who held it
// at stamp. An empty name or department reads "Unknown". A failed look-up is logged as
// "<GetNameDep>" + error; what was found until then is kept.
NameDep GetNameDep(const QString& card, const QString& stamp, IntakeStore& store, Logger& log);

// The display record of a raw record, or empty when the record is rejected (logged, the record
// on one line with its control characters escaped); a record dated later than today plus
// settings.FutureClockDays is rejected as invalid raw data. In server mode, also hands the
// holder's staff-day to host and clears the mailbox through it; a staff member who cannot be
// found is not recomputed (logged).
QString FormatClockData(const QString& record, const IntakeSettings& settings, const QDate& today,
                        IntakeStore& store, IntakeHost* host, Logger& log);

} // namespace vp
