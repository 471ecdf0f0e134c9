// sitegen: fills an attendance database with a demonstration site, and summarises what the agent
// stored. The program folder is VELMARP_HOME (or this program's folder), as for the agent.
//   sitegen generate --staff N --days D --from YYYYMMDD [--alias A] [--seed S] [--extras] [--force]
//   sitegen summary --from YYYYMMDD --to YYYYMMDD [--alias A] [--rows N]
// The site: system schedule 0800-1730 with a meal break, Saturday and Sunday off, mode-A
// overtime; day, evening and night shifts (the night shift crosses midnight, the day shift deducts
// its meal by formula); group and personal rosters; a public holiday; full and half-day leave;
// cards with their extension rows; and clockings with the usual noise (late arrivals, early
// leaving, forgotten punches, duplicates, overtime).
// --extras adds what the agent's options read, on the same clockings: overtime approvals in otsap
// (approved, refused and waiting), late/early reasons already entered for some late days, cards
// that start after the first day or expire before the last, staff on flexible hours, and operator
// edits in vm_atdedit. The extras come from a random stream of their own, so the site without
// them stays the same for the same seed.

#include "common/program_options.h"
#include "common/text_values.h"
#include "platform/database.h"
#include "platform/program_folder.h"
#include "tools/stored_attendance.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>
#include <cstdio>
#include <utility>

namespace {

using namespace vp;

// Used to open, look up and close the one connection of the run.
const QString kConnection = QStringLiteral("sitegen");

constexpr char kUsage[] =
    "sitegen generate --staff N --days D --from YYYYMMDD [--alias A] [--seed S] [--extras] [--force]\n"
    "       sitegen summary --from YYYYMMDD --to YYYYMMDD [--alias A] [--rows N]";

// The result of UsageError becomes the exit code of main.
int Usage(const QString& problem) {
    return UsageError("sitegen", problem.toStdString(), kUsage);
}

// Prints the error with the statement; only the deletes in Generate stop on false, other
// statements carry on after the message.
bool Run(QSqlQuery& q, const QString& sql) {
    if (q.exec(sql)) return true;
    std::fprintf(stderr, "sitegen: %s [%s]\n", q.lastError().text().toLocal8Bit().constData(),
                 sql.toLocal8Bit().constData());
    return false;
}

struct ShiftDef {
    const char* tag;
    QTime in, out, mealOut, mealIn;
};

// The same times as the vm_sys row below: 0800-1730 with a meal from 1200 to 1300.
const ShiftDef kSystem{"", QTime(8, 0), QTime(17, 30), QTime(12, 0), QTime(13, 0)};
// NIGHT ends at 06:00, before its start, and its meal at 02:00 is also before its start; Generate
// takes both as falling on the next day.
const ShiftDef kShifts[] = {
    {"DAY", QTime(8, 0), QTime(17, 0), QTime(12, 0), QTime(13, 0)},
    {"EVE", QTime(14, 0), QTime(23, 0), QTime(18, 0), QTime(18, 30)},
    {"NIGHT", QTime(22, 0), QTime(6, 0), QTime(2, 0), QTime(2, 30)},
};

QString Hhmm(const QTime& t) {
    return t.toString(QStringLiteral("hhmm"));
}

QString Ymd(const QDate& d) {
    return d.toString(QStringLiteral("yyyyMMdd"));
}

// A prepared insert of many rows, bound one row at a time.
class Inserter {
  public:
    // A failed prepare is only printed; each Row then fails at exec and prints again.
    Inserter(QSqlDatabase db, const QString& sql) : m_q(db) {
        if (!m_q.prepare(sql))
            std::fprintf(stderr, "sitegen: %s\n", m_q.lastError().text().toLocal8Bit().constData());
    }
    bool Row(const QVariantList& values) {
        // Values are bound by position, so they must come in the order of the statement's
        // placeholders.
        for (int i = 0; i < values.size(); ++i)
            m_q.bindValue(i, values[i]);
        if (m_q.exec()) return true;
        std::fprintf(stderr, "sitegen: %s\n", m_q.lastError().text().toLocal8Bit().constData());
        return false;
    }

