// What the settings updater writes: the keys and values in both files, everything else kept.
#include "updater/settings_update.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace vp {
namespace {

// A program folder holding KdotWin.ini, and a drive folder holding opt/orrin/.
struct Site {
    // Two separate temporary folders: one where the program's ini lives, one acting as the drive.
    test::TempFolder program, drive;
    // Drive is passed without the trailing "/". ResolveUpdaterTargets adds "/opt/orrin/" itself,
    // as the drive tests show.
    QString Drive() const { return drive.Path().chopped(1); } // without the trailing "/"
    QString Orrin() const { return drive.File("opt/orrin/"); }
    UpdaterTargets Targets() const { return ResolveUpdaterTargets(program.Path(), Drive()); }
    // The members are built before the body runs, so the orrin folder exists and Settings.ini can
    // be written there.
    Site() { QDir().mkpath(Orrin()); }
};

// The exact bytes of a freshly created KdotWin.ini, in CRLF line endings. VelmarPath is the orrin
// folder, and KWTMSDBPath is that folder plus "database/".
QByteArray KdotWinKeys(const QString& orrin) {
    return "[Access Report]\r\nVelmarPath=" + orrin.toUtf8() +
           "\r\n[Options]\r\nEnableAttendAgent=1\r\nKWTMS=0\r\nIgnoreInOutCode=1\r\nOrrin_Link=1\r\n"
           "KWTMSDBPath=" +
           orrin.toUtf8() + "database/\r\n";
}

TEST(SettingsUpdate, TargetsFollowTheProgramFolderAndTheDrive) {
    Site site;
    const UpdaterTargets t = site.Targets();
    EXPECT_EQ(t.kdotWinIni, site.program.File("KdotWin.ini"));
    EXPECT_EQ(t.orrinFolder, site.Orrin());
    EXPECT_EQ(t.settingsIni, site.Orrin() + "Settings.ini");

    // Existing files whose names differ only in letter case are used under the names they already
    // have.
    test::WriteFile(site.program.File("KDOTWIN.INI"), "");
    test::WriteFile(site.Orrin() + "settings.ini", "");
    const UpdaterTargets found = site.Targets();
    EXPECT_EQ(found.kdotWinIni, site.program.File("KDOTWIN.INI"));
    EXPECT_EQ(found.settingsIni, site.Orrin() + "settings.ini");
}

TEST(SettingsUpdate, DriveIsTheEnvironmentVariableAndEmptyByDefault) {
    // With VELMARP_DRIVE unset the drive is empty, so the targets sit at the root "/opt/orrin/".
    qunsetenv("VELMARP_DRIVE");
    EXPECT_EQ(UpdaterDrive(), "");
    EXPECT_EQ(ResolveUpdaterTargets("/srv/kw/", UpdaterDrive()).orrinFolder, "/opt/orrin/");
    EXPECT_EQ(ResolveUpdaterTargets("/srv/kw/", UpdaterDrive()).settingsIni, "/opt/orrin/Settings.ini");
    qputenv("VELMARP_DRIVE", "/mnt/d");
    EXPECT_EQ(ResolveUpdaterTargets("/srv/kw/", UpdaterDrive()).orrinFolder, "/mnt/d/opt/orrin/");
    // Restores the unset state so later tests see no drive.
    qunsetenv("VELMARP_DRIVE");
}

TEST(SettingsUpdate, MissingFilesAreCreatedWithTheKeysInOrder) {
    Site site;
    // When neither file exists, both are created, and failedFile stays empty.
    const UpdateResult result = UpdateKdwSettings(site.Targets());
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.failedFile, "");
    EXPECT_EQ(test::ReadFile(site.program.File("KdotWin.ini")), KdotWinKeys(site.Orrin()));
    EXPECT_EQ(test::ReadFile(site.Orrin() + "Settings.ini"), "[Option]\r\nintegrateKWIN=1\r\n");
}

TEST(SettingsUpdate, ExistingKeysAreOverwrittenAndEveryOtherLineKept) {
    Site site;
    // Section names are matched regardless of case ([options], [ACCESS REPORT]), and so are keys.
    // The file ends without a newline.
    test::WriteFile(site.program.File("KdotWin.ini"), "; K.Win settings\r\n"
                                                      "[options]\r\n"
                                                      "Language=EN\r\n"
                                                      "kwtms = 1\r\n"
                                                      "EnableAttendAgent=0\r\n"
                                                      "\r\n"
                                                      "; readers\r\n"
                                                      "[Readers]\r\n"
                                                      "Count=4\r\n"
                                                      "[ACCESS REPORT]\r\n"
                                                      "VelmarPath=c:\\progra~1\\orrin\\\r\n"
                                                      "Title=Daily");
    test::WriteFile(site.Orrin() + "Settings.ini", "[Option]\r\nintegrateKWIN=0\r\nPort=4000\r\n");

    ASSERT_TRUE(UpdateKdwSettings(site.Targets()).ok);
    const QByteArray orrin = site.Orrin().toUtf8();
    // "kwtms = 1" keeps its spelling but loses the spaces around '='. Missing keys are added after
    // the section's last key, before the blank line. Comments, blank lines and other sections
    // stay. The final line gains CRLF.
    EXPECT_EQ(test::ReadFile(site.program.File("KdotWin.ini")), "; K.Win settings\r\n"
                                                                "[options]\r\n"
                                                                "Language=EN\r\n"
                                                                "kwtms=0\r\n"
                                                                "EnableAttendAgent=1\r\n"
                                                                "IgnoreInOutCode=1\r\n"
                                                                "Orrin_Link=1\r\n"
                                                                "KWTMSDBPath=" +
                                                                    orrin +
                                                                    "database/\r\n"
                                                                    "\r\n"
                                                                    "; readers\r\n"
                                                                    "[Readers]\r\n"
                                                                    "Count=4\r\n"
                                                                    "[ACCESS REPORT]\r\n"
                                                                    "VelmarPath=" +
                                                                    orrin +
                                                                    "\r\n"
                                                                    "Title=Daily\r\n");
    // integrateKWIN is overwritten and Port is kept.
    EXPECT_EQ(test::ReadFile(site.Orrin() + "Settings.ini"), "[Option]\r\nintegrateKWIN=1\r\nPort=4000\r\n");
}

