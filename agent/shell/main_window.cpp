/*
 * Builds the agent's window in code and passes the agent's view calls on to its widgets. The
 * AttendAgent owned here drives the form through the AgentView methods, and the form hands
 * operator actions back to it: Stop, a click on the panel, and closing. Memo lines are buffered in
 * m_memo and drawn when a 250 ms single-shot timer fires. The progress bar is painted into an
 * image that is shown as a pixmap. Closing first asks the agent and, while a run is under way, is
 * retried every 100 ms until the run has returned.
 */
#include "agent/shell/main_window.h"

#include "platform/dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTimer>
#include <cmath>

namespace vp {

namespace {
// The bar's width in pixels is also its full count of colour columns, which SetGradBar scales a
// percentage against.
constexpr int kBarWidth = 255;
constexpr int kBarHeight = 24;
constexpr int kMemoMaxLines = 1000;
} // namespace

TVP_AttendAgentForm::TVP_AttendAgentForm(const QString& folder, const Clock& clock, QWidget* parent)
    : QWidget(parent), m_agent(folder, clock, *this), m_bar(kBarWidth, kBarHeight, QImage::Format_RGB32) {
    setWindowTitle(QStringLiteral("Velmar Plus Attendance Agent"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint);
    resize(450, 224);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setGeometry(4, 4, 442, 150);
    // Mouse events of a QPlainTextEdit arrive at its viewport, so the double-click filter has to
    // sit there rather than on Memo1.
    Memo1->viewport()->installEventFilter(this);
    Panel1 = new QLabel(QStringLiteral("Ready"), this);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setGeometry(4, 160, 100, kBarHeight);
    Panel1->setAutoFillBackground(true);
    Panel1->installEventFilter(this);
    ProgressBar = new QLabel(this);
    ProgressBar->setGeometry(110, 160, kBarWidth, kBarHeight);
    // Idle shows no percentage, as SetGradBar(0) leaves it.
    Label3 = new QLabel(this);
    Label3->setGeometry(370, 160, 76, kBarHeight);
    Label3->installEventFilter(this);
    StopButton = new QPushButton(QStringLiteral("&Stop Processing"), this);
    StopButton->setGeometry(4, 190, 140, 28);
    connect(StopButton, &QPushButton::clicked, this, [this] { m_agent.StopButtonClick(); });
    StopButton->setEnabled(false); // there is something to stop only while the progress shows a run
    ExtraMsgLabel = new QLabel(QStringLiteral("Extra Message"), this);
    ExtraMsgLabel->setGeometry(150, 200, 296, 20);
    ExtraMsgLabel->hide();

    Panel1->setStyleSheet(QStringLiteral("background-color: lime;"));
    // An idle bar is filled with the button colour, which is the same look SetGradBar(0) restores.
    m_bar.fill(palette().color(QPalette::Button));
    ProgressBar->setPixmap(QPixmap::fromImage(m_bar));

    // The timer is single-shot and is started only when it is idle, so however many lines arrive,
    // the memo is redrawn at most about four times a second.
    m_memoTimer.setSingleShot(true);
    m_memoTimer.setInterval(250);
    connect(&m_memoTimer, &QTimer::timeout, this, &TVP_AttendAgentForm::FlushMemo);

    // The window is centred on the primary screen and stays where it is when there is no screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Tests may replace ConfirmClose to answer the question without a dialog.
    ConfirmClose = [](const QString& question) {
        return ShowMsgDlg(question, DialogType::Confirmation) == DialogResult::Yes;
    };
}

void TVP_AttendAgentForm::SetCaption(const QString& text) {
    setWindowTitle(text);
}
void TVP_AttendAgentForm::SetStopButtonCaption(const QString& text) {
    StopButton->setText(text);
}
void TVP_AttendAgentForm::SetPanelCaption(const QString& text) {
    Panel1->setText(text);
}
void TVP_AttendAgentForm::ApplySkin(const QString& styleSheet) {
    // The style sheet is applied to the whole application; nothing happens when the instance is
    // not a QApplication.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setStyleSheet(styleSheet);
}
void TVP_AttendAgentForm::ShowError(const QString& text) {
    ShowMsgDlg(text, DialogType::Error);
}
void TVP_AttendAgentForm::ShowNormal() {
    showNormal();
}
void TVP_AttendAgentForm::SetAppTitle(const QString& title) {
    QGuiApplication::setApplicationDisplayName(title);
}

void TVP_AttendAgentForm::SetMemoAlarm(bool alarm) {
    // The memo's own style sheet goes before the skin's, so the colour shows under every skin.
    Memo1->setStyleSheet(alarm ? QStringLiteral("QPlainTextEdit { background-color: red; }")
                               : QStringLiteral("QPlainTextEdit { background-color: white; }"));
}

// Any exception is caught and logged under "<SetGradBar>" rather than passed to the agent.
void TVP_AttendAgentForm::SetGradBar(int value) {
    try {
        const InternTexts& texts = m_agent.Texts();
        if (value == 0) {
            Panel1->setText(texts.International ? texts.Text(235) : QStringLiteral("Ready"));
            Panel1->setStyleSheet(QStringLiteral("background-color: lime;"));
            m_bar.fill(palette().color(QPalette::Button));
            Label3->clear();
        } else {
            Panel1->setText(texts.International ? texts.Text(236) : QStringLiteral("In Progress"));
            Panel1->setStyleSheet(QStringLiteral("background-color: red;"));
            Label3->clear();
            // 999 means busy: the panel turns red, but the bar keeps its last picture and no
            // percentage is shown.
            if (value != 999) {
                m_bar.fill(palette().color(QPalette::Button));
                // For example, 50 gives trunc(0.5 × 255) = 127 columns. Column c is drawn at x = c
                // - 1 in red 255 and green c, so the colour shades from red towards orange. Values
                // above 100 are clamped to 255 columns.
                const int columns =
                    std::clamp(int(std::trunc(double(value) / 100.0 * kBarWidth)), 0, kBarWidth);
                QPainter painter(&m_bar);
                for (int c = 1; c <= columns; ++c) {
                    painter.setPen(QColor(255, c, 0));
                    painter.drawLine(c - 1, 0, c - 1, kBarHeight - 1);
                }
                Label3->setText(QString::number(value) + QStringLiteral(" %"));
            }
        }
        ProgressBar->setPixmap(QPixmap::fromImage(m_bar));
        // Stop can be pressed only while something other than idle is shown.
        StopButton->setEnabled(value != 0);
        SaveScreenshotOnce(value);
    } catch (const std::exception& e) {
        m_agent.Log().WriteLog(QStringLiteral("<SetGradBar>") + QString::fromLocal8Bit(e.what()));
    }
}

void TVP_AttendAgentForm::MemoAdd(const QString& text) {
    try {
        // The lines are kept here and shown a few times a second: laying out a line of text for
        // every staff-day would cost more than computing the day.
        if (m_memo.size() > kMemoMaxLines) {
            // After a trim, m_memoShown = -1 makes the next flush replace the memo's whole text
            // instead of appending.
            m_memo = m_memo.mid(990, 10);
            m_memoShown = -1;
        }
        m_memo << text;
        if (!m_memoTimer.isActive()) m_memoTimer.start();
    } catch (const std::exception& e) {
        m_agent.Log().WriteLog(QStringLiteral("<MemoAdd>") + QString::fromLocal8Bit(e.what()));
    }
}

// Only the lines added since the last flush are appended, unless a trim asked for a full refill.
void TVP_AttendAgentForm::FlushMemo() {
    m_memoTimer.stop();
    if (m_memoShown < 0) {
        Memo1->setPlainText(m_memo.join(u'\n'));
    } else if (m_memoShown < m_memo.size()) {
        Memo1->appendPlainText(m_memo.mid(m_memoShown).join(u'\n'));
    }
    m_memoShown = int(m_memo.size());
    // The newest line stays in view, whole.
    Memo1->moveCursor(QTextCursor::End);
    Memo1->ensureCursorVisible();
}

QString TVP_AttendAgentForm::PanelText() const {
    return Panel1->text();
}
QString TVP_AttendAgentForm::PercentText() const {
    return Label3->text();
}
bool TVP_AttendAgentForm::StopEnabled() const {
    return StopButton->isEnabled();
}
bool TVP_AttendAgentForm::ExtraMessageVisible() const {
    return !ExtraMsgLabel->isHidden();
}

// The flush comes first so that buffered lines are included. An empty memo returns no lines,
// because splitting an empty text would give one empty line.
QStringList TVP_AttendAgentForm::MemoLines() {
    FlushMemo();
    if (m_memo.isEmpty()) return {};
    return Memo1->toPlainText().split(u'\n');
}

void TVP_AttendAgentForm::Label3DblClick() {
    // The window starts at height 224, so the first double-click enlarges it to 226. The next one
    // shrinks it to 200, which hides the extra message at y 200.
    const bool enlarge = height() != 226;
    resize(width(), enlarge ? 226 : 200);
    ExtraMsgLabel->setVisible(enlarge);
}

void TVP_AttendAgentForm::Memo1DblClick() {
    setWindowTitle(QLatin1String(kAgentTitle) + QStringLiteral(" V ") + QLatin1String(kAgentVersion));
}

bool TVP_AttendAgentForm::eventFilter(QObject* watched, QEvent* event) {
    // Returning true consumes the event, so the widget itself never sees these double-clicks and
    // releases.
    if (event->type() == QEvent::MouseButtonDblClick && watched == Label3) {
        Label3DblClick();
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched == Memo1->viewport()) {
        Memo1DblClick();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && watched == Panel1) {
        m_agent.Panel1Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TVP_AttendAgentForm::SaveScreenshotOnce(int value) {
    // An operator (or the README) can ask for a picture of the window as the first run ends: its
    // end-of-run line and the idle display.
    const QString path = qEnvironmentVariable("VP_ATA_SCREENSHOT");
    // A screenshot is taken only on the first return to 0 after a nonzero value, that is, at the
    // end of the first run. An idle 0 at start-up does not count.
    if (value != 0) m_runShown = true;
    if (path.isEmpty() || m_screenshotTaken || value != 0 || !m_runShown) return;
    m_screenshotTaken = true;
    // Pending memo lines are drawn first so that the end-of-run line is in the picture.
    FlushMemo();
    grab().save(path);
}

void TVP_AttendAgentForm::CloseWithoutAsking() {
    // The agent is told to skip its confirmation before the window is closed.
    m_agent.SkipCloseConfirmation();
    close();
}

void TVP_AttendAgentForm::closeEvent(QCloseEvent* event) {
    // Once m_closeConfirmed is set, the retries below do not ask the operator a second time.
    if (!m_closeConfirmed && !m_agent.FormCloseQuery(ConfirmClose)) {
        event->ignore();
        return;
    }
    if (m_agent.StopRunBeforeClose()) {
        // A run is between two staff-days: it stops there, and the window closes once it has returned.
        m_closeConfirmed = true;
        // Each retry passes through closeEvent again and closes only once StopRunBeforeClose
        // reports false.
        QTimer::singleShot(100, this, [this] { close(); });
        event->ignore();
        return;
    }
    m_agent.FormClose();
    event->accept();
}

} // namespace vp
