// Whole staff-days through the engine, stored on SQLite and PostgreSQL.
#include "agent/engine/attend_store.h"
#include "agent/engine/staff_queries.h"
#include "agent/records/record_fields.h"
#include "tests/agent/engine/engine_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>

namespace vp::test {
namespace {

using Pipeline = EngineTest;

// The day every test mostly works on, in the YYYYMMDD form the tables use; it is a Monday, so
// 20040106 to 20040110 are Tuesday to Saturday.
const QString kMon = QStringLiteral("20040105");

// One staff member through four kinds of day: a worked day with a lunch gap, a day with no
// clockings, a day listed in holdate, and a Saturday.
TEST_P(Pipeline, NormalDayAbsentDayAndHoliday) {
    Staff(QStringLiteral("S1"));
    // The first character of the time picks the code: 0800 is clocked in ("I") and 1730 out ("O").
    for (const char* t : {"0800", "1730"})
        Clock(QStringLiteral("S1"), kMon, QLatin1String(t),
              t[0] == '0' ? QStringLiteral("I") : QStringLiteral("O"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("1200"), QStringLiteral("O"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("1300"), QStringLiteral("I"));
    Process(QStringLiteral("S1"), kMon);
    QVariantMap row = Row(QStringLiteral("S1"), kMon);
    // The remark holds the four clockings as HH:MM, with two spaces after the first and twelve
    // trailing spaces, 36 characters in all.
    EXPECT_EQ(row[QStringLiteral("at_remark")].toString(),
              QStringLiteral("08:00  12:00 13:00 17:30") + QString(12, u' '));
    EXPECT_EQ(row[QStringLiteral("absent")].toString(), QStringLiteral("N"));
    // 570 is the whole span from 08:00 to 17:30, so the 12:00 to 13:00 gap is not taken off
    // total_wmin.
    EXPECT_EQ(row[QStringLiteral("total_wmin")].toInt(), 570);
    // With no overtime the field is kept as five spaces, not left empty.
    EXPECT_EQ(row[QStringLiteral("ot_in")].toString(), QStringLiteral("     "));
    // The fixture's staff set-up gives each staff member the card "C" followed by the staff
    // number; the read-ahead plan below builds the same card numbers.
    EXPECT_EQ(row[QStringLiteral("card_number")].toString(), QStringLiteral("CS1"));
    EXPECT_EQ(row[QStringLiteral("dp_code")].toString(), QStringLiteral("D01"));

    // With no clockings the day is stored as absent and the reason goes to the log.
    Process(QStringLiteral("S1"), QStringLiteral("20040106")); // no clockings
    row = Row(QStringLiteral("S1"), QStringLiteral("20040106"));
    EXPECT_EQ(row[QStringLiteral("at_remark")].toString(), QStringLiteral("[Absent]"));
    EXPECT_EQ(row[QStringLiteral("absent")].toString(), QStringLiteral("Y"));
    EXPECT_TRUE(Logged(QStringLiteral("  No Raw Data or shift not found")));

    // The doubled quote is SQL escaping, so the stored name holds one quote and the remark must
    // show it unchanged.
    Exec(QStringLiteral("insert into holdate values('20040107','O''Neil Day')"));
    Process(QStringLiteral("S1"), QStringLiteral("20040107"));
    row = Row(QStringLiteral("S1"), QStringLiteral("20040107"));
    EXPECT_EQ(row[QStringLiteral("at_remark")].toString(), QStringLiteral("[O'Neil Day]"))
        << "one quote stored";
    EXPECT_EQ(row[QStringLiteral("absent")].toString(), QStringLiteral("N"));
    EXPECT_EQ(row[QStringLiteral("holiday")].toString(), QStringLiteral("Y"));

    // No holdate row and no clockings, yet the day is a rest day rather than absent.
    Process(QStringLiteral("S1"), QStringLiteral("20040110")); // a Saturday, standard off day
    row = Row(QStringLiteral("S1"), QStringLiteral("20040110"));
    EXPECT_EQ(row[QStringLiteral("off_day")].toString(), QStringLiteral("Y"));
    EXPECT_EQ(row[QStringLiteral("at_remark")].toString(), QStringLiteral("[Rest Day]"));
}

// A name is stored with each double quote and each backtick turned into a space, while single
// quotes stay.
TEST_P(Pipeline, NamesKeepSingleQuotesAndLoseDoubleQuotes) {
    Staff(QStringLiteral("S2"), QStringLiteral("N"), QStringLiteral("NONE"), QString(),
          QStringLiteral("O'Neil \"Jr\" `x`"));
    Process(QStringLiteral("S2"), kMon);
    // Traced: "O'Neil \"Jr\" `x`" becomes "O'Neil", space, space, "Jr", space, space, space, "x",
    // space.
    EXPECT_EQ(Row(QStringLiteral("S2"), kMon)[QStringLiteral("name")].toString(),
              QStringLiteral("O'Neil  Jr   x "));
}

// Processing a day again replaces its vm_attnd row but leaves the late/early reason row, and a
// reason typed into it between the two runs, in place.
TEST_P(Pipeline, ProcessedTwiceOneRowAndReasonRowKept) {
    // Options are read when the engine is built, so every test changes m_options before calling
    // MakeEngine.
    m_options.LateEarlyReason = true;
    MakeEngine();
    Staff(QStringLiteral("S1"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("0815"), QStringLiteral("I"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("1730"), QStringLiteral("O"));
    Process(QStringLiteral("S1"), kMon);
    Exec(QStringLiteral("update vm_lerea set late_reason='traffic'"));
    Process(QStringLiteral("S1"), kMon);
    // 15 is the 08:15 clock-in against the 08:00 start.
    EXPECT_EQ(Row(QStringLiteral("S1"), kMon)[QStringLiteral("late_min")].toInt(), 15);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from vm_attnd")), QStringLiteral("1"));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from vm_lerea")), QStringLiteral("1"));
    EXPECT_EQ(Scalar(QStringLiteral("select late_reason from vm_lerea")), QStringLiteral("traffic"));
    // The reason row still records the clock-in time of the day it belongs to.
    EXPECT_EQ(Scalar(QStringLiteral("select in_time from vm_lerea")), QStringLiteral("0815"));
}

// Saving a day deletes its old row and inserts the new one; when the insert is refused, the delete
// and the reason-row insert must be undone with it.
TEST_P(Pipeline, AFailedInsertLeavesThePreviousRow) {
    m_options.LateEarlyReason = true;
    MakeEngine();
    Staff(QStringLiteral("S1"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("0800"), QStringLiteral("I"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("1730"), QStringLiteral("O"));
    Process(QStringLiteral("S1"), kMon);
    ASSERT_FALSE(Row(QStringLiteral("S1"), kMon).isEmpty());
    // Emptying vm_lerea first means a count of 0 afterwards shows that the reason row written by
    // the failed save was rolled back too.
    Exec(QStringLiteral("delete from vm_lerea"));
    // The refusing trigger is spelled differently per database: PostgreSQL needs a plpgsql trigger
    // function, SQLite raises inside the trigger body.
    if (m_db->IsPostgres()) {
        Exec(QStringLiteral(
            "create function vp_refuse() returns trigger as $$ begin raise exception 'refused'; end; "
            "$$ language plpgsql"));
        Exec(QStringLiteral(
            "create trigger vp_refuse before insert on vm_attnd for each row execute function vp_refuse()"));
    } else {
        Exec(QStringLiteral(
            "create trigger vp_refuse before insert on vm_attnd begin select raise(abort, 'refused'); end"));
    }
    // An earlier clock-in changes the day, so the second save would write an in_time of 0700 if it
    // went through.
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("0700"), QStringLiteral("I"));
    Process(QStringLiteral("S1"), kMon);
    const QVariantMap row = Row(QStringLiteral("S1"), kMon);
    ASSERT_FALSE(row.isEmpty()) << "the old row survives";
    // 0800 is the first run's clock-in, proving the stored row is the old one.
    EXPECT_EQ(row[QStringLiteral("in_time")].toString(), QStringLiteral("0800"));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from vm_lerea")), QStringLiteral("0"))
        << "rolled back too";
    EXPECT_TRUE(Logged(QStringLiteral("<SavetoAttendFile>")));
    // The log shows the save step by name and the delete statement it ran, with the values written
    // in.
    EXPECT_TRUE(
        Logged(QStringLiteral("s2=[delete from vm_attnd where staff_number='S1' and at_date='20040105']")));
}

// The stored rows' column lists are the tables' columns, in the tables' order (the statements bind
// by position).
TEST_P(Pipeline, StoredRowsNameTheTablesColumnsInOrder) {
    // Reads a table's column names from a query that returns no rows, lowercased so that both
    // databases give the same spelling.
    const auto columnsOf = [&](const QString& table) {
        QSqlQuery q(m_db->Db());
        EXPECT_TRUE(q.exec(QStringLiteral("select * from %1 where 1=0").arg(table)));
        QStringList names;
        for (int i = 0; i < q.record().count(); ++i)
            names << q.record().fieldName(i).toLower();
        return names;
    };
    // Collects the names from a row type's column table, in its declared order.
    const auto names = [](const auto& columns) {
        QStringList out;
        for (const auto& c : columns)
            out << QLatin1String(c.name);
        return out;
    };
    // Lists are compared whole, so a column out of order fails here before a positional bind could
    // put a value in the wrong column.
    EXPECT_EQ(names(RowColumns<AttendRow>::kColumns), columnsOf(QStringLiteral("vm_attnd")));
    EXPECT_EQ(names(RowColumns<OtsapRow>::kColumns), columnsOf(QStringLiteral("otsap")));
    EXPECT_EQ(names(RowColumns<LateEarlyRow>::kColumns), columnsOf(QStringLiteral("vm_lerea")));
}

// Covers two things: a staff member whose shift cannot be found, and removing a vm_attnd row whose
// staff number has no staff record.
TEST_P(Pipeline, ShiftNotDefinedAndPhantoms) {
    m_options.ClearAttendPhantom = true;
    MakeEngine();
    // The row for "GONE" has no matching staff set-up; with ClearAttendPhantom on it must be gone
    // after processing.
    Exec(QStringLiteral("insert into vm_attnd(at_date,staff_number) values('20040101','GONE')"));
    // The second argument "Y" sets this staff member up so that the shift lookup fails, and the
    // day is stored with a remark instead.
    Staff(QStringLiteral("S3"), QStringLiteral("Y"));
    Clock(QStringLiteral("S3"), kMon, QStringLiteral("0800"), QStringLiteral("I"));
    Process(QStringLiteral("S3"), kMon);
    EXPECT_EQ(Row(QStringLiteral("S3"), kMon)[QStringLiteral("at_remark")].toString(),
              QStringLiteral("[Shift Not Defined]"));
    EXPECT_TRUE(Row(QStringLiteral("GONE"), QStringLiteral("20040101")).isEmpty());
    // The log records that the phantom clean-up was on for the run.
    EXPECT_TRUE(Logged(QStringLiteral("  ClearAttendPhantom ON")));
}

// Each case sets options, optionally seeds an otsap row, clocks in at 0800 and out at the given
// time, then checks the stored overtime, total and otsap outcome.
TEST_P(Pipeline, OvertimeStorageRules) {
    struct Case {
        const char* name;
        std::function<void(AgentOptions&)> options;
        // ot_approved is seeded as N or Y, and the seeded ot_hours are "  9.99" so that a kept row
        // can be told from a rewritten one.
        const char* otsap; // an otsap row before the day: ot_approved value, or nullptr
        const char* out;
        int ot_min;
        int total;
        // "keep" checks only that the seeded hours are unchanged.
        const char* otsapAfter; // ot_hours of the otsap row after, or "short" for an unfilled row, or ""
    };
    // Traced: out at 1915 gives a total of 675 (0800 to 1915) and, from the 1800 overtime start,
    // 75 minutes, of which 60 are stored; WorkHrExcOT gives 675 − 60 = 615; out at 1930 gives 90
    // minutes, written as "  1.50" hours, and a total of 690.
    const Case cases[] = {
        {"plain", [](AgentOptions&) {}, nullptr, "1915", 60, 675, ""},
        {"worked hours without overtime", [](AgentOptions& o) { o.WorkHrExcOT = true; }, nullptr, "1915", 60,
         615, ""},
        {"approval missing: a row waits", [](AgentOptions& o) { o.OTApproval = true; }, nullptr, "1915", 60,
         675, "short"},
        {"not approved: no overtime", [](AgentOptions& o) { o.OTApproval = true; }, "N", "1915", 0, 675,
         "keep"},
        {"adjust: new row with hours", [](AgentOptions& o) { o.OTApprovalAdjust = true; }, nullptr, "1930",
         90, 690, "  1.50"},
        {"adjust: unapproved row replaced", [](AgentOptions& o) { o.OTApprovalAdjust = true; }, "N", "1930",
         90, 690, "  1.50"},
        {"adjust: approved row kept", [](AgentOptions& o) { o.OTApprovalAdjust = true; }, "Y", "1930", 90,
         690, "  9.99"},
    };
    for (const Case& c : cases) {
        // The tables are cleared each time round, so no case sees rows left behind by the one
        // before.
        Exec(QStringLiteral("delete from vm_attnd"));
        Exec(QStringLiteral("delete from otsap"));
        Exec(QStringLiteral("delete from vm_tmclk"));
        Exec(QStringLiteral("delete from cards"));
        Exec(QStringLiteral("delete from vm_cdext"));
        // Reset so that an earlier case's switch does not carry into this one.
        m_options = AgentOptions{};
        m_options.ATA_Details = 999;
        c.options(m_options);
        MakeEngine();
        Staff(QStringLiteral("S1"));
        if (c.otsap)
            Exec(QStringLiteral("insert into otsap(at_date,staff_number,ot_hours,ot_approved) "
                                "values('%1','S1','  9.99','%2')")
                     .arg(kMon, QLatin1String(c.otsap)));
        Clock(QStringLiteral("S1"), kMon, QStringLiteral("0800"), QStringLiteral("I"));
        Clock(QStringLiteral("S1"), kMon, QLatin1String(c.out), QStringLiteral("O"));
        Process(QStringLiteral("S1"), kMon);
        const QVariantMap row = Row(QStringLiteral("S1"), kMon);
        EXPECT_EQ(row[QStringLiteral("ot_min")].toInt(), c.ot_min) << c.name;
        EXPECT_EQ(row[QStringLiteral("total_wmin")].toInt(), c.total) << c.name;
        EXPECT_EQ(row[QStringLiteral("ot_in")].toString(), QStringLiteral("1800")) << c.name;
        const QString hours = Scalar(QStringLiteral("select ot_hours from otsap"));
        const QString count = Scalar(QStringLiteral("select count(*) from otsap"));
        // A waiting row is one otsap row whose ot_hours are empty.
        if (QLatin1String(c.otsapAfter) == u"short") {
            EXPECT_EQ(count, QStringLiteral("1")) << c.name;
            EXPECT_EQ(hours, QString()) << c.name;
        } else if (QLatin1String(c.otsapAfter) == u"keep") {
            EXPECT_EQ(hours, QStringLiteral("  9.99")) << c.name;
        } else if (*c.otsapAfter) {
            EXPECT_EQ(count, QStringLiteral("1")) << c.name;
            EXPECT_EQ(hours, QLatin1String(c.otsapAfter)) << c.name;
        } else {
            EXPECT_EQ(count, QStringLiteral("0")) << c.name;
        }
    }
    // Checked once, on the row the last case leaves behind.
    EXPECT_EQ(Scalar(QStringLiteral("select depart_desc from otsap")), QString());
}

// With the pre-overtime split, the time before the shift is stored as one text: "  90" (minutes
// from 06:30 to 08:00), then 0630, then 0800.
TEST_P(Pipeline, PreOvertimeSplitIsStoredAsText) {
    m_options.PreOvertime = m_options.PreOTSplit = true;
    MakeEngine();
    Staff(QStringLiteral("S1"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("0630"), QStringLiteral("I"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("1730"), QStringLiteral("O"));
    Process(QStringLiteral("S1"), kMon);
    EXPECT_EQ(Row(QStringLiteral("S1"), kMon)[QStringLiteral("pre_ot")].toString(),
              QStringLiteral("  9006300800"));
}

// Weekday times from the options replace the shift times for that day, and the clock windows are
// built around them.
TEST_P(Pipeline, SpecialWeekdayTimesAndHalfDays) {
    m_options.SatInOutTime = QStringLiteral("0700-1200");
    m_options.FriInOutTime = QStringLiteral("0730-1600");
    m_options.FriLunchInOutTime = QStringLiteral("1130-1200");
    m_options.SatOTOffsetMin = 15;
    MakeEngine();
    // GetSysParam fills the system set-up and CopyEmpPtr derives the set-up for one date from it;
    // the second call reuses day and overwrites it.
    TAT_Emp sys;
    m_engine->GetSysParam(sys);
    TAT_Emp day;
    m_engine->CopyEmpPtr(sys, day, QStringLiteral("20040110")); // Saturday
    // Each window runs 30 minutes either side of the Saturday times 0700 and 1200.
    EXPECT_EQ(
        QStringList({day.in_lower, day.sys_in, day.in_upper, day.out_lower, day.sys_out, day.out_upper}),
        QStringList({"0630", "0700", "0730", "1130", "1200", "1230"}));
    EXPECT_EQ(day.ot.ot_offset, QStringLiteral("15"));
    // Saturday has no lunch times of its own here, so lunch out falls at the end of the day.
    EXPECT_EQ(day.lunch_out, QStringLiteral("1200"));
    m_engine->CopyEmpPtr(sys, day, QStringLiteral("20040109")); // Friday
    EXPECT_EQ(day.sys_in, QStringLiteral("0730"));
    EXPECT_EQ(day.sys_out, QStringLiteral("1600"));
    EXPECT_EQ(day.lunch_out, QStringLiteral("1130"));
    // 1230 is 30 minutes past the Friday lunch end of 1200.
    EXPECT_EQ(day.lunchin_upper, QStringLiteral("1230"));
    // Friday does not take the Saturday offset of 15.
    EXPECT_EQ(day.ot.ot_offset, QStringLiteral("30"));

    // Half-day leave: clockings after the meal move the start; before it, the end.
    Exec(QStringLiteral("insert into vm_leave values('HL','Half leave','Y')"));
    Staff(QStringLiteral("S1"));
    Exec(
        QStringLiteral("insert into vm_ssche(staff_number,shift_date,leave_tag) values('S1','20040105','HL'),"
                       "('S1','20040106','HL')"));
    // Clocked only after the meal, so the day's start moves to 1300 and arriving then is not late.
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("1300"), QStringLiteral("I"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("1730"), QStringLiteral("O"));
    Process(QStringLiteral("S1"), kMon);
    EXPECT_TRUE(Logged(QStringLiteral("  Out_lower adjusted to 1300 due to Morning half-day leave.")));
    QVariantMap row = Row(QStringLiteral("S1"), kMon);
    EXPECT_EQ(row[QStringLiteral("late_min")].toInt(), 0);
    EXPECT_EQ(row[QStringLiteral("leave_tag")].toString(), QStringLiteral("HL"));
    // The second day is clocked only up to the meal, so leaving at 1200 is not early.
    Clock(QStringLiteral("S1"), QStringLiteral("20040106"), QStringLiteral("0800"), QStringLiteral("I"));
    Clock(QStringLiteral("S1"), QStringLiteral("20040106"), QStringLiteral("1200"), QStringLiteral("O"));
    Process(QStringLiteral("S1"), QStringLiteral("20040106"));
    row = Row(QStringLiteral("S1"), QStringLiteral("20040106"));
    EXPECT_EQ(row[QStringLiteral("early_min")].toInt(), 0) << "the afternoon was on leave";
    // The leave description is added at the end of the remark.
    EXPECT_TRUE(row[QStringLiteral("at_remark")].toString().endsWith(QStringLiteral("[Half leave]")));
}

TEST_P(Pipeline, AHalfDayTakesNoBreakOrMealFromTheNextDay) {
    // The next day is a full day with both breaks and the meal; none of it belongs to the half day.
    m_settings.BreakSelect = QStringLiteral("XXX_____");
    // HL comes from vm_leave and is used without extended leave control; HM and HA come from
    // vm_leavetype and are used with it.
    Exec(QStringLiteral("insert into vm_leave values('HL','Half leave','Y')"));
    Exec(QStringLiteral("insert into vm_leavetype(tag_name,leave_desc,half_day,am_pm,cancel_inout) values"
                        "('HM','Half morning','1',1,0),('HA','Half afternoon','1',0,0)"));
    Staff(QStringLiteral("S1"));
    const QString next = QStringLiteral("20040106");
    // Each entry is a four-digit time followed by its code; all are on the next day and stay
    // through every case.
    for (const char* t : {"0800I", "1000O", "1015I", "1155O", "1305I", "1500O", "1515I", "1730O"})
        Clock(QStringLiteral("S1"), next, QLatin1String(t).left(4), QLatin1String(t).mid(4));
    const struct {
        const char* name;
        int extended;
        const char* tag;
        const char* in;
        const char* out;
        // Four spaces means no punch was taken for that column.
        const char* mealOut; // the half day's own punches inside its meal windows
        const char* mealIn;
    } cases[] = {
        {"morning", 0, "HL", "1300", "1730", "    ", "1300"},
        {"morning, extended leave control", 1, "HM", "1200", "1730", "    ", "    "},
        {"afternoon", 0, "HL", "0800", "1200", "1200", "    "},
        {"afternoon, extended leave control", 1, "HA", "0800", "1300", "    ", "    "},
    };
    for (const auto& c : cases) {
        // Only the half day's schedule and clockings are cleared, so every case sees the same next
        // day.
        Exec(QStringLiteral("delete from vm_ssche"));
        Exec(QStringLiteral("delete from vm_tmclk where tc_date='20040105'"));
        Exec(QStringLiteral(
                 "insert into vm_ssche(staff_number,shift_date,leave_tag) values('S1','20040105','%1')")
                 .arg(QLatin1String(c.tag)));
        Clock(QStringLiteral("S1"), kMon, QLatin1String(c.in), QStringLiteral("I"));
        Clock(QStringLiteral("S1"), kMon, QLatin1String(c.out), QStringLiteral("O"));
        m_options.ExtendedLeaveControl = c.extended;
        MakeEngine();
        Process(QStringLiteral("S1"), kMon);
        const QVariantMap row = Row(QStringLiteral("S1"), kMon);
        EXPECT_EQ(row[QStringLiteral("in_time")].toString(), QLatin1String(c.in)) << c.name;
        const QStringList breaks = {
            row[QStringLiteral("brk1_out")].toString(), row[QStringLiteral("brk1_in")].toString(),
            row[QStringLiteral("meal_out")].toString(), row[QStringLiteral("meal_in")].toString(),
            row[QStringLiteral("brk2_out")].toString(), row[QStringLiteral("brk2_in")].toString()};
        // Only the half day's own punch at 1300 or 1200 may land in a meal column; the next day's
        // breaks and meal must not.
        EXPECT_EQ(breaks, QStringList({"    ", "    ", QLatin1String(c.mealOut), QLatin1String(c.mealIn),
                                       "    ", "    "}))
            << c.name;
        EXPECT_EQ(row[QStringLiteral("meal_late_min")].toInt(), 0) << c.name;
        EXPECT_EQ(row[QStringLiteral("meal_early_min")].toInt(), 0) << c.name;
    }
}

TEST_P(Pipeline, EmptyTextsAreStoredAsEmptyTexts) {
    // Reports select on = '' and <> '****': an empty value must not reach a table as NULL.
    m_options.ExtendedLeaveControl = 1; // the leave tag is stored empty
    m_options.OTApproval = true;        // the day waits in a short otsap row; its approval stays empty
    m_options.LateEarlyReason = true;
    MakeEngine();
    // With no codes set, the row still has to hold empty texts in those columns.
    Staff(QStringLiteral("S1")); // no sc_code, br_code or cp_code
    Exec(QStringLiteral("insert into vm_leavetype(tag_name,leave_desc,half_day,am_pm,cancel_inout) "
                        "values('AL','Annual','0',0,0)"));
    Exec(QStringLiteral(
        "insert into vm_ssche(staff_number,shift_date,leave_tag) values('S1','20040105','AL')"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("0800"), QStringLiteral("I"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("1900"), QStringLiteral("O"));
    Process(QStringLiteral("S1"), kMon);
    ASSERT_EQ(Scalar(QStringLiteral("select count(*) from vm_attnd")), QStringLiteral("1"));
    // A NULL would fail = '' as well, so a count of 1 proves the column holds an empty text.
    for (const char* column : {"sc_code", "br_code", "cp_code", "spare_flag1", "spare_flag2", "leave_tag",
                               "ot_approved", "ot_approved_by", "pre_ot"})
        EXPECT_EQ(
            Scalar(QStringLiteral("select count(*) from vm_attnd where %1 = ''").arg(QLatin1String(column))),
            QStringLiteral("1"))
            << column;
    EXPECT_EQ(
        Scalar(QStringLiteral("select count(*) from otsap where ot_approved = '' and ot_approved_by = '' "
                              "and name = ''")),
        QStringLiteral("1"));
    EXPECT_EQ(
        Scalar(QStringLiteral("select count(*) from vm_lerea where late_reason = '' and approved_by = ''")),
        QStringLiteral("1"));
}

// First: with GroupByDepartment on, a day's clockings fill the stored columns in order, whatever
// their codes, including the next day's 0300, and out_time stays blank.
TEST_P(Pipeline, GroupByDepartmentAndCodedOvertimeSwitch) {
    m_options.GroupByDepartment = true;
    MakeEngine();
    Staff(QStringLiteral("S1"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("0755"), QStringLiteral("I"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("1203"), QStringLiteral("O"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("1701"), QStringLiteral("I"));
    Clock(QStringLiteral("S1"), QStringLiteral("20040106"), QStringLiteral("0300"), QStringLiteral("O"));
    Process(QStringLiteral("S1"), kMon);
    const QVariantMap row = Row(QStringLiteral("S1"), kMon);
    EXPECT_EQ(row[QStringLiteral("in_time")].toString(), QStringLiteral("0755"));
    EXPECT_EQ(row[QStringLiteral("brk1_out")].toString(), QStringLiteral("1203"));
    EXPECT_EQ(row[QStringLiteral("brk1_in")].toString(), QStringLiteral("1701"));
    EXPECT_EQ(row[QStringLiteral("meal_out")].toString(), QStringLiteral("0300"));
    EXPECT_EQ(row[QStringLiteral("out_time")].toString(), QStringLiteral("    "));

    // Second: a coded overtime mode in vm_sys with IgnoreInOutCOde on.
    Exec(QStringLiteral("update vm_sys set ot_mode='2'"));
    m_options.IgnoreInOutCOde = true;
    m_options.GroupByDepartment = false;
    MakeEngine();
    // Processed twice to show that the switch-off is logged only once in the run.
    Process(QStringLiteral("S1"), kMon);
    Process(QStringLiteral("S1"), kMon);
    // Switched off at the first staff member with coded overtime, for the rest of the run; the
    // settings as read stay.
    EXPECT_EQ(m_log.Lines()
                  .filter(QStringLiteral("  Adjusted IgnoreInOutCode=0 under Coded Based OT (OT_Mode=C)"))
                  .size(),
              1);
    EXPECT_TRUE(m_options.IgnoreInOutCOde);
}

// The staff queries have to run as written on both databases.
TEST_P(Pipeline, StaffSelectionsRunOnBothDatabases) {
    Staff(QStringLiteral("S1"));
    Staff(QStringLiteral("S2"));
    // A bare cards row without the fixture's full staff set-up is not counted among all staff.
    Exec(QStringLiteral("insert into cards(staff_number) values('NOEXT')"));
    Exec(QStringLiteral("insert into vm_attnd(at_date,staff_number) values('20040105','S1')"));
    QSqlQuery q(m_db->Db());
    ASSERT_TRUE(q.exec(AllStaffQuery()));
    int all = 0;
    while (q.next())
        ++all;
    // Only S1 and S2 are counted.
    EXPECT_EQ(all, 2);
    // The query takes the date as its one bound value; S1 has a vm_attnd row on that date, so only
    // S2 is left.
    ASSERT_TRUE(q.prepare(StaffWithoutAttendanceQuery()));
    q.addBindValue(kMon);
    ASSERT_TRUE(q.exec());
    QStringList staff;
    while (q.next())
        staff << q.value(QStringLiteral("staff_number")).toString();
    EXPECT_EQ(staff, QStringList{QStringLiteral("S2")});
}

// The attend figures that `atdcalc day` computes for emp's set-up and these clockings
// ([cd_date, cd_time, cd_jobcode, cd_inout, cd_edited] each).
QJsonObject AtdcalcDay(const TAT_Emp& emp, const QJsonArray& punches) {
    // Both field tables pair a JSON name with a pointer to member, so each set-up field is written
    // under its own name.
    QJsonObject e, ot;
    for (const auto& field : EmpTextFields())
        e[QLatin1String(field.name)] = emp.*field.member;
    for (const auto& field : OTEntryFields())
        ot[QLatin1String(field.name)] = emp.ot.*field.member;
    e[QStringLiteral("ot")] = ot;
    e[QStringLiteral("shift_data_window")] = emp.shift_data_window;
    const QJsonObject input{{QStringLiteral("emp"), e}, {QStringLiteral("punches"), punches}};
    QProcess p;
    // ATDCALC_PATH is given at build time; the input goes in on standard input.
    p.start(QStringLiteral(ATDCALC_PATH), {QStringLiteral("day"), QStringLiteral("-")});
    p.write(QJsonDocument(input).toJson());
    // Closing the write side gives the tool the end of its input.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    // Standard error is printed only when the exit code is not zero.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // If the output is not a JSON object, this gives an empty object and every figure compared
    // later comes out empty.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object()[QStringLiteral("attend")].toObject();
}

// A stored clocking whose time is no time is left out of its day, on the staff-day path and when
// the batch's rows are read ahead: the stored row is the day `atdcalc day` computes from the
// same clockings, and one log line names the staff member, the day and the value.
TEST_P(Pipeline, AMalformedStoredClockingIsLeftOutOfItsDay) {
    // Each case has one clocking whose time is malformed: 2400, minutes of 60, an empty time, or a
    // time padded with spaces.
    struct Case {
        const char* staff;
        std::vector<std::pair<const char*, const char*>> clockings; // time, code
        const char* malformed;
    };
    const Case cases[] = {
        {"S1", {{"0757", "I"}, {"1200", "O"}, {"1310", "I"}, {"2400", "O"}}, "2400"},
        {"S2", {{"0860", "I"}, {"1200", "O"}, {"1310", "I"}, {"1900", "O"}}, "0860"},
        {"S3", {{"0757", "I"}, {"1200", "O"}, {"", "O"}, {"1310", "I"}, {"1930", "O"}}, ""},
        {"S4", {{"0757", "I"}, {"  80", "I"}, {"1730", "O"}}, "  80"},
    };
    // All four staff members are set up first, so one read-ahead plan can cover them all.
    QStringList staff;
    for (const Case& c : cases) {
        staff << QLatin1String(c.staff);
        Staff(staff.last());
        for (const auto& [time, code] : c.clockings)
            Clock(staff.last(), kMon, QLatin1String(time), QLatin1String(code));
    }
    // The figures compared by name with the tool's output; total work is compared separately
    // because its name differs.
    const QStringList figures = {"in_time",   "out_time", "meal_out", "meal_in", "late_min",
                                 "early_min", "ot_min",   "inc",      "absent"};
    // The same clockings go through twice: first one staff-day at a time, then with the batch's
    // rows read ahead.
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "read ahead" : "staff-day");
        Exec(QStringLiteral("delete from vm_attnd"));
        // Cleared so that each pass must log each left-out clocking exactly once.
        m_log.Clear();
        // The set-up the engine used for each staff member, saved so that the tool gets the same
        // one.
        std::map<QString, TAT_Emp> used;
        {
            // The batch exists only in the read-ahead pass and ends with this block.
            std::optional<AttendEngine::Batch> batch;
            if (ahead) batch.emplace(*m_engine);
            AheadPlan plan;
            plan.staff = staff;
            for (const QString& s : staff)
                plan.cards << QStringLiteral("C") + s;
            plan.firstDate = plan.lastDate = kMon;
            plan.tmclk = true;
            // The read-ahead has to start before any day is processed.
            if (ahead) ASSERT_TRUE(m_engine->BeginAhead(plan, 0));
            for (const QString& s : staff) {
                Process(s, kMon);
                used[s] = m_records.CurEmp;
            }
            if (ahead) {
                EXPECT_TRUE(m_engine->EndAhead());
                // Settling the read-ahead must leave nothing over.
                EXPECT_TRUE(m_engine->SettleAhead().empty());
            }
        }
        for (const Case& c : cases) {
            const QString s = QLatin1String(c.staff);
            QJsonArray punches;
            // The tool also gets the malformed clocking, with job code "000" and not edited, so it
            // has to leave it out itself.
            for (const auto& [time, code] : c.clockings)
                punches.append(QJsonArray{kMon, QLatin1String(time), QStringLiteral("000"),
                                          QLatin1String(code), QStringLiteral("N")});
            const QJsonObject expected = AtdcalcDay(used[s], punches);
            const QVariantMap row = Row(s, kMon);
            ASSERT_FALSE(row.isEmpty()) << c.staff;
            for (const QString& f : figures)
                EXPECT_EQ(row[f].toString(), expected[f].toString()) << c.staff << ' ' << f.toStdString();
            EXPECT_EQ(row[QStringLiteral("total_wmin")].toString(),
                      expected[QStringLiteral("total_work")].toString())
                << c.staff;
            // The expected line stops at "code [" and is matched as part of a log line, so the
            // code is not checked.
            const QString line =
                QStringLiteral("Clocking left out of staff %1 day %2 (malformed time): date [%2] "
                               "time [%3] code [")
                    .arg(s, kMon, QLatin1String(c.malformed));
            EXPECT_EQ(m_log.Lines().filter(line).size(), 1) << c.staff;
        }
        // 573 is 07:57 to 17:30, so S4's day is worked in full despite the padded clocking.
        EXPECT_EQ(Row(QStringLiteral("S4"), kMon)[QStringLiteral("total_wmin")].toInt(), 573)
            << "a worked day";
    }
}

// Every test runs once for each backend that DatabaseBackends gives.
INSTANTIATE_TEST_SUITE_P(Databases, Pipeline, ::testing::ValuesIn(DatabaseBackends()));

} // namespace
} // namespace vp::test
