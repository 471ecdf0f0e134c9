/*
 * Turns one raw clock record into a comma-separated display record and, on an attendance server,
 * asks the host to recompute the holder's staff-day. FormatClockData drives the path:
 * NormaliseClockRecord fixes the layout, ClassifyClockRecord checks type, stamp and direction and
 * picks a job index, ReadClockFields cuts out date, time, stamp and card, GetNameDep names the
 * holder through the IntakeStore, and DisplayRecord joins the parts. Positions below are 1-based,
 * as At and Mid take them. An empty result means no display record; std::exception failures are
 * caught and logged rather than passed to the caller.
 */
#include "agent/shell/live_intake.h"

#include "common/log_text.h"

#include <QDate>
#include <stdexcept>

namespace vp {
namespace {

// Position p (1-based) of text, or a zero character beyond its end.
QChar At(const QString& text, int p) {
    return p <= text.size() ? text[p - 1] : QChar();
}

QString Mid(const QString& text, int p, int n) {
    return text.mid(p - 1, n);
}

bool IsIn(QChar c) {
    return c == u'0' || c == u'<';
}
bool IsOut(QChar c) {
    return c == u'9' || c == u'>';
}

// Job codes "000" to "008" give 0 to 8.
std::optional<int> JobNumber(const QString& code) {
    if (code.size() != 3 || !code.startsWith(QStringLiteral("00"))) return std::nullopt;
    const QChar digit = code[2];
    if (digit < u'0' || digit > u'8') return std::nullopt;
    return digit.unicode() - u'0';
}

// Positions 4-13 are digits of a date that exists (century as ReadClockFields takes it) and of a
// time of day.
bool ValidStamp(const QString& record) {
    const QString stamp = Mid(record, 4, 10);
    if (stamp.size() != 10) return false;
    for (const QChar c : stamp)
        if (c < u'0' || c > u'9') return false;
    const auto number = [&](int p) { return Mid(record, p, 2).toInt(); };
    // Years below "90" fall in the 2000s: "89" gives 2089 and "90" gives 1990, the same rule
    // ReadClockFields uses, so the check and the date read agree.
    const int century = Mid(record, 4, 2) < QStringLiteral("90") ? 2000 : 1900;
    // The ten characters are yy mm dd hh mm: "2402301230" fails because 30 February 2024 does not
    // exist.
    return QDate::isValid(century + number(4), number(6), number(8)) && number(10) < 24 && number(12) < 60;
}

// Whether a valid record is dated after latest.
bool InFuture(const QString& record, const QDate& latest) {
    // Only reached after ValidStamp passed, so at_date parses as yyyyMMdd.
    return QDate::fromString(ReadClockFields(record, QString()).at_date, QStringLiteral("yyyyMMdd")) > latest;
}

QString OrUnknown(const QString& text) {
    return text.isEmpty() ? QStringLiteral("Unknown") : text;
}

void ReprocessForClocking(const QString& record, const ClockFields& fields, const NameDep& holder,
                          IntakeHost& host, Logger& log) {
    VP_DETAIL(log, 0, QStringLiteral("<FormatClockData>: On-the-fly.Reprocess=") + Mid(record, 4, 6));
    if (holder.staff_number.trimmed().isEmpty()) {
        log.WriteLog(QStringLiteral("FormatClockData: Can not locate Staff#, no reprocessing."));
    } else {
        host.OnTheFlyReprocess(
            {fields.at_date, holder.staff_number, holder.ot_entitled, holder.on_shift, fields.card});
    }
    // The empty reply is written whether or not a recompute was requested.
    host.WriteMailbox(QString());
}

} // namespace

std::optional<QString> NormaliseClockRecord(const QString& record, QString* error) {
    // A short record gives nullopt with no error text, which FormatClockData logs as a length
    // message.
    if (record.size() < 22) return std::nullopt;
    if (record.size() == 22) {
        if (record[0] != u'O') return record + u'0';
        bool number = false;
        // Type 'O' reads positions 21-22 as a number and appends its decimal text: "07" appends
        // "7" and "12" appends "12".
        const int value = Mid(record, 21, 2).toInt(&number);
        if (!number) {
            if (error) *error = QStringLiteral("'%1' is not a valid integer value").arg(Mid(record, 21, 2));
            return std::nullopt;
        }
        return record + QString::number(value);
    }
    const QChar p23 = record[22];
    // Position 23 moves to position 20 and positions 20-22 shift to 21-23, so "000<" becomes
    // "<000"; characters after 23 are dropped.
    if (p23 == u'<' || p23 == u'>' || p23 == u'B' || p23 == u'E')
        return record.left(19) + p23 + Mid(record, 20, 3);
    return record;
}

ClockClass ClassifyClockRecord(const QString& record, bool doorAccess2Clock) {
    ClockClass result;
    const QChar type = At(record, 1);
    if ((type != u'C' && type != u'O' && type != u'R') || !ValidStamp(record)) {
        result.error = true;
        return result;
    }
    if (doorAccess2Clock) {
        // Positions 20-22 other than "000", or a direction that is neither in nor out, keep the
        // record error-free with the jobIndex ClockClass starts with.
        if (Mid(record, 20, 3) != u"000") return result;
        const QChar direction = At(record, 23);
        if (IsIn(direction)) result.jobIndex = 1;
        if (IsOut(direction)) result.jobIndex = 2;
        return result;
    }
    const QChar direction = At(record, 20);
    if (!IsIn(direction) && !IsOut(direction)) {
        result.error = true;
        return result;
    }
    if (const std::optional<int> job = JobNumber(Mid(record, 21, 3)))
        result.jobIndex = 2 * *job + (IsIn(direction) ? 1 : 2);
    return result;
}

bool ReportInvalidRawData(const QString& record) {
    // Type 'M', or position 20 being one of the listed characters, suppresses the "Invalid Raw
    // Data" line.
    return At(record, 1) != u'M' && !QStringLiteral("!$%18@D").contains(At(record, 20));
}

ClockFields ReadClockFields(const QString& record, const QString& cardZeroPrefix) {
    const QString year = Mid(record, 4, 2);
    const QString century = year < QStringLiteral("90") ? QStringLiteral("20") : QStringLiteral("19");
    ClockFields f;
    // With yy=24, mm=03, dd=15, hh=08, mi=30 this gives date "15/03/2024", time "08:30", at_date
    // "20240315" and stamp "202403150830", the 12 characters TempCardHolder compares.
    f.date = Mid(record, 8, 2) + u'/' + Mid(record, 6, 2) + u'/' + century + year;
    f.time = Mid(record, 10, 2) + u':' + Mid(record, 12, 2);
    f.at_date = century + Mid(record, 4, 6);
    f.stamp = f.at_date + Mid(record, 10, 4);
    f.card = cardZeroPrefix + Mid(record, 14, 6);
    // Type 'O' reports as 'C': "O12" gives "C12".
    f.recordCode = At(record, 1) == u'O' ? u'C' + Mid(record, 2, 2) : Mid(record, 1, 3);
    return f;
}

QString DisplayRecord(const ClockFields& fields, const NameDep& holder, const QString& jobText) {
    const QChar comma = u',';
    return QStringLiteral("09") + holder.name + comma + fields.date + comma + fields.time + comma + jobText +
           comma + holder.department + comma + fields.recordCode + comma + fields.card + comma +
           holder.staff_number + comma + holder.photo;
}

NameDep GetNameDep(const QString& card, const QString& stamp, IntakeStore& store, Logger& log) {
    NameDep holder;
    QString depart_code;
    QString error;
    const auto take = [&](const IntakeStore::CardRow& row) {
        holder.name = row.name;
        depart_code = row.depart_code;
        holder.staff_number = row.staff_number;
        holder.photo = row.photo;
    };
    const auto lookUps = [&] {
        const std::optional<IntakeStore::CardRow> row = store.FindCard(card, &error);
        // A failed card look-up stops all further look-ups.
        if (!error.isEmpty()) return;
        // A card_type of "T" is a temporary card: its holder at stamp is found through tempcard
        // and then named from that staff number's cards row. No holder, or no cards row at all,
        // leaves name, staff number and department code empty, and the later look-ups still run
        // with those empty values.
        if (row && row->card_type.trimmed() != u"T") {
            take(*row);
        } else if (row) {
            const std::optional<QString> staff = store.TempCardHolder(card, stamp, &error);
            if (staff) {
                const std::optional<IntakeStore::CardRow> holderRow = store.FindStaffCard(*staff, &error);
                if (holderRow) take(*holderRow);
            }
            if (!error.isEmpty()) return;
        }
        if (const std::optional<QString> desc = store.DepartmentDesc(depart_code, &error))
            holder.department = *desc;
        if (!error.isEmpty()) return;
        if (const auto ext = store.FindCardExtension(holder.staff_number, &error)) {
            holder.ot_entitled = ext->ot_entitled;
            holder.on_shift = ext->on_shift;
        }
    };
    lookUps();
    // On a failure the holder is returned as filled so far, without the "Unknown" defaults.
    if (!error.isEmpty()) {
        log.WriteLog(QStringLiteral("<GetNameDep>") + error);
        return holder;
    }
    holder.name = OrUnknown(holder.name);
    holder.department = OrUnknown(holder.department);
    return holder;
}

QString FormatClockData(const QString& record, const IntakeSettings& settings, const QDate& today,
                        IntakeStore& store, IntakeHost* host, Logger& log) {
    VP_DETAIL(log, 0,
              QStringLiteral("FormatClockData:Data_src=[") + OneLine(record, LineEscape::Exact) + u']');
    QString result;
    try {
        QString error;
        const std::optional<QString> normal = NormaliseClockRecord(record, &error);
        if (!normal) {
            // A non-numeric suffix is thrown so that the catch logs its text under
            // "<FormatClockData>:".
            if (!error.isEmpty()) throw std::invalid_argument(error.toStdString());
            log.WriteLog(QStringLiteral("FormatClockData:Data length must be >= 22, Data_src=[") +
                         OneLine(record, LineEscape::Exact) + u']');
            return result;
        }
        const ClockClass kind = ClassifyClockRecord(*normal, settings.DoorAccess2Clock);
        // With FutureClockDays 1 on 15 March 2024, a record dated the 16th passes and one dated
        // the 17th is rejected.
        if (kind.error || InFuture(*normal, today.addDays(settings.FutureClockDays))) {
            VP_DETAIL(log, 0, QStringLiteral("FormatClockData:Data_err=true"));
            if (ReportInvalidRawData(*normal))
                log.WriteLog(QStringLiteral("Invalid Raw Data :[") + OneLine(*normal, LineEscape::Exact) +
                             u']');
            return result;
        }
        const ClockFields fields = ReadClockFields(*normal, settings.CardZeroPrefix);
        const NameDep holder = GetNameDep(fields.card, fields.stamp, store, log);
        // jobIndex is 1-based into JobLcdTexts; 0 or an index beyond the list gives an empty job
        // text.
        const QString jobText = kind.jobIndex >= 1 && kind.jobIndex <= settings.JobLcdTexts.size()
                                    ? settings.JobLcdTexts[kind.jobIndex - 1]
                                    : QString();
        result = DisplayRecord(fields, holder, jobText);
        VP_DETAIL(log, 0,
                  QStringLiteral("Data_src=[") + OneLine(*normal, LineEscape::Exact) +
                      QStringLiteral("]  OLRec=[") + OneLine(result, LineEscape::Exact) + u']');
        // Without ATServer or a host only the display record is built.
        if (settings.ATServer && host) ReprocessForClocking(*normal, fields, holder, *host, log);
    } catch (const std::exception& e) {
        log.WriteLog(QStringLiteral("<FormatClockData>:") +
                     OneLine(QString::fromLocal8Bit(e.what()), LineEscape::Exact));
    }
    return result;
}

} // namespace vp
