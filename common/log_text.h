#pragma once
// Log lines are one line each: a value that carries line ends, escape sequences or other control
// characters (a staff name, a server's error text) must not forge lines or drive a terminal.

#include <QString>

namespace vp {

// text with every control character shown escaped: CR, LF and tab as \r, \n, \t, the other C0
// characters, DEL and C1 as \xHH, the Unicode line and paragraph separators as \uHHHH.
QString OneLine(const QString& text);

} // namespace vp
