#pragma once
// The importer's log KW2Tms.log in the current directory: one line per message, the date-time
// "dd/mm/yy hh:mm:ss " and the message (control characters escaped), CR LF, by the programs' one
// log writer (common/log_file.h).

#include "common/clock.h"
#include "common/log.h"

#include <QString>
#include <atomic>

namespace vp {

class ImporterFileLog : public Logger {
  public:
    // path is the log file (normally "KW2Tms.log"); clock gives the stamps and must outlive the log.
    ImporterFileLog(QString path, const Clock& clock);

    // A line that cannot be written goes to standard error with the reason instead, and the
    // program ends with a failure code (Failed): a log failure never ends an import by itself.
    void WriteLog(const QString& message) override;
    const QString& FilePath() const { return m_path; }
    bool Failed() const { return m_failed.load(); }

  private:
    QString m_path;
    std::atomic<bool> m_failed{false};
    const Clock& m_clock;
};

} // namespace vp
