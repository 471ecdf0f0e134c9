#pragma once
// The agent's diagnostic logs. VP_ATA.Log in the program folder gets one time-stamped line per
// message ("dd/mm/yy hh:nn:ss : message", CR LF); VuzIzov.log in the current directory gets the
// poll tasks' send errors unchanged. Each line opens, writes and closes its file, so the logs can
// be read or moved while the agent runs; writes from all threads of the process are serialised.

#include "common/clock.h"
#include "common/log.h"

#include <QString>

namespace vp {

class AgentFileLog : public Logger {
  public:
    // folder ends with "/"; clock gives the time stamps and must outlive the log.
    AgentFileLog(QString folder, const Clock& clock);

    // Appends a line to VP_ATA.Log; a file that cannot be written makes this a silent no-op.
    void WriteLog(const QString& message) override;
    const QString& FilePath() const { return m_path; }

  private:
    QString m_path;
    const Clock& m_clock;
};

// Appends message as one line to VuzIzov.log in the current directory. Throws
// std::runtime_error when the file cannot be opened or written.
void WriteCommLog(const QString& message);

} // namespace vp
