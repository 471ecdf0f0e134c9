/*
 * Builds the importer's window and runs the import pass from a timer or the button. Start shows
 * the window, or when the settings say Hidden calls FormShow directly, so showEvent and FormShow
 * both start Timer1 (500 ms, single-shot) unless the import is manual. Timer1 or a click hands the
 * form to KestroWinLink::Button1Click as its status, and AfterPass then reads the link's requests
 * to decide how the window closes. Status text and progress go to the widgets, and to a
 * ConsoleStatus as well when there is no display.
 */
#include "importer/link_form.h"

#include "platform/dialogs.h"

#include <QApplication>
#include <QVBoxLayout>

namespace vp {

// m_headless is read once here; ShowStatus and SetProgress use it to decide whether to echo to
// ConsoleStatus.
TKestroWINLinkForm::TKestroWINLinkForm(KestroWinLink& link, QWidget* parent)
    : QWidget(parent), m_link(link), m_headless(IsHeadless()) {
    setWindowTitle(QStringLiteral("Velmar Plus : KestroWIN Link"));
    auto* layout = new QVBoxLayout(this);
    Panel1 = new QLabel(QStringLiteral("Ready"), this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setMinimumWidth(360);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    Button1 = new QPushButton(QStringLiteral("Import Cards and Clock data"), this);
    layout->addWidget(Panel1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Button1);
    // The button shows only in manual mode; without it the window is held at a fixed height of
    // 130.
    Button1->setVisible(link.Options().Manual);
    if (!link.Options().Manual) setFixedHeight(130);
    // A hidden window gets no frame and a size of 0 by 0, and Start never shows it.
    if (link.Options().Hidden()) {
        setWindowFlags(Qt::FramelessWindowHint);
        setFixedSize(0, 0);
    }
    m_timer1.setInterval(500);
    m_timer1.setSingleShot(true);
    m_timer2.setInterval(1000);
    m_timer2.setSingleShot(true);
    connect(&m_timer1, &QTimer::timeout, this, &TKestroWINLinkForm::Timer1Timer);
    connect(&m_timer2, &QTimer::timeout, this, &TKestroWINLinkForm::Timer2Timer);
    connect(Button1, &QPushButton::clicked, this, &TKestroWINLinkForm::Button1Click);
}

TKestroWINLinkForm::~TKestroWINLinkForm() {
    m_link.FormDestroy();
}

void TKestroWINLinkForm::Start() {
    if (m_link.Options().Hidden())
        FormShow();
    else
        show();
}

void TKestroWINLinkForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TKestroWINLinkForm::FormShow() {
    if (!m_link.Options().Manual) m_timer1.start();
}

void TKestroWINLinkForm::Timer1Timer() {
    m_timer1.stop();
    m_link.Button1Click(*this);
    AfterPass(true);
}

void TKestroWINLinkForm::Button1Click() {
    // Stopping Timer1 keeps a pending timeout from starting another pass after this one.
    m_timer1.stop();
    m_link.Button1Click(*this);
    AfterPass(false);
}

// A close request ends the program after the link's delay. Otherwise a timer-started pass always
// starts Timer2, which ends the program a second later, so an automatic run never stays open. A
// button pass leaves the window open unless the clock import asked for Timer2.
void TKestroWINLinkForm::AfterPass(bool fromTimer) {
    if (m_link.CloseRequested()) {
        QTimer::singleShot(m_link.CloseDelayMs(), this, &TKestroWINLinkForm::Finish);
        return;
    }
    if (fromTimer || m_link.Timer2Requested()) m_timer2.start();
}

void TKestroWINLinkForm::Timer2Timer() {
    m_timer2.stop();
    Finish();
}

void TKestroWINLinkForm::Finish() {
    close();
    // A window that was never shown closes without ending the message loop.
    QCoreApplication::quit();
}

void TKestroWINLinkForm::ShowStatus(const QString& text) {
    Panel1->setText(text);
    // The label always gets the text; the console copy is added only when there is no display.
    if (m_headless) m_console.ShowStatus(text);
}

void TKestroWINLinkForm::SetProgress(int percent) {
    ProgressBar1->setValue(percent);
    if (m_headless) m_console.SetProgress(percent);
}

void TKestroWINLinkForm::ProcessEvents() {
    QCoreApplication::processEvents();
}

// Only an answer of Yes counts as confirmation; any other dialog result declines.
bool TKestroWINLinkForm::Confirm(const QString& question) {
    return ShowMsgDlg(question, DialogType::Confirmation) == DialogResult::Yes;
}

} // namespace vp
