// Texts read from the sites' files: dates and single-byte text.
#include "common/text_values.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace vp {
namespace {

TEST(DecodeText, SingleByteTextIsTheWindowsCodePage) {
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {QByteArray("5\x80"), QStringLiteral(u"5\u20AC")},                                   // euro sign
        {QByteArray("\x91O\x92N\x93X\x94"), QStringLiteral(u"\u2018O\u2019N\u201CX\u201D")}, // curly quotes
        {QByteArray("\x82\x8A\x9F"), QStringLiteral(u"\u201A\u0160\u0178")}, // ends of the table
        {QByteArray("\x81\x8D\x8F\x90\x9D"), QStringLiteral(u"\u0081\u008D\u008F\u0090\u009D")}, // undefined
        {QByteArray("Ren\xE9\xA0\xFF"), QStringLiteral(u"Ren\u00E9\u00A0\u00FF")},               // as Latin-1
        {QByteArray("Ren\xC3\xA9 \xE2\x82\xAC"), QStringLiteral(u"Ren\u00E9 \u20AC")}, // valid UTF-8 first
        {QByteArray("\xE2\x82\xAC\x80"), QStringLiteral(u"\u00E2\u201A\u00AC\u20AC")}, // not UTF-8 as a whole
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeText(c.bytes), c.text) << c.bytes.toHex().constData();
    // Fixed-column records keep their positions: one character per byte, never UTF-8.
    EXPECT_EQ(DecodeSingleByte(QByteArray("\xC3\xA9\x80")), QStringLiteral(u"\u00C3\u00A9\u20AC"));
}

TEST(ParseYmdOrThrow, TakesOnlyAnExistingDate) {
    EXPECT_EQ(ParseYmdOrThrow(QStringLiteral("20040229")), QDate(2004, 2, 29));
    for (const char* bad : {"20030229", "20041301", "2004022", "200402290", "2004O229", "", "-2040229"}) {
        try {
            ParseYmdOrThrow(QString::fromLatin1(bad));
            ADD_FAILURE() << bad << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("'%1' is not a valid date").arg(QLatin1String(bad)));
        }
    }
}

} // namespace
} // namespace vp
