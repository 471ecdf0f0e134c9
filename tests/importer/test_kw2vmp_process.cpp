#include "tests/support/test_support.h"
#include "tools/paradox_writer.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace vp {
namespace {

struct ProgramRun {
    int exitCode = -1;
    QByteArray log, err;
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
    const QByteArray err = p.readAllStandardError();
    if (errors) *errors = err;
    return {p.exitCode(), test::ReadFile(work + QStringLiteral("KW2Tms.log")), err};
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

// Faults of the operator: a log that cannot be written (its name taken by a folder, which stops
// root as well), a manual import without a display, an attendance database that does not open
// and a missing access-control folder. Each is said on standard error and ends the program with a
// failure code instead of nothing or waiting for ever.
TEST(Kw2vmpProgram, OperatorFaultsAreReportedWithAFailureCode) {
    const struct {
        const char* name;
        const char* kw2tms;
        const char* alias;
        bool logIsAFolder;
        int exitCode;
        const char* err;
    } cases[] = {
        {"log not writable", "", "VelmarPlus", true, 1, "KW2VMP: cannot write the log "},
        {"manual without a display", "[Options]\r\nManual=1\r\n", "VelmarPlus", false, 2,
         "KW2VMP: Manual=1 needs a display"},
        {"database not open", "", "Nowhere", false, 1, "KW2VMP: Database Nowhere not open. "},
        {"access-control folder missing", "[KDotWIN Path]\r\nPath=/nonexistent/kdotwin/\r\n", "VelmarPlus",
         false, 1, "KW2VMP: the access-control folder /nonexistent/kdotwin/ "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const QString home = folder.File(QStringLiteral("home/"));
        test::TestDatabase db("sqlite", home, QStringLiteral("kw2vmp-process"));
        db.CloseConnection();
        test::WriteFile(home + QStringLiteral("KW2tms.ini"), c.kw2tms);
        test::WriteFile(home + QStringLiteral("VelmarP.ini"), QByteArray("[Database]\r\nDBAlias=") + c.alias);
        if (c.logIsAFolder) QDir().mkpath(folder.File(QStringLiteral("KW2Tms.log")));
        const ProgramRun run = RunKw2vmp(home, folder.Path(), {QStringLiteral("603817")});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
    }
}

} // namespace
} // namespace vp
