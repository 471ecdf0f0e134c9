// Runs the real Upd_Kdw program headless, and its --help and --version without a display.
#include "tests/support/test_support.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vp {
namespace {

// Output of one run; exitCode stays -1 when the run had to be killed for taking too long, so the
// exit-code checks that follow fail as well.
struct Result {
    int exitCode = -1;
    QByteArray out, err;
};

// child, when set, runs in the child process before the program starts.
Result RunUpdKdw(const QStringList& args, const QString& home, const QString& drive, bool headless = true,
                 const std::function<void()>& child = {}) {
    // Starts from the test's own environment and points VELMARP_HOME and VELMARP_DRIVE at the
    // temporary folders, so the program touches nothing outside them.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMARP_HOME"), home);
    env.insert(QStringLiteral("VELMARP_DRIVE"), drive);
    // Without DISPLAY and WAYLAND_DISPLAY no real display can be reached; headless runs then use
    // the offscreen platform, while other runs also lose QT_QPA_PLATFORM and must manage with no
    // platform at all.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (headless)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    else
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess process;
    process.setProcessEnvironment(env);
    // Qt calls the modifier in the child after fork and before exec, so limits and identity
    // changes made there affect only the program under test.
    if (child) process.setChildProcessModifier(child);
    process.start(QStringLiteral(UPD_KDW_PATH), args);
    Result r;
    // Thirty seconds at most; a program still running is killed and reaped so no process outlives
    // the test, and the failure is recorded without stopping the calling test.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "Upd_Kdw did not end by itself";
        return r;
    }
    // A crash or a death by signal fails here even when the exit code looks right.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    r.exitCode = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

TEST(UpdKdwProcess, HeadlessItWritesBothFilesAndEnds) {
    test::TempFolder home, drive;
    QDir().mkpath(drive.File("opt/orrin"));
    test::WriteFile(home.File("KdotWin.ini"), "[Options]\r\nKWTMS=1\r\nOther=x\r\n");
    const Result ok = RunUpdKdw({}, home.Path(), drive.Path().chopped(1));
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_FALSE(ok.err.contains("Unable")) << ok.err.toStdString();
    const QByteArray orrin = drive.File("opt/orrin/").toUtf8();
    // KWTMS goes from 1 to 0 where it stands, Other is kept, the new keys follow at the end of
    // [Options], and [Access Report] is added after it, all with CRLF line ends.
    EXPECT_EQ(
        test::ReadFile(home.File("KdotWin.ini")),
        "[Options]\r\nKWTMS=0\r\nOther=x\r\nEnableAttendAgent=1\r\nIgnoreInOutCode=1\r\nOrrin_Link=1\r\n"
        "KWTMSDBPath=" +
            orrin + "database/\r\n[Access Report]\r\nVelmarPath=" + orrin + "\r\n");
    EXPECT_EQ(test::ReadFile(drive.File("opt/orrin/Settings.ini")), "[Option]\r\nintegrateKWIN=1\r\n");
}

TEST(UpdKdwProcess, AnUnwritableFileIsReportedOnStandardErrorWithExitCode1) {
    test::TempFolder home, drive;
    // A folder where KdotWin.ini should be makes that file impossible to write.
    QDir().mkpath(home.File("KdotWin.ini"));
    const Result r = RunUpdKdw({}, home.Path(), drive.Path().chopped(1));
    EXPECT_EQ(r.exitCode, 1);
    // Qt's offscreen platform may write notes of its own before it.
    EXPECT_TRUE(r.err.endsWith("Unable to write to " + home.File("KdotWin.ini").toUtf8() + "\n"))
        << r.err.toStdString();
}

// A disk that fills while a file is written (a file size limit of 4,096 bytes, its signal
// ignored, stands in for it): KdotWin.ini itself, or Settings.ini after KdotWin.ini was written
// (which is then put back as it was, or removed when the update made it). Nothing changes, the
// reason is on standard error, exit 1.
TEST(UpdKdwProcess, AFullDiskLeavesEveryFileAsItWasAndFails) {
    // Sections 0-9 take 23 bytes each, 10-99 take 24 and 100-199 take 25: 230 + 2160 + 2500 = 4890
    // bytes, over the 4,096-byte limit.
    QByteArray large;
    for (int i = 0; i < 200; ++i)
        large += "[Section" + QByteArray::number(i) + "]\r\nKey=value\r\n";
    const struct {
        const char* name;
        QByteArray kdotWin, settings;
        const char* failing;
    } cases[] = {
        {"KdotWin.ini too large", large, {}, "KdotWin.ini"},
        {"Settings.ini too large", "[Options]\r\nKWTMS=1\r\n", large, "opt/orrin/Settings.ini"},
        {"Settings.ini too large, no KdotWin.ini", {}, large, "opt/orrin/Settings.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder home, drive;
        QDir().mkpath(drive.File("opt/orrin"));
        if (!c.kdotWin.isEmpty()) test::WriteFile(home.File("KdotWin.ini"), c.kdotWin);
        if (!c.settings.isEmpty()) test::WriteFile(drive.File("opt/orrin/Settings.ini"), c.settings);
        const Result r = RunUpdKdw({}, home.Path(), drive.Path().chopped(1), true, [] {
            // With SIGXFSZ ignored, a write past the file size limit fails with an error the
            // program can report, instead of the signal ending it.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(r.exitCode, 1);
        // Failing paths under opt/ belong to the drive folder, all others to the home folder.
        const QString failing = QString::fromLatin1(c.failing);
        EXPECT_TRUE(r.err.contains(
            "cannot write [" +
            (failing.startsWith(u"opt") ? drive.File(failing) : home.File(failing)).toUtf8() + "]"))
            << r.err.toStdString();
        EXPECT_EQ(test::ReadFile(home.File("KdotWin.ini")), c.kdotWin);
        // The home folder holds KdotWin.ini alone when it existed and nothing otherwise, so no
        // extra file is left behind there.
        EXPECT_EQ(QDir(home.Path()).entryList(QDir::Files),
                  c.kdotWin.isEmpty() ? QStringList() : QStringList({QStringLiteral("KdotWin.ini")}));
        EXPECT_EQ(test::ReadFile(drive.File("opt/orrin/Settings.ini")), c.settings);
    }
}

// A KdotWin.ini the updater's user cannot read, in a folder that user may write (root runs the
// updater as nobody for it): never replaced, the reason said, exit 1.
TEST(UpdKdwProcess, ASettingsFileThatCannotBeReadIsLeftUntouched) {
    test::TempFolder home, drive;
    QDir().mkpath(drive.File("opt/orrin"));
    const QByteArray before = "[Options]\r\nKWTMS=1\r\nKeep1=a\r\nKeep2=b\r\nKeep3=c\r\n";
    const QString ini = test::WriteFile(home.File("KdotWin.ini"), before);
    // Root ignores permission bits, so for root the file stays 0600 and the child switches to uid
    // and gid 65534, for whom a root-owned 0600 file is unreadable; other users get mode 0.
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), root ? 0600 : 0), 0);
    // Every folder is opened to all, so reading, not writing, is what fails.
    for (const QString& folder : {home.Path(), drive.Path(), drive.File("opt"), drive.File("opt/orrin")})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    const Result r = RunUpdKdw({}, home.Path(), drive.Path().chopped(1), true, [root] {
        // If either identity change fails the child exits with 99, which fails the exit-code check
        // instead of running the program as root.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.endsWith("Unable to read " + ini.toUtf8() + "\n")) << r.err.toStdString();
    ::chmod(QFile::encodeName(ini).constData(), 0600);
    // The mode was set back to 0600 just before, so the test can read the file and compare it byte
    // for byte.
    EXPECT_EQ(test::ReadFile(ini), before);
    // The run stops before Settings.ini, which is never created.
    EXPECT_FALSE(QFileInfo::exists(drive.File("opt/orrin/Settings.ini")));
}

TEST(UpdKdwProcess, HelpAndVersionNeedNoDisplayAndChangeNothing) {
    test::TempFolder home, drive;
    // Not headless: no display and no QT_QPA_PLATFORM, so --help and --version must work without a
    // GUI platform.
    const Result help = RunUpdKdw({"--help"}, home.Path(), drive.Path().chopped(1), false);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("usage: Upd_Kdw\n       Upd_Kdw --help | --version\n"));
    const Result version = RunUpdKdw({"--version"}, home.Path(), drive.Path().chopped(1), false);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "Upd_Kdw 1.1.4.7\n");
    // A misspelled option is a usage error: exit 2, nothing on standard output.
    const Result wrong = RunUpdKdw({"--versoin"}, home.Path(), drive.Path().chopped(1), false);
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_TRUE(wrong.err.contains("unknown option '--versoin'"));
    const Result argument = RunUpdKdw({"/x"}, home.Path(), drive.Path().chopped(1));
    EXPECT_EQ(argument.exitCode, 2);
    EXPECT_TRUE(argument.err.contains("Upd_Kdw: unexpected argument '/x'")) << argument.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.File("KdotWin.ini")));
}

} // namespace
} // namespace vp
