/*
 * Parses integers and yyyymmdd dates from text, and decodes bytes as UTF-8 with a Windows-1252
 * fallback. The parsers report failure as nullopt or an invalid date, while ParseYmdOrThrow throws
 * instead.
 */
#include "common/text_values.h"

#include <stdexcept>

namespace vp {

std::optional<int> TextToInt(QStringView text) {
    qsizetype i = 0;
    // Only spaces are skipped before the sign, and any trailing character, a blank included, makes
    // the text invalid.
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (i == text.size()) return std::nullopt;
    const bool negative = text[i] == u'-';
    if (negative || text[i] == u'+') ++i;
    if (i == text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        // Stopping at 2147483648 keeps value from overflowing long long on long digit strings and
        // still admits -2147483648, the smallest int.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    // A positive 2147483648 is rejected here, while its negative passes.
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<int>(value);
}

QString NotAnIntegerText(const QString& text) {
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

QDate ParseYmd(const QString& text) {
    if (text.size() != 8) return QDate();
    int digits[8];
    for (int i = 0; i < 8; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return QDate();
        digits[i] = c - u'0';
    }
    // QDate checks the calendar, so "20030229" and "20241301" give invalid dates.
    return QDate(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3], digits[4] * 10 + digits[5],
                 digits[6] * 10 + digits[7]);
}

QString NotADateText(const QString& text) {
    return QStringLiteral("'%1' is not a valid date").arg(text);
}

QDate ParseYmdOrThrow(const QString& text) {
    const QDate date = ParseYmd(text);
    if (!date.isValid()) throw std::invalid_argument(NotADateText(text).toStdString());
    return date;
}

QString DecodeSingleByte(QByteArrayView bytes) {
    // Code page 1252 at 0x80-0x9F; everything else is Latin-1.
    static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString text = QString::fromLatin1(bytes);
    for (QChar& c : text) {
        // Each byte stays one character; only 0x80-0x9F are replaced, through kHigh indexed from
        // 0x80.
        if (c.unicode() >= 0x80 && c.unicode() <= 0x9F) c = QChar(kHigh[c.unicode() - 0x80]);
    }
    return text;
}

QString DecodeText(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    // U+FFFD in the result marks bytes that were not valid UTF-8, and the whole text is then read
    // as single-byte. A valid UTF-8 text that encodes U+FFFD itself goes the same way.
    if (text.contains(QChar::ReplacementCharacter)) return DecodeSingleByte(bytes);
    return text;
}

} // namespace vp