TEST(SettingsUpdate, MissingSectionsAreAppended) {
    Site site;
    test::WriteFile(site.program.File("KdotWin.ini"), "[General]\r\nName=Site\r\n");
    // The existing file uses LF; the appended section is still written with CRLF.
    test::WriteFile(site.Orrin() + "Settings.ini", "[Database]\nPath=/srv\n");
    ASSERT_TRUE(UpdateKdwSettings(site.Targets()).ok);
    EXPECT_EQ(test::ReadFile(site.program.File("KdotWin.ini")),
              "[General]\r\nName=Site\r\n" + KdotWinKeys(site.Orrin()));
    EXPECT_EQ(test::ReadFile(site.Orrin() + "Settings.ini"),
              "[Database]\nPath=/srv\n[Option]\r\nintegrateKWIN=1\r\n");
}

// A second run over its own output changes no byte.
TEST(SettingsUpdate, ASecondRunLeavesIdenticalFiles) {
    Site site;
    test::WriteFile(site.program.File("KdotWin.ini"),
                    "; c\r\n[Options]\r\nX=1\r\nKWTMS=1\r\n[Other]\r\nY=2\r\n");
    ASSERT_TRUE(UpdateKdwSettings(site.Targets()).ok);
    const QByteArray kdotWin = test::ReadFile(site.program.File("KdotWin.ini"));
    const QByteArray settings = test::ReadFile(site.Orrin() + "Settings.ini");
    ASSERT_TRUE(UpdateKdwSettings(site.Targets()).ok);
    EXPECT_EQ(test::ReadFile(site.program.File("KdotWin.ini")), kdotWin);
    EXPECT_EQ(test::ReadFile(site.Orrin() + "Settings.ini"), settings);
}

TEST(SettingsUpdate, AnUnwritableKdotWinStopsBeforeSettings) {
    Site site;
    // With a folder in place of the file, writing KdotWin.ini fails. Settings.ini is never
    // created, so KdotWin.ini is handled first.
    QDir().mkpath(site.program.File("KdotWin.ini")); // a folder where the file should be
    const UpdateResult result = UpdateKdwSettings(site.Targets());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedFile, site.program.File("KdotWin.ini"));
    EXPECT_FALSE(QFileInfo::exists(site.Orrin() + "Settings.ini"));
}

// All or nothing: a missing folder of the link product is found before anything is written
// (UpdKdwProcess has a write that fails later, which puts back what was written).
TEST(SettingsUpdate, AMissingFolderIsFoundBeforeAnythingIsWritten) {
    // Run both with no KdotWin.ini and with one in LF endings and no final newline. Either way it
    // must stay byte-identical or absent.
    for (const bool kdotWinExisted : {false, true}) {
        SCOPED_TRACE(kdotWinExisted);
        Site site;
        if (kdotWinExisted) test::WriteFile(site.program.File("KdotWin.ini"), "[Options]\nKWTMS=1\nX=y");
        const QByteArray before = test::ReadFile(site.program.File("KdotWin.ini"));
        // The drive folder does not exist. The failure names Settings.ini under it, and
        // KdotWin.ini is left untouched.
        const UpdaterTargets missing = ResolveUpdaterTargets(site.program.Path(), site.drive.File("nowhere"));
        const UpdateResult result = UpdateKdwSettings(missing);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failedFile, site.drive.File("nowhere/opt/orrin/Settings.ini"));
        EXPECT_EQ(QFileInfo::exists(site.program.File("KdotWin.ini")), kdotWinExisted);
        EXPECT_EQ(test::ReadFile(site.program.File("KdotWin.ini")), before);
    }
}

// KdotWin.ini -> l2.ini -> real.ini: the final file gets the keys, both links stay links.
TEST(SettingsUpdate, AChainOfLinksIsFollowedToTheFinalFile) {
    Site site;
    test::WriteFile(site.program.File("real.ini"), "[Options]\r\nKWTMS=1\r\n");
    // The relative target "real.ini" is resolved from the link's own folder; the second link uses
    // an absolute path.
    ASSERT_TRUE(QFile::link(QStringLiteral("real.ini"), site.program.File("l2.ini")));
    ASSERT_TRUE(QFile::link(site.program.File("l2.ini"), site.program.File("KdotWin.ini")));
    ASSERT_TRUE(UpdateKdwSettings(site.Targets()).ok);
    EXPECT_TRUE(QFileInfo(site.program.File("KdotWin.ini")).isSymLink());
    EXPECT_TRUE(QFileInfo(site.program.File("l2.ini")).isSymLink());
    // Only the final file's content changes: KWTMS is set from 1 to 0 in place.
    EXPECT_TRUE(test::ReadFile(site.program.File("real.ini")).startsWith("[Options]\r\nKWTMS=0\r\n"));
}

} // namespace
} // namespace vp
