// monthpage: the stored attendance of a range of days as one self-contained HTML page, for
// operators who would rather look at a month than read it. One row per staff member, one cell per
// day coloured by what was stored (present, late, early leaving, absent, leave, half day, rest day,
// holiday), the day's times and remark on hover, and worked and overtime hours per row.
//   monthpage --from YYYYMMDD --to YYYYMMDD [--alias A] [--rows N] [--out FILE]
// The database is the alias's (aliases.ini in VELMARP_HOME, or this program's folder). The page
// names staff and their hours: written to FILE, it is readable by its owner and group only.

#include "common/program_options.h"
#include "common/text_values.h"
#include "platform/database.h"
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using namespace vp;

const QString kConnection = QStringLiteral("monthpage");

constexpr char kUsage[] = "monthpage --from YYYYMMDD --to YYYYMMDD [--alias A] [--rows N] [--out FILE]";

int Usage() {
    std::fprintf(stderr, "usage: %s\n", kUsage);
    return 2;
}

// What a stored day was, in the order the legend shows them.
enum class DayKind { Present, Late, Early, Absent, Leave, HalfDay, RestDay, Holiday };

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

// One stored staff-day, as the page needs it.
struct StoredDay {
    DayKind kind = DayKind::Present;
    int lateMin = 0, earlyMin = 0, workedMin = 0, overtimeMin = 0;
    QString inTime, outTime, remark, leaveTag;
};

struct StaffRow {
    QString staffNumber, name;
    std::map<QDate, StoredDay> days;
    long long workedMin = 0, overtimeMin = 0;
};

bool Flag(const QSqlQuery& q, int column) {
    return q.value(column).toString().trimmed().compare(u"Y", Qt::CaseInsensitive) == 0;
}

// Holiday and rest day first (they explain the rest of the row), then leave (a half-day leave
// by its tag's half_day mark), then the day's own flags.
DayKind Classify(bool holiday, bool off, const QString& leaveTag, bool halfDayTag, bool absent, bool late,
                 bool early) {
    if (holiday) return DayKind::Holiday;
    if (off) return DayKind::RestDay;
    if (!leaveTag.isEmpty() && leaveTag != u"****") return halfDayTag ? DayKind::HalfDay : DayKind::Leave;
    if (absent) return DayKind::Absent;
    if (late) return DayKind::Late;
    if (early) return DayKind::Early;
    return DayKind::Present;
}

// Staff rows of the range in staff-number order; false with error set when the query fails.
bool ReadAttendance(QSqlDatabase db, const QString& from, const QString& to, std::vector<StaffRow>& rows,
                    QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "select a.staff_number, a.name, a.at_date, a.absent, a.late, a.early, a.off_day, a.holiday, "
        "a.leave_tag, a.late_min, a.early_min, a.total_wmin, a.ot_min, a.in_time, a.out_time, a.at_remark, "
        "(select max(l.half_day) from vm_leave l where l.tag_name = trim(a.leave_tag)), "
        "(select max(t.half_day) from vm_leavetype t where t.tag_name = trim(a.leave_tag)) "
        "from vm_attnd a where a.at_date between ? and ? order by a.staff_number, a.at_date"));
    q.addBindValue(from);
    q.addBindValue(to);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        const QString staff = q.value(0).toString().trimmed();
        if (rows.empty() || rows.back().staffNumber != staff) rows.push_back({staff, QString(), {}, 0, 0});
        StaffRow& row = rows.back();
        if (row.name.isEmpty()) row.name = q.value(1).toString().trimmed();
        const QDate date = ParseYmd(q.value(2).toString().trimmed());
        if (!date.isValid()) continue;
        StoredDay day;
        day.leaveTag = q.value(8).toString().trimmed();
        const bool halfDayTag =
            q.value(16).toString().trimmed() == u"Y" || q.value(17).toString().trimmed() == u"1";
        day.kind =
            Classify(Flag(q, 7), Flag(q, 6), day.leaveTag, halfDayTag, Flag(q, 3), Flag(q, 4), Flag(q, 5));
        day.lateMin = q.value(9).toInt();
        day.earlyMin = q.value(10).toInt();
        day.workedMin = q.value(11).toInt();
        day.overtimeMin = q.value(12).toInt();
        day.inTime = q.value(13).toString().trimmed();
        day.outTime = q.value(14).toString().trimmed();
        day.remark = q.value(15).toString().trimmed();
        row.workedMin += day.workedMin;
        row.overtimeMin += day.overtimeMin;
        row.days[date] = day;
    }
    return true;
}

