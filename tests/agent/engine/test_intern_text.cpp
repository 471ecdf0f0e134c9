/*
 * Checks InternTexts, which reads numbered lines of the form number,text,translation, from a file
 * found in a folder without regard to case, and answers translations by number. Text gives the
 * stored translation or an empty text. LoadLanguageStr gives the translation only when
 * International is set and it is not empty, otherwise the default passed in. A number that does
 * not parse stops the load with false and one log line, keeping what came before.
 */
#include "agent/engine/intern_text.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

TEST(InternText, LoadsNumberedLines) {
    test::TempFolder folder;
    // Traced: 235 is trimmed to Bereit, 234 has too few commas and is skipped, and 514 appears
    // twice so the later Fehlt wins. 206 has an empty translation. The lines for 1001, 0 and -5
    // load without a log line.
    test::WriteFile(folder.File("german.txt"), "235, Ready , Bereit ,x\r\n"
                                               "236,Busy,Beschäftigt,\n"
                                               "234,Stop,Anhalten\r\n" // only two commas: skipped
                                               "1001,a,b,\n0,a,b,\n-5,a,b,\n"
                                               "514,Absent,Abwesend,\n514,Absent,Fehlt,\n"
                                               "206,Rest,,\n");
    InternTexts texts;
    MemoryLog log;
    ASSERT_TRUE(
        texts.LoadInternText(folder.Path(), QStringLiteral("GERMAN.TXT"), log)); // found ignoring case
    EXPECT_TRUE(log.Lines().isEmpty());
    EXPECT_EQ(texts.Text(235), QStringLiteral("Bereit"));
    EXPECT_EQ(texts.Text(236), QStringLiteral("Beschäftigt"));
    EXPECT_EQ(texts.Text(234), QString());
    EXPECT_EQ(texts.Text(514), QStringLiteral("Fehlt")) << "a later line replaces an earlier one";

    EXPECT_EQ(texts.LoadLanguageStr(514, QStringLiteral("Absent")), QStringLiteral("Absent"))
        << "International off";
    texts.International = true;
    EXPECT_EQ(texts.LoadLanguageStr(514, QStringLiteral("Absent")), QStringLiteral("Fehlt"));
    EXPECT_EQ(texts.LoadLanguageStr(206, QStringLiteral("Rest Day")), QStringLiteral("Rest Day"))
        << "empty text";
    EXPECT_EQ(texts.LoadLanguageStr(502, QStringLiteral("Off Day")), QStringLiteral("Off Day")) << "no line";
    // 1001 is answered with its default, not the b its line gives.
    EXPECT_EQ(texts.LoadLanguageStr(1001, QStringLiteral("x")), QStringLiteral("x"));
}

TEST(InternText, BadNumberEndsTheLoadKeepingEarlierTexts) {
    test::TempFolder folder;
    // abc stops the load, so 236 after it is never read.
    test::WriteFile(folder.File("t.txt"), "235,a,Bereit,\nabc,a,b,\n236,a,Busy,\n");
    InternTexts texts;
    MemoryLog log;
    EXPECT_FALSE(texts.LoadInternText(folder.Path(), QStringLiteral("t.txt"), log));
    ASSERT_EQ(log.Lines().size(), 1);
    EXPECT_TRUE(log.Lines()[0].startsWith(QStringLiteral("<LoadInternText>")));
    EXPECT_EQ(texts.Text(235), QStringLiteral("Bereit"));
    EXPECT_EQ(texts.Text(236), QString());
    EXPECT_FALSE(texts.LoadInternText(folder.Path(), QStringLiteral("missing.txt"), log));
    EXPECT_EQ(log.Lines().size(), 1) << "a missing file is reported by the caller";
}

} // namespace
} // namespace vp
