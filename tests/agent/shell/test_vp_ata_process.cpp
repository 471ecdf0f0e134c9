// Runs the real VP_ATA program headless in a temporary program folder.
#include "tests/support/test_support.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vp {
namespace {

QProcessEnvironment Environment(const QString& folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMARP_HOME"), folder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

QString Log(const test::TempFolder& folder) {
    return QString::fromUtf8(test::ReadFile(folder.File("VP_ATA.Log")));
}

TEST(VpAtaProcess, WithoutArgumentsRefusesToRun) {
    test::TempFolder folder;
    QProcess agent;
    agent.setProcessEnvironment(Environment(folder.Path()));
    agent.start(QStringLiteral(VP_ATA_PATH), {});
    ASSERT_TRUE(agent.waitForFinished(30000));
    EXPECT_NE(agent.exitCode(), 0);
    EXPECT_TRUE(agent.readAllStandardError().contains("Velmar Plus Module - Not Executable."));
    EXPECT_TRUE(Log(folder).endsWith(QStringLiteral(" : Velmar Plus Module - Not Executable.\r\n")));
}

TEST(VpAtaProcess, StartsAndEndsOnSigterm) {
    test::TempFolder folder;
    test::WriteFile(folder.File("VelmarP.ini"), "[Options]\r\nATA_Details=11\r\n");
    { test::TestDatabase db("sqlite", folder.Path(), QStringLiteral("setup")); }

    QProcess agent;
    agent.setProcessEnvironment(Environment(folder.Path()));
    agent.start(QStringLiteral(VP_ATA_PATH), {QStringLiteral("/S")});
    ASSERT_TRUE(agent.waitForStarted(10000));
    for (int i = 0; i < 300 && !Log(folder).contains(QStringLiteral("<FormCr> End.")); ++i)
        QThread::msleep(50);
    const QString started = Log(folder);
    EXPECT_TRUE(started.contains(QStringLiteral(" : ---- VP_ATA Started [1.1.4.7] <QX> ----\r\n")));
    EXPECT_TRUE(started.contains(QStringLiteral(" : KTime.FILO =false\r\n")));
    EXPECT_TRUE(started.contains(QStringLiteral(" : DbAlias = VelmarPlus;   DBType = PARADOX\r\n")));
    EXPECT_TRUE(started.contains(QStringLiteral(" : <FormCr> End.\r\n")));

    struct stat info {};
    ASSERT_EQ(::stat("/dev/shm/VM3MapFile", &info), 0);
    EXPECT_EQ(info.st_size, 10000);

    agent.terminate(); // SIGTERM
    ASSERT_TRUE(agent.waitForFinished(30000));
    EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(agent.exitCode(), 0);
    EXPECT_TRUE(Log(folder).endsWith(QStringLiteral(" : ---- VP_ATA Ended. ----\r\n")));
}

TEST(VpAtaProcess, DatabaseThatCannotOpenEndsWithAnError) {
    test::TempFolder folder;
    test::WriteFile(folder.File("aliases.ini"),
                    "[VelmarPlus]\r\nDriver=POSTGRES\r\nHost=127.0.0.1\r\nPort=1\r\n");
    QProcess agent;
    agent.setProcessEnvironment(Environment(folder.Path()));
    agent.start(QStringLiteral(VP_ATA_PATH), {QStringLiteral("/S")});
    ASSERT_TRUE(agent.waitForFinished(60000));
    EXPECT_NE(agent.exitCode(), 0);
    EXPECT_FALSE(agent.readAllStandardError().isEmpty());
    EXPECT_TRUE(Log(folder).contains(QStringLiteral(" : <FCR.DB>")));
}

} // namespace
} // namespace vp
