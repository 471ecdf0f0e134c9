#pragma once
// The settings updater's window: a status panel and a one-shot timer. Shown, it writes the link
// settings once, says "Done" and closes, which ends the program. A file that cannot be written is
// reported by an error dialog; without a display (no one to answer it) the window closes too.

#include "updater/settings_update.h"

#include <QWidget>

class QLabel;
class QTimer;

namespace vp {

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm1(UpdaterTargets targets, QWidget* parent = nullptr);

    // True once a file could not be written; the program then ends with a non-zero code.
    bool Failed() const { return m_failed; }

    QLabel* Panel1 = nullptr;
    QTimer* Timer1 = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // Switches Timer1 on.
    void FormShow();
    // Runs the update once: Timer1 off, the keys written, "Done", the window closed.
    void Timer1Timer();

    UpdaterTargets m_targets;
    bool m_failed = false;
};

} // namespace vp
