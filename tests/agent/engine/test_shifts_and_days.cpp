// Shift resolution, auto-fit patterns, off days, holidays and leave.
#include "tests/agent/engine/engine_fixture.h"

namespace vp::test {
namespace {

using ShiftsAndDays = EngineTest;

// Monday 5 January 2004, the date most cases here use.
const QString kMon = QStringLiteral("20040105");

// A group roster row in vm_sfgrp beats the personal vm_ssche row. A group named none in any case
// and spacing, or one without a row for the date, falls through to the personal roster. A group
// row with a blank shift stops there and answers false. Without a shift, sys_in keeps 0830, the
// value after InitEmpRecord.
TEST_P(ShiftsAndDays, RosterPrecedence) {
    Shift(QStringLiteral("GRP"), QStringLiteral("0600"), QStringLiteral("1400"));
    Shift(QStringLiteral("PER"), QStringLiteral("1400"), QStringLiteral("2200"));
    Exec(QStringLiteral("insert into vm_sfgrp values('G1','20040105','GRP'),('G2','20040105','  ')"));
    struct Case {
        const char* name;
        const char* group;
        bool personal;
        bool found;
        const char* sysIn;
    };
    const Case cases[] = {
        {"group roster wins", "G1", true, true, "0600"},
        {"group NONE in any case: personal roster", "none ", true, true, "1400"},
        {"group without a row for the date: personal roster", "G9", true, true, "1400"},
        {"blank group shift stops the fall-through", "G2", true, false, "0830"},
        {"no roster at all", "NONE", false, false, "0830"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new staff number per case, R1 to R5, keeps each personal roster row apart.
        const QString staff = QStringLiteral("R%1").arg(++n);
        Staff(staff, QStringLiteral("Y"), QLatin1String(c.group));
        if (c.personal)
            Exec(QStringLiteral(
                     "insert into vm_ssche(staff_number,shift_date,shift_tag) values('%1','20040105','PER')")
                     .arg(staff));
        TAT_Emp emp;
        m_engine->InitEmpRecord(emp, QStringLiteral("Y"));
        EXPECT_EQ(m_engine->GetShiftInfo(kMon, staff, emp), c.found) << c.name;
        EXPECT_EQ(emp.sys_in, QLatin1String(c.sysIn)) << c.name;
    }
    // A tag without a shift row is found and leaves the schedule as it was.
    Staff(QStringLiteral("R9"), QStringLiteral("Y"));
    Exec(QStringLiteral(
        "insert into vm_ssche(staff_number,shift_date,shift_tag) values('R9','20040105','GHOST')"));
    TAT_Emp emp;
    m_engine->InitEmpRecord(emp, QStringLiteral("Y"));
    EXPECT_TRUE(m_engine->GetShiftInfo(kMon, QStringLiteral("R9"), emp));
    EXPECT_EQ(emp.sys_in, QStringLiteral("0830"));
}

// The NIGHT row has an empty in grace, an out grace of 7, an empty OT minimum and a rounding of '
// 15 '.
TEST_P(ShiftsAndDays, ShiftWindowsAndGraces) {
    Exec(QStringLiteral(
        "insert into vm_shift(tag_name,sys_in,in_lower,in_upper,sys_out,out_lower,out_upper,otin_lower,"
        "ot_in,otin_upper,sysin_grace,sysout_grace,ot_minimum_min,ot_rounding_min) values"
        "('NIGHT','0010','2300','0100','2330','2300','0030','0000','0030','0100','','7','',' 15 ')"));
    Staff(QStringLiteral("S1"), QStringLiteral("Y"));
    Exec(QStringLiteral(
        "insert into vm_ssche(staff_number,shift_date,shift_tag) values('S1','20040105','NIGHT')"));
    const struct {
        bool dataWindow;
        int graceIn;
        int outOffset;
        const char* inLower;
        const char* outUpper;
        const char* graceInText;
        const char* graceOutText;
        const char* otIn;
        const char* offsets;
    } cases[] = {
        {false, 0, 480, "2340", "2400", "0", "0", "", "04800480"},
        {true, 0, 15, "2300", "0030", "0", "7", "0030", "04800015"},
        {true, 5, 480, "2300", "0030", "5", "7", "0030", "04800480"},
    };
    // Without the data window, in_lower 2340 and out_upper 2400 lie 30 minutes either side of
    // sys_in 0010 and sys_out 2330, with 2400 written rather than 0000, both graces 0 and ot_in
    // empty. With the window, the row's windows and out grace 7 are used. OutWorkRangeOffsetMin
    // fills the second four digits of the offsets (0015), and GraceInMin 5 stands in for the empty
    // in grace.
    for (const auto& c : cases) {
        m_options.ShiftDataWindow = c.dataWindow;
        m_options.GraceInMin = c.graceIn;
        m_options.OutWorkRangeOffsetMin = c.outOffset;
        MakeEngine();
        TAT_Emp emp;
        m_engine->InitEmpRecord(emp, QStringLiteral("Y"));
        ASSERT_TRUE(m_engine->GetShiftInfo(kMon, QStringLiteral("S1"), emp));
        EXPECT_EQ(emp.in_lower, QLatin1String(c.inLower)) << c.dataWindow;
        EXPECT_EQ(emp.out_upper, QLatin1String(c.outUpper)) << c.dataWindow;
        EXPECT_EQ(emp.sysin_grace, QLatin1String(c.graceInText)) << c.dataWindow;
        EXPECT_EQ(emp.sysout_grace, QLatin1String(c.graceOutText)) << c.dataWindow;
        EXPECT_EQ(emp.ot_in, QLatin1String(c.otIn)) << c.dataWindow;
        EXPECT_EQ(emp.work_range_offsets, QLatin1String(c.offsets)) << c.dataWindow;
        // The empty OT minimum reads as 0 and ' 15 ' is trimmed to 15, in every case.
        EXPECT_EQ(emp.ot.ot_minimum_min, QStringLiteral("0"));
        EXPECT_EQ(emp.ot.ot_rounding_min, QStringLiteral("15"));
    }
}

// vm_afchi lists candidate shifts per pattern tag: P1 has DAY and EVE and p2 has DAY. P3 gets DAY
// three times and then EVE, a fourth candidate that is logged and dropped, so three patterns load.
TEST_P(ShiftsAndDays, AutoFitPatterns) {
    Shift(QStringLiteral("DAY"), QStringLiteral("0800"), QStringLiteral("1700"));
    Shift(QStringLiteral("EVE"), QStringLiteral("1500"), QStringLiteral("2300"));
    Exec(QStringLiteral("insert into vm_afchi values('P1','DAY'),('P1','EVE'),('p2','DAY')"));
    for (int i = 0; i < 3; ++i)
        Exec(QStringLiteral("insert into vm_afchi values('P3','DAY')")); // a fourth candidate
    Exec(QStringLiteral("insert into vm_afchi values('P3','EVE')"));
    m_options.AutoFit = true;
    MakeEngine();
    m_engine->GetAutoFitPattern();
    ASSERT_EQ(m_engine->AFRecList.size(), 3u);
    const AutoFitRecord& p1 = m_engine->AFRecList[0];
    EXPECT_EQ(p1.Tag, QStringLiteral("P1"));
    EXPECT_EQ(p1.Count, 2);
    EXPECT_EQ(QStringList({p1.InLow[0], p1.InUp[0], p1.OutLow[0], p1.OutUp[0]}),
              QStringList({"3000", "3800", "3900", "4700"}));
    // AFRecList[1] is P3, which keeps three candidates.
    EXPECT_EQ(m_engine->AFRecList[1].Count, 3) << "P3 keeps three candidates";
    EXPECT_TRUE(Logged(QStringLiteral("has more than 3 shifts, ignored: EVE")));

    // The staff pattern p1 in lower case still finds P1, while the pattern stored as p2 is never
    // matched, and None means no pattern.
    Staff(QStringLiteral("A1"), QStringLiteral("N"), QStringLiteral("NONE"), QStringLiteral("p1"));
    Staff(QStringLiteral("A2"), QStringLiteral("N"), QStringLiteral("NONE"), QStringLiteral("None"));
    Staff(QStringLiteral("A3"), QStringLiteral("N"), QStringLiteral("NONE"), QStringLiteral("p2"));
    const struct {
        const char* staff;
        const char* in;
        const char* out;
        bool fits;
        const char* shift;
    } cases[] = {
        {"A1", "0745", "1700", true, "DAY"}, // first candidate whose arrival window holds the first in
        {"A1", "1430", "2300", true, "DAY"}, // DAY by its departure window, before EVE is tried
        {"A1", "    ", "1700", false, ""},   // no first in: no fit
        {"A2", "0800", "1700", false, ""},   // pattern NONE
        {"A3", "0800", "1700", false, ""},   // lower-case tag never matches
    };
    for (const auto& c : cases) {
        TAT_Emp emp;
        m_engine->InitEmpRecord(emp, QStringLiteral("Y"));
        const bool fits = m_engine->GetAFShiftInfo(QLatin1String(c.in), QLatin1String(c.out), emp,
                                                   QLatin1String(c.staff), kMon);
        EXPECT_EQ(fits, c.fits) << c.staff << " " << c.in;
        // A failed fit leaves AutoFitShift empty, which the last three cases check.
        EXPECT_EQ(m_engine->Day().AutoFitShift, QLatin1String(c.shift)) << c.staff << " " << c.in;
    }
}

// The fitted EVE shift is used for the day: in at 1510 against 1500 gives late_min 10, and the
// remark ends with [EVE].
TEST_P(ShiftsAndDays, AutoFitDayIsStoredWithTheShift) {
    Shift(QStringLiteral("EVE"), QStringLiteral("1500"), QStringLiteral("2300"));
    Exec(QStringLiteral("insert into vm_afchi values('P1','EVE')"));
    m_options.AutoFit = true;
    MakeEngine();
    m_engine->GetAutoFitPattern();
    Staff(QStringLiteral("A1"), QStringLiteral("Y"), QStringLiteral("NONE"), QStringLiteral("P1"));
    Clock(QStringLiteral("A1"), kMon, QStringLiteral("1510"), QStringLiteral("I"));
    Clock(QStringLiteral("A1"), kMon, QStringLiteral("2300"), QStringLiteral("O"));
    Process(QStringLiteral("A1"), kMon);
    const QVariantMap row = Row(QStringLiteral("A1"), kMon);
    EXPECT_EQ(row[QStringLiteral("late_min")].toInt(), 10);
    EXPECT_TRUE(row[QStringLiteral("at_remark")].toString().endsWith(QStringLiteral(" [EVE]")));
    // The next day has only an out at 2300, so the first in is blank in the log line and the row
    // is stored absent.
    Clock(QStringLiteral("A1"), QStringLiteral("20040106"), QStringLiteral("2300"), QStringLiteral("O"));
    Process(QStringLiteral("A1"), QStringLiteral("20040106")); // only an out: no fit, stored uncalculated
    EXPECT_TRUE(Logged(QStringLiteral("  No shift Fit for FILO=    ,2300")));
    EXPECT_EQ(Row(QStringLiteral("A1"), QStringLiteral("20040106"))[QStringLiteral("absent")].toString(),
              QStringLiteral("Y"));
}

TEST_P(ShiftsAndDays, TooManyPatternsAreIgnored) {
    // 102 tags, T000 to T101, each with shift X. The first 100 load, and the log names T100, the
    // first one dropped.
    for (int i = 0; i < 102; ++i)
        Exec(QStringLiteral("insert into vm_afchi values('T%1','X')").arg(i, 3, 10, QLatin1Char('0')));
    m_engine->GetAutoFitPattern();
    EXPECT_EQ(m_engine->AFRecList.size(), 100u);
    EXPECT_TRUE(Logged(QStringLiteral("GetAutoFitPattern: more than 100 patterns, ignored from T100")));
    EXPECT_EQ(m_engine->AFRecList[0].InLow[0], QString()) << "a shift without a row gets empty windows";
}

// CheckIfHolOffLeav with no holiday or leave rows; 20040110 is a Saturday and 20040111 a Sunday.
// For staff off shift, Saturday is off Y with Rest Day, or Off Day under OffRestDayId, while
// Sunday stays Rest Day, and the alternate off-day flag with digits 8 keeps off at N. GovFTWRDay
// marks the first and third Saturdays of a month as Alt.Saturday, whatever weekday the month
// starts on, and SetOffDayTO 6 marks Saturdays as Off Day.
TEST_P(ShiftsAndDays, OffDaysAndMarks) {
    struct Case {
        const char* name;
        std::function<void(AgentOptions&, EngineSettings&)> setup;
        const char* date;
        const char* onShift;
        const char* off;
        const char* holDesc;
        const char* dayMark;
    };
    const Case cases[] = {
        {"Saturday is a rest day", [](AgentOptions&, EngineSettings&) {}, "20040110", "N", "Y", "Rest Day",
         ""},
        {"with OffRestDayId Saturday is an off day",
         [](AgentOptions& o, EngineSettings&) { o.OffRestDayId = true; }, "20040110", "N", "Y", "Off Day",
         ""},
        {"with OffRestDayId Sunday is a rest day",
         [](AgentOptions& o, EngineSettings&) { o.OffRestDayId = true; }, "20040111", "N", "Y", "Rest Day",
         ""},
        {"staff on shift", [](AgentOptions&, EngineSettings&) {}, "20040110", "Y", "N", "", ""},
        {"alternate off-day flag",
         [](AgentOptions&, EngineSettings& s) {
             s.OffDayDigits = QStringLiteral("8");
             s.AltOffDayFlag = true;
         },
         "20040110", "N", "N", "", ""},
        {"first Saturday of May 2004 (month starts Saturday)",
         [](AgentOptions& o, EngineSettings&) { o.GovFTWRDay = true; }, "20040501", "Y", "N", "",
         "Alt.Saturday"},
        {"third Saturday of May 2004", [](AgentOptions& o, EngineSettings&) { o.GovFTWRDay = true; },
         "20040515", "Y", "N", "", "Alt.Saturday"},
        {"second Saturday of May 2004", [](AgentOptions& o, EngineSettings&) { o.GovFTWRDay = true; },
         "20040508", "Y", "N", "", ""},
        {"February 2004 starts on Sunday: the 7th",
         [](AgentOptions& o, EngineSettings&) { o.GovFTWRDay = true; }, "20040207", "Y", "N", "",
         "Alt.Saturday"},
        {"February 2004: the 21st", [](AgentOptions& o, EngineSettings&) { o.GovFTWRDay = true; }, "20040221",
         "Y", "N", "", "Alt.Saturday"},
        {"fixed off weekday 6: every Saturday", [](AgentOptions& o, EngineSettings&) { o.SetOffDayTO = 6; },
         "20040529", "Y", "N", "", "Off Day"},
        {"fixed off weekday 6: not a Friday", [](AgentOptions& o, EngineSettings&) { o.SetOffDayTO = 6; },
         "20040528", "Y", "N", "", ""},
    };
    for (const Case& c : cases) {
        // Options and settings are both reset so each case sees only its own setup.
        m_options = AgentOptions{};
        m_settings = EngineSettings{};
        c.setup(m_options, m_settings);
        MakeEngine();
        TAT_Emp emp;
        TAT_Attend attend;
        ResetAttend(attend, QLatin1String(c.date), QStringLiteral("S1"));
        QString dayMark, holDesc;
        m_engine->CheckIfHolOffLeav(QLatin1String(c.date), QStringLiteral("S1"), QLatin1String(c.onShift),
                                    emp, dayMark, holDesc, attend);
        EXPECT_EQ(attend.off, QLatin1String(c.off)) << c.name;
        EXPECT_EQ(holDesc, QLatin1String(c.holDesc)) << c.name;
        EXPECT_EQ(dayMark, QLatin1String(c.dayMark)) << c.name;
    }
}

TEST_P(ShiftsAndDays, HolidaysAndLeave) {
    // One holiday in yyyymmdd form and one written 02/01/04, which only the last check reads.
    Exec(QStringLiteral("insert into holdate values('20040110','Founders'),('02/01/04','Second')"));
    Exec(QStringLiteral("insert into vm_leave values('AL','Annual leave','N')"));
    Exec(QStringLiteral("insert into vm_leavetype(tag_name,leave_desc,half_day,am_pm,cancel_inout) values"
                        "('AL','Annual',' ',0,1),('HM','Half morning','1',1,0)"));
    // S1 has AL as leave on the 6th, AL only as the second shift tag on the 7th, and HM with AL on
    // the 8th.
    Exec(QStringLiteral("insert into vm_ssche(staff_number,shift_date,leave_tag,shift2_tag) values"
                        "('S1','20040106','AL',''),('S1','20040107','','AL'),('S1','20040108','HM','AL')"));
    const auto check = [&](const QString& date, QString& holDesc, TAT_Attend& attend, TAT_Emp& emp) {
        ResetAttend(attend, date, QStringLiteral("S1"));
        // The employee record is reset so half-day flags from an earlier date never carry over.
        emp = TAT_Emp{};
        QString dayMark;
        m_engine->CheckIfHolOffLeav(date, QStringLiteral("S1"), QStringLiteral("N"), emp, dayMark, holDesc,
                                    attend);
    };
    QString holDesc;
    TAT_Attend attend;
    TAT_Emp emp;
    check(QStringLiteral("20040110"), holDesc, attend, emp); // holiday on a standard off day
    EXPECT_EQ(attend.off, QStringLiteral("Y"));
    EXPECT_EQ(attend.holiday, QStringLiteral("Y"));
    EXPECT_EQ(holDesc, QStringLiteral("Founders"));
    // Without extended control the description comes from vm_leave, Annual leave, and half_day is
    // N.
    check(QStringLiteral("20040106"), holDesc, attend, emp);
    EXPECT_EQ(attend.leave, QStringLiteral("AL"));
    EXPECT_EQ(holDesc, QStringLiteral("Annual leave"));
    EXPECT_EQ(emp.half_day, QStringLiteral("N"));
    check(QStringLiteral("20040107"), holDesc, attend, emp); // empty leave tag: no leave at all
    EXPECT_EQ(attend.leave, QStringLiteral("****"));

    // Extended control 1 reads vm_leavetype: still no leave on the 7th, and on the 8th both tags
    // are kept as descriptions, HM first.
    m_options.ExtendedLeaveControl = 1;
    MakeEngine();
    check(QStringLiteral("20040107"), holDesc, attend, emp);
    EXPECT_EQ(attend.leave, QStringLiteral("****"));
    check(QStringLiteral("20040108"), holDesc, attend, emp);
    EXPECT_EQ(attend.leave, QString()) << "extended control stores no leave tag";
    EXPECT_EQ(attend.leave_desc[0], QStringLiteral("Half morning"));
    EXPECT_EQ(attend.leave_desc[1], QStringLiteral("Annual"));
    // Half day and morning come from HM, with half_day 1 and am_pm 1, while cancel_inout 1 comes
    // from AL, as HM's is 0.
    EXPECT_EQ(emp.half_day, QStringLiteral("Y"));
    EXPECT_TRUE(emp.am_half_day);
    EXPECT_EQ(emp.cancel_inout, 1);

    m_options = AgentOptions{};
    m_options.Integrated = QStringLiteral("ZIDAZIDAD");
    m_options.DBType = QStringLiteral("SQLITE");
    MakeEngine();
    // Under this integration on SQLite the 02/01/04 row is read as 2 January 2004.
    check(QStringLiteral("20040102"), holDesc, attend, emp);
    EXPECT_EQ(holDesc, QStringLiteral("Second"));
}

// Processing a day with extended leave: the remark takes the leave type's description and then the
// vm_timeoff text in brackets, and no leave tag is stored.
TEST_P(ShiftsAndDays, ExtendedLeaveInTheRemark) {
    m_options.ExtendedLeaveControl = 1;
    MakeEngine();
    Staff(QStringLiteral("S1"));
    Exec(QStringLiteral("insert into vm_leavetype(tag_name,leave_desc,half_day,am_pm,cancel_inout) "
                        "values('AL','Annual','0',0,1)"));
    Exec(QStringLiteral(
        "insert into vm_ssche(staff_number,shift_date,leave_tag) values('S1','20040105','AL')"));
    Exec(QStringLiteral("insert into vm_timeoff values('S1','20040105','Clinic')"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("0900"), QStringLiteral("I"));
    Clock(QStringLiteral("S1"), kMon, QStringLiteral("1730"), QStringLiteral("O"));
    Process(QStringLiteral("S1"), kMon);
    const QVariantMap row = Row(QStringLiteral("S1"), kMon);
    EXPECT_TRUE(row[QStringLiteral("at_remark")].toString().endsWith(QStringLiteral(" [Annual] [Clinic]")))
        << row[QStringLiteral("at_remark")].toString().toStdString();
    EXPECT_EQ(row[QStringLiteral("leave_tag")].toString(), QString());
    EXPECT_EQ(row[QStringLiteral("late_min")].toInt(), 0) << "the leave type cancels lateness";
}

// Every test runs once for each backend DatabaseBackends lists.
INSTANTIATE_TEST_SUITE_P(Databases, ShiftsAndDays, ::testing::ValuesIn(DatabaseBackends()));

} // namespace
} // namespace vp::test
