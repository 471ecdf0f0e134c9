#pragma once
// The agent's only visible window: a message memo, a status panel with a progress bar and a
// Stop button. It starts minimised; closing it ends the agent (after a confirmation unless the
// close came from the launcher or a termination signal).

#include "agent/shell/attend_agent.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vp {

class TVP_AttendAgentForm : public QWidget, public AgentView {
    Q_OBJECT
  public:
    TVP_AttendAgentForm(const QString& folder, const Clock& clock, QWidget* parent = nullptr);

    AttendAgent& Agent() { return m_agent; }

    // AgentView
    void SetCaption(const QString& text) override;
    void SetStopButtonCaption(const QString& text) override;
    void SetPanelCaption(const QString& text) override;
    void ApplySkin(const QString& styleSheet) override;
    void ShowError(const QString& text) override;

    // Closes without asking, as the launcher's close request does.
    void CloseWithoutAsking();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // True when closing may go on; sets AgentClosing.
    bool FormCloseQuery();

    AttendAgent m_agent;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Panel1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* ProgressBar = nullptr;
    QPushButton* StopButton = nullptr;
    QLabel* ExtraMsgLabel = nullptr;
};

} // namespace vp
