/*
 * Date and time helpers for the calculator, working on yyyyMMdd date texts and on stamps that
 * append HHmm to them. Every parse goes through TextToInt and throws CalcError on a non-numeric or
 * impossible part. AddMinutes moves a stamp across day boundaries in either direction.
 * ApplyMinimum and ApplyRounding shape minute counts for the overtime steps.
 */
#include "agent/calculator/calculator_internal.h"
#include "agent/records/time_values.h"

#include <QDate>
#include <QDateTime>

namespace vp::calc {

int ToInt(const QString& text) {
    const std::optional<int> value = TextToInt(text);
    if (!value) throw CalcError(NotAnIntegerText(text));
    return *value;
}

namespace {
QDate ToDate(const QString& date) {
    const QStringView view(date);
    const std::optional<int> y = TextToInt(view.mid(0, 4));
    const std::optional<int> m = TextToInt(view.mid(4, 2));
    const std::optional<int> d = TextToInt(view.mid(6, 2));
    if (!y || !m || !d)
        throw CalcError(NotAnIntegerText(!y ? date.mid(0, 4) : !m ? date.mid(4, 2) : date.mid(6, 2)));
    const QDate result(*y, *m, *d);
    // Years outside 1 to 9999 and impossible days, such as February 30, both throw.
    if (*y < 1 || *y > 9999 || !result.isValid())
        throw CalcError(QStringLiteral("Invalid argument to date encode"));
    return result;
}
} // namespace

QString NextDay(const QString& date) {
    return FormatYmd(ToDate(date).addDays(1));
}
QString PrevDay(const QString& date) {
    return FormatYmd(ToDate(date).addDays(-1));
}

QString AddMinutes(const QString& stamp, int minutes) {
    const QDate date = ToDate(stamp);
    const std::optional<int> h = TextToInt(QStringView(stamp).mid(8, 2));
    const std::optional<int> n = TextToInt(QStringView(stamp).mid(10, 2));
    if (!h || !n) throw CalcError(NotAnIntegerText(!h ? stamp.mid(8, 2) : stamp.mid(10, 2)));
    if (*h < 0 || *h > 23 || *n < 0 || *n > 59)
        throw CalcError(QStringLiteral("Invalid argument to time encode"));
    const std::int64_t total = std::int64_t(*h) * 60 + *n + minutes;
    // Floor division moves negative totals back by whole days: 0030 less 45 minutes gives total
    // -15, days -1 and minuteOfDay 1425, which is 2345 on the previous date.
    const std::int64_t days = total >= 0 ? total / 1440 : -((-total + 1439) / 1440);
    const int minuteOfDay = int(total - days * 1440);
    const QDate moved = date.addDays(days);
    if (!moved.isValid() || moved.year() < 1 || moved.year() > 9999)
        throw CalcError(QStringLiteral("Date out of range"));
    const int hh = minuteOfDay / 60, mm = minuteOfDay % 60;
    const QChar time[4] = {QChar(u'0' + hh / 10), QChar(u'0' + hh % 10), QChar(u'0' + mm / 10),
                           QChar(u'0' + mm % 10)};
    QString result = FormatYmd(moved);
    result.append(time, 4);
    return result;
}

QString OnDayOrNext(const QString& date, const QString& time, const QString& ref) {
    // A time earlier than ref is taken to lie on the next day. With ref 2200, time 0600 goes on
    // date+1 and time 2300 stays on date.
    return (time < ref ? NextDay(date) : date) + time;
}

std::int64_t ApplyMinimum(std::int64_t m, int minimum) {
    // Minutes below the minimum count as none: 25 minutes with a minimum of 30 gives 0.
    return m < minimum ? 0 : m;
}

std::int64_t ApplyRounding(std::int64_t m, int unit, int factor) {
    // No overtime stays none: the factor rounds minutes that are there, it does not make them.
    if (unit > 0 && m != 0) return ((m + factor) / unit) * unit;
    return m;
}

} // namespace vp::calc
