#pragma once
// The access-control tables (Cards.db, User1.db, user2.db in the KDotWIN folder), read through
// the project's reader process on a private copy: the Paradox library runs in that process under
// a wall-clock time-out and memory and CPU limits, so a table that makes it crash, hang or run
// away costs that table only.

#include <QString>
#include <QStringList>
#include <vector>

namespace vp {

struct TableRead {
    bool ok = false;
    QString error;                 // why the table could not be read, for the log
    std::vector<QStringList> rows; // the requested fields of each record, in table order
};

struct TableReaderSettings {
    QString program; // the reader program (kw2vmp_tables)
    int defaultCodePage = 437;
    int timeoutMs = 60000;
};

// Reads fields (text fields, names compared ignoring case) of every record of the table file.
TableRead ReadAccessTable(const TableReaderSettings& settings, const QString& file,
                          const QStringList& fields);

// The reader program next to the running program (a build folder), or in the installed suite's
// private program folder (bin/../libexec/<package>/).
QString DefaultTableReaderProgram();

// Why program cannot serve as the table reader (missing, not executable); empty when it can.
QString TableReaderProblem(const QString& program);

} // namespace vp