QString Hours(long long minutes) {
    return QString::number(double(minutes) / 60.0, 'f', 1);
}

QString HoursMinutes(int minutes) {
    return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The hover text of a day: date and what it was, its times and minutes, and its remark.
QString Tooltip(const QDate& date, const StoredDay& day) {
    const QLocale c = QLocale::c();
    QStringList lines;
    QString head = c.toString(date, QStringLiteral("ddd dd/MM/yyyy")) + QStringLiteral(": ") +
                   QLatin1String(Style(day.kind).label);
    if (!day.leaveTag.isEmpty() && day.leaveTag != u"****")
        head += QStringLiteral(" (") + day.leaveTag + u')';
    lines << head;
    if (!day.inTime.isEmpty() || !day.outTime.isEmpty())
        lines << QStringLiteral("In %1  Out %2").arg(day.inTime, day.outTime);
    QStringList minutes;
    if (day.lateMin > 0) minutes << QStringLiteral("late %1 min").arg(day.lateMin);
    if (day.earlyMin > 0) minutes << QStringLiteral("early %1 min").arg(day.earlyMin);
    if (day.workedMin > 0) minutes << QStringLiteral("worked %1").arg(HoursMinutes(day.workedMin));
    if (day.overtimeMin > 0) minutes << QStringLiteral("overtime %1").arg(HoursMinutes(day.overtimeMin));
    if (!minutes.isEmpty()) lines << minutes.join(QStringLiteral(", "));
    if (!day.remark.isEmpty()) lines << day.remark;
    return lines.join(u'\n').toHtmlEscaped().replace(u'\n', QStringLiteral("&#10;"));
}

const char kStyleSheet[] = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 13px; color: #222; margin: 16px; }
h1 { font-size: 18px; margin: 0 0 4px 0; }
p.sub { margin: 0 0 12px 0; color: #555; }
.legend { display: flex; flex-wrap: wrap; gap: 6px 14px; margin-bottom: 12px; }
.legend span.key { display: inline-flex; align-items: center; gap: 5px; }
table { border-collapse: separate; border-spacing: 2px; }
th { font-weight: normal; color: #555; font-size: 11px; padding: 0 2px; }
th.month { text-align: left; color: #222; font-weight: bold; border-bottom: 1px solid #bbb; }
th.we { color: #a33; }
td.staff { white-space: nowrap; padding-right: 8px; font-family: "DejaVu Sans Mono", monospace; }
td.name { white-space: nowrap; padding-right: 10px; max-width: 180px; overflow: hidden; text-overflow: ellipsis; }
td.num { text-align: right; padding-left: 8px; font-variant-numeric: tabular-nums; white-space: nowrap; }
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
)";

// The whole page for the range from..to.
QByteArray Page(const std::vector<StaffRow>& rows, const QDate& from, const QDate& to, qsizetype staffTotal) {
    const QLocale c = QLocale::c();
    std::vector<QDate> dates;
    for (QDate d = from; d <= to; d = d.addDays(1))
        dates.push_back(d);

    int counts[std::size(kKinds)] = {};
    for (const StaffRow& row : rows)
        for (const auto& [date, day] : row.days)
            ++counts[static_cast<int>(day.kind)];

    const QString range = c.toString(from, QStringLiteral("d MMM yyyy")) + QStringLiteral(" &ndash; ") +
                          c.toString(to, QStringLiteral("d MMM yyyy"));
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<title>Attendance %1</title>\n<style>%2</style>\n</head>\n<body>\n")
                .arg(range, QLatin1String(kStyleSheet));
    html += QStringLiteral("<h1>Attendance %1</h1>\n").arg(range);
    QString shown = QString::number(rows.size()) + QStringLiteral(" staff");
    if (qsizetype(rows.size()) < staffTotal) shown += QStringLiteral(" of ") + QString::number(staffTotal);
    html += QStringLiteral("<p class=\"sub\">%1, %2 days. Hover over a day for its times and remark.</p>\n")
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

    html += QStringLiteral("<table>\n<thead>\n<tr><th></th><th></th>");
    for (size_t i = 0; i < dates.size();) {
        size_t span = 0;
        while (i + span < dates.size() && dates[i + span].month() == dates[i].month())
            ++span;
        html += QStringLiteral("<th class=\"month\" colspan=\"%1\">%2</th>")
                    .arg(span)
                    .arg(span >= 3 ? c.toString(dates[i], QStringLiteral("MMMM yyyy")) : QString());
        i += span;
    }
    html += QStringLiteral("<th></th><th></th></tr>\n<tr><th>Staff</th><th>Name</th>");
    for (const QDate& d : dates)
        html += QStringLiteral("<th%1>%2<br>%3</th>")
                    .arg(d.dayOfWeek() >= 6 ? QStringLiteral(" class=\"we\"") : QString())
                    .arg(d.day())
                    .arg(c.toString(d, QStringLiteral("ddd")).left(2));
    html += QStringLiteral("<th>Worked h</th><th>Overtime h</th></tr>\n</thead>\n<tbody>\n");

    for (const StaffRow& row : rows) {
        html += QStringLiteral("<tr><td class=\"staff\">%1</td><td class=\"name\" title=\"%2\">%2</td>")
                    .arg(row.staffNumber.toHtmlEscaped(), row.name.toHtmlEscaped());
        for (const QDate& d : dates) {
            const auto it = row.days.find(d);
            if (it == row.days.end()) {
                html += QStringLiteral("<td class=\"d none\" title=\"%1: nothing stored\"></td>")
                            .arg(c.toString(d, QStringLiteral("ddd dd/MM/yyyy")));
                continue;
            }
            const KindStyle& style = Style(it->second.kind);
            html +=
                QStringLiteral("<td class=\"d %1\" title=\"%2\">%3</td>")
                    .arg(QLatin1String(style.cssClass), Tooltip(d, it->second), QLatin1String(style.letter));
        }
        html += QStringLiteral("<td class=\"num\">%1</td><td class=\"num\">%2</td></tr>\n")
                    .arg(Hours(row.workedMin), Hours(row.overtimeMin));
    }
    html += QStringLiteral("</tbody>\n</table>\n</body>\n</html>\n");
    return html.toUtf8();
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
                 "Writes the attendance stored for a range of days as one self-contained HTML page (to\n"
                 "FILE, or standard output): a row per staff member, a cell per day coloured by what\n"
                 "was stored, the day's remark on hover. The database is the alias's (default\n"
                 "VelmarPlus) in VELMARP_HOME.",
             .ownOptions = {"--from", "--to", "--alias", "--rows", "--out"}}))
        return *code;
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString alias = QStringLiteral("VelmarPlus"), from, to, out = QStringLiteral("-");
    int rowsShown = -1;
    if (args.size() % 2 != 0) return Usage();
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        bool ok = true;
        if (key == u"--alias")
            alias = value;
        else if (key == u"--from")
            from = value;
        else if (key == u"--to")
            to = value;
        else if (key == u"--out")
            out = value;
        else if (key == u"--rows")
            rowsShown = value.toInt(&ok);
        else
            ok = false;
        if (!ok) return Usage();
    }
    const QDate fromDate = ParseYmd(from);
    const QDate toDate = ParseYmd(to);
    if (!fromDate.isValid() || !toDate.isValid() || toDate < fromDate || fromDate.daysTo(toDate) > 366)
        return Usage();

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
    if (rowsShown >= 0 && size_t(rowsShown) < rows.size()) rows.resize(size_t(rowsShown));
    if (!WritePage(out, Page(rows, fromDate, toDate, staffTotal))) {
        std::fprintf(stderr, "monthpage: cannot write %s\n", out.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
