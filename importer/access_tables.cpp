/*
 * Reads access-control tables through a separate reader program. ReadAccessTable copies the table
 * and runs the reader on the copy under resource limits, passing the code page and field names. It
 * then parses the reader's standard output into rows of unescaped fields, and errors come back as
 * text in TableRead. DefaultTableReaderProgram and TableReaderProblem find the reader and say when
 * it cannot be run.
 */
#include "importer/access_tables.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace vp {

namespace {

// The reader's address-space cap, 512 MiB.
constexpr rlim_t kReaderMemory = 512ull * 1024 * 1024;
constexpr rlim_t kReaderCpuSeconds = 60;

// Runs in the child before the reader starts. It caps memory and CPU time, and its zero limits
// forbid core dumps and writing to any file.
void LimitReader() {
    const rlimit memory{kReaderMemory, kReaderMemory};
    setrlimit(RLIMIT_AS, &memory);
    const rlimit cpu{kReaderCpuSeconds, kReaderCpuSeconds};
    setrlimit(RLIMIT_CPU, &cpu);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    setrlimit(RLIMIT_FSIZE, &none);
}

QString Unescape(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash at the very end of a field is kept as it is.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char next = field[++i];
        // \t, \n and \r become their control characters, and any other escaped character stands
        // for itself, so two backslashes give one.
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return QString::fromUtf8(out);
}

} // namespace

QString DefaultTableReaderProgram() {
    const QString folder = QCoreApplication::applicationDirPath();
    const QString beside = folder + QStringLiteral("/kw2vmp_tables");
    // A reader beside the executable is preferred to the one in the private program folder.
    if (QFileInfo::exists(beside)) return beside;
    return QFileInfo(folder + QStringLiteral("/" VP_PRIVATE_PROGRAM_DIR "/kw2vmp_tables")).absoluteFilePath();
}

QString TableReaderProblem(const QString& program) {
    if (QFileInfo(program).isExecutable()) return {};
    return QStringLiteral("the table reader %1 is missing or cannot be run; the access-control tables "
                          "cannot be read")
        .arg(program);
}

TableRead ReadAccessTable(const TableReaderSettings& settings, const QString& file,
                          const QStringList& fields) {
    TableRead result;
    if (!QFileInfo::exists(file)) {
        result.error = QStringLiteral("file not found");
        return result;
    }
    // The reader works on a copy: the access-control side may rewrite its table meanwhile.
    QTemporaryDir dir;
    const QString copy = dir.path() + QStringLiteral("/table.db");
    // The QTemporaryDir removes the copy when the function returns.
    if (!dir.isValid() || !QFile::copy(file, copy)) {
        result.error = QStringLiteral("the table could not be copied");
        return result;
    }
    QProcess reader;
    reader.setChildProcessModifier(LimitReader);
    reader.setProcessChannelMode(QProcess::SeparateChannels);
    // The arguments are the copy, the default code page, then the field names in the order the row
    // columns will follow.
    reader.start(settings.program, QStringList{copy, QString::number(settings.defaultCodePage)} + fields);
    if (!reader.waitForStarted(10000)) {
        result.error = QStringLiteral("the table reader did not start: ") + reader.errorString();
        return result;
    }
    if (!reader.waitForFinished(settings.timeoutMs)) {
        // After the kill, a short wait collects the stopped process before the error is returned.
        reader.kill();
        reader.waitForFinished(5000);
        result.error = QStringLiteral("the table reader took longer than %1 s and was stopped")
                           .arg(settings.timeoutMs / 1000);
        return result;
    }
    // A crash, or a kill by a limit such as the CPU cap, ends the reader abnormally.
    if (reader.exitStatus() != QProcess::NormalExit) {
        result.error = QStringLiteral("the table reader failed on this table");
        return result;
    }
    const QString reason = QString::fromUtf8(reader.readAllStandardError()).trimmed();
    if (reader.exitCode() != 0) {
        result.error = reason.isEmpty() ? QStringLiteral("the table reader failed") : reason;
        return result;
    }
    // "#records N", then one line per record.
    const QList<QByteArray> lines = reader.readAllStandardOutput().split('\n');
    // "#records " is nine characters, so mid(9) is the count. "#records 3" needs at least four
    // lines: the header and three records.
    const int records = lines.isEmpty() ? -1 : lines[0].mid(9).toInt();
    if (!lines[0].startsWith("#records ") || records < 0 || lines.size() < records + 1) {
        result.error = QStringLiteral("the table reader gave an incomplete answer");
        return result;
    }
    for (int i = 1; i <= records; ++i) {
        QStringList row;
        for (const QByteArray& field : lines[i].split('\t'))
            row << Unescape(field);
        // Short rows are padded with empty texts up to the number of fields asked for, while
        // longer rows are kept as they are.
        while (row.size() < fields.size())
            row << QString();
        result.rows.push_back(row);
    }
    // ok is set only once every record line has been read.
    result.ok = true;
    return result;
}

} // namespace vp