  private:
    QSqlQuery m_q;
};

int Generate(QSqlDatabase db, int staffCount, int days, const QDate& from, quint32 seed, bool extras) {
    QRandomGenerator rng(seed);
    const auto chance = [&](int percent) { return int(rng.bounded(100)) < percent; };
    // Both ends are included: between(-12, 4) gives one of 17 values.
    const auto between = [&](int lo, int hi) { return lo + int(rng.bounded(hi - lo + 1)); };
    QRandomGenerator extraRng(seed ^ 0x5eed0e17u);
    // extras is tested before drawing, so without --extras extraRng is never drawn from;
    // extraBetween is only called on paths already guarded by extras.
    const auto extraChance = [&](int percent) { return extras && int(extraRng.bounded(100)) < percent; };
    const auto extraBetween = [&](int lo, int hi) { return lo + int(extraRng.bounded(hi - lo + 1)); };
    QSqlQuery q(db);
    // One transaction for the whole site, committed at the end; a failed delete returns before the
    // commit.
    db.transaction();
    // Every table is emptied first, stored results included, so a rerun replaces the site rather
    // than adding to it.
    for (const char* table :
         {"vm_sys", "vm_shift", "vm_formu", "vm_sfgrp", "vm_ssche", "holdate", "vm_leave", "cards",
          "vm_cdext", "vm_tmclk", "vm_attnd", "otsap", "vm_lerea", "vm_atdedit", "department", "vm_ini"})
        if (!Run(q, QStringLiteral("delete from ") + QLatin1String(table))) return 1;
    Run(q, QStringLiteral(
               "insert into vm_sys(sys_in,sys_out,lunch_out,lunch_in,break1_out,break1_in,break2_out,"
               "break2_in,work_jobcode,meal_jobcode,b1_jobcode,b2_jobcode,ot_mode,ot_offset,ot_minimum_min,"
               "ot_rounding_min,ot_jobcode,break_select,offdays,datasource,company_name) values"
               "('0800','1730','1200','1300','1000','1015','1500','1515','000','000','000','000','1','30',"
               "'30','30','001','_X______','X_____X','0','Demo Works')"));
    // MEALDED is the formula the DAY shift names below.
    Run(q, QStringLiteral(
               "insert into vm_formu values('MEALDED','WKO - WKI - MLI + MLO','worked time less the meal')"));
    // Short breaks two hours after the start and two hours before the end.
    Inserter shift(
        db, QStringLiteral("insert into vm_shift(tag_name,shift_desc,sys_in,sys_out,lunch_out,lunch_in,"
                           "break1_out,break1_in,break2_out,break2_in,ot_minimum_min,ot_rounding_min,"
                           "work_formula) values(?,?,?,?,?,?,?,?,?,?,'30','30',?)"));
    // Breaks start 2 h after the start and 1 h 45 before the end, 15 minutes each: DAY gets
    // 1000-1015 and 1500-1515; NIGHT gets 0000-0015 and 0400-0415, since QTime wraps past
    // midnight.
    for (const ShiftDef& s : kShifts)
        shift.Row({QLatin1String(s.tag), QLatin1String(s.tag), Hhmm(s.in), Hhmm(s.out), Hhmm(s.mealOut),
                   Hhmm(s.mealIn), Hhmm(s.in.addSecs(7200)), Hhmm(s.in.addSecs(8100)),
                   Hhmm(s.out.addSecs(-7200)), Hhmm(s.out.addSecs(-6300)),
                   QString::fromLatin1(s.tag) == u"DAY" ? QStringLiteral("MEALDED") : QString()});
    // The tenth day, or the last when the range is shorter: with days = 5 the holiday is from + 4.
    const QDate holiday = from.addDays(std::min(9, days - 1));
    Run(q, QStringLiteral("insert into holdate values('%1','Founders Day')")
               .arg(holiday.toString(QStringLiteral("yyyyMMdd"))));
    Run(q,
        QStringLiteral("insert into vm_leave values('AL','Annual leave','N'),('HL','Half-day leave','Y')"));
    Run(q, QStringLiteral(
               "insert into department values('D01','Assembly'),('D02','Packing'),('D03','Dispatch')"));

    Inserter card(db,
                  QStringLiteral("insert into cards(staff_number,card_number,name,depart_code,card_type,misc,"
                                 "starting_date,expiry_date) values(?,?,?,?,'U','NONE',?,?)"));
    Inserter ext(db, QStringLiteral(
                         "insert into vm_cdext(staff_number,dp_code,ot_entitled,on_shift,shift_grp,exempted,"
                         "flexi_hour) values(?,?,?,?,?,'N',?)"));
    Inserter group(db, QStringLiteral("insert into vm_sfgrp values(?,?,?)"));
    Inserter roster(
        db,
        QStringLiteral("insert into vm_ssche(staff_number,shift_date,shift_tag,leave_tag) values(?,?,?,?)"));
    Inserter clock(db,
                   QStringLiteral("insert into vm_tmclk values(?,?,?,'000',?,?,'N','00','D','01','*DEMO*')"));
    Inserter approval(
        db, QStringLiteral("insert into otsap values(?,?,?,'','',?,'',?,?,?,?,?,?,?,'',?,?,?,?,'')"));
    Inserter waiting(db, QStringLiteral("insert into otsap(at_date,staff_number) values(?,?)"));
    Inserter reason(db, QStringLiteral("insert into vm_lerea values(?,?,?,?,?,'',?)"));
    Inserter edit(db, QStringLiteral("insert into vm_atdedit values(?,?,?,?,?,?,?)"));
    // Bound as '' (a null text would be bound as NULL).
    const QString blank = QStringLiteral("");
    const char* const departments[] = {"Assembly", "Packing", "Dispatch"}; // of D01, D02, D03
    const char* const approvers[] = {"SUPERVISOR A", "SUPERVISOR B", "HR OFFICE"};
    const char* const lateReasons[] = {"Traffic", "Medical appointment", "Bus breakdown", "Family matter"};

    // The group rosters give every day their shift, so group staff follow them without personal
    // rows.
    for (int d = 0; d < days; ++d) {
        const QString date = from.addDays(d).toString(QStringLiteral("yyyyMMdd"));
        group.Row({QStringLiteral("G-EVE"), date, QStringLiteral("EVE")});
        group.Row({QStringLiteral("G-NIGHT"), date, QStringLiteral("NIGHT")});
    }
    const char* const first[] = {"Ann",   "Ben",  "Chen", "Dara", "Eli",  "Fatima",
                                 "Goran", "Hana", "Ivan", "Jo",   "Kofi", "Lea"};
    const char* const last[] = {"Lee",    "O'Neil", "Okafor", "Silva", "Novak",
                                "Tanaka", "Haddad", "Berg",   "Costa", "Ruiz"};
    for (int s = 1; s <= staffCount; ++s) {
        // s = 7 gives staff E00007 with card 100007.
        const QString staff = QStringLiteral("E%1").arg(s, 5, 10, QLatin1Char('0'));
        const QString cardNo = QStringLiteral("%1").arg(100000 + s, 6, 10, QLatin1Char('0'));
        const int kind = s % 10; // 0-5 system schedule, 6-7 evening group, 8 night group, 9 personal roster
        const bool onShift = kind >= 6;
        const QString groupTag = kind == 6 || kind == 7 ? QStringLiteral("G-EVE")
                                 : kind == 8            ? QStringLiteral("G-NIGHT")
                                                        : QStringLiteral("NONE");
        // s = 1 gives D02, s = 3 gives D01.
        const QString dept = QStringLiteral("D0%1").arg(1 + s % 3);
        // s = 13 gives first[1] and last[1]: "Ben O'Neil"; the apostrophe reaches the database
        // bound, not spliced into SQL.
        const QString name = QLatin1String(first[s % 12]) + u' ' + QLatin1String(last[(s / 12) % 10]);
        // The extras: a card valid from a day inside the month, one expiring inside it, or a
        // period around the month (filled dates) beside cards without dates.
        QString starting = blank, expiry = blank;
        if (extras) {
            const int period = extraBetween(0, 99);
            // 6% start on a day from the second day on; max(1, ...) keeps a one-day range from
            // drawing from an empty span.
            if (period < 6)
                starting = Ymd(from.addDays(extraBetween(1, std::max(1, days - 1))));
            else if (period < 12)
                expiry = Ymd(from.addDays(extraBetween(0, std::max(0, days - 2))));
            else if (period < 60)
                starting = Ymd(from.addYears(-2)), expiry = Ymd(from.addYears(3));
        }
        card.Row({staff, cardNo, name, dept, starting, expiry});
        // Every seventh staff member is not entitled to overtime; 15% are on flexible hours when
        // extras are on.
        ext.Row({staff, dept, s % 7 == 0 ? QStringLiteral("N") : QStringLiteral("Y"),
                 onShift ? QStringLiteral("Y") : QStringLiteral("N"), groupTag,
                 extraChance(15) ? QStringLiteral("Y") : QStringLiteral("N")});
        for (int d = 0; d < days; ++d) {
            const QDate date = from.addDays(d);
            const QString ymd = date.toString(QStringLiteral("yyyyMMdd"));
            const ShiftDef* def = &kSystem;
            if (kind == 6 || kind == 7) def = &kShifts[1];
            if (kind == 8) def = &kShifts[2];
            QString leave;
            // Leave on 2% of days, half of it full-day and half half-day; these draws shift every
            // later draw of the main stream.
            if (chance(2)) leave = chance(50) ? QStringLiteral("AL") : QStringLiteral("HL");
            if (kind == 9) {
                // Even day indexes roster DAY, odd ones EVE, with the day's leave on the same row.
                def = &kShifts[d % 2 == 0 ? 0 : 1];
                roster.Row({staff, ymd, QLatin1String(def->tag), leave});
            } else if (!leave.isEmpty()) {
                // Other staff get a roster row only to carry leave; the null shift tag is bound as
                // NULL.
                roster.Row({staff, ymd, QString(), leave});
            }
            // Weekends are off only for staff not on shift; shift staff work every day of their
            // group roster.
            const bool weekend = !onShift && date.dayOfWeek() >= 6;
            // An operator's edit of the day (it replaces the clockings when the agent honours edits):
            // the scheduled times, some with overtime after the end, some with the meal.
            if (extraChance(3)) {
                // The edited arrival lies 10 minutes before to 20 minutes after the scheduled
                // start.
                const QTime editIn = def->in.addSecs(60 * extraBetween(-10, 20));
                const bool overtime = extraChance(30);
                const int meal = extraBetween(0, 2);
                // Overtime runs from the scheduled end for 60, 90, 120 or 150 minutes; meal 2
                // joins both times as one value, e.g. "12001300" for the system schedule.
                edit.Row({staff, ymd, Hhmm(editIn), Hhmm(def->out), overtime ? Hhmm(def->out) : blank,
                          overtime ? Hhmm(def->out.addSecs(60 * 30 * extraBetween(2, 5))) : blank,
                          meal == 0   ? blank
                          : meal == 1 ? Hhmm(def->mealOut)
                                      : Hhmm(def->mealOut) + Hhmm(def->mealIn)});
            }
            // Half-day leave still works; chance(4) is only drawn when the earlier tests fail, so
            // the draw count varies by day.
            if (weekend || leave == u"AL" || date == holiday || chance(4))
                continue; // off, on leave, or absent
            // NIGHT, 22:00 to 06:00, ends on the next date.
            const QDate outDate = def->out < def->in ? date.addDays(1) : date;
            QDateTime in(date, def->in);
            in = in.addSecs(60 * (chance(12) ? between(5, 40) : between(-12, 4)));
            QDateTime out(outDate, def->out);
            // 6% leave 10 to 60 minutes early, 18% of the others stay 45 to 150 minutes over, the
            // rest 0 to 15 minutes.
            out = out.addSecs(60 * (chance(6)    ? -between(10, 60)
                                    : chance(18) ? between(45, 150)
                                                 : between(0, 15)));
            // Half-day leave moves the arrival to around the end of the meal, so only the
            // afternoon is worked.
            if (leave == u"HL") in = QDateTime(date, def->mealIn).addSecs(60 * between(-5, 5));
            const auto punch = [&](const QDateTime& at, const char* io) {
                // The punch's own date is stored, so a night shift's out lands on the next day.
                clock.Row({staff, at.date().toString(QStringLiteral("yyyyMMdd")), Hhmm(at.time()),
                           QLatin1String(io), cardNo});
            };
            punch(in, "I");
            if (chance(2)) punch(in, "I"); // a duplicate
            // Meal punches only on days without leave and on 95% of those.
            if (leave.isEmpty() && !chance(5)) {
                // NIGHT's 02:00 meal is before its 22:00 start, so it falls on the next date.
                const QDate mealDate = def->mealOut < def->in ? date.addDays(1) : date;
                punch(QDateTime(mealDate, def->mealOut).addSecs(60 * between(-5, 8)), "O");
                punch(QDateTime(mealDate, def->mealIn).addSecs(60 * between(-3, 12)), "I");
            }
            // The out time is still computed on a forgotten day, so the checks below use it.
            if (!chance(3)) punch(out, "O"); // sometimes the out is forgotten
            const QDateTime scheduledIn(date, def->in), scheduledOut(outDate, def->out);
            // A reason already entered for a late arrival is kept by the agent as it is.
            if (in > scheduledIn && extraChance(40))
                reason.Row({staff, ymd, Hhmm(in.time()), Hhmm(out.time()),
                            QLatin1String(lateReasons[extraBetween(0, 3)]),
                            QLatin1String(approvers[extraBetween(0, 2)])});
            // Overtime after the end: approved (often fewer hours than worked), refused, or
            // waiting for approval since an earlier run.
            if (out.secsTo(scheduledOut) <= -45 * 60 && extraChance(60)) {
                // 0-4 approved (50%), 5-7 refused (30%), 8-9 waiting (20%).
                const int verdict = extraBetween(0, 9);
                if (verdict >= 8) {
                    waiting.Row({ymd, staff});
                } else {
                    const int minutes = int(scheduledOut.secsTo(out) / 60);
                    const bool approved = verdict < 5;
                    // Approved overtime is all the minutes worked over or 30 fewer; refused gives
                    // 0.
                    const int granted = approved ? minutes - 30 * extraBetween(0, 1) : 0;
                    // Width 6 with two decimals: 90 minutes gives "  1.50".
                    const auto hours = [](int m) { return QString::asprintf("%6.2f", m / 60.0); };
                    // The decision date falls one to three days after the day.
                    approval.Row({ymd, staff, name, dept, Hhmm(def->out), Hhmm(out.time()), hours(minutes),
                                  hours(granted), Hhmm(def->in), Hhmm(def->out), QStringLiteral("Orders"),
                                  approved ? QStringLiteral("Y") : QStringLiteral("N"),
                                  QLatin1String(departments[s % 3]),
                                  QLatin1String(approvers[extraBetween(0, 2)]),
                                  Ymd(date.addDays(extraBetween(1, 3)))});
                }
            }
        }
    }
    if (!db.commit()) {
        std::fprintf(stderr, "sitegen: %s\n", db.lastError().text().toLocal8Bit().constData());
        return 1;
    }
    std::printf("site generated: %d staff, %d days from %s\n", staffCount, days,
                from.toString(QStringLiteral("yyyy-MM-dd")).toLocal8Bit().constData());
    return 0;
}

// Counts what generate would overwrite: staff (cards) and stored results (vm_attnd).
bool SiteHoldsData(QSqlDatabase db, long long* staff, long long* results) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select (select count(*) from cards), (select count(*) from vm_attnd)")) ||
        !q.next())
        return false;
    *staff = q.value(0).toLongLong();
    *results = q.value(1).toLongLong();
    return *staff > 0 || *results > 0;
}

