#include "agent/calculator/calculator_internal.h"
#include "agent/engine/time_values.h"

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
    const std::optional<int> y = TextToInt(date.mid(0, 4));
    const std::optional<int> m = TextToInt(date.mid(4, 2));
    const std::optional<int> d = TextToInt(date.mid(6, 2));
    if (!y || !m || !d)
        throw CalcError(NotAnIntegerText(!y ? date.mid(0, 4) : !m ? date.mid(4, 2) : date.mid(6, 2)));
    const QDate result(*y, *m, *d);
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
    const std::optional<int> h = TextToInt(stamp.mid(8, 2));
    const std::optional<int> n = TextToInt(stamp.mid(10, 2));
    if (!h || !n) throw CalcError(NotAnIntegerText(!h ? stamp.mid(8, 2) : stamp.mid(10, 2)));
    if (*h < 0 || *h > 23 || *n < 0 || *n > 59)
        throw CalcError(QStringLiteral("Invalid argument to time encode"));
    const QDateTime at(date, QTime(*h, *n), Qt::UTC);
    const QDateTime moved = at.addSecs(std::int64_t(minutes) * 60);
    if (moved.date().year() < 1 || moved.date().year() > 9999)
        throw CalcError(QStringLiteral("Date out of range"));
    return FormatYmd(moved.date()) +
           QString::asprintf("%02d%02d", moved.time().hour(), moved.time().minute());
}

QString OnDayOrNext(const QString& date, const QString& time, const QString& ref) {
    return (time < ref ? NextDay(date) : date) + time;
}

std::int64_t ApplyMinimum(std::int64_t m, int minimum) {
    return m < minimum ? 0 : m;
}

std::int64_t ApplyRounding(std::int64_t m, int unit, int factor) {
    if (unit > 0) return ((m + factor) / unit) * unit;
    return m;
}

} // namespace vp::calc
