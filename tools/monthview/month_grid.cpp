/*
 * Turns stored staff-days into the attendance month view and its exports: an HTML page with a
 * colour-coded grid, department and overall totals, per-day present and absent counts and a list
 * of days with exceptions, plus a JSON form and two CSV forms. FilterRows narrows the rows first,
 * and Departments lists the choices for the form. Every output then orders staff with ByDepartment
 * and adds rows up with Totals. The tables at the top tie each DayKind and DayMark to its CSS
 * class, letter, sign, form key and label, and kinds are looked up by their position in them. A
 * served page also carries a filter form and a script that fetches a day's explanation when a cell
 * is clicked.
 */
#include "tools/monthview/month_grid.h"

#include <QJsonArray>
#include <QLocale>
#include <QSet>
#include <algorithm>

namespace vp {

// Each mark's form key (the value of an "x" checkbox) and its label. MonthPage reads markDays[0]
// and markDays[1] as the late and early counts, so late and early must stay first here.
const ExceptionName kExceptions[6] = {
    {MarkLate, "late", "Late"},
    {MarkEarly, "early", "Early leaving"},
    {MarkAbsent, "absent", "Absent"},
    {MarkIncomplete, "incomplete", "Incomplete"},
    {MarkOvertimeNotApproved, "otnotapproved", "Overtime not approved"},
    {MarkEdited, "edited", "Edited by hand"},
};

namespace {

// The kinds of DayKind in its order, as the legend and the cells show them.
struct KindStyle {
    // Class that the style sheet colours; it is also used on the legend swatch.
    const char* cssClass;
    // Text of a cell that has no late or early letters. The half day's text is an HTML entity,
    // which MonthJson turns back into the character.
    const char* letter;
    const char* label;
};

// Indexed by the DayKind value cast to int (in Style, counts and daysOf), so the entries must stay
// in the enum's order.
const KindStyle kKinds[] = {
    {"present", "P", "Present"}, {"late", "L", "Late"},       {"early", "E", "Early leaving"},
    {"absent", "A", "Absent"},   {"leave", "V", "Leave"},     {"halfday", "&#189;", "Half day"},
    {"rest", "R", "Rest day"},   {"holiday", "H", "Holiday"},
};

// The signs of the marks that a cell adds to its kind's letter (late and early show as their
// letters L and E, both when the day was both).
struct MarkSign {
    DayMark mark;
    const char* sign;
};
// Every mark here must also appear in kExceptions, because the legend finds its label and count
// there by searching for the mark.
const MarkSign kMarkSigns[] = {
    {MarkIncomplete, "?"},
    {MarkOvertimeNotApproved, "x"},
    {MarkEdited, "*"},
};

// There is no range check: kind must be one of the eight kinds listed in kKinds.
const KindStyle& Style(DayKind kind) {
    return kKinds[static_cast<int>(kind)];
}

// The C locale keeps English weekday abbreviations whatever the system locale is. Used for hover
// texts and the details list.
QString DayText(const QDate& date) {
    return QLocale::c().toString(date, QStringLiteral("ddd dd/MM/yyyy"));
}

// The form that data-d carries to the script and that the JSON "date" field uses.
QString DayNumber(const QDate& date) {
    return date.toString(QStringLiteral("yyyyMMdd"));
}

// A text of every date of a range, made once for the range rather than for every staff-day.
struct RangeTexts {
    // Makes one text per day from from to to inclusive, so texts[k] belongs to from plus k days.
    // MonthPage indexes it in step with its own dates vector.
    RangeTexts(const QDate& from, const QDate& to, QString (*make)(const QDate&)) : from(from), make(make) {
        for (QDate d = from; d <= to; d = d.addDays(1))
            texts << make(d);
    }
    // A date outside the range (k negative or past the end) is formatted on the spot, so a stored
    // day outside the shown range still gets its text.
    QString operator()(const QDate& d) const {
        const qint64 k = from.daysTo(d);
        return k >= 0 && k < texts.size() ? texts[k] : make(d);
    }
    QDate from;
    QString (*make)(const QDate&);
    QStringList texts;
};

// The default number format drops a zero fraction: 20 days prints as 20, and a total with one half
// day prints as 19.5.
QString Days(double days) {
    return QString::number(days);
}

// A stored "hhmm" as "hh:mm" (blank stays blank; anything else as it is).
QString ClockTime(const QString& hhmm) {
    // Example: "0830" becomes "08:30", while "830" and "" come back unchanged.
    if (hhmm.size() == 4 && std::all_of(hhmm.begin(), hhmm.end(), [](QChar c) { return c.isDigit(); }))
        return hhmm.left(2) + u':' + hhmm.mid(2);
    return hhmm;
}

// The letters of a cell: L and/or E for a day late and/or early, the kind's letter otherwise,
// then the signs of its other marks.
QString CellText(const StoredDay& day) {
    // Example: kind Late with the late, early and edited marks gives "LE*". Kind Present with no
    // marks gives "P". Kind Absent with the incomplete mark gives "A?". A Late kind without the
    // late mark falls back to its own letter, L.
    QString text;
    if (day.kind == DayKind::Late || day.kind == DayKind::Early || day.kind == DayKind::Present) {
        if (day.marks & MarkLate) text += u'L';
        if (day.marks & MarkEarly) text += u'E';
    }
    if (text.isEmpty()) text = QLatin1String(Style(day.kind).letter);
    for (const MarkSign& m : kMarkSigns)
        if (day.marks & m.mark) text += QLatin1String(m.sign);
    return text;
}

// Labels come in kExceptions order, one per set bit that the table names; any other bits are
// ignored.
QStringList MarkLabels(unsigned marks) {
    QStringList labels;
    for (const ExceptionName& e : kExceptions)
        if (marks & e.mark) labels << QLatin1String(e.label);
    return labels;
}

// What a day was, its times and minutes, its marks and its remark: the hover text of its cell
// and a line of the printed details.
QStringList DayDetails(const StoredDay& day) {
    QStringList parts;
    QString what = QLatin1String(Style(day.kind).label);
    if (!day.leaveTag.isEmpty()) what += QStringLiteral(" (") + day.leaveTag + u')';
    parts << what;
    // The marks the kind does not say already.
    unsigned own = MarkAbsent;
    // The absent mark is never listed. Late or early is left out only when the kind's label
    // already says it.
    if (day.kind == DayKind::Late) own |= MarkLate;
    if (day.kind == DayKind::Early) own |= MarkEarly;
    const QStringList marks = MarkLabels(day.marks & ~own);
    if (!marks.isEmpty()) parts << marks.join(QStringLiteral(", ")).toLower();
    // Times are shown when either one is stored, so a missing punch appears as an empty side, as
    // in "in 08:30, out ".
    if (!day.inTime.isEmpty() || !day.outTime.isEmpty())
        parts << QStringLiteral("in %1, out %2").arg(ClockTime(day.inTime), ClockTime(day.outTime));
    if (day.lateMin > 0) parts << QStringLiteral("late %1 min").arg(day.lateMin);
    if (day.earlyMin > 0) parts << QStringLiteral("early %1 min").arg(day.earlyMin);
    if (day.workedMin > 0) parts << QStringLiteral("worked %1").arg(HoursMinutes(day.workedMin));
    if (day.overtimeMin > 0) parts << QStringLiteral("overtime %1").arg(HoursMinutes(day.overtimeMin));
    if (!day.remark.isEmpty()) parts << day.remark;
    return parts;
}

// Each cssClass in kKinds has a colour rule here. td.d[data-s] is a clickable cell of the served
// page, and #day is the side panel the script fills. Printing hides the form and the panel and
// shrinks the cells to fit a landscape page.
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
tr.sum td { font-weight: bold; border-top: 1px solid #bbb; }
td.staff { white-space: nowrap; padding-right: 8px; font-family: "DejaVu Sans Mono", monospace; }
td.name { white-space: nowrap; padding-right: 10px; max-width: 170px; overflow: hidden; text-overflow: ellipsis; }
td.num, th.num { text-align: right; padding-left: 6px; font-variant-numeric: tabular-nums; white-space: nowrap; }
tfoot td { color: #555; font-size: 11px; text-align: center; }
tfoot td.label { text-align: right; padding-right: 8px; }
td.d, span.sw { min-width: 20px; height: 20px; text-align: center; font-size: 11px; padding: 0 1px;
  border-radius: 3px; color: #fff; font-weight: bold; cursor: default; white-space: nowrap; }
td.d a { color: inherit; text-decoration: none; display: block; }
td.d[data-s] { cursor: pointer; }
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
table.details th, table.details td { border-bottom: 1px solid #e0e0e0; padding: 2px 8px; text-align: left; vertical-align: top; }
form.filter { display: flex; flex-wrap: wrap; gap: 6px 14px; align-items: center; margin: 0 0 12px 0;
  padding: 8px; background: #f5f5f5; border-radius: 4px; }
#day { position: fixed; top: 0; right: 0; bottom: 0; z-index: 10; width: 560px; max-width: 100%; overflow: auto;
  background: #fff; border-left: 2px solid #888; padding: 12px 16px; box-shadow: -4px 0 12px rgba(0,0,0,.2); }
#day[hidden] { display: none; }
#day h2 { margin-top: 4px; }
#day h3 { font-size: 13px; margin: 14px 0 4px 0; }
#day .left { color: #b71c1c; }
#day .diff { background: #fff3cd; }
@page { size: landscape; margin: 8mm; }
@media print {
  body { margin: 0; font-size: 9px; }
  form.filter, #day { display: none !important; }
  th { font-size: 8px; }
  td.d, span.sw { min-width: 13px; height: 14px; font-size: 8px; padding: 0;
    -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  td.name { max-width: 90px; }
  td.num, th.num { padding-left: 3px; font-size: 8px; }
  table.month thead { display: table-header-group; }
  tr { break-inside: avoid; }
}
)";

// The served view's script: opens a day's explanation (from /api/day) beside the grid when a
// cell is clicked, or when the address ends with #day=STAFF/YYYYMMDD. Text only (textContent),
// never markup from the data.
const char kScript[] = R"(
(function () {
  const panel = document.getElementById('day');
  function el(tag, text, cls) {
    const e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = String(text);
    if (cls) e.className = cls;
    return e;
  }
  function table(head, rows) {
    const t = el('table'); t.className = 'details';
    const tr = el('tr'); head.forEach(h => tr.appendChild(el('th', h))); t.appendChild(tr);
    rows.forEach(r => {
      const row = el('tr');
      if (r.cls) row.className = r.cls;
      r.cells.forEach(c => row.appendChild(el('td', c)));
      t.appendChild(row);
    });
    return t;
  }
  function show(d) {
    panel.replaceChildren();
    const close = el('button', 'Close'); close.onclick = () => { panel.hidden = true; history.replaceState(null, '', location.pathname + location.search); };
    panel.appendChild(close);
    panel.appendChild(el('h2', d.title));
    panel.appendChild(el('p', d.summary));
    panel.appendChild(el('h3', 'Shift'));
    panel.appendChild(table(['', ''], d.shift.lines.map(l => ({cells: [l.label, l.value]}))));
    panel.appendChild(el('h3', 'Punches'));
    if (d.punches.length === 0) panel.appendChild(el('p', 'No punch was found for this day.'));
    else panel.appendChild(table(['Date', 'Time', 'Taken as', 'Why'], d.punches.map(p => ({
      cls: p.left_out ? 'left' : '', cells: [p.date_text, p.time, p.taken_as, p.reason]}))));
    panel.appendChild(el('h3', 'Figures'));
    panel.appendChild(table(['Figure', 'Value', 'How it was found'], d.figures.map(f => ({cells: [f.name, f.value_text, f.reason]}))));
    panel.appendChild(el('h3', 'Approvals and hand edits'));
    if (d.approvals.length === 0) panel.appendChild(el('p', 'None.'));
    d.approvals.forEach(a => panel.appendChild(el('p', a)));
    panel.appendChild(el('h3', 'Stored row and computed now'));
    panel.appendChild(el('p', d.comparison));
    panel.appendChild(table(['Column', 'Stored', 'Computed now'], d.columns.map(c => ({
      cls: c.differs ? 'diff' : '', cells: [c.label, c.stored, c.recomputed]}))));
    const steps = el('details'); steps.appendChild(el('summary', 'Calculation steps (for the administrator)'));
    const pre = el('pre', d.trace.join('\n')); steps.appendChild(pre);
    panel.appendChild(steps);
    panel.hidden = false;
  }
  function open(staff, date) {
    fetch('api/day?staff=' + encodeURIComponent(staff) + '&date=' + encodeURIComponent(date))
      .then(r => r.ok ? r.json() : r.text().then(t => { throw new Error(t); }))
      .then(show)
      .catch(e => { panel.replaceChildren(el('p', e.message)); panel.hidden = false; });
  }
  document.querySelectorAll('td.d[data-s]').forEach(td => td.addEventListener('click', () => {
    history.replaceState(null, '', '#day=' + encodeURIComponent(td.dataset.s) + '/' + td.dataset.d);
    open(td.dataset.s, td.dataset.d);
  }));
  const m = /^#day=([^/]*)\/(\d{8})$/.exec(location.hash);
  if (m) open(decodeURIComponent(m[1]), m[2]);
})();
)";

// Staff grouped by department (in department order, then staff number).
std::vector<const StoredStaff*> ByDepartment(const std::vector<StoredStaff>& rows) {
    // These are pointers into rows, so the result is valid only while rows lives unchanged.
    // stable_sort keeps the staff of one department in the order they were given.
    std::vector<const StoredStaff*> sorted;
    for (const StoredStaff& row : rows)
        sorted.push_back(&row);
    std::stable_sort(sorted.begin(), sorted.end(), [](const StoredStaff* a, const StoredStaff* b) {
        return a->department < b->department;
    });
    return sorted;
}

// The totals of several staff rows (a department, everyone).
struct Totals {
    // Day counts are double because PresentDays and LeaveDays give fractional days. Minutes are
    // long long to leave room for sums over many staff.
    double present = 0, leave = 0;
    long long absent = 0, lateMin = 0, earlyMin = 0, workedMin = 0, overtimeMin = 0;
    void Add(const StoredStaff& row) {
        present += row.PresentDays();
        leave += row.LeaveDays();
        // Absent takes the whole-day count of the Absent kind.
        absent += row.daysOf[int(DayKind::Absent)];
        lateMin += row.lateMin;
        earlyMin += row.earlyMin;
        workedMin += row.workedMin;
        overtimeMin += row.overtimeMin;
    }
    // Seven cells in the order of the totals header in MonthPage: present, absent, leave, late
    // minutes, early minutes, then worked and overtime as hours:minutes.
    QString Cells() const {
        return QStringLiteral("<td class=\"num\">%1</td><td class=\"num\">%2</td><td class=\"num\">%3</td>"
                              "<td class=\"num\">%4</td><td class=\"num\">%5</td><td class=\"num\">%6</td>"
                              "<td class=\"num\">%7</td>")
            .arg(Days(present))
            .arg(absent)
            .arg(Days(leave))
            .arg(lateMin)
            .arg(earlyMin)
            .arg(HoursMinutes(workedMin), HoursMinutes(overtimeMin));
    }
};

// A staff row's own figures, formatted by the same Cells as the department and overall sums so
// that the columns match.
Totals TotalsOf(const StoredStaff& row) {
    Totals t;
    t.Add(row);
    return t;
}

// The empty department is shown under a readable name in headings, total labels and the form's
// option text.
QString DepartmentName(const QString& department) {
    return department.isEmpty() ? QStringLiteral("No department") : department;
}

// An attribute fragment that ticks a checkbox when on.
QString Checked(bool on) {
    return on ? QStringLiteral(" checked") : QString();
}

// The served view's form: month picker, range, search, department and exceptions; GET to "/".
QString FilterForm(const QDate& from, const QDate& to, const PageSettings& s) {
    // The form is sent by GET to "./", so the choices come back as query parameters. from fills
    // both the month picker (as year-month) and the from date.
    QString form = QStringLiteral("<form class=\"filter\" method=\"get\" action=\"./\">");
    form += QStringLiteral("<label>Month <input type=\"month\" name=\"month\" value=\"%1\"></label>")
                .arg(from.toString(QStringLiteral("yyyy-MM")));
    form += QStringLiteral("<label>or from <input type=\"date\" name=\"from\" value=\"%1\"></label>"
                           "<label>to <input type=\"date\" name=\"to\" value=\"%2\"></label>")
                .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate));
    // The search text and department names are escaped because they come from the request or the
    // data and go into attribute values.
    form +=
        QStringLiteral("<label>Staff number or name <input type=\"search\" name=\"q\" value=\"%1\"></label>")
            .arg(s.filter.search.toHtmlEscaped());
    form += QStringLiteral("<label>Department <select name=\"dept\"><option value=\"\">All</option>");
    // One option per department. The one equal to the current filter is marked selected, and the
    // empty "All" value means no department filter.
    for (const QString& d : s.departments)
        form +=
            QStringLiteral("<option value=\"%1\"%2>%3</option>")
                .arg(d.toHtmlEscaped(), d == s.filter.department ? QStringLiteral(" selected") : QString(),
                     DepartmentName(d).toHtmlEscaped());
    form += QStringLiteral("</select></label><span>Exceptions only:");
    // Every checkbox is named "x", so ticking several sends x once per key. A box is ticked when
    // its mark is in the current filter.
    for (const ExceptionName& e : kExceptions)
        form += QStringLiteral(" <label><input type=\"checkbox\" name=\"x\" value=\"%1\"%2>%3</label>")
                    .arg(QLatin1String(e.key), Checked(s.filter.exceptions & e.mark), QLatin1String(e.label));
    form += QStringLiteral("</span><button type=\"submit\">Show</button></form>\n");
    return form;
}

} // namespace

// rows is taken by value and filtered in place. A row must pass each test in turn: the department
// must match exactly when one is set; the search text must occur, ignoring case, in the staff
// number or the name; and when any exception is chosen, at least one day must carry at least one
// chosen mark. An empty filter keeps every row.
std::vector<StoredStaff> FilterRows(std::vector<StoredStaff> rows, const MonthFilter& filter) {
    const auto keep = [&](const StoredStaff& row) {
        if (!filter.department.isEmpty() && row.department != filter.department) return false;
        if (!filter.search.isEmpty() && !row.staffNumber.contains(filter.search, Qt::CaseInsensitive) &&
            !row.name.contains(filter.search, Qt::CaseInsensitive))
            return false;
        if (filter.exceptions == 0) return true;
        // Example: a filter on late and edited keeps a staff member whose only marked day was
        // edited, and drops one with no marked day at all.
        return std::any_of(row.days.begin(), row.days.end(),
                           [&](const auto& day) { return (day.second.marks & filter.exceptions) != 0; });
    };
    std::erase_if(rows, [&](const StoredStaff& row) { return !keep(row); });
    return rows;
}

// Every distinct department of rows, the empty one included, sorted once; the QSet removes
// duplicates.
QStringList Departments(const std::vector<StoredStaff>& rows) {
    QSet<QString> seen;
    for (const StoredStaff& row : rows)
        seen.insert(row.department);
    QStringList departments(seen.begin(), seen.end());
    departments.sort();
    return departments;
}

QByteArray MonthPage(const std::vector<StoredStaff>& rows, const QDate& from, const QDate& to,
                     const PageSettings& settings) {
    const QLocale c = QLocale::c();
    // Every date of the range inclusive, one per grid column. The vector is empty when to is
    // before from.
    std::vector<QDate> dates;
    for (QDate d = from; d <= to; d = d.addDays(1))
        dates.push_back(d);
    const std::vector<const StoredStaff*> sorted = ByDepartment(rows);
    // Texts for all dates are made once. dayTexts[k] and dayNumbers[k] belong to dates[k] because
    // both start at from.
    const RangeTexts textOf(from, to, DayText), numberOf(from, to, DayNumber);
    const QStringList& dayTexts = textOf.texts;
    const QStringList& dayNumbers = numberOf.texts;

    // counts[k] sums the per-kind day counts for the legend. markDays[e] counts the days carrying
    // the mark kExceptions[e], so a day that is both late and edited adds to both counts.
    int counts[std::size(kKinds)] = {};
    int markDays[std::size(kExceptions)] = {};
    for (const StoredStaff& row : rows) {
        for (size_t k = 0; k < std::size(kKinds); ++k)
            counts[k] += row.daysOf[k];
        for (const auto& [date, day] : row.days)
            for (size_t e = 0; e < std::size(kExceptions); ++e)
                if (day.marks & kExceptions[e].mark) ++markDays[e];
    }

    const QString range = c.toString(from, QStringLiteral("d MMM yyyy")) + QStringLiteral(" &ndash; ") +
                          c.toString(to, QStringLiteral("d MMM yyyy"));
    QString html;
    // A day's cell with its hover text takes about 170 characters: reserved once, so that the
    // page of a large site is not copied again as it grows.
    html.reserve(qsizetype(rows.size() * dates.size() * 180 + 20000));
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<title>Attendance %1</title>\n<style>%2</style>\n</head>\n<body>\n")
                .arg(range, QLatin1String(kStyleSheet));
    html += QStringLiteral("<h1>Attendance %1</h1>\n").arg(range);
    // Only the served page gets the form, the cell data attributes and the script. The summary
    // text points an unserved page's reader to the exception list instead.
    if (settings.served) html += FilterForm(from, to, settings);
    QString shown = QString::number(rows.size()) + QStringLiteral(" staff");
    // staffTotal is the count before filtering, so a filtered page reads like "12 staff of 40".
    if (qsizetype(rows.size()) < settings.staffTotal)
        shown += QStringLiteral(" of ") + QString::number(settings.staffTotal);
    html +=
        QStringLiteral("<p class=\"sub\">%1, %2 days. Present: days worked (present, late, early "
                       "leaving; a half day of leave counts half present and half leave), so that "
                       "present, absent and leave add up to the working days. Worked %3 overtime. "
                       "Hours are hours:minutes. %4</p>\n")
            .arg(shown)
            .arg(dates.size())
            .arg(settings.workedIncludesOvertime ? QStringLiteral("includes") : QStringLiteral("excludes"))
            .arg(settings.served ? QStringLiteral("Click a day for its explanation.")
                                 : QStringLiteral("The exceptions are listed below the table."));

    html += QStringLiteral("<div class=\"legend\">");
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        // Late and early are left out of this loop and shown after it by their marks, because a
        // late or early cell takes its letters from its marks.
        if (k == size_t(DayKind::Late) || k == size_t(DayKind::Early)) continue;
        html += QStringLiteral("<span class=\"key\"><span class=\"sw %1\">%2</span>%3 (%4)</span>")
                    .arg(QLatin1String(kKinds[k].cssClass), QLatin1String(kKinds[k].letter),
                         QLatin1String(kKinds[k].label))
                    .arg(counts[k]);
    }
    // markDays[0] and markDays[1] are the late and early entries of kExceptions: the days marked
    // late or early, whatever their kind.
    html += QStringLiteral("<span class=\"key\"><span class=\"sw late\">L</span>Late (%1)</span>"
                           "<span class=\"key\"><span class=\"sw early\">E</span>Early leaving (%2)</span>")
                .arg(markDays[0])
                .arg(markDays[1]);
    for (const MarkSign& m : kMarkSigns) {
        const auto e = std::find_if(std::begin(kExceptions), std::end(kExceptions),
                                    [&](const ExceptionName& x) { return x.mark == m.mark; });
        // e is found as long as each kMarkSigns mark is in kExceptions, and its offset picks the
        // matching count.
        html += QStringLiteral("<span class=\"key\"><b>%1</b> %2 (%3)</span>")
                    .arg(QLatin1String(m.sign), QLatin1String(e->label))
                    .arg(markDays[e - std::begin(kExceptions)]);
    }
    html +=
        QStringLiteral("<span class=\"key\"><span class=\"sw none\"></span>Nothing stored</span></div>\n");

    const QStringList totals = {QStringLiteral("Present"),   QStringLiteral("Absent"),
                                QStringLiteral("Leave"),     QStringLiteral("Late min"),
                                QStringLiteral("Early min"), QStringLiteral("Worked"),
                                QStringLiteral("Overtime")};
    html +=
        QStringLiteral("<table class=\"month\">\n<thead>\n<tr class=\"days\"><th>Staff</th><th>Name</th>");
    // Qt numbers Monday 1 to Sunday 7, so 6 and 7 get weekend headers. The weekday is shown as its
    // first two letters, such as "Mo".
    for (const QDate& d : dates)
        html += QStringLiteral("<th%1>%2<br>%3</th>")
                    .arg(d.dayOfWeek() >= 6 ? QStringLiteral(" class=\"we\"") : QString())
                    .arg(d.day())
                    .arg(c.toString(d, QStringLiteral("ddd")).left(2));
    for (const QString& title : totals)
        html += QStringLiteral("<th class=\"num\">%1</th>").arg(title);
    html += QStringLiteral("</tr>\n</thead>\n<tbody>\n");

    // The full width of a row: one column per date, the staff and name columns, and the seven
    // totals. For example, 31 days gives 40 columns, which the department heading spans.
    const int columns = int(dates.size() + 2 + size_t(totals.size()));
    // A sum row spans the staff, name and date columns with its label, so its seven totals line up
    // under the totals headers.
    const auto sumRow = [&](const QString& label, const Totals& t) {
        return QStringLiteral("<tr class=\"sum\"><td colspan=\"%1\">%2</td>%3</tr>\n")
            .arg(dates.size() + 2)
            .arg(label.toHtmlEscaped(), t.Cells());
    };
    Totals department, everyone;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const StoredStaff& row = *sorted[i];
        // A heading opens each department. This relies on sorted keeping each department's rows
        // together.
        if (i == 0 || row.department != sorted[i - 1]->department) {
            // The department sum restarts at each heading, while everyone keeps adding.
            department = Totals();
            html += QStringLiteral("<tr class=\"dept\"><td colspan=\"%1\">%2</td></tr>\n")
                        .arg(columns)
                        .arg(DepartmentName(row.department).toHtmlEscaped());
        }
        // Escaped once and reused both in the cell and in the data-s attribute the script reads.
        const QString staff = row.staffNumber.toHtmlEscaped();
        html += QStringLiteral("<tr><td class=\"staff\">%1</td><td class=\"name\" title=\"%2\">%2</td>")
                    .arg(staff, row.name.toHtmlEscaped());
        for (size_t k = 0; k < dates.size(); ++k) {
            const auto it = row.days.find(dates[k]);
            // A date with nothing stored gets a dashed empty cell. The script does not open it,
            // because it has no data-s.
            if (it == row.days.end()) {
                html += QStringLiteral("<td class=\"d none\" title=\"%1: nothing stored\"></td>")
                            .arg(dayTexts[k]);
                continue;
            }
            const StoredDay& day = it->second;
            // The remark and other data are joined first and then escaped as a whole for the title
            // attribute.
            const QString tooltip =
                (dayTexts[k] + QStringLiteral(": ") + DayDetails(day).join(QStringLiteral("; ")))
                    .toHtmlEscaped();
            // data-s and data-d carry the staff number and yyyyMMdd. The script fetches api/day
            // with them and writes #day=STAFF/DATE into the address.
            const QString opens =
                settings.served ? QStringLiteral(" data-s=\"%1\" data-d=\"%2\"").arg(staff, dayNumbers[k])
                                : QString();
            html += QStringLiteral("<td class=\"d %1\" title=\"%2\"%3>%4</td>")
                        .arg(QLatin1String(Style(day.kind).cssClass), tooltip, opens, CellText(day));
        }
        html += TotalsOf(row).Cells() + QStringLiteral("</tr>\n");
        department.Add(row);
        everyone.Add(row);
        // After the last row of a department (end of the list, or the next row belonging
        // elsewhere), that department's total row follows.
        if (i + 1 == sorted.size() || sorted[i + 1]->department != row.department)
            html += sumRow(DepartmentName(row.department) + QStringLiteral(" total"), department);
    }
    html += sumRow(QStringLiteral("All staff total"), everyone);
    html += QStringLiteral("</tbody>\n<tfoot>\n");
    // Per day: how many were present, and how many absent.
    for (const bool present : {true, false}) {
        html += QStringLiteral("<tr><td></td><td class=\"label\">%1</td>")
                    .arg(present ? QStringLiteral("Present") : QStringLiteral("Absent"));
        for (const QDate& d : dates) {
            double n = 0;
            for (const StoredStaff& row : rows) {
                const auto it = row.days.find(d);
                if (it == row.days.end()) continue;
                // A half day counts 0.5 in the Present row when IsPresent accepts it. Days with
                // nothing stored add nothing to either row.
                if (present && IsPresent(it->second.kind))
                    n += it->second.kind == DayKind::HalfDay ? 0.5 : 1;
                else if (!present && it->second.kind == DayKind::Absent)
                    ++n;
            }
            html += QStringLiteral("<td>%1</td>").arg(Days(n));
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</tfoot>\n</table>\n");

    html +=
        QStringLiteral("<h2>Day details (exceptions only)</h2>\n<table class=\"details\">\n<thead><tr>"
                       "<th>Staff</th><th>Name</th><th>Date</th><th>Details</th></tr></thead>\n<tbody>\n");
    // Only days with at least one mark are listed. Staff come in department order and days in the
    // iteration order of row->days. textOf still formats any date outside the range.
    for (const StoredStaff* row : sorted)
        for (const auto& [date, day] : row->days)
            if (day.marks != 0)
                html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>\n")
                            .arg(row->staffNumber.toHtmlEscaped(), row->name.toHtmlEscaped(), textOf(date),
                                 DayDetails(day).join(QStringLiteral("; ")).toHtmlEscaped());
    html += QStringLiteral("</tbody>\n</table>\n");
    // The panel starts hidden and the script fills it. The script text is inserted unescaped.
    if (settings.served)
        html += QStringLiteral("<div id=\"day\" hidden></div>\n<script>%1</script>\n")
                    .arg(QLatin1String(kScript));
    html += QStringLiteral("</body>\n</html>\n");
    return html.toUtf8();
}

// The same rows as data: staff in department order, each with its stored days and its own totals,
// plus the totals of everyone. Dates are given as yyyyMMdd.
QJsonObject MonthJson(const std::vector<StoredStaff>& rows, const QDate& from, const QDate& to) {
    QJsonArray staff;
    Totals everyone;
    const RangeTexts numberOf(from, to, DayNumber);
    for (const StoredStaff* row : ByDepartment(rows)) {
        // One object per stored day. The half-day letter is an HTML entity in kKinds, so the JSON
        // "cell" carries the character itself.
        QJsonArray days;
        for (const auto& [date, day] : row->days)
            days.append(
                QJsonObject{{"date", numberOf(date)},
                            {"kind", QLatin1String(Style(day.kind).label)},
                            {"marks", QJsonArray::fromStringList(MarkLabels(day.marks))},
                            {"cell", CellText(day).replace(QStringLiteral("&#189;"), QStringLiteral("½"))},
                            {"in", ClockTime(day.inTime)},
                            {"out", ClockTime(day.outTime)},
                            {"late_min", day.lateMin},
                            {"early_min", day.earlyMin},
                            {"worked_min", day.workedMin},
                            {"overtime_min", day.overtimeMin},
                            {"leave", day.leaveTag},
                            {"remark", day.remark}});
        everyone.Add(*row);
        staff.append(QJsonObject{{"staff", row->staffNumber},
                                 {"name", row->name},
                                 {"department", row->department},
                                 {"days", days},
                                 {"present", row->PresentDays()},
                                 {"absent", row->daysOf[int(DayKind::Absent)]},
                                 {"leave", row->LeaveDays()},
                                 {"late_min", row->lateMin},
                                 {"early_min", row->earlyMin},
                                 {"worked_min", row->workedMin},
                                 {"overtime_min", row->overtimeMin}});
    }
    // from and to use the same yyyyMMdd form as the day dates.
    return QJsonObject{{"from", from.toString(QStringLiteral("yyyyMMdd"))},
                       {"to", to.toString(QStringLiteral("yyyyMMdd"))},
                       {"staff", staff},
                       {"totals", QJsonObject{{"present", everyone.present},
                                              {"absent", everyone.absent},
                                              {"leave", everyone.leave},
                                              {"late_min", everyone.lateMin},
                                              {"early_min", everyone.earlyMin},
                                              {"worked_min", everyone.workedMin},
                                              {"overtime_min", everyone.overtimeMin}}}};
}

namespace {

// One CSV field (RFC 4180): quoted when it holds a separator, a quote or a line end; a text a
// spreadsheet would run as a formula (beginning with =, +, -, @, tab or CR) gets a leading
// apostrophe so that it stays text.
QString CsvField(const QString& text) {
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    // The apostrophe is added before quoting, so it ends up inside the quotes. Examples: -5
    // becomes '-5, and a,b becomes "a,b". A text containing a quote mark has it doubled and the
    // whole text wrapped in quotes.
    QString field = !text.isEmpty() && kFormulaStarts.contains(text.front()) ? u'\'' + text : text;
    if (!field.contains(u',') && !field.contains(u'"') && !field.contains(u'\n') && !field.contains(u'\r'))
        return field;
    return u'"' + field.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Prefixes the UTF-8 byte order mark so that spreadsheets read the file as UTF-8.
QByteArray CsvBytes(const QString& csv) {
    return QByteArray("\xEF\xBB\xBF") + csv.toUtf8();
}

// Fields are joined by commas, and the line ends with CR LF as RFC 4180 lines do.
QString CsvLine(const QStringList& fields) {
    QStringList cells;
    for (const QString& f : fields)
        cells << CsvField(f);
    return cells.join(u',') + QStringLiteral("\r\n");
}

} // namespace

// One line per stored staff-day, with staff in department order and dates in ISO form. present is
// 0.5 for a half day, 1 for a kind IsPresent accepts and 0 otherwise. The 15 fields follow the
// header's order.
QByteArray MonthCsv(const std::vector<StoredStaff>& rows) {
    QString csv = QStringLiteral("staff_number,name,department,date,kind,marks,present,leave_tag,in_time,"
                                 "out_time,late_min,early_min,worked_min,overtime_min,remark\r\n");
    for (const StoredStaff* row : ByDepartment(rows))
        for (const auto& [date, day] : row->days)
            csv += CsvLine({row->staffNumber, row->name, row->department, date.toString(Qt::ISODate),
                            QLatin1String(Style(day.kind).label),
                            MarkLabels(day.marks).join(QStringLiteral("; ")).toLower(),
                            day.kind == DayKind::HalfDay ? QStringLiteral("0.5")
                            : IsPresent(day.kind)        ? QStringLiteral("1")
                                                         : QStringLiteral("0"),
                            day.leaveTag, ClockTime(day.inTime), ClockTime(day.outTime),
                            QString::number(day.lateMin), QString::number(day.earlyMin),
                            QString::number(day.workedMin), QString::number(day.overtimeMin), day.remark});
    return CsvBytes(csv);
}

// One line per staff member. late_days and early_days count the days carrying the late or early
// mark whatever their kind. Worked and overtime appear both as hours:minutes and as plain minutes.
QByteArray MonthCsvSummary(const std::vector<StoredStaff>& rows) {
    QString csv = QStringLiteral("staff_number,name,department,present_days,absent_days,leave_days,late_days,"
                                 "late_min,early_days,early_min,worked,overtime,worked_min,overtime_min\r\n");
    const auto markDays = [](const StoredStaff& row, DayMark mark) {
        return QString::number(std::count_if(row.days.begin(), row.days.end(),
                                             [&](const auto& d) { return (d.second.marks & mark) != 0; }));
    };
    for (const StoredStaff* row : ByDepartment(rows))
        csv += CsvLine({row->staffNumber, row->name, row->department, Days(row->PresentDays()),
                        QString::number(row->daysOf[int(DayKind::Absent)]), Days(row->LeaveDays()),
                        markDays(*row, MarkLate), QString::number(row->lateMin), markDays(*row, MarkEarly),
                        QString::number(row->earlyMin), HoursMinutes(row->workedMin),
                        HoursMinutes(row->overtimeMin), QString::number(row->workedMin),
                        QString::number(row->overtimeMin)});
    return CsvBytes(csv);
}

} // namespace vp
