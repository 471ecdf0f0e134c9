#include "tests/support/test_support.h"
#include "tools/paradox_writer.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace vp {
namespace {

struct ProgramRun {
    int exitCode = -1;
    QByteArray log;
};

ProgramRun RunKw2vmp(const QString& home, const QString& work, const QStringList& args,
                     const QString& program = QStringLiteral(KW2VMP_PATH), QByteArray* errors = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMARP_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    if (errors) *errors = p.readAllStandardError();
    return {p.exitCode(), test::ReadFile(work + QStringLiteral("KW2Tms.log"))};
}

TEST(Kw2vmpProgram, RefusesToRunWithoutItsLaunchCode) {
    test::TempFolder folder;
    const ProgramRun run = RunKw2vmp(folder.Path(), folder.Path(), {});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.log.contains("Velmar Plus Module - Not Executable.\r\n"));
    EXPECT_FALSE(run.log.contains("Orrin Link Started."));
}

// A copy of the program without its table reader beside it (nor in an installed suite's private
// folder) would merge nothing and look successful: it says so and ends with 1 before any pass.
TEST(Kw2vmpProgram, WithoutItsTableReaderItFailsAtStart) {
    test::TempFolder folder;
    const QString copy = folder.File(QStringLiteral("KW2VMP"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KW2VMP_PATH), copy));
    QByteArray errors;
    const ProgramRun run = RunKw2vmp(folder.Path(), folder.Path(), {QStringLiteral("603817")}, copy, &errors);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(errors.contains("KW2VMP: the table reader ")) << errors.constData();
    EXPECT_TRUE(run.log.contains("<FCr>the table reader ")) << run.log.constData();
    EXPECT_FALSE(run.log.contains("Ended."));
}

// Shown or never shown (KWTMS and NoFormDisplay), the window runs one pass and ends the program.
TEST(Kw2vmpProgram, RunsOnePassAndClosesItself) {
    for (const char* display : {"", "NoFormDisplay=1\r\n"}) {
        SCOPED_TRACE(display);
        test::TempFolder folder;
        const QString home = folder.File(QStringLiteral("home/"));
        const QString kdotwin = folder.File(QStringLiteral("kdotwin/"));
        QDir().mkpath(kdotwin);
        test::TestDatabase db("sqlite", home, QStringLiteral("kw2vmp-process"));
        db.CloseConnection();
        ASSERT_TRUE(
            WriteAccessTables(kdotwin, {{QStringLiteral("S1"), QStringLiteral("123456"), QStringLiteral("A"),
                                         QStringLiteral("D"), QStringLiteral("P"), QString()}}));
        test::WriteFile(home + QStringLiteral("KW2tms.ini"),
                        ("[KDotWIN Path]\r\nPath=" + kdotwin + "\r\n[KWTMS Path]\r\nPath=" + folder.Path() +
                         "\r\n[Options]\r\n" + display)
                            .toUtf8());
        test::WriteFile(home + QStringLiteral("VelmarP.ini"), "[Database]\r\nDBAlias=VelmarPlus\r\n");
        test::WriteFile(home + QStringLiteral("c.vmm"), "011503240830123456001<\r\n");
        const ProgramRun run = RunKw2vmp(home, folder.Path(),
                                         {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("4738")});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.log.contains(" Orrin Link Started. [1.1.6.11]\r\n"));
        EXPECT_TRUE(run.log.contains(" c.vmm found\r\n"));
        EXPECT_TRUE(run.log.endsWith(" Ended.\r\n"));
        EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("c.dat")));
    }
}

} // namespace
} // namespace vp
