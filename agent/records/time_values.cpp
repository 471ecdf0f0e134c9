/*
 * Converts between the records' text conventions and numbers: a QDate to fixed-width digit texts,
 * an "hhmm" time shifted by minutes, and "yyyymmddhhmm" stamps to minutes since 1899-12-30 00:00
 * or to the span between two of them. The formatters write digits straight into a QString of its
 * final length through PutDigits. StampMinutes and MinutesBetween share StampToMinutes, which
 * checks every part and hands the error text back, so each caller decides what is logged.
 */
#include "agent/records/time_values.h"

#include <QDate>

namespace vp {

namespace {
// Writes value as width decimal digits at out (no allocation, no format parsing).
void PutDigits(QChar* out, int value, int width) {
    // Digits are written from the right, dropping one decimal place each step. A value with more
    // digits than width keeps only its low ones (12345 at width 4 gives "2345"), and a short one
    // is zero-padded (7 at width 2 gives "07").
    for (int i = width - 1; i >= 0; --i) {
        out[i] = QChar(char16_t(u'0' + value % 10));
        value /= 10;
    }
}

// The date's parts, worked out once (each of year(), month() and day() works out all three).
struct DateParts {
    int y = 0, m = 0, d = 0;
    explicit DateParts(const QDate& date) { date.getDate(&y, &m, &d); }
};
} // namespace

QString FormatYmd(const QDate& date) {
    const DateParts p(date);
    QString text(8, Qt::Uninitialized);
    QChar* out = text.data();
    PutDigits(out, p.y, 4);
    PutDigits(out + 4, p.m, 2);
    PutDigits(out + 6, p.d, 2);
    return text;
}

QString FormatYymmdd(const QDate& date) {
    const DateParts p(date);
    QString text(6, Qt::Uninitialized);
    QChar* out = text.data();
    PutDigits(out, p.y % 100, 2);
    PutDigits(out + 2, p.m, 2);
    PutDigits(out + 4, p.d, 2);
    return text;
}

QString FormatDmy(const QDate& date) {
    const DateParts p(date);
    QString text(10, Qt::Uninitialized);
    QChar* out = text.data();
    PutDigits(out, p.d, 2);
    out[2] = u'/';
    PutDigits(out + 3, p.m, 2);
    out[5] = u'/';
    PutDigits(out + 6, p.y, 4);
    return text;
}

QString AddtheRange(const QString& time, int delta, Logger& log) {
    const QStringView hh = QStringView(time).mid(0, 2);
    const QStringView mm = QStringView(time).mid(2, 2);
    const std::optional<int> hours = TextToInt(hh);
    const std::optional<int> minutes = TextToInt(mm);
    if (!hours || !minutes) {
        log.WriteLog(QStringLiteral("<AddtheRange>") + NotAnIntegerText((hours ? mm : hh).toString()));
        return QString();
    }
    // Worked in long long so that a large delta cannot overflow. For example, "2350" with delta 20
    // is 1430 + 20 = 1450, which is above 1440, so it becomes 10 and "0010"; "0010" with delta -20
    // is -10, which becomes 1430 and "2350".
    long long total = static_cast<long long>(*hours) * 60 + *minutes + delta;
    if (total < 0)
        total += 1440;
    else if (total > 1440)
        total -= 1440;
    const long long h = total / 60;
    const long long m = total % 60;
    // One wrap cannot bring back a delta larger than a day: "0000" with delta -3000 gives -1560,
    // hour -26, and prints "-2600" below.
    if (h >= 0 && h <= 99 && m >= 0) {
        QString text(4, Qt::Uninitialized);
        PutDigits(text.data(), int(h), 2);
        PutDigits(text.data() + 2, int(m), 2);
        return text;
    }
    // Negative or wide parts only arise from inputs far outside a day; they print as they are.
    return QStringLiteral("%1%2").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'));
}

namespace {

// Minutes of the stamp since 1899-12-30 00:00, or the error text.
std::optional<long long> StampToMinutes(const QString& stamp, QString& error) {
    const QStringView view(stamp);
    const QStringView parts[] = {view.mid(0, 4), view.mid(4, 2), view.mid(6, 2), view.mid(8, 2),
                                 view.mid(10, 2)};
    int values[5] = {};
    for (int i = 0; i < 5; ++i) {
        const std::optional<int> v = TextToInt(parts[i]);
        if (!v) {
            error = NotAnIntegerText(parts[i].toString());
            return std::nullopt;
        }
        values[i] = *v;
    }
    const QDate date(values[0], values[1], values[2]);
    if (values[0] < 1 || values[0] > 9999 || !date.isValid()) {
        error = QStringLiteral("Invalid argument to date encode");
        return std::nullopt;
    }
    if (values[3] < 0 || values[3] > 23 || values[4] < 0 || values[4] > 59) {
        error = QStringLiteral("Invalid argument to time encode");
        return std::nullopt;
    }
    static const QDate epoch(1899, 12, 30);
    // daysTo counts calendar days from the epoch and is negative before it. A stamp on the second
    // day after the epoch at 12:30 gives 2 × 1440 + 12 × 60 + 30 = 3630.
    return epoch.daysTo(date) * 1440LL + values[3] * 60LL + values[4];
}

} // namespace

std::int32_t StampMinutes(const QString& stamp, Logger& log) {
    // Characters 9 to 12 are the "hhmm" part. A stamp whose time is blank or partly blank gives 0
    // with no log line, so a date without its time is not reported as an error.
    if (QStringView(stamp).mid(8, 4).trimmed().size() != 4) return 0;
    QString error;
    const std::optional<long long> minutes = StampToMinutes(stamp, error);
    if (!minutes) {
        log.WriteLog(error);
        return 0;
    }
    return static_cast<std::int32_t>(*minutes);
}

std::int32_t MinutesBetween(const QString& from, const QString& to, Logger& log) {
    // Both times are there: the two four-character times joined and trimmed keep eight characters.
    const QStringView fromTime = QStringView(from).mid(8, 4);
    const QStringView toTime = QStringView(to).mid(8, 4);
    if (fromTime.size() + toTime.size() != 8 || fromTime.front().isSpace() || toTime.back().isSpace())
        return 0;
    QString error;
    const std::optional<long long> a = StampToMinutes(from, error);
    // The second stamp is converted only when the first succeeded, so error holds the first
    // failure and only one line is logged.
    const std::optional<long long> b = a ? StampToMinutes(to, error) : std::nullopt;
    if (!a || !b) {
        log.WriteLog(error);
        return 0;
    }
    return static_cast<std::int32_t>(*b - *a);
}

QString FormatHHMM(const QString& time) {
    // Positions are taken from the untrimmed text, so "0930" gives "09:30"; the five blanks
    // otherwise keep the width of "hh:mm".
    if (time.trimmed().size() == 4) return time.mid(0, 2) + u':' + time.mid(2, 2);
    return QStringLiteral("     ");
}

QString TrimRightSpaces(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ')
        --end;
    return text.left(end);
}

} // namespace vp
