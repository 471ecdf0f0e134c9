/*
 * Escapes control characters so that a text stays on one log line. Escaped decides which
 * characters are replaced, and OneLine copies the text, rewriting only those characters.
 */
#include "common/log_text.h"

namespace vp {

namespace {

// This covers C0, DEL and C1 and the line and paragraph separators. In Exact mode it also covers
// the backslash, so a backslash in the text cannot pass for one of the escapes made here.
bool Escaped(char16_t c, LineEscape mode) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
           (c == u'\\' && mode == LineEscape::Exact);
}

} // namespace

QString OneLine(const QString& text, LineEscape mode) {
    qsizetype i = 0;
    while (i < text.size() && !Escaped(text[i].unicode(), mode))
        ++i;
    // A text with nothing to escape is returned as it is, with no copy built.
    if (i == text.size()) return text;
    QString out = text.left(i);
    const bool readable = mode == LineEscape::Readable;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!Escaped(c, mode))
            out += QChar(c);
        else if (c == u'\r' && readable)
            out += QStringLiteral("\\r");
        else if (c == u'\n' && readable)
            out += QStringLiteral("\\n");
        else if (c == u'\t' && readable)
            out += QStringLiteral("\\t");
        else if (c > 0xff)
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QChar(u'0'));
        else
            out += QStringLiteral("\\x%1").arg(int(c), 2, 16, QChar(u'0'));
    }
    return out;
}

} // namespace vp
