/*
 * Checks the importer's settings. ParseSelectedControllers turns comma-ended six-digit entries
 * into two-character codes and logs entries that are too short. ReadImporterOptions gives defaults
 * when there are no INI files and takes values from kw2TMS.INI and VelmarP.ini when they exist.
 * ImporterLaunchAllowed checks the launch arguments, and QuoteFilter replaces single quotes with
 * spaces.
 */
#include "importer/importer_options.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

// An entry counts only when a comma ends it, so in "000101,000102" the last entry is dropped.
// Characters five and six of " 000107 " give "07" once the blanks are gone. The four-digit "0101,"
// keeps an empty code and logs one message.
TEST(SelectedControllers, EntriesEndWithACommaAndGiveCharactersFiveAndSix) {
    struct Case {
        QString text;
        QStringList codes;
        bool reported;
    };
    const Case cases[] = {
        {QStringLiteral("000101,000102"), {QStringLiteral("01")}, false},
        {QStringLiteral("000101,000102,"), {QStringLiteral("01"), QStringLiteral("02")}, false},
        {QStringLiteral("0101,"), {QString()}, true},
        {QStringLiteral(" 000107 ,"), {QStringLiteral("07")}, false},
        {QString(), {}, false},
    };
    for (const Case& c : cases) {
        MemoryLog log;
        log.SetDetails(1);
        EXPECT_EQ(ParseSelectedControllers(c.text, log), c.codes) << c.text.toStdString();
        EXPECT_EQ(log.Lines().filter(QStringLiteral("need 6 digits")).size() == 1, c.reported)
            << c.text.toStdString();
    }
}

TEST(SelectedControllers, AtMostSeventyNineAreKept) {
    QString text;
    for (int i = 0; i < 90; ++i)
        text += QStringLiteral("0001%1,").arg(i % 100, 2, 10, QLatin1Char('0'));
    MemoryLog log;
    EXPECT_EQ(ParseSelectedControllers(text, log).size(), 79);
}

TEST(ImporterOptions, DefaultsWithoutFilesAndValuesFromBothFiles) {
    test::TempFolder folder;
    MemoryLog log;
    const ImporterOptions defaults = ReadImporterOptions(folder.Path(), log);
    EXPECT_EQ(defaults.VMPCutOffTime, u"0400");
    EXPECT_EQ(defaults.DefaultShift, u"N");
    EXPECT_EQ(defaults.DBAlias, u"KWTMS");
    EXPECT_EQ(defaults.KDotWinPath, u"/opt/kdotwin/");
    EXPECT_TRUE(defaults.ImportVMM && defaults.TMCLKIgnoreDuplicate && defaults.KWTMS);

    // Section names match regardless of case, backslashes in the path become slashes, and the
    // quotes around D1 are dropped. kw2TMS.INI uses LF line ends and VelmarP.ini uses CRLF.
    test::WriteFile(
        folder.File(QStringLiteral("kw2TMS.INI")),
        "[kdotwin path]\nPath=c:\\kw\\\n[Options]\nFILOOnly=1\nNoFormDisplay=1\nDefaultShift='D1'\n");
    test::WriteFile(folder.File(QStringLiteral("VelmarP.ini")),
                    "[Database]\r\nDBAlias=Site\r\n[Options]\r\nSelectedControllersOnly=1\r\n"
                    "SelectedControllers=000103,000104,\r\nTMCLKIgnoreDuplicate=0\r\n");
    const ImporterOptions o = ReadImporterOptions(folder.Path(), log);
    EXPECT_TRUE(o.FILOOnly);
    EXPECT_TRUE(o.Hidden());
    EXPECT_EQ(o.KDotWinPath, u"c:/kw/");
    EXPECT_EQ(o.DefaultShift, u"D1");
    EXPECT_EQ(o.DBAlias, u"Site");
    EXPECT_FALSE(o.TMCLKIgnoreDuplicate);
    EXPECT_EQ(o.Controllers, QStringList({QStringLiteral("03"), QStringLiteral("04")}));
}

TEST(ImporterOptions, LaunchCodesAndQuoteFilter) {
    // A launch code is accepted only in its place: 603817 as the sole argument, or 4738 as the
    // third.
    EXPECT_TRUE(ImporterLaunchAllowed({QStringLiteral("603817")}));
    EXPECT_TRUE(ImporterLaunchAllowed({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("4738")}));
    EXPECT_FALSE(ImporterLaunchAllowed({}));
    EXPECT_FALSE(ImporterLaunchAllowed({QStringLiteral("4738")}));
    EXPECT_FALSE(ImporterLaunchAllowed({QStringLiteral("x"), QStringLiteral("603817")}));
    EXPECT_EQ(QuoteFilter(QStringLiteral("O'Hara's")), u"O Hara s");
}

} // namespace
} // namespace vp
