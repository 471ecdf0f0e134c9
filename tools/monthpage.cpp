// monthpage: the stored attendance of a range of days as one self-contained HTML page, for
// whoever checks a month before payroll. Staff grouped by department, one cell per day coloured
// by what was stored (present, late, early leaving, absent, leave, half day, rest day, holiday),
// per-staff totals (days present, absent and on leave, late and early minutes, worked and
// overtime hours as hours:minutes), per-day totals, and the details of each day (also on hover).
// --csv writes the same range as CSV, one line per staff-day, for payroll to import.
//   monthpage --from YYYYMMDD --to YYYYMMDD [--alias A] [--rows N] [--out FILE] [--csv]
// The database is the alias's (aliases.ini in VELMARP_HOME, or this program's folder). The page
// names staff and their hours: written to FILE, it is readable by its owner and group only.

#include "common/program_options.h"
#include "common/text_values.h"
#include "platform/database.h"
#include "platform/program_folder.h"
#include "tools/stored_attendance.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace vp;

const QString kConnection = QStringLiteral("monthpage");

constexpr char kUsage[] =
    "monthpage --from YYYYMMDD --to YYYYMMDD [--alias A] [--rows N] [--out FILE] [--csv]";
constexpr qint64 kMostDays = 367;

int Usage(const QString& problem) {
    return UsageError("monthpage", problem.toStdString(), kUsage);
}

// The kinds of DayKind in its order, as the legend and the cells show them.
struct KindStyle {
    const char* cssClass;
    const char* letter;
    const char* label;
};

const KindStyle kKinds[] = {
    {"present", "P", "Present"}, {"late", "L", "Late"},       {"early", "E", "Early leaving"},
    {"absent", "A", "Absent"},   {"leave", "V", "Leave"},     {"halfday", "&#189;", "Half day"},
    {"rest", "R", "Rest day"},   {"holiday", "H", "Holiday"},
};

const KindStyle& Style(DayKind kind) {
    return kKinds[static_cast<int>(kind)];
}

QString DayText(const QDate& date) {
    return QLocale::c().toString(date, QStringLiteral("ddd dd/MM/yyyy"));
}

// What a day was, its times and minutes, and its remark: the hover text of its cell and a line
// of the printed details.
QStringList DayDetails(const StoredDay& day) {
    QStringList parts;
    QString what = QLatin1String(Style(day.kind).label);
    if (!day.leaveTag.isEmpty()) what += QStringLiteral(" (") + day.leaveTag + u')';
    parts << what;
    if (!day.inTime.isEmpty() || !day.outTime.isEmpty())
        parts << QStringLiteral("in %1, out %2").arg(day.inTime, day.outTime);
    if (day.lateMin > 0) parts << QStringLiteral("late %1 min").arg(day.lateMin);
    if (day.earlyMin > 0) parts << QStringLiteral("early %1 min").arg(day.earlyMin);
    if (day.workedMin > 0) parts << QStringLiteral("worked %1").arg(HoursMinutes(day.workedMin));
    if (day.overtimeMin > 0) parts << QStringLiteral("overtime %1").arg(HoursMinutes(day.overtimeMin));
    if (!day.remark.isEmpty()) parts << day.remark;
    return parts;
}

QString Tooltip(const QDate& date, const StoredDay& day) {
    return (DayText(date) + QStringLiteral(": ") + DayDetails(day).join(QStringLiteral("; ")))
        .toHtmlEscaped();
}

// A day worth a line in the printed details: anything but a plain present day or a rest day,
// and every day with a remark.
bool Noteworthy(const StoredDay& day) {
    return !day.remark.isEmpty() || (day.kind != DayKind::Present && day.kind != DayKind::RestDay);
}

