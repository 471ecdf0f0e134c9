#pragma once
// Helpers over the text conventions of the staff-day records: shifting a time of day, minutes
// of a stamp ("yyyymmddhhmm") since 1899-12-30 00:00, minutes between two stamps, display of
// "hhmm" as "hh:mm". Plain functions; conversion errors are reported to the given log.

#include "common/log.h"
#include "common/text_values.h"

#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>

namespace vp {

// time shifted by delta minutes with one wrap at the day boundary: below 0 adds 1440, above
// 1440 subtracts 1440, exactly 1440 stays "2400". A time that does not convert logs
// "<AddtheRange>" + the error and gives the empty text.
QString AddtheRange(const QString& time, int delta, Logger& log);

// Minutes since 1899-12-30 00:00. 0 when characters 9-12, trimmed, are not four characters;
// 0 and the bare error text logged when the stamp does not convert (letters, impossible date,
// hour 24 or more, minute 60 or more).
std::int32_t StampMinutes(const QString& stamp, Logger& log);

// Minutes from the first stamp to the second (negative when the second is earlier); 0 unless
// both carry a time; 0 and the error logged when either does not convert.
std::int32_t MinutesBetween(const QString& from, const QString& to, Logger& log);

// "hh:mm" when the text, trimmed, has four characters; otherwise five blanks.
QString FormatHHMM(const QString& time);

// The text without trailing blanks.
QString TrimRightSpaces(const QString& text);

// A date as "yyyymmdd", "yymmdd" and "dd/mm/yyyy".
QString FormatYmd(const QDate& date);
QString FormatYymmdd(const QDate& date);
QString FormatDmy(const QDate& date);

} // namespace vp
