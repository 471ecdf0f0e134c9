#pragma once
// Reading the texts the suite's files and tables hold: integers, "yyyymmdd" dates, and bytes
// from Windows tools (UTF-8 when they decode, otherwise the ANSI code page, Windows-1252). Plain
// functions.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringView>
#include <optional>

namespace vp {

// Leading blanks, an optional sign and at least one digit, nothing after. nullopt otherwise (or
// on overflow).
std::optional<int> TextToInt(QStringView text);

// The error text of a failed TextToInt, e.g. "'ab' is not a valid integer value".
QString NotAnIntegerText(const QString& text);

// "yyyymmdd" (exactly eight digits) as a date; an invalid date when the text is not one.
QDate ParseYmd(const QString& text);

// The error text of a date that is not one, e.g. "'20030229' is not a valid date".
QString NotADateText(const QString& text);

// ParseYmd, throwing std::invalid_argument with NotADateText when the text is no date.
QDate ParseYmdOrThrow(const QString& text);

// Single-byte text of the sites' Windows machines (code page 1252): Latin-1 but for 0x80-0x9F,
// where the code page has the euro sign, curly quotes, dashes and a few letters (the five bytes it
// leaves out, 0x81, 0x8D, 0x8F, 0x90 and 0x9D, keep their Latin-1 code points). One character per
// byte, so fixed columns stay where they are.
QString DecodeSingleByte(QByteArrayView bytes);

// Bytes as UTF-8 when they decode as such, otherwise as single-byte text (DecodeSingleByte).
QString DecodeText(const QByteArray& bytes);

} // namespace vp
