// The one log writer of all programs: line shapes, escaping modes, a file that cannot be written.
#include "common/log_file.h"
#include "common/log_text.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

// A table value (a card holder's name in the importer's log) cannot forge a stamped line, in
// either line shape; a line without stamp is the message alone.
TEST(LogFile, EveryShapeWritesOneEscapedLinePerMessage) {
    test::TempFolder folder;
    const QDateTime now(QDate(1999, 9, 5), QTime(8, 3, 7));
    const QString name = QStringLiteral("Ann\r\n05/09/99 08:03:07 Merge done.\x1b[2J");
    const struct {
        QString stamp;
        QByteArray line;
    } cases[] = {
        {kImporterLogStamp, "05/09/99 08:03:07 Ann\\r\\n05/09/99 08:03:07 Merge done.\\x1b[2J\r\n"},
        {kAgentLogStamp, "05/09/99 08:03:07 : Ann\\r\\n05/09/99 08:03:07 Merge done.\\x1b[2J\r\n"},
        {QString(), "Ann\\r\\n05/09/99 08:03:07 Merge done.\\x1b[2J\r\n"},
    };
    for (const auto& c : cases) {
        const LogFile log(folder.File("shape.log"), c.stamp);
        QFile::remove(log.Path());
        ASSERT_TRUE(log.Append(name, now));
        ASSERT_TRUE(log.Append(QStringLiteral("next"), now));
        EXPECT_EQ(test::ReadFile(log.Path()), c.line + now.toString(c.stamp).toUtf8() + "next\r\n");
    }
    EXPECT_FALSE(LogFile(folder.File("missing/shape.log")).Append(QStringLiteral("x")));
}

// A controller's record is logged so that its bytes can be read back: the backslash too.
TEST(LogFile, ExactEscapingKeepsRecordsReadable) {
    const struct {
        QString text;
        const char* readable;
        const char* exact;
    } cases[] = {
        {QStringLiteral("O012\n\\21"), "O012\\n\\21", "O012\\x0a\\x5c21"},
        {QStringLiteral("\r\t\x7f"), "\\r\\t\\x7f", "\\x0d\\x09\\x7f"},
        {QString(QChar(0x85)) + QChar(0x2028), "\\x85\\u2028", "\\x85\\u2028"},
        {QStringLiteral("plain"), "plain", "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OneLine(c.text), QString::fromUtf8(c.readable));
        EXPECT_EQ(OneLine(c.text, LineEscape::Exact), QString::fromUtf8(c.exact));
    }
}

} // namespace
} // namespace vp
