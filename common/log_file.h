#pragma once
// The programs' log files, written by one writer: each message is one line (its control
// characters escaped, see log_text.h) after the program's time stamp, ended by CR LF. The file is
// opened, written and closed for every line, so it can be read or moved while a program runs;
// lines from all threads of the process are serialised.

#include <QDateTime>
#include <QString>

namespace vp {

// The time stamps (QDateTime formats, with their separator) that begin the lines of the agent's
// logs and of the importer's log.
inline const QString kAgentLogStamp = QStringLiteral("dd/MM/yy hh:mm:ss : ");
inline const QString kImporterLogStamp = QStringLiteral("dd/MM/yy hh:mm:ss ");

class LogFile {
  public:
    // path is the file (created when missing); stampFormat the line start, empty for none.
    explicit LogFile(QString path, QString stampFormat = {});

    // Appends message as one line stamped with now. False when the file cannot be written.
    bool Append(const QString& message, const QDateTime& now = {}) const;
    const QString& Path() const { return m_path; }

  private:
    QString m_path;
    QString m_stampFormat;
};

} // namespace vp
