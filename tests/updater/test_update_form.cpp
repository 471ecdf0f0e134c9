// The updater's window: panel, timer, "Done" and close; a failure closes it when headless.
#include "updater/update_form.h"

#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

namespace vp {
namespace {

// Runs the event loop until the form is hidden again (at most a few seconds).
void RunUntilClosed(const TForm1& form) {
    QElapsedTimer timer;
    timer.start();
    while (form.isVisible() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(UpdateForm, WindowAsLaidOut) {
    test::TempFolder folder;
    TForm1 form(ResolveUpdaterTargets(folder.Path(), folder.Path().chopped(1)));
    EXPECT_EQ(form.windowTitle(), "Orrin Link: Update");
    EXPECT_EQ(form.Panel1->text(), "Orrin Link: Update K.Win Settings ...");
    EXPECT_EQ(form.Timer1->interval(), 200);
    EXPECT_FALSE(form.Timer1->isActive());
}

TEST(UpdateForm, ShownItUpdatesSaysDoneAndCloses) {
    test::TempFolder folder;
    QDir().mkpath(folder.File("opt/orrin"));
    TForm1 form(ResolveUpdaterTargets(folder.Path(), folder.Path().chopped(1)));
    form.show();
    EXPECT_TRUE(form.Timer1->isActive());
    RunUntilClosed(form);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_EQ(form.Panel1->text(), "Done");
    EXPECT_FALSE(form.Failed());
    EXPECT_TRUE(test::ReadFile(folder.File("KdotWin.ini")).contains("Orrin_Link=1\r\n"));
    EXPECT_EQ(test::ReadFile(folder.File("opt/orrin/Settings.ini")), "[Option]\r\nintegrateKWIN=1\r\n");
}

TEST(UpdateForm, AFailureIsReportedAndTheHeadlessWindowCloses) {
    test::TempFolder folder; // no opt/orrin/ folder: Settings.ini cannot be written
    TForm1 form(ResolveUpdaterTargets(folder.Path(), folder.Path().chopped(1)));
    testing::internal::CaptureStderr();
    form.show();
    RunUntilClosed(form);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.Failed());
    EXPECT_EQ(form.Panel1->text(), "Orrin Link: Update K.Win Settings ...");
    // Qt's offscreen platform may write notes of its own before it.
    EXPECT_TRUE(QString::fromStdString(err).endsWith("Unable to write to " +
                                                     folder.File("opt/orrin/Settings.ini") + "\n"))
        << err;
}

} // namespace
} // namespace vp
