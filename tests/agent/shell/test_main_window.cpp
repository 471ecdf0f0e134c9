// The main window rendered offscreen: progress bar pixels, texts, memo rule, operator actions.
#include "agent/shell/main_window.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

TEST(MainWindow, ProgressBarAndPanel) {
    test::TempFolder folder;
    SystemClock clock;
    TVP_AttendAgentForm form(folder.Path(), clock);
    const QRgb face = form.palette().color(QPalette::Button).rgb();

    form.SetGradBar(50);
    const QImage& bar = form.BarImage();
    ASSERT_EQ(bar.width(), 255);
    EXPECT_EQ(form.PanelText(), QStringLiteral("In Progress"));
    EXPECT_EQ(form.PercentText(), QStringLiteral("50 %"));
    for (int c = 1; c <= 127; ++c)
        EXPECT_EQ(bar.pixel(c - 1, 5), qRgb(255, c, 0)) << "column " << c;
    EXPECT_EQ(bar.pixel(127, 5), face) << "trunc(50 / 100 * 255) = 127 columns";

    form.SetGradBar(100);
    EXPECT_EQ(form.BarImage().pixel(254, 0), qRgb(255, 255, 0));
    form.SetGradBar(999);
    EXPECT_EQ(form.PanelText(), QStringLiteral("In Progress"));
    EXPECT_EQ(form.PercentText(), QString());
    form.SetGradBar(0);
    EXPECT_EQ(form.PanelText(), QStringLiteral("Ready"));
    EXPECT_EQ(form.PercentText(), QString());
    EXPECT_EQ(form.BarImage().pixel(0, 0), face);
    EXPECT_EQ(form.Agent().ProgressValue, 0);
}

TEST(MainWindow, MemoKeepsTheLastTenLinesBeyondAThousand) {
    test::TempFolder folder;
    SystemClock clock;
    TVP_AttendAgentForm form(folder.Path(), clock);
    for (int i = 1; i <= 1001; ++i)
        form.MemoAdd(QStringLiteral("line %1").arg(i));
    EXPECT_EQ(form.MemoLines().size(), 1001);
    form.MemoAdd(QStringLiteral("new"));
    QStringList expected;
    for (int i = 991; i <= 1000; ++i)
        expected << QStringLiteral("line %1").arg(i);
    expected << QStringLiteral("new");
    EXPECT_EQ(form.MemoLines(), expected);
}

TEST(MainWindow, OperatorActions) {
    test::TempFolder folder;
    SystemClock clock;
    TVP_AttendAgentForm form(folder.Path(), clock);
    EXPECT_FALSE(form.ExtraMessageVisible());
    form.Label3DblClick();
    EXPECT_EQ(form.height(), 226);
    EXPECT_TRUE(form.ExtraMessageVisible());
    form.Label3DblClick();
    EXPECT_EQ(form.height(), 200);
    EXPECT_FALSE(form.ExtraMessageVisible());
    form.Agent().AgentTitle = QStringLiteral("K.Win Attendance Agent");
    form.Agent().AgentVersion = QStringLiteral("1.1.4.7");
    form.Memo1DblClick();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("K.Win Attendance Agent V 1.1.4.7"));
    // Stop with no run: the mailbox gets "STP" when it exists, and the window is ready again.
    form.Agent().StopButtonClick();
    EXPECT_EQ(form.PanelText(), QStringLiteral("Ready"));
}

} // namespace
} // namespace vp
