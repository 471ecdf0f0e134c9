#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread, so that a service manager or an
// operator's Ctrl+C closes a program the way its own close request does.

#include <QObject>

class QSocketNotifier;

namespace vp {

class TerminationSignals : public QObject {
    Q_OBJECT
  public:
    // Installs the handlers; one instance per process.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

  Q_SIGNALS:
    void TerminationRequested(int signalNumber);

  private:
    void OnReadable();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace vp