const char kStyleSheet[] = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 13px; color: #222; margin: 16px; }
h1 { font-size: 18px; margin: 0 0 4px 0; }
h2 { font-size: 15px; margin: 18px 0 6px 0; }
p.sub { margin: 0 0 12px 0; color: #555; }
.legend { display: flex; flex-wrap: wrap; gap: 6px 14px; margin-bottom: 12px; }
.legend span.key { display: inline-flex; align-items: center; gap: 5px; }
table.month { border-collapse: separate; border-spacing: 2px; }
table.month thead th { position: sticky; background: #fff; z-index: 1; }
table.month thead tr.days th { top: 0; }
th { font-weight: normal; color: #555; font-size: 11px; padding: 0 2px; }
th.we { color: #a33; }
tr.dept td { font-weight: bold; padding-top: 8px; border-bottom: 1px solid #bbb; }
td.staff { white-space: nowrap; padding-right: 8px; font-family: "DejaVu Sans Mono", monospace; }
td.name { white-space: nowrap; padding-right: 10px; max-width: 170px; overflow: hidden; text-overflow: ellipsis; }
td.num, th.num { text-align: right; padding-left: 6px; font-variant-numeric: tabular-nums; white-space: nowrap; }
tfoot td { color: #555; font-size: 11px; text-align: center; }
tfoot td.label { text-align: right; padding-right: 8px; }
td.d, span.sw { width: 20px; height: 20px; min-width: 20px; text-align: center; font-size: 11px;
  border-radius: 3px; color: #fff; font-weight: bold; cursor: default; }
span.sw { display: inline-block; line-height: 20px; }
.present { background: #43a047; }
.late { background: #fb8c00; }
.early { background: #fdd835; color: #333 !important; }
.absent { background: #e53935; }
.leave { background: #1e88e5; }
.halfday { background: linear-gradient(135deg, #1e88e5 50%, #43a047 50%); }
.rest { background: #cfd8dc; color: #546e7a !important; }
.holiday { background: #8e24aa; }
.none { background: #fff; border: 1px dashed #ccc; }
tr:hover td.staff, tr:hover td.name { background: #eef; }
table.details { border-collapse: collapse; font-size: 12px; }
table.details th, table.details td { border-bottom: 1px solid #e0e0e0; padding: 2px 8px; text-align: left; }
@media print {
  body { margin: 0; font-size: 10px; }
  td.d, span.sw { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  table.month thead { display: table-header-group; }
}
)";

// Staff grouped by department (in department order, then staff number).
std::vector<const StaffRow*> ByDepartment(const std::vector<StaffRow>& rows) {
    std::vector<const StaffRow*> sorted;
    for (const StaffRow& row : rows)
        sorted.push_back(&row);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const StaffRow* a, const StaffRow* b) { return a->department < b->department; });
    return sorted;
}

// The whole page for the range from..to.
QByteArray Page(const std::vector<StaffRow>& rows, const QDate& from, const QDate& to, qsizetype staffTotal) {
    const QLocale c = QLocale::c();
    std::vector<QDate> dates;
    for (QDate d = from; d <= to; d = d.addDays(1))
        dates.push_back(d);
    const std::vector<const StaffRow*> sorted = ByDepartment(rows);

    int counts[std::size(kKinds)] = {};
    for (const StaffRow& row : rows)
        for (size_t k = 0; k < std::size(kKinds); ++k)
            counts[k] += row.daysOf[k];

    const QString range = c.toString(from, QStringLiteral("d MMM yyyy")) + QStringLiteral(" &ndash; ") +
                          c.toString(to, QStringLiteral("d MMM yyyy"));
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<title>Attendance %1</title>\n<style>%2</style>\n</head>\n<body>\n")
                .arg(range, QLatin1String(kStyleSheet));
    html += QStringLiteral("<h1>Attendance %1</h1>\n").arg(range);
    QString shown = QString::number(rows.size()) + QStringLiteral(" staff");
    if (qsizetype(rows.size()) < staffTotal) shown += QStringLiteral(" of ") + QString::number(staffTotal);
    html += QStringLiteral("<p class=\"sub\">%1, %2 days. Present: worked days (present, late, early "
                           "leaving, half day of leave). Hours are hours:minutes. Each day's details are "
                           "listed below the table.</p>\n")
                .arg(shown)
                .arg(dates.size());

    html += QStringLiteral("<div class=\"legend\">");
    for (size_t k = 0; k < std::size(kKinds); ++k)
        html += QStringLiteral("<span class=\"key\"><span class=\"sw %1\">%2</span>%3 (%4)</span>")
                    .arg(QLatin1String(kKinds[k].cssClass), QLatin1String(kKinds[k].letter),
                         QLatin1String(kKinds[k].label))
                    .arg(counts[k]);
    html +=
        QStringLiteral("<span class=\"key\"><span class=\"sw none\"></span>Nothing stored</span></div>\n");

    const QStringList totals = {QStringLiteral("Present"),   QStringLiteral("Absent"),
                                QStringLiteral("Leave"),     QStringLiteral("Late min"),
                                QStringLiteral("Early min"), QStringLiteral("Worked"),
                                QStringLiteral("Overtime")};
    html +=
        QStringLiteral("<table class=\"month\">\n<thead>\n<tr class=\"days\"><th>Staff</th><th>Name</th>");
    for (const QDate& d : dates)
        html += QStringLiteral("<th%1>%2<br>%3</th>")
                    .arg(d.dayOfWeek() >= 6 ? QStringLiteral(" class=\"we\"") : QString())
                    .arg(d.day())
                    .arg(c.toString(d, QStringLiteral("ddd")).left(2));
    for (const QString& title : totals)
        html += QStringLiteral("<th class=\"num\">%1</th>").arg(title);
    html += QStringLiteral("</tr>\n</thead>\n<tbody>\n");

    const int columns = int(dates.size() + 2 + size_t(totals.size()));
    QString department;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const StaffRow& row = *sorted[i];
        if (i == 0 || row.department != department) {
            department = row.department;
            html +=
                QStringLiteral("<tr class=\"dept\"><td colspan=\"%1\">%2</td></tr>\n")
                    .arg(columns)
                    .arg(department.isEmpty() ? QStringLiteral("No department") : department.toHtmlEscaped());
        }
        html += QStringLiteral("<tr><td class=\"staff\">%1</td><td class=\"name\" title=\"%2\">%2</td>")
                    .arg(row.staffNumber.toHtmlEscaped(), row.name.toHtmlEscaped());
        for (const QDate& d : dates) {
            const auto it = row.days.find(d);
            if (it == row.days.end()) {
                html +=
                    QStringLiteral("<td class=\"d none\" title=\"%1: nothing stored\"></td>").arg(DayText(d));
                continue;
            }
            const KindStyle& style = Style(it->second.kind);
            html +=
                QStringLiteral("<td class=\"d %1\" title=\"%2\">%3</td>")
                    .arg(QLatin1String(style.cssClass), Tooltip(d, it->second), QLatin1String(style.letter));
        }
        const int leave = row.daysOf[int(DayKind::Leave)] + row.daysOf[int(DayKind::HalfDay)];
        html += QStringLiteral("<td class=\"num\">%1</td><td class=\"num\">%2</td><td class=\"num\">%3</td>"
                               "<td class=\"num\">%4</td><td class=\"num\">%5</td><td class=\"num\">%6</td>"
                               "<td class=\"num\">%7</td></tr>\n")
                    .arg(row.Present())
                    .arg(row.daysOf[int(DayKind::Absent)])
                    .arg(leave)
                    .arg(row.lateMin)
                    .arg(row.earlyMin)
                    .arg(HoursMinutes(row.workedMin), HoursMinutes(row.overtimeMin));
    }
    html += QStringLiteral("</tbody>\n<tfoot>\n");
    // Per day: how many were present, and how many absent.
    for (const bool present : {true, false}) {
        html += QStringLiteral("<tr><td></td><td class=\"label\">%1</td>")
                    .arg(present ? QStringLiteral("Present") : QStringLiteral("Absent"));
        for (const QDate& d : dates) {
            int n = 0;
            for (const StaffRow& row : rows) {
                const auto it = row.days.find(d);
                if (it != row.days.end() &&
                    (present ? IsPresent(it->second.kind) : it->second.kind == DayKind::Absent))
                    ++n;
            }
            html += QStringLiteral("<td>%1</td>").arg(n);
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</tfoot>\n</table>\n");

    html += QStringLiteral("<h2>Day details</h2>\n<table class=\"details\">\n<thead><tr><th>Staff</th>"
                           "<th>Name</th><th>Date</th><th>Details</th></tr></thead>\n<tbody>\n");
    for (const StaffRow* row : sorted)
        for (const auto& [date, day] : row->days)
            if (Noteworthy(day))
                html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>\n")
                            .arg(row->staffNumber.toHtmlEscaped(), row->name.toHtmlEscaped(), DayText(date),
                                 DayDetails(day).join(QStringLiteral("; ")).toHtmlEscaped());
    html += QStringLiteral("</tbody>\n</table>\n</body>\n</html>\n");
    return html.toUtf8();
}

// One CSV field (RFC 4180): quoted when it holds a separator, a quote or a line end.
QString CsvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The same range as CSV for payroll: one line per stored staff-day, minutes as whole numbers.
QByteArray Csv(const std::vector<StaffRow>& rows) {
    QString csv = QStringLiteral("staff_number,name,department,date,kind,present,leave_tag,in_time,out_time,"
                                 "late_min,early_min,worked_min,overtime_min,remark\r\n");
    for (const StaffRow* row : ByDepartment(rows))
        for (const auto& [date, day] : row->days)
            csv += QStringList{CsvField(row->staffNumber),
                               CsvField(row->name),
                               CsvField(row->department),
                               date.toString(Qt::ISODate),
                               QLatin1String(Style(day.kind).label),
                               IsPresent(day.kind) ? QStringLiteral("1") : QStringLiteral("0"),
                               CsvField(day.leaveTag),
                               CsvField(day.inTime),
                               CsvField(day.outTime),
                               QString::number(day.lateMin),
                               QString::number(day.earlyMin),
                               QString::number(day.workedMin),
                               QString::number(day.overtimeMin),
                               CsvField(day.remark)}
                       .join(u',') +
                   QStringLiteral("\r\n");
    return csv.toUtf8();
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

} // namespace

int main(int argc, char* argv[]) {
    if (const auto code = AnswerProgramOptions(
            argc, argv,
            {.name = "monthpage",
             .usage = kUsage,
             .details =
                 "Writes the attendance stored for a range of days (at most 367) as one self-contained\n"
                 "HTML page (to FILE, or standard output): staff grouped by department, a cell per day\n"
                 "coloured by what was stored, per-staff and per-day totals, and each day's details.\n"
                 "With --csv: one CSV line per stored staff-day instead, for payroll. The database is\n"
                 "the alias's (default VelmarPlus) in VELMARP_HOME.",
             .ownOptions = {"--from", "--to", "--alias", "--rows", "--out", "--csv"}}))
        return *code;
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString alias = QStringLiteral("VelmarPlus"), from, to, out = QStringLiteral("-");
    int rowsShown = -1;
    bool csv = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& key = args[i];
        if (key == u"--csv") {
            csv = true;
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
    if (fromDate.daysTo(toDate) + 1 > kMostDays)
        return Usage(QStringLiteral("the range has %1 days; at most %2")
                         .arg(fromDate.daysTo(toDate) + 1)
                         .arg(kMostDays));

    QString error;
    std::vector<StaffRow> rows;
    const bool read =
        OpenDatabase(kConnection, ProgramFolder(), alias, OpenMode::ExistingOnly, std::nullopt, &error) &&
        ReadAttendance(QSqlDatabase::database(kConnection, false), from, to, rows, &error);
    CloseDatabase(kConnection);
    if (!read) {
        std::fprintf(stderr, "monthpage: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    const qsizetype staffTotal = qsizetype(rows.size());
    // --rows shortens the page only; the CSV is always the whole range.
    if (!csv && rowsShown >= 0 && size_t(rowsShown) < rows.size()) rows.resize(size_t(rowsShown));
    if (!WritePage(out, csv ? Csv(rows) : Page(rows, fromDate, toDate, staffTotal))) {
        std::fprintf(stderr, "monthpage: cannot write %s\n", out.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
