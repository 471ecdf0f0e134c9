// The main window rendered offscreen: progress bar pixels, texts, memo rule, operator actions.
#include "agent/shell/main_window.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

namespace vp {
namespace {

// Each form gets its own temporary folder; face is the palette's button colour, which the bar
// shows wherever it is not painted.
TEST(MainWindow, ProgressBarAndPanel) {
    test::TempFolder folder;
    SystemClock clock;
    TVP_AttendAgentForm form(folder.Path(), clock);
    const QRgb face = form.palette().color(QPalette::Button).rgb();
    // Idle: no percentage, and nothing to stop.
    EXPECT_EQ(form.PercentText(), QString());
    EXPECT_FALSE(form.StopEnabled());

    // Any value from 1 to 100 counts as busy: the panel says In Progress, the percent shows and
    // Stop is enabled.
    form.SetGradBar(50);
    EXPECT_TRUE(form.StopEnabled());
    const QImage& bar = form.BarImage();
    ASSERT_EQ(bar.width(), 255);
    EXPECT_EQ(form.PanelText(), QStringLiteral("In Progress"));
    EXPECT_EQ(form.PercentText(), QStringLiteral("50 %"));
    // Column c of the bar is qRgb(255, c, 0), drawn at x = c - 1, so red stays full while green
    // rises by one per column; row 5 is just one row inside the bar.
    for (int c = 1; c <= 127; ++c)
        EXPECT_EQ(bar.pixel(c - 1, 5), qRgb(255, c, 0)) << "column " << c;
    // 50 / 100 * 255 = 127.5, truncated to 127 painted columns (x 0 to 126), so x 127 is the first
    // unpainted one.
    EXPECT_EQ(bar.pixel(127, 5), face) << "trunc(50 / 100 * 255) = 127 columns";

    form.SetGradBar(100);
    // At 100 every one of the 255 columns is painted, and the last (x 254, c = 255) is pure
    // yellow.
    EXPECT_EQ(form.BarImage().pixel(254, 0), qRgb(255, 255, 0));
    // An out-of-range value keeps the busy state but hides the percent text.
    form.SetGradBar(999);
    EXPECT_EQ(form.PanelText(), QStringLiteral("In Progress"));
    EXPECT_EQ(form.PercentText(), QString());
    EXPECT_TRUE(form.StopEnabled()) << "busy without a bar is still a run";
    // Zero is the idle value: Ready, no percent, Stop disabled and the bar cleared back to the
    // face colour.
    form.SetGradBar(0);
    EXPECT_EQ(form.PanelText(), QStringLiteral("Ready"));
    EXPECT_EQ(form.PercentText(), QString());
    EXPECT_FALSE(form.StopEnabled());
    EXPECT_EQ(form.BarImage().pixel(0, 0), face);
}

TEST(MainWindow, MemoKeepsTheLastTenLinesBeyondAThousand) {
    test::TempFolder folder;
    SystemClock clock;
    TVP_AttendAgentForm form(folder.Path(), clock);
    // 1001 lines are all kept, so the trim only happens on the add that follows.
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
    // Each double click toggles the form between 200 and 226 pixels high and the extra message
    // with it, so two clicks restore the start.
    form.Label3DblClick();
    EXPECT_EQ(form.height(), 226);
    EXPECT_TRUE(form.ExtraMessageVisible());
    form.Label3DblClick();
    EXPECT_EQ(form.height(), 200);
    EXPECT_FALSE(form.ExtraMessageVisible());
    // Double-clicking the memo puts the program name and its version into the window title.
    form.Memo1DblClick();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("K.Win Attendance Agent V 1.1.4.7"));
    // Stop with no run: the mailbox gets "STP" when it exists, and the window is ready again.
    form.Agent().StopButtonClick();
    EXPECT_EQ(form.PanelText(), QStringLiteral("Ready"));
}

TEST(MainWindow, MemoTurnsRedAfterAFailedReconnectAndWhiteAfterAGoodOne) {
    test::TempFolder folder;
    SystemClock clock;
    TVP_AttendAgentForm form(folder.Path(), clock);
    // A skin that colours every memo: the alarm must still show.
    form.ApplySkin(QStringLiteral("QPlainTextEdit { background-color: rgb(0, 0, 128); }"));
    const QPoint inMemo(400, 130); // below the text, left of any scroll bar
    struct Case {
        bool alarm;
        QRgb colour;
    };
    // Red, white, then red again checks both directions of the switch and that the alarm can come
    // back after a good reconnect.
    const Case cases[] = {{true, qRgb(255, 0, 0)}, {false, qRgb(255, 255, 255)}, {true, qRgb(255, 0, 0)}};
    for (const Case& c : cases) {
        form.SetMemoAlarm(c.alarm);
        // grab renders the form offscreen, so the pixel is the memo background as painted on top
        // of the skin.
        EXPECT_EQ(form.grab().toImage().pixel(inMemo), c.colour) << "alarm " << c.alarm;
    }
    // The empty skin removes the stylesheet again.
    form.ApplySkin(QString());
}

// Counts the attendance rows; -1 when the query fails or returns no row, so a failure is not
// mistaken for an empty table.
int AttendanceRows(const QSqlDatabase& db) {
    QSqlQuery q(db);
    return q.exec(QStringLiteral("select count(*) from vm_attnd")) && q.next() ? q.value(0).toInt() : -1;
}

TEST(MainWindow, ClosingDuringARunAsksFirstAndStopsOnlyOnYes) {
    test::TempFolder folder;
    test::TestDatabase db("sqlite", folder.Path(), QStringLiteral("fixture"));
    db.Exec(QStringLiteral(
        "insert into cards(staff_number,card_number,name) values('S1','C1','Ann'),('S2','C2','Bo')"));
    db.Exec(QStringLiteral("insert into vm_cdext(staff_number,ot_entitled,on_shift,exempted) values"
                           "('S1','N','N','N'),('S2','N','N','N')"));
    // AutoProcess=1 makes the /S start-up run the catch-up.
    test::WriteFile(folder.File("VelmarP.ini"), "[Options]\r\nAutoProcess=1\r\n");
    // The catch-up does the 3rd to the 5th, two staff each.
    db.Exec(QStringLiteral("insert into vm_ini values ('-','Attend','LastAAPDate','20040102')"));
    // From LastAAPDate the 2nd to the fixed today the 5th: three days times two staff gives the
    // six rows the No case expects.
    FixedClock clock(QDateTime(QDate(2004, 1, 5), QTime(10, 0)));
    TVP_AttendAgentForm form(folder.Path(), clock);
    bool answer = false;
    int asked = 0;
    // Stands in for the close dialog: counts the questions and gives the answer the test set.
    form.ConfirmClose = [&](const QString&) {
        ++asked;
        return answer;
    };
    ASSERT_EQ(form.Agent().FormCreate({QStringLiteral("/S")}), AttendAgent::StartupResult::Running);
    form.Agent().StopTimer(AttendAgent::Timer::Mailbox); // the machine's mailbox is not this test's business
    const auto closed = [&] {
        return QString::fromUtf8(test::ReadFile(folder.File("VP_ATA.Log")))
            .contains(u"---- VP_ATA Ended. ----");
    };
    const auto closeDuringRun = [&] {
        // Queued, so the close reaches the form from the event loop while the run is busy, not
        // before it starts.
        QMetaObject::invokeMethod(&form, "close", Qt::QueuedConnection);
        QThread::msleep(30); // the run serves the window at its first staff-day, not in a burst
        // Starts the catch-up run synchronously; the queued close is handled inside it when the
        // run serves the window.
        form.Agent().Timer3Timer();
    };

    closeDuringRun();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(AttendanceRows(db.Db()), 6) << "No: the run goes on to its end";
    ASSERT_FALSE(closed()) << "the agent keeps running";

    // Empties the table so the Yes run's count shows only what that run wrote.
    db.Exec(QStringLiteral("delete from vm_attnd"));
    answer = true;
    closeDuringRun();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(AttendanceRows(db.Db()), 0) << "Yes: the run stops before its next staff-day";
    // Waits up to 100 times 10 ms, processing events, because the form only closes after the
    // stopped run has returned.
    for (int i = 0; i < 100 && !closed(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_TRUE(closed()) << "the agent closed once the run had returned";
    EXPECT_EQ(asked, 2) << "asked once";
}

} // namespace
} // namespace vp
