#pragma once
// What the import pass shows while it runs: the status panel, the progress bar, the window's
// pending messages, a confirmation and the request to close the window. The window implements
// it; without a display the pass reports progress on standard error (ConsoleStatus).

#include <QString>

namespace vp {

class LinkStatus {
  public:
    virtual ~LinkStatus() = default;
    virtual void ShowStatus(const QString& text) = 0;
    virtual void SetProgress(int percent) = 0;
    // Lets the window handle pending messages.
    virtual void ProcessEvents() = 0;
    // Yes/No question; true for Yes.
    virtual bool Confirm(const QString& question) = 0;
};

// Status lines for runs without a window: progress of long imports goes to standard error, one
// line per tenth; confirmations are answered Yes.
class ConsoleStatus : public LinkStatus {
  public:
    void ShowStatus(const QString& text) override;
    void SetProgress(int percent) override;
    void ProcessEvents() override {}
    bool Confirm(const QString& question) override;

  private:
    QString m_text;
    int m_lastTenth = -1;
};

} // namespace vp
