#pragma once
// The agent's only visible window: a message memo, a status panel with a progress bar and a
// Stop button. It starts minimised; closing it ends the agent (after a confirmation unless the
// close came from the launcher or a termination signal).

#include "agent/shell/attend_agent.h"

#include <QImage>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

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
    // 0 ready, 1-100 percent done (trunc(value / 100 * 255) columns, column c in red 255, green c),
    // 999 busy without a bar.
    void SetGradBar(int value) override;
    // Appends a line; with more than 1000 lines, only the 991st to 1000th are kept before it.
    void MemoAdd(const QString& text) override;
    void ShowNormal() override;
    void CloseWithoutAsking() override;
    void SetAppTitle(const QString& title) override;
    // The memo's background: red after a failed controller reconnect, white after a good one.
    void SetMemoAlarm(bool alarm) override;

    // For the window's tests and screenshots.
    const QImage& BarImage() const { return m_bar; }
    QString PanelText() const;
    QString PercentText() const;
    bool StopEnabled() const;
    QStringList MemoLines();
    bool ExtraMessageVisible() const;

    // Operator actions (also reachable from tests).
    void Label3DblClick();
    void Memo1DblClick();

    // Asks the operator to confirm closing; true for Yes. A confirmation dialog by default.
    std::function<bool(const QString& question)> ConfirmClose;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SaveScreenshotOnce(int value);

    AttendAgent m_agent;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Panel1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* ProgressBar = nullptr;
    QPushButton* StopButton = nullptr;
    QLabel* ExtraMsgLabel = nullptr;
    void FlushMemo();

    QImage m_bar;
    QStringList m_memo;  // the memo's lines
    int m_memoShown = 0; // lines of m_memo already in Memo1; -1: Memo1 must be refilled
    QTimer m_memoTimer;
    bool m_screenshotTaken = false;
    bool m_runShown = false;       // the progress has shown a run
    bool m_closeConfirmed = false; // closing was allowed during a run; done once the run has returned
};

} // namespace vp
