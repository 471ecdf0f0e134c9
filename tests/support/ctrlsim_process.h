#pragma once
// The controller simulator ctrlsim as a fixture: started on a free (or given) loopback port with a
// log file in a temporary folder, stopped at destruction. Waits serve the calling thread's events,
// so that a controller link living on that thread keeps working meanwhile. The process is started
// with posix_spawn rather than QProcess, whose way of forking the ThreadSanitizer runtime cannot
// follow.

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace vp::test {

class CtrlSim {
  public:
    CtrlSim() = default;
    ~CtrlSim();
    // Starts ctrlsim with extra arguments (answer lines, --mute, --units ...) on port (0: free
    // ones). False when it did not come up.
    bool Start(const QStringList& arguments = {}, int port = 0);
    void Stop();
    // The port of unit (1 to the number of units).
    int Port(int unit = 1) const { return m_ports.value(unit - 1); }
    // Adds answer lines through standard input (needs "--stdin" among the arguments).
    void Feed(const QByteArray& line);
    // The log lines so far ("1 RECV \x01\x0d" and the like).
    QList<QByteArray> Log() const;
    int Count(const QByteArray& line) const;
    // Waits until line occurs at least times times in the log; false after ms.
    bool WaitFor(const QByteArray& line, int ms, int times = 1) const;

  private:
    QTemporaryDir m_dir;
    int m_pid = -1;
    int m_input = -1; // the simulator's standard input
    QList<int> m_ports;
};

// Serves events until condition holds; false after ms.
bool WaitUntil(const std::function<bool()>& condition, int ms);

// A port that was free a moment ago.
int FreePort();

} // namespace vp::test
