#pragma once
// Reading the texts the suite's files and tables hold: integers, "yyyymmdd" dates, and bytes
// from Windows tools (UTF-8 when they decode, otherwise the ANSI code page). Plain functions.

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

// Bytes as UTF-8 when they decode as such, otherwise as Latin-1 (the ANSI code page of the files
// Windows tools wrote).
QString DecodeText(const QByteArray& bytes);

} // namespace vp