int Summary(QSqlDatabase db, const QString& from, const QString& to, int rows) {
    std::vector<StoredStaff> staffRows;
    QString error;
    if (!ReadAttendance(db, from, to, staffRows, &error)) {
        std::fprintf(stderr, "sitegen: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%-8s %-18s %7s %6s %5s %9s %9s %9s\n", "staff", "name", "present", "absent", "leave",
                "late min", "worked", "overtime");
    // shown counts every staff member, though only the first rows are printed.
    int shown = 0;
    double present = 0, leave = 0;
    long long absent = 0, late = 0, worked = 0, overtime = 0;
    // Minutes are shown as hours:minutes through HoursMinutes.
    const auto hhmm = [](long long minutes) { return HoursMinutes(minutes).toStdString(); };
    // A half day of leave counts half present and half on leave ("3.5").
    const auto days = [](double count) { return QString::number(count).toStdString(); };
    for (const StoredStaff& row : staffRows) {
        present += row.PresentDays();
        absent += row.daysOf[int(DayKind::Absent)];
        leave += row.LeaveDays();
        late += row.lateMin;
        worked += row.workedMin;
        overtime += row.overtimeMin;
        // With 50 staff and rows = 40, forty lines are printed and then "... 10 more staff"; rows
        // = 0 prints only the totals.
        if (shown++ < rows)
            std::printf("%-8s %-18s %7s %6d %5s %9lld %9s %9s\n", row.staffNumber.toLocal8Bit().constData(),
                        row.name.left(18).toLocal8Bit().constData(), days(row.PresentDays()).c_str(),
                        row.daysOf[int(DayKind::Absent)], days(row.LeaveDays()).c_str(), row.lateMin,
                        hhmm(row.workedMin).c_str(), hhmm(row.overtimeMin).c_str());
    }
    if (shown > rows) std::printf("... %d more staff\n", shown - rows);
    std::printf("%-27s %7s %6lld %5s %9lld %9s %9s   (%zu staff)\n", "all staff", days(present).c_str(),
                absent, days(leave).c_str(), late, hhmm(worked).c_str(), hhmm(overtime).c_str(),
                staffRows.size());
    std::printf("present: worked days (present, late, early leaving, half day of leave); rest days,\n"
                "holidays, leave and absences are not; hours are hours:minutes\n");
    QSqlQuery q(db);
    // Picks stored remarks that contain '['.
    q.prepare(QStringLiteral(
        "select a.staff_number, a.at_date, a.at_remark from vm_attnd a where a.at_date between ? "
        "and ? and a.at_remark like '%[%' order by a.at_date, a.staff_number"));
    q.addBindValue(from);
    q.addBindValue(to);
    // The heading comes with the first remark: a period without remarks shows none.
    bool headed = false;
    const auto remarkLine = [&](const QString& remark) {
        if (!std::exchange(headed, true)) std::printf("\nsome remarks:\n");
        std::printf("  %s %s  %s\n", q.value(0).toString().toLocal8Bit().constData(),
                    q.value(1).toString().toLocal8Bit().constData(), remark.toLocal8Bit().constData());
    };
    if (q.exec()) {
        QStringList seen;
        // At most six remarks are shown, one per distinct kind.
        while (q.next() && seen.size() < 6) {
            const QString remark = q.value(2).toString().trimmed();
            // The kind is the text after the last '[': "x [y]" gives "y]".
            const QString kind = remark.section(u'[', -1);
            if (seen.contains(kind)) continue;
            seen << kind;
            remarkLine(remark);
        }
    }
    // Preparing again replaces the first statement on the same query; this one shows the first day
    // with overtime.
    q.prepare(QStringLiteral(
        "select a.staff_number, a.at_date, a.at_remark from vm_attnd a where a.at_date between ? "
        "and ? and a.ot_min > 0 order by a.at_date, a.staff_number"));
    q.addBindValue(from);
    q.addBindValue(to);
    // It shares the headed flag, so the heading is printed once whichever query finds a remark
    // first.
    if (q.exec() && q.next()) remarkLine(q.value(2).toString());
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // A returned value means the options were answered there and main ends with that code.
    if (const auto code = AnswerProgramOptions(
            argc, argv,
            {.name = "sitegen",
             .usage = kUsage,
             .details = "Fills the attendance database of the program folder (VELMARP_HOME) with a\n"
                        "demonstration site, or summarises the attendance the agent stored."}))
        return *code;
    // Called before the database can be created by this run.
    vp::KeepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    // mid(1) drops the program's own name.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) return Usage(QStringLiteral("generate or summary?"));
    const QString command = args[0];
    if (command != u"generate" && command != u"summary")
        return Usage(QStringLiteral("unknown command '%1'").arg(command));
    const bool generate = command == u"generate";
    QString alias = QStringLiteral("VelmarPlus"), from, to;
    int staff = 0, days = 0, rows = 40;
    quint32 seed = 20040105;
    bool force = false, extras = false;
    // Each command takes its own options: --to and --rows only for summary, --staff, --days and
    // --seed only for generate.
    const QStringList valued =
        generate ? QStringList{QStringLiteral("--alias"), QStringLiteral("--from"), QStringLiteral("--staff"),
                               QStringLiteral("--days"), QStringLiteral("--seed")}
                 : QStringList{QStringLiteral("--alias"), QStringLiteral("--from"), QStringLiteral("--to"),
                               QStringLiteral("--rows")};
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& key = args[i];
        // The only two options of generate without a value.
        if (generate && (key == u"--force" || key == u"--extras")) {
            (key == u"--force" ? force : extras) = true;
            continue;
        }
        if (!valued.contains(key))
            return Usage(QStringLiteral("unknown option '%1' of %2").arg(key, command));
        // An option given last, without a value, is refused.
        if (i + 1 == args.size()) return Usage(key + QStringLiteral(" needs a value"));
        const QString& value = args[++i];
        bool ok = true;
        if (key == u"--alias")
            alias = value;
        else if (key == u"--from")
            from = value;
        else if (key == u"--to")
            to = value;
        else if (key == u"--staff")
            ok = (staff = value.toInt(&ok)) > 0 && ok;
        else if (key == u"--days")
            ok = (days = value.toInt(&ok)) > 0 && ok;
        else if (key == u"--rows")
            ok = (rows = value.toInt(&ok)) >= 0 && ok;
        else if (key == u"--seed")
            seed = value.toUInt(&ok);
        if (!ok) return Usage(QStringLiteral("%1 '%2' is not a positive number").arg(key, value));
    }
    // --from is needed by both commands; an absent one is empty and fails here.
    const QDate fromDate = ParseYmd(from);
    if (!fromDate.isValid()) return Usage(QStringLiteral("--from '%1' is not a date YYYYMMDD").arg(from));
    // Zero means the option was not given, since 0 is refused when parsed.
    if (generate && (staff == 0 || days == 0))
        return Usage(QStringLiteral("generate needs --staff and --days"));
    if (!generate && !ParseYmd(to).isValid())
        return Usage(QStringLiteral("--to '%1' is not a date YYYYMMDD").arg(to));

    // generate makes the database when it is missing; summary reads an existing one only.
    QString error;
    // generate creates the database when missing and then runs CreateSchema; summary opens an
    // existing one only.
    if (!OpenDatabase(kConnection, ProgramFolder(), alias,
                      generate ? OpenMode::CreateMissing : OpenMode::ExistingOnly, std::nullopt, &error) ||
        (generate && !CreateSchema(QSqlDatabase::database(kConnection, false), &error))) {
        std::fprintf(stderr, "sitegen: %s\n", error.toLocal8Bit().constData());
        // Closed on failure too, so the name is not left registered.
        CloseDatabase(kConnection);
        return 1;
    }
    int result = 1;
    {
        QSqlDatabase db = QSqlDatabase::database(kConnection, false);
        long long staffHeld = 0, resultsHeld = 0;
        if (!generate)
            result = Summary(db, from, to, rows);
        else if (!force && SiteHoldsData(db, &staffHeld, &resultsHeld))
            // A real site must never be replaced by a demonstration by mistake.
            std::fprintf(stderr,
                         "sitegen: the database of alias %s already holds %lld staff and %lld stored days; "
                         "generate replaces them: give --force to do so\n",
                         alias.toLocal8Bit().constData(), staffHeld, resultsHeld);
        else
            result = Generate(db, staff, days, fromDate, seed, extras);
    }
    CloseDatabase(kConnection);
    return result;
}
