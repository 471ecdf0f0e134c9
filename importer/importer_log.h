#pragma once
// The importer's log KW2Tms.log in the current directory: one line per message, the date-time
// "dd/mm/yy hh:mm:ss " and the message, CR LF. Each line opens, writes and closes the file.

#include "common/clock.h"
#include "common/log.h"

#include <QString>

namespace vp {

class ImporterFileLog : public Logger {
  public:
    // path is the log file (normally "KW2Tms.log"); clock gives the stamps and must outlive the log.
    ImporterFileLog(QString path, const Clock& clock);

    // A line that cannot be written is dropped: a log failure never ends an import.
    void WriteLog(const QString& message) override;
    const QString& FilePath() const { return m_path; }

  private:
    QString m_path;
    const Clock& m_clock;
};

} // namespace vp
