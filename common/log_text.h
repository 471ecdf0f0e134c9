#pragma once
// Log lines are one line each: a value that carries line ends, escape sequences or other control
// characters (a staff name, a server's error text) must not forge lines or drive a terminal.

#include <QString>

namespace vp {

enum class LineEscape {
    // CR, LF and tab as \r, \n, \t; the backslash kept: names and error texts stay readable.
    Readable,
    // CR, LF and tab as \xHH too, and the backslash as \x5c: a controller's record, whose exact
    // bytes matter, can be read back from the line.
    Exact,
};

// text with every control character shown escaped: the C0 characters, DEL and C1 as \xHH (with
// the exceptions of the mode), the Unicode line and paragraph separators as \uHHHH.
QString OneLine(const QString& text, LineEscape mode = LineEscape::Readable);

} // namespace vp
