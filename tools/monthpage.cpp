// monthpage: the stored attendance of a range of days for whoever checks a month before payroll.
// As one self-contained HTML page: staff grouped by department, a cell per day with every mark
// of the day, per-staff, per-department and grand totals, and the day details of the exceptions.
// --csv writes the same range as CSV, one line per staff-day, for payroll to import; --csv-summary
// one line per staff member with the range's totals. "serve" runs the month view as a small web
// server in which every cell opens the day's explanation.
//   monthpage --from YYYYMMDD --to YYYYMMDD [--alias A] [--rows N] [--out FILE] [--csv|--csv-summary]
//   monthpage serve [--alias A] [--port N] [--bind ADDR]
// The database is the alias's (aliases.ini in VELMARP_HOME, or this program's folder). The page
// names staff and their hours: written to FILE, it is readable by its owner and group only.

#include "common/program_options.h"
#include "common/text_values.h"
#include "platform/database.h"
#include "platform/program_folder.h"
#include "tools/monthview/month_grid.h"
#include "tools/monthview/month_server.h"
#include "tools/staffday/staff_day_calculation.h"
#include "tools/stored_attendance.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QHostAddress>
#include <QStringList>
#include <cstdio>
#include <vector>

namespace {

using namespace vp;

const QString kConnection = QStringLiteral("monthpage");

constexpr char kUsage[] =
    "monthpage --from YYYYMMDD --to YYYYMMDD [--alias A] [--rows N] [--out FILE] [--csv|--csv-summary]\n"
    "       monthpage serve [--alias A] [--port N] [--bind ADDR]";
constexpr qint64 kMostDays = 367;

int Usage(const QString& problem) {
    return UsageError("monthpage", problem.toStdString(), kUsage);
}

// Writes the page to path (readable by owner and group only), or to standard output for "-".
bool WritePage(const QString& path, const QByteArray& page) {
    if (path == u"-")
        return std::fwrite(page.constData(), 1, size_t(page.size()), stdout) == size_t(page.size());
    const QFile::Permissions private_ =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, private_) || !file.setPermissions(private_))
        return false;
    return file.write(page) == page.size() && file.flush();
}


