/*
 * Gathers one staff-day's raw clockings into emp's raw list. GetRawData first takes the user's
 * edited times when AttendEdit is set. Otherwise it finds the card number, builds the date window,
 * lets ClockReadFor choose table, dates and key through ChooseClockSource, and passes each row
 * through AddClockRows to AddOneRawData, which turns a row into a punch. Door clockings may then
 * be added, or, under ClockDataUserOverride, replace what was read. ClockReadFor sets
 * m_day.UseClockJobCodes, which AddClockRows reads, so the read must be chosen before its rows are
 * added.
 */
#include "agent/engine/attend_engine.h"
#include "agent/engine/clock_source.h"
#include "agent/records/time_values.h"

#include <QDate>
#include <optional>

namespace vp {

// The dates a staff-day's clockings may fall on: the day, the next day, and the previous day
// for a shift that starts in the first hour after midnight; each also in the transaction
// tables' own form (yymmdd unless TranYearDigits is 4).
struct AttendEngine::DateWindow {
    // The eight-digit values come from FormatYmd; the T values are the same dates in the
    // transaction tables' form. P8 equals D8 when the shift starts after 00:59, so the window then
    // holds the day twice.
    QString D8, N8, P8, DT, NT, PT;
};

// The comparison is exact, so the option must hold the name in upper case.
bool IntegratedClock(const AgentOptions& o) {
    return o.Integrated == u"ZIDAZIDAD" || o.Integrated == u"MERVIK";
}

// Trace: source "T" with an integrated clock gives TransC, and "T" otherwise gives Tmclk. Any
// other source on a DBType starting with 'P' gives TransRParadox. Else it gives TransRStaff or
// TransRCard by BasedOnStaffNumber. clockFirst is set only on that last path, so only TransR reads
// can switch to trans_c.
ClockSource ChooseClockSource(const QString& source, const AgentOptions& o) {
    ClockSource c;
    c.doorClockings =
        (source == u"D" || source == u"T") && (IntegratedClock(o) || o.Integrated == u"KESTROLAN");
    if (source == u"T") {
        c.table = IntegratedClock(o) ? ClockTable::TransC : ClockTable::Tmclk;
    } else if (o.DBType.startsWith(u'P')) {
        c.table = ClockTable::TransRParadox;
    } else {
        c.clockFirst = o.FromClockIfExist;
        c.table = o.BasedOnStaffNumber ? ClockTable::TransRStaff : ClockTable::TransRCard;
    }
    return c;
}

// The statement that reads the day's clockings, and its dates and key.
struct AttendEngine::ClockRead {
    using Table = ClockTable;
    // Chosen once per staff-day by ClockReadFor and passed to both the store read and
    // AddClockRows.
    Table table;
    // Always in the order day, next day, previous day, in the form the chosen table stores.
    std::array<QString, 3> dates;
    // The staff number or the card number, whichever the table is keyed by.
    QString key;
};

// Returns nullopt, after logging, when at_date does not parse, and callers then read no clockings.
std::optional<AttendEngine::DateWindow> AttendEngine::MakeWindow(const QString& at_date,
                                                                 const TAT_Emp& emp) const {
    const QDate d = ParseYmd(at_date);
    if (!d.isValid()) {
        m_log.WriteLog(QStringLiteral("<GetRawData.encodedate>:") + NotADateText(at_date));
        return std::nullopt;
    }
    const QDate n = d.addDays(1);
    // sys_in is an hhmm string, so the text comparison orders times: "0030" reaches back a day,
    // "0100" does not.
    const QDate p = emp.sys_in <= u"0059" ? d.addDays(-1) : d;
    DateWindow w;
    w.D8 = FormatYmd(d);
    w.N8 = FormatYmd(n);
    w.P8 = FormatYmd(p);
    if (m_options.TranYearDigits == 4) {
        w.DT = w.D8, w.NT = w.N8, w.PT = w.P8;
    } else {
        // DT is cut from at_date itself (characters 2 to 7 of yyyymmdd), so at_date must be the
        // full eight-digit form.
        w.DT = at_date.mid(2, 6);
        w.NT = FormatYymmdd(n);
        w.PT = FormatYymmdd(p);
    }
    return w;
}

// Turns one clocking into a punch record and hands it to AddPunch.
void AttendEngine::AddOneRawData(TAT_Emp& emp, const QString& date, const QString& time, const QString& code,
                                 const QString& jobcode, const QString& edited) {
    // A clocking without a code cannot be told in from out, so it is logged and dropped.
    if (code.isEmpty()) {
        m_log.WriteLog(QStringLiteral("<AddOneRawData>") + QStringLiteral("Empty transaction code"));
        return;
    }
    TCD_Source entry;
    entry.cd_date = date;
    entry.cd_time = time.left(4);
    const QChar first = code[0];
    // A code not starting with 0 or 9 is its own in/out mark. Exactly "0" is in, and any other
    // code starting with 0 or 9 is out. Trace: "0" gives I, "9" gives O, "05" gives O, "I" gives
    // I.
    entry.cd_inout = (first != u'0' && first != u'9') ? QString(first)
                     : code == u"0"                   ? QStringLiteral("I")
                                                      : QStringLiteral("O");
    entry.cd_jobcode = jobcode;
    entry.cd_edited = edited;
    VP_DETAIL(m_log, 10,
              QStringLiteral("    AddOneRawData: ") + date + u' ' + time + u' ' + code + u' ' + jobcode +
                  u' ' + edited);
    // A clocking that is left out is kept and logged with its time as read.
    if (!PunchFault(entry).isEmpty()) entry.cd_time = time;
    AddPunch(emp, std::move(entry), m_log);
}

// Times are hhmm strings. A time earlier than the shift start falls on the next day: with sys_in
// "2200", "0600" is less, so the clocking is dated at_date plus one.
QString AttendEngine::CheckNextDay(const QString& at_date, const QString& time, const TAT_Emp& emp) const {
    if (time < emp.sys_in) return FormatYmd(ParseYmd(at_date).addDays(1));
    return at_date;
}

bool AttendEngine::ControllerNotSelected(const QString& controller, const QString& device) const {
    // Looks up the controller number followed by the device id.
    return !m_settings.SelectedCtrl.contains(controller + device);
}

QString AttendEngine::GetClockReason(const QString& reason_no) {
    StoreRows q = m_store.ClockReason(reason_no);
    // Empty when the reason number has no row.
    return q ? q.Get(kClockReasonColumns).reason_string : QString();
}

// Clears both lists, so punches that were left out are dropped too.
void AttendEngine::ReleaseRawDataMem(TAT_Emp& emp) {
    emp.raw_list.clear();
    emp.left_out.clear();
}

void AttendEngine::AddClocking(TAT_Emp& emp, const TmclkRow& c) {
    AddOneRawData(emp, c.tc_date, c.tc_time, c.tran_code, c.job_code, c.edited);
}

// The do-while reads the current row before moving, so q must already be on a row: callers check
// found() first.
void AttendEngine::AddRows(TAT_Emp& emp, StoreRows& q) {
    do {
        AddClocking(emp, q.Get(kTmclkColumns));
    } while (q.next());
}

// Returns whether the day has clockings. An exception is logged, and the result set so far is
// returned.
bool AttendEngine::GetRawData(TAT_Emp& emp, const QString& at_date, const QString& staff_number,
                              QString card_number) {
    bool result = false;
    const AgentOptions& o = m_options;
    try {
        emp.staff_number = staff_number;
        emp.at_date = at_date;
        VP_DETAIL(m_log, 10,
                  QStringLiteral("  GetRawData: StfNo=") + staff_number + QStringLiteral("  ") + at_date +
                      QStringLiteral("  source=") + m_day.DataSourceMode + QStringLiteral(" AttendEdit=") +
                      BoolToText(o.AttendEdit));
        // The user's edited times stand for the day's clockings.
        if (o.AttendEdit && AddEditedDay(emp, at_date, staff_number)) return true;

        if (card_number.isEmpty()) {
            StoreRows q = m_store.CardOfStaff(staff_number);
            const bool found = q.found();
            if (m_log.DetailWanted(20))
                m_store.LogRead(QStringLiteral("GetRawDate=SQL1="), AttendStore::LoggedRead::CardOfStaff,
                                {staff_number});
            if (!found) {
                VP_DETAIL(m_log, 0,
                          QStringLiteral("GetRawData - No such staff - ") + staff_number +
                              QStringLiteral(" DB=") + m_store.ConnectionName() + QStringLiteral(" AL=") +
                              o.DBAlias);
                q.finish();
                return false;
            }
            card_number = q.Get(kCardNumberColumn).text;
            q.finish();
        }

        // The window depends on emp.sys_in, so the shift must already be on emp.
        const std::optional<DateWindow> window = MakeWindow(at_date, emp);
        if (!window) return false;
        const ClockRead read = ClockReadFor(staff_number, card_number, *window);
        if (m_log.DetailWanted(20))
            m_store.LogRead(QStringLiteral("GetRawData.SQL.add="), read.table,
                            {read.dates[0], read.dates[1], read.dates[2], read.key});
        using Table = ClockTable;
        // The chosen table decides the store call. Both TransR tables share one call, told apart
        // by the staff-or-card flag.
        StoreRows q = read.table == Table::TransC  ? m_store.TransC(read.dates, read.key)
                      : read.table == Table::Tmclk ? m_store.Tmclk(read.dates, read.key)
                      : read.table == Table::TransRParadox
                          ? m_store.TransRParadox(read.dates, read.key)
                          : m_store.TransR(read.dates, read.key, read.table == Table::TransRStaff);
        const bool rows = q.found();
        if (m_log.DetailWanted(20))
            VP_DETAIL(m_log, 20,
                      QStringLiteral("StfNo=") + staff_number + u',' + at_date +
                          QStringLiteral(": %1 records").arg(rows ? q.Count() : 0));
        // Reasons are gathered per day by AddClockRows, so the previous staff-day's are cleared
        // first.
        if (o.ClockReason) m_day.ClockReasons.clear();
        if (rows) result = AddClockRows(emp, q, read.table);
        q.finish();
        // Rows whose clockings were all left out are as if none had been read.
        if (result && emp.raw_list.empty() && !emp.left_out.empty()) result = false;

        // Door clockings can make the day count even when the transaction read found nothing.
        if (ChooseClockSource(m_day.DataSourceMode, o).doorClockings &&
            AddDoorClockings(emp, staff_number, *window))
            result = true;
    } catch (const std::exception& e) {
        m_log.WriteLog(QStringLiteral("<GetRawData>:") + QString::fromStdString(e.what()));
    }
    return result;
}

// Returns false only when the staff-day has no edited row, so the caller then reads clockings
// instead. An edited row whose fields are all blank still returns true and adds nothing.
bool AttendEngine::AddEditedDay(TAT_Emp& emp, const QString& at_date, const QString& staff_number) {
    StoreRows e = m_store.AttendEdit(staff_number, at_date);
    if (!e) {
        e.finish();
        return false;
    }
    const auto [in, out, otIn, otOut, spare] = e.Get(kEditedDayColumns);
    e.finish();
    VP_DETAIL(m_log, 0,
              QStringLiteral("    Found Edited attendance in AtdEdit:[") + in + QStringLiteral("],[") + out +
                  QStringLiteral("],[") + otIn + QStringLiteral("],[") + otOut + QStringLiteral("],[") +
                  spare + u']');
    // Every edited punch is marked edited, and each uses the job code of its part of the day.
    const QString yes = QStringLiteral("Y");
    if (!in.trimmed().isEmpty()) AddOneRawData(emp, at_date, in, QStringLiteral("I"), emp.work_jobcode, yes);
    // Out and overtime times go through CheckNextDay, so times before the shift start are dated
    // the next day. The in time and meal times always stay on at_date.
    if (!out.trimmed().isEmpty())
        AddOneRawData(emp, CheckNextDay(at_date, out, emp), out, QStringLiteral("O"), emp.work_jobcode, yes);
    if (!otIn.trimmed().isEmpty())
        AddOneRawData(emp, CheckNextDay(at_date, otIn, emp), otIn, QStringLiteral("I"), emp.ot.ot_jobcode,
                      yes);
    if (!otOut.trimmed().isEmpty())
        AddOneRawData(emp, CheckNextDay(at_date, otOut, emp), otOut, QStringLiteral("O"), emp.ot.ot_jobcode,
                      yes);
    // The spare field packs the meal break as two hhmm times: "12001300" gives an out at 1200 and
    // an in at 1300 on the meal job code. A field shorter than 8 characters gives only the out.
    if (!spare.trimmed().isEmpty()) {
        if (spare.size() >= 4)
            AddOneRawData(emp, at_date, spare.mid(0, 4), QStringLiteral("O"), emp.meal_jobcode, yes);
        if (spare.size() >= 8)
            AddOneRawData(emp, at_date, spare.mid(4, 4), QStringLiteral("I"), emp.meal_jobcode, yes);
    }
    return true;
}

// Direct tables get their key and dates at once. The TransR path may instead switch to trans_c
// when clockFirst is set and the card has rows there.
AttendEngine::ClockRead AttendEngine::ClockReadFor(const QString& staff_number, const QString& card_number,
                                                   const DateWindow& w) {
    using Table = ClockTable;
    const ClockSource source = ChooseClockSource(m_day.DataSourceMode, m_options);
    switch (source.table) {
    case Table::TransC: {
        if (m_log.DetailWanted(10))
            m_store.LogRead(QStringLiteral("    Zidazidad/Mervik: Time CLock.SQL="), Table::TransC,
                            {w.DT, w.NT, w.PT, card_number});
        return {Table::TransC, {w.DT, w.NT, w.PT}, card_number};
    }
    case Table::Tmclk:
        return {Table::Tmclk, {w.D8, w.N8, w.P8}, staff_number};
    case Table::TransRParadox:
        VP_DETAIL(m_log, 0, QStringLiteral("    GetRawData - From Paradox - KestroLAN"));
        return {Table::TransRParadox, {w.D8, w.N8, w.P8}, staff_number};
    default:
        break;
    }
    // UseClockJobCodes is set only on this path; the three cases above leave it unchanged.
    // AddClockRows reads it for source "D".
    m_day.UseClockJobCodes = false;
    if (source.clockFirst) {
        const QString count = m_store.TransCCount(card_number).trimmed();
        // The count comes back as text; a blank or zero count keeps the TransR read.
        m_day.UseClockJobCodes = !count.isEmpty() && count.toLongLong() > 0;
    }
    if (m_day.UseClockJobCodes) return {Table::TransC, {w.DT, w.NT, w.PT}, card_number};
    if (source.table == Table::TransRStaff) return {Table::TransRStaff, {w.DT, w.NT, w.PT}, staff_number};
    return {Table::TransRCard, {w.DT, w.NT, w.PT}, card_number};
}

// Rows are read as transactions under source "D" or an integrated clock, and otherwise as
// time-clock rows. It always returns true.
bool AttendEngine::AddClockRows(TAT_Emp& emp, StoreRows& q, ClockTable table) {
    const AgentOptions& o = m_options;
    const bool integratedClock = IntegratedClock(o);
    const QString& mode = m_day.DataSourceMode;
    const bool transactions = mode == u"D" || integratedClock;
    do {
        if (!transactions) {
            AddClocking(emp, q.Get(kTmclkColumns));
            continue;
        }
        // The two transaction tables have different column lists but give the same TransRow.
        const TransRow t = table == ClockTable::TransC ? q.Get(kTransCColumns) : q.Get(kTransRColumns);
        if (mode == u"D") {
            if (o.SelectedControllersOnly) {
                VP_DETAIL(m_log, 0,
                          QStringLiteral("GetRawData: SelectedCtrl dt,tm,crd,code=") + t.tr_date + u',' +
                              t.tr_time + u',' + t.tr_data + u',' + t.tr_code);
                // Only Zidazidad and Mervik rows carry a controller number; every other system's
                // rows count as controller "01".
                const QString controller = o.Integrated == u"ZIDAZIDAD" ? t.fep_no
                                           : o.Integrated == u"MERVIK"  ? t.qz4t_no
                                                                        : QStringLiteral("01");
                if (ControllerNotSelected(controller, t.dev_id)) {
                    VP_DETAIL(m_log, 0,
                              QStringLiteral("Controller not selected:") + controller + u',' + t.dev_id +
                                  u',' + t.tr_date);
                    // In a do-while, continue jumps to the q.next() check, so the row is skipped
                    // and the loop still advances.
                    continue;
                }
            }
            // With clock job codes the in/out code comes from the row's out flag and the job code
            // from its priority with a leading 0. Otherwise the row's own transaction code is used
            // with job code "000".
            if (m_day.UseClockJobCodes)
                AddOneRawData(emp, t.date, t.tr_time, t.out ? QStringLiteral("9") : QStringLiteral("0"),
                              u'0' + t.tr_priority, QString());
            else
                AddOneRawData(emp, t.date, t.tr_time, t.tr_code, QStringLiteral("000"), QString());
        } else {
            // Reached only under an integrated clock with a source other than "D", so the rows are
            // trans_c rows.
            const QString code = t.out ? QStringLiteral("9") : QStringLiteral("0");
            if (o.Integrated == u"MERVIK") {
                AddOneRawData(emp, t.date, t.tr_time.left(4), code, t.extra.mid(1, 3), QString());
                // "0000" in extra means no reason. Any other value's reason text is appended to
                // the day's list, separated by spaces.
                if (o.ClockReason && t.extra != u"0000") m_day.ClockReasons += u' ' + GetClockReason(t.extra);
            } else {
                AddOneRawData(emp, t.date, t.tr_time, code, u'0' + t.tr_priority, QString());
            }
        }
    } while (q.next());
    return true;
}

// Returns whether door clockings were added, or, under the user override, whether they replaced
// the day's clockings.
bool AttendEngine::AddDoorClockings(TAT_Emp& emp, const QString& staff_number, const DateWindow& w) {
    if (!m_options.ClockDataUserOverride) {
        StoreRows q = m_store.Tmclk({w.D8, w.N8, w.P8}, staff_number);
        const bool any = q.found();
        if (m_log.DetailWanted(10))
            m_store.LogRead(QStringLiteral("Door.TMCLK, rec count=%1SQL=").arg(any ? q.Count() : 0),
                            ClockTable::Tmclk, {w.D8, w.N8, w.P8, staff_number});
        if (any) AddRows(emp, q);
        q.finish();
        return any;
    }
    using Logged = AttendStore::LoggedRead;
    StoreRows q = m_store.TmclkInRow(w.D8, staff_number);
    const bool inRow = q.found();
    if (m_log.DetailWanted(20))
        m_store.LogRead(QStringLiteral("ClockDataUserOverride-Check For In Rec:Door.TMCLK, rec count=%1SQL=")
                            .arg(inRow ? q.Count() : 0),
                        Logged::TmclkInRow, {w.D8, staff_number});
    q.finish();
    // Without an in clocking on the day, the override does not apply, and clockings read earlier
    // are kept.
    if (!inRow) return false;
    // The user's own door clockings of the day replace whatever was read before.
    q = m_store.TmclkAll({w.D8, w.N8, w.P8}, staff_number);
    const bool any = q.found();
    if (m_log.DetailWanted(10))
        m_store.LogRead(QStringLiteral("ClockDataUserOverride, Rec> 0:Door.TMCLK, rec count=%1SQL=")
                            .arg(any ? q.Count() : 0),
                        Logged::TmclkAll, {w.D8, w.N8, w.P8, staff_number});
    // The earlier clockings are cleared even when this read finds none, so the day can end empty
    // yet return true.
    ReleaseRawDataMem(emp);
    if (any) AddRows(emp, q);
    q.finish();
    return true;
}

// A separate path that reads Mervik transactions by an extended id number instead of the card
// number. It returns whether any rows were found.
bool AttendEngine::GetIDNoRawData(TAT_Emp& emp, const QString& at_date, const QString& staff_number,
                                  const QString& /*card_number*/) {
    const AgentOptions& o = m_options;
    return CatchAndLog(m_log, QStringLiteral("<GetIDNoRawData>:"), false, [&]() -> bool {
        VP_DETAIL(m_log, 20,
                  QStringLiteral("  Integrated=[") + o.Integrated + QStringLiteral("],  ExtendedIdNo=") +
                      BoolToText(o.ExtendedIDNo));
        // Only Mervik with ExtendedIDNo set uses this path; otherwise it reads nothing.
        if (!(o.Integrated == u"MERVIK" && o.ExtendedIDNo)) return false;
        // This path logs by ATA_Details alone, not by the detail levels used elsewhere.
        const bool trace = o.ATA_Details > 0;
        emp.staff_number = staff_number;
        emp.at_date = at_date;
        if (trace)
            m_log.WriteLog(QStringLiteral("GetIDNoRawData=") + staff_number + u' ' + at_date +
                           QStringLiteral(" source=") + m_day.DataSourceMode);
        using Logged = AttendStore::LoggedRead;
        if (trace)
            m_store.LogRead(QStringLiteral("GetIDNoRawDate=SQL1="), Logged::ExtendedId, {staff_number});
        StoreRows q = m_store.ExtendedId(staff_number);
        if (!q) {
            if (trace)
                m_log.WriteLog(QStringLiteral("GetIDNoRawData - No such staff - ") + staff_number +
                               QStringLiteral(" DB=") + m_store.ConnectionName() + QStringLiteral(" AL=") +
                               o.DBAlias);
            q.finish();
            return false;
        }
        const QString idNo = q.Get(kIdNoColumn).text;
        q.finish();
        // Longer ids keep 10 characters ending at ExtendedIDLength: with length 14, mid(4, 10)
        // keeps the last ten of a fourteen-character id.
        const QString id = o.ExtendedIDLength < 11 ? idNo : idNo.mid(o.ExtendedIDLength - 10, 10);
        const std::optional<DateWindow> window = MakeWindow(at_date, emp);
        if (!window) return false;
        const DateWindow& w = *window;
        const QVariantList values = {w.DT, w.NT, w.PT, id};
        if (trace) m_store.LogRead(QStringLiteral("SQL.add="), Logged::TransRById, values);
        q = m_store.TransRById({w.DT, w.NT, w.PT}, id);
        const bool rows = q.found();
        if (trace)
            m_store.LogRead(
                QStringLiteral("dt_s, dt2=") + at_date + u',' + w.N8 +
                    QStringLiteral(" Trans_r/tmclk Cnt=%1 GetRawData SQL = ").arg(rows ? q.Count() : 0),
                Logged::TransRById, values);
        if (rows) {
            do {
                const TransRow t = q.Get(kTransRColumns);
                AddOneRawData(emp, t.date, t.tr_time, t.tr_code, QStringLiteral("000"), QString());
            } while (q.next());
        }
        q.finish();
        return rows;
    });
}

} // namespace vp
