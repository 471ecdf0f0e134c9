#include "agent/shell/main_window.h"

#include "platform/dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace vp {

TVP_AttendAgentForm::TVP_AttendAgentForm(const QString& folder, const Clock& clock, QWidget* parent)
    : QWidget(parent), m_agent(folder, clock, *this) {
    setWindowTitle(QStringLiteral("Velmar Plus Attendance Agent"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(450, 224);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setGeometry(4, 4, 442, 150);
    Panel1 = new QLabel(QStringLiteral("Ready"), this);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setGeometry(4, 160, 100, 24);
    Panel1->setStyleSheet(QStringLiteral("background-color: lime;"));
    ProgressBar = new QLabel(this);
    ProgressBar->setGeometry(110, 160, 255, 24);
    Label3 = new QLabel(QStringLiteral("100 %"), this);
    Label3->setGeometry(370, 160, 76, 24);
    StopButton = new QPushButton(QStringLiteral("&Stop Processing"), this);
    StopButton->setGeometry(4, 190, 140, 28);
    ExtraMsgLabel = new QLabel(QStringLiteral("Extra Message"), this);
    ExtraMsgLabel->setGeometry(150, 196, 296, 20);
    ExtraMsgLabel->hide();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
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
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setStyleSheet(styleSheet);
}

void TVP_AttendAgentForm::ShowError(const QString& text) {
    ShowMsgDlg(text, DialogType::Error);
}

void TVP_AttendAgentForm::CloseWithoutAsking() {
    m_agent.ClosedByMailbox = true;
    close();
}

bool TVP_AttendAgentForm::FormCloseQuery() {
    bool allowed = true;
    if (!m_agent.ClosedByMailbox) {
        QString question = QStringLiteral("Terminate Attendance Agent, are you sure ?");
        if (m_agent.Texts().International)
            question = m_agent.Texts().Text(238) + QStringLiteral(" ,  ") + m_agent.Texts().Text(232);
        allowed = ShowMsgDlg(question, DialogType::Confirmation) == DialogResult::Yes;
    }
    if (allowed) m_agent.AgentClosing = true;
    return allowed;
}

void TVP_AttendAgentForm::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    m_agent.FormClose();
    event->accept();
}

} // namespace vp
