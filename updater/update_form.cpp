/*
 * Shows a status panel and, 200 ms after the window is shown, runs the settings update once from
 * the event loop; success says "Done" and closes the window, while failure marks the form failed
 * and shows an error dialog.
 */
#include "updater/update_form.h"

#include "platform/dialogs.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace vp {

TForm1::TForm1(UpdaterTargets targets, QWidget* parent) : QWidget(parent), m_targets(std::move(targets)) {
    setWindowTitle(QStringLiteral("Orrin Link: Update"));
    Panel1 = new QLabel(QStringLiteral("Orrin Link: Update K.Win Settings ..."), this);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setMinimumSize(320, 60);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TForm1::FormShow() {
    Timer1->start();
}

void TForm1::Timer1Timer() {
    // Stopped first, so the update runs once for each showing of the window, not every 200 ms.
    Timer1->stop();
    const UpdateResult result = UpdateKdwSettings(m_targets);
    if (!result.ok) {
        m_failed = true;
        // The reason goes to standard error as well: a dialog cannot be kept.
        if (result.reason != result.message) std::fprintf(stderr, "%s\n", qPrintable(result.reason));
        ShowMsgDlg(result.message, DialogType::Error);
        // Without a display the window closes, so the program ends and main returns 1 through
        // Failed().
        if (IsHeadless()) close();
        return;
    }
    Panel1->setText(QStringLiteral("Done"));
    // Closing the only window ends QApplication::exec in main.
    close();
}

} // namespace vp
