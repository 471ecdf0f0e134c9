/*
 * Checks how AgentOptions are read from the ini file. A missing file gives defaults, and keys are
 * read from several sections, with some values upper-cased. A malformed value falls back to its
 * default, and the reprocessing ranges are kept only when InRange has nine characters.
 * CredentialFilePath finds the credential file whether or not the configured folder ends in a
 * slash, and falls back to the program folder when none is set.
 */
#include "agent/engine/agent_database.h"
#include "agent/engine/options_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

// Writes the ini bytes to a file in a temporary folder and reads them back before the folder goes
// out of scope.
AgentOptions Read(const QByteArray& ini) {
    test::TempFolder folder;
    return ReadAgentOptions(IniFile(test::WriteFile(folder.File("VelmarP.ini"), ini)));
}

TEST(AgentOptions, MissingFileGivesTheDefaults) {
    // With no file, every option below takes its default.
    const AgentOptions o = ReadAgentOptions(IniFile(QStringLiteral("/nonexistent/VelmarP.ini")));
    EXPECT_EQ(o.DBAlias, QStringLiteral("VelmarPlus"));
    EXPECT_EQ(o.DBType, QStringLiteral("PARADOX"));
    EXPECT_EQ(o.IPPort, QStringLiteral("4000"));
    EXPECT_EQ(o.ATA_Details, 0);
    EXPECT_EQ(o.TranYearDigits, 4);
    EXPECT_EQ(o.InWorkRangeOffsetMin, 480);
    EXPECT_EQ(o.OutWorkRangeOffsetMin, 480);
    EXPECT_EQ(o.FromClockJobCodes, QStringLiteral("000-000-000-000"));
    EXPECT_EQ(o.CutOffTime, QStringLiteral("0500"));
    EXPECT_EQ(o.ExtendedIDLength, 12);
    EXPECT_EQ(o.FlexMealInOffsetMin, 60);
    EXPECT_EQ(o.FlexMealOutOffsetMin, 60);
    EXPECT_EQ(o.CardLength, 6);
    EXPECT_EQ(o.CardZeroPrefix, QString());
    EXPECT_EQ(o.SkinNo, 1);
    EXPECT_FALSE(o.AutoProcess || o.AutoFit || o.FILO || o.ATServer || o.International || o.SQLIDChecking);
}

TEST(AgentOptions, ReadsSectionsAndUpperCasesWhereDue) {
    // DBType "sqlite" and Integrated "mervik" come back upper-cased, while DBAlias keeps its case.
    const AgentOptions o =
        Read("[Database]\r\nDBAlias=Site1\r\nDBType=sqlite\r\n"
             "[Server]\r\nIntegrated=mervik\r\nATServer=1\r\nIPPort=4100\r\n"
             "[Options]\r\nATA_Details=999\r\nIgnoreInOutCOde=1\r\nCardLength=9\r\n"
             "SelectedControllersOnly=1\r\nSelectedControllers=0101,0102,\r\n"
             "[Shift/Leave]\r\nExtendedLeaveControl=1\r\n"
             "[Reprocessing]\r\nDailyReprocess3AtHHMM=1300\r\nGraceInMin=5\r\n"
             "[KTime]\r\nFILO=1\r\n[Mervik]\r\nClockReason=1\r\n[CustomReport]\r\nGroupByDepartment=1\r\n");
    EXPECT_EQ(o.DBAlias, QStringLiteral("Site1"));
    EXPECT_EQ(o.DBType, QStringLiteral("SQLITE"));
    EXPECT_EQ(o.Integrated, QStringLiteral("MERVIK"));
    EXPECT_TRUE(o.ATServer);
    EXPECT_EQ(o.IPPort, QStringLiteral("4100"));
    EXPECT_EQ(o.ATA_Details, 999);
    EXPECT_TRUE(o.IgnoreInOutCOde);
    // CardLength 9 gives the prefix "000", where the default 6 gives none: three zeros for the
    // three extra digits.
    EXPECT_EQ(o.CardZeroPrefix, QStringLiteral("000"));
    // Kept as written, trailing comma too, because SelectedControllersOnly is set.
    EXPECT_EQ(o.SelectedControllers, QStringLiteral("0101,0102,"));
    EXPECT_EQ(o.ExtendedLeaveControl, 1);
    // DailyReprocess3AtHHMM lands at index 2: key number n fills slot n-1.
    EXPECT_EQ(o.DailyReprocessAtHHMM[2], QStringLiteral("1300"));
    EXPECT_EQ(o.GraceInMin, 5);
    EXPECT_TRUE(o.FILO && o.ClockReason && o.GroupByDepartment);
}

TEST(AgentOptions, MalformedValuesGiveTheDefaults) {
    // "lots" and "4.0" are not integers, "yes" is not a true value and an empty value is no
    // number, so each option keeps its default.
    const AgentOptions o = Read("[Options]\r\nATA_Details=lots\r\nTranYearDigits=4.0\r\nAutoProcess=yes\r\n"
                                "InWorkRangeOffsetMin=\r\nSelectedControllers=0101,\r\n");
    EXPECT_EQ(o.ATA_Details, 0);
    EXPECT_EQ(o.TranYearDigits, 4);
    EXPECT_FALSE(o.AutoProcess);
    EXPECT_EQ(o.InWorkRangeOffsetMin, 480);
    EXPECT_EQ(o.SelectedControllers, QString()) << "read only with SelectedControllersOnly";
}

TEST(AgentOptions, RangesNeedANineCharacterInRange) {
    const struct {
        const char* inRange;
        const char* inFrom;
        const char* otOutTo;
    } cases[] = {{"0700-0900", "0700", "2200"}, {"0700-090", "", ""}, {"0700-09000", "", ""}};
    for (const auto& c : cases) {
        const AgentOptions o =
            Read(QByteArray("[Reprocessing]\r\nInRange=") + c.inRange +
                 "\r\nOutRange=1700-1900\r\nOTInRange=1800-1900\r\nOTOutRange=2000-2200\r\n");
        EXPECT_EQ(o.InRange.from, QLatin1String(c.inFrom)) << c.inRange;
        EXPECT_EQ(o.OTOutRange.to, QLatin1String(c.otOutTo)) << c.inRange;
    }
}

// The credential file's folder is the same folder with or without its trailing "/"; the file
// name is found ignoring case, as outside files are.
TEST(AgentOptions, CredentialFileFolderWithOrWithoutSlash) {
    test::TempFolder folder;
    test::WriteFile(folder.File("VELMARP.TAB"), "x");
    // folder.Path() ends in "/", so chopped(1) gives the form without it.
    const QString tabs = folder.Path().chopped(1); // no trailing "/"
    for (const QString& setting : {tabs, tabs + u'/'}) {
        AgentOptions o;
        o.TabFilePath = setting;
        // With TabFilePath set, the program folder given as the second argument is not used.
        EXPECT_EQ(CredentialFilePath(o, QStringLiteral("/elsewhere/")), folder.File("VELMARP.TAB"))
            << setting.toStdString();
    }
    AgentOptions o;
    // With TabFilePath empty, the second argument is the folder searched.
    EXPECT_EQ(CredentialFilePath(o, folder.Path()), folder.File("VELMARP.TAB"))
        << "empty: the program folder";
}

} // namespace
} // namespace vp
