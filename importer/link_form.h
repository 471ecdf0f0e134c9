#pragma once
// The link importer's window "Velmar Plus : KestroWIN Link": the status panel Panel1, the
// progress bar ProgressBar1, the manual-mode button Button1, and the timers that run one pass
// half a second after the window is shown (Timer1) and close it a second later (Timer2). With
// KWTMS and NoFormDisplay the window is never shown and the pass runs all the same.

#include "importer/link_importer.h"
#include "importer/link_status.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace vp {

class TKestroWINLinkForm : public QWidget, public LinkStatus {
  public:
    TKestroWINLinkForm(KestroWinLink& link, QWidget* parent = nullptr);
    ~TKestroWINLinkForm() override;

    // Shows the window as the settings say (or not at all) and starts Timer1 unless manual.
    void Start();

    void ShowStatus(const QString& text) override;
    void SetProgress(int percent) override;
    void ProcessEvents() override;
    bool Confirm(const QString& question) override;

    QLabel* Panel1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Button1 = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    void Timer1Timer();
    void Timer2Timer();
    void Button1Click();
    void AfterPass(bool fromTimer);
    // Closes the window and ends the program.
    void Finish();

    KestroWinLink& m_link;
    QTimer m_timer1;
    QTimer m_timer2;
    ConsoleStatus m_console; // progress on standard error when no one sees the window
    bool m_headless = false;
};

} // namespace vp