// monthpage serve: the month view until the program is stopped.
int Serve(const QStringList& args) {
    QString alias = QStringLiteral("VelmarPlus"), bind = QStringLiteral("127.0.0.1");
    int port = 8080;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& key = args[i];
        if (key != u"--alias" && key != u"--port" && key != u"--bind")
            return Usage(QStringLiteral("unknown option '%1'").arg(key));
        if (i + 1 == args.size()) return Usage(key + QStringLiteral(" needs a value"));
        const QString& value = args[++i];
        bool ok = true;
        if (key == u"--alias")
            alias = value;
        else if (key == u"--bind")
            bind = value;
        else if ((port = value.toInt(&ok)) < 0 || port > 65535 || !ok)
            return Usage(QStringLiteral("--port '%1' is not a port number").arg(value));
    }
    const QHostAddress address(bind);
    if (address.isNull()) return Usage(QStringLiteral("--bind '%1' is not an address").arg(bind));
    MonthServer server(ProgramFolder(), alias);
    QString error;
    if (!server.Start(address, quint16(port), &error)) {
        std::fprintf(stderr, "monthpage: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("monthpage: serving the month view on http://%s:%u/\n",
                (address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + bind + u']' : bind).toLocal8Bit().constData(),
                unsigned(server.Port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto code = AnswerProgramOptions(
            argc, argv,
            {.name = "monthpage",
             .usage = kUsage,
             .details =
                 "Writes the attendance stored for a range of days (at most 367) as one self-contained\n"
                 "HTML page (to FILE, or standard output): staff grouped by department, a cell per day\n"
                 "with every mark of the day, per-staff, per-department and grand totals, and the\n"
                 "details of the exceptions. With --csv: one CSV line per stored staff-day instead, for\n"
                 "payroll; with --csv-summary: one line per staff member with the range's totals.\n"
                 "\n"
                 "serve: runs the month view as a web server (default 127.0.0.1 port 8080) reading the\n"
                 "database read-only: a month per department with filters, and every day's explanation\n"
                 "(its shift, punches, figures and rules). The view has NO LOGIN: anyone who reaches its\n"
                 "port sees every staff member's attendance. Keep it on loopback, or --bind it only to an\n"
                 "address that stays behind the site's own network.\n"
                 "\n"
                 "The database is the alias's (default VelmarPlus) in VELMARP_HOME.",
             .ownOptions = {"--from", "--to", "--alias", "--rows", "--out", "--csv", "--csv-summary"}}))
        return *code;
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (!args.isEmpty() && args.first() == u"serve") return Serve(args.mid(1));
    QString alias = QStringLiteral("VelmarPlus"), from, to, out = QStringLiteral("-");
    int rowsShown = -1;
    bool csv = false, summary = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& key = args[i];
        if (key == u"--csv" || key == u"--csv-summary") {
            (key == u"--csv" ? csv : summary) = true;
            continue;
        }
        if (key != u"--alias" && key != u"--from" && key != u"--to" && key != u"--out" && key != u"--rows")
            return Usage(QStringLiteral("unknown option '%1'").arg(key));
        if (i + 1 == args.size()) return Usage(key + QStringLiteral(" needs a value"));
        const QString& value = args[++i];
        bool ok = true;
        if (key == u"--alias")
            alias = value;
        else if (key == u"--from")
            from = value;
        else if (key == u"--to")
            to = value;
        else if (key == u"--out")
            out = value;
        else if ((rowsShown = value.toInt(&ok)) < 0 || !ok)
            return Usage(QStringLiteral("--rows '%1' is not a number of rows").arg(value));
    }
    const QDate fromDate = ParseYmd(from);
    const QDate toDate = ParseYmd(to);
    if (from.isEmpty() || to.isEmpty()) return Usage(QStringLiteral("--from and --to are both needed"));
    if (!fromDate.isValid()) return Usage(QStringLiteral("--from '%1' is not a date YYYYMMDD").arg(from));
    if (!toDate.isValid()) return Usage(QStringLiteral("--to '%1' is not a date YYYYMMDD").arg(to));
    if (toDate < fromDate) return Usage(QStringLiteral("--to %1 is before --from %2").arg(to, from));
    if (csv && summary) return Usage(QStringLiteral("--csv and --csv-summary are one or the other"));
    if (fromDate.daysTo(toDate) + 1 > kMostDays)
        return Usage(QStringLiteral("the range has %1 days; at most %2")
                         .arg(fromDate.daysTo(toDate) + 1)
                         .arg(kMostDays));

    QString error;
    std::vector<StoredStaff> rows;
    const bool read =
        OpenDatabase(kConnection, ProgramFolder(), alias, OpenMode::ExistingOnly, std::nullopt, &error) &&
        ReadAttendance(QSqlDatabase::database(kConnection, false), from, to, rows, &error);
    CloseDatabase(kConnection);
    if (!read) {
        std::fprintf(stderr, "monthpage: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    PageSettings settings;
    settings.staffTotal = qsizetype(rows.size());
    settings.workedIncludesOvertime = !ReadSiteOptions(ProgramFolder()).WorkHrExcOT;
    // --rows shortens the page only; the CSV is always the whole range.
    if (!csv && !summary && rowsShown >= 0 && size_t(rowsShown) < rows.size()) rows.resize(size_t(rowsShown));
    const QByteArray written = csv       ? MonthCsv(rows)
                               : summary ? MonthCsvSummary(rows)
                                         : MonthPage(rows, fromDate, toDate, settings);
    if (!WritePage(out, written)) {
        std::fprintf(stderr, "monthpage: cannot write %s\n", out.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
