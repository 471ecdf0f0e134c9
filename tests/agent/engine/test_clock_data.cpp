// Clock data retrieval from every source the engine reads.
#include "agent/engine/attend_store.h"
#include "tests/agent/engine/engine_fixture.h"

namespace vp::test {
namespace {

using ClockData = EngineTest;

// Flattens each raw punch into its date, time, in/out code, job code and edited flag joined by
// single spaces, so a punch with an empty edited flag ends in a space, as in "20040105 0815 I 000
// " further down.
QStringList Punches(const TAT_Emp& emp) {
    QStringList out;
    for (const TCD_Source& p : emp.raw_list)
        out << p.cd_date + u' ' + p.cd_time + u' ' + p.cd_inout + u' ' + p.cd_jobcode + u' ' + p.cd_edited;
    return out;
}

// Each code is turned into the stored in/out letter: "0" gives I, "9" and "09" give O, and I, X
// and < are kept as they are. The six-digit time 081533 is cut to 0815. An empty code adds no
// punch and is logged instead.
TEST_P(ClockData, AddOneRawDataCodes) {
    const struct {
        const char* code;
        const char* inout;
    } cases[] = {{"0", "I"}, {"9", "O"}, {"09", "O"}, {"I", "I"}, {"X", "X"}, {"<", "<"}};
    TAT_Emp emp;
    for (const auto& c : cases) {
        // Cleared for each case so the size check sees only the punch this code added.
        emp.raw_list.clear();
        m_engine->AddOneRawData(emp, QStringLiteral("20040105"), QStringLiteral("081533"),
                                QLatin1String(c.code), QStringLiteral("000"), QString());
        ASSERT_EQ(emp.raw_list.size(), 1u);
        EXPECT_EQ(emp.raw_list[0].cd_inout, QLatin1String(c.inout)) << c.code;
        EXPECT_EQ(emp.raw_list[0].cd_time, QStringLiteral("0815"));
    }
    // Same call with an empty code: the list must stay empty and the error tag must appear in the
    // log.
    emp.raw_list.clear();
    m_engine->AddOneRawData(emp, QStringLiteral("20040105"), QStringLiteral("0815"), QString(),
                            QStringLiteral("000"), QString());
    EXPECT_TRUE(emp.raw_list.empty());
    EXPECT_TRUE(Logged(QStringLiteral("<AddOneRawData>")));
    // WidenDate puts a century on six-digit yymmdd dates, so 99 becomes 1999 and 05 becomes 2005,
    // and leaves eight-digit dates untouched.
    EXPECT_EQ(WidenDate(QStringLiteral("991231")), QStringLiteral("19991231"));
    EXPECT_EQ(WidenDate(QStringLiteral("050102")), QStringLiteral("20050102"));
    EXPECT_EQ(WidenDate(QStringLiteral("20050102")), QStringLiteral("20050102"));
}

// The date window always holds the day and the next day, and the third date is the previous day
// when sys_in is 0030 but the day itself at 0100 and 0800. Time clock reads (T) use eight-digit
// tc_date even with two year digits. Transaction reads (D) follow TranYearDigits, so 20040105
// becomes 040105, and they filter trans_r by the card CS1 although the card argument is empty.
TEST_P(ClockData, DateWindowAndTransactionDateForms) {
    Staff(QStringLiteral("S1"));
    const struct {
        const char* sysIn;
        int digits;
        const char* source;
        const char* sql;
    } cases[] = {
        {"0030", 4, "T", "(tc_date ='20040105' or tc_date = '20040106' or tc_date = '20040104')"},
        {"0100", 4, "T", "(tc_date ='20040105' or tc_date = '20040106' or tc_date = '20040105')"},
        {"0800", 2, "T", "(tc_date ='20040105' or tc_date = '20040106' or tc_date = '20040105')"},
        {"0030", 2, "D",
         "from trans_r where (tr_date ='040105' or tr_date = '040106' or tr_date = '040104')  and tr_data = "
         "'CS1'"},
        {"0800", 4, "D",
         "from trans_r where (tr_date ='20040105' or tr_date = '20040106' or tr_date = '20040105')  and "
         "tr_data = 'CS1'"},
    };
    for (const auto& c : cases) {
        // Options are set before MakeEngine so that the engine built for this case reads them.
        m_options.DBType = QStringLiteral("SQLITE");
        m_options.TranYearDigits = c.digits;
        MakeEngine();
        m_engine->SetDataSourceMode(QLatin1String(c.source));
        TAT_Emp emp;
        emp.sys_in = QLatin1String(c.sysIn);
        // Clearing the log makes the Logged check match only the statement of this case.
        m_log.Clear();
        m_engine->GetRawData(emp, QStringLiteral("20040105"), QStringLiteral("S1"), QString());
        EXPECT_TRUE(Logged(QLatin1String(c.sql))) << c.sysIn << " " << c.digits << " " << c.source;
    }
    m_options.DBType = QStringLiteral("PARADOX"); // the Paradox form always reads yyyymmdd by staff number
    MakeEngine();
    m_engine->SetDataSourceMode(QStringLiteral("D"));
    TAT_Emp emp;
    emp.sys_in = QStringLiteral("0800");
    // The card CS1 is passed here, yet the Paradox statement filters by staff_number and the log
    // names the Paradox path.
    m_engine->GetRawData(emp, QStringLiteral("20040105"), QStringLiteral("S1"), QStringLiteral("CS1"));
    EXPECT_TRUE(Logged(QStringLiteral("    GetRawData - From Paradox - KestroLAN")));
    EXPECT_TRUE(Logged(QStringLiteral(
        "(tr_date ='20040105' or tr_date = '20040106' or tr_date = '20040105')  and staff_number = 'S1'")));
}

TEST_P(ClockData, TransactionsOfEverySource) {
    Staff(QStringLiteral("S1"));
    // Door rows: two-digit dates, six-digit times, codes 0 and 9, on devices 01 and 02.
    Exec(QStringLiteral("insert into trans_r(tr_date,tr_time,staff_number,tr_data,tr_code,dev_id) values"
                        "('040105','081500','S1','CS1','0','01'),('040105','173000','S1','CS1','9','02')"));
    // Clock rows: eight-digit dates, codes < and >, priorities 1 and 2, and an extra column whose
    // 0007 has a reason in clock_reasons below.
    Exec(QStringLiteral("insert into trans_c(tr_date,tr_time,tr_data,tr_code,tr_priority,extra) values"
                        "('20040105','0805','CS1','<','1','0007'),('20040105','1800','CS1','>','2','0000')"));
    Exec(QStringLiteral("insert into clock_reasons values('0007','Doctor')"));
    // One time clock in row at 0810, which only the T reads return, marked edited N.
    Clock(QStringLiteral("S1"), QStringLiteral("20040105"), QStringLiteral("0810"), QStringLiteral("I"));
    struct Case {
        const char* name;
        std::function<void(AgentOptions&)> options;
        const char* source;
        QStringList punches;
    };
    const Case cases[] = {
        {"time clock table", [](AgentOptions&) {}, "T", {"20040105 0810 I 000 N"}},
        {"door transactions, two-digit years",
         [](AgentOptions& o) {
             o.DBType = QStringLiteral("SQLITE");
             o.TranYearDigits = 2;
         },
         "D",
         {"20040105 0815 I 000 ", "20040105 1730 O 000 "}},
        {"clock transactions by job code",
         [](AgentOptions& o) {
             o.DBType = QStringLiteral("SQLITE");
             o.FromClockIfExist = true;
         },
         "D",
         {"20040105 0805 I 01 ", "20040105 1800 O 02 "}},
        {"integrated clock with reasons and its time clock rows",
         [](AgentOptions& o) {
             o.Integrated = QStringLiteral("MERVIK");
             o.ClockReason = true;
         },
         "T",
         {"20040105 0805 I 007 ", "20040105 1800 O 000 ", "20040105 0810 I 000 N"}},
        {"selected controllers, none selected: every row skipped",
         [](AgentOptions& o) {
             o.DBType = QStringLiteral("SQLITE");
             o.TranYearDigits = 2;
             o.SelectedControllersOnly = true;
         },
         "D",
         {}},
    };
    for (const Case& c : cases) {
        // Options are reset for each case so one source's settings never carry into the next.
        m_options = AgentOptions{};
        m_options.ATA_Details = 999;
        c.options(m_options);
        MakeEngine();
        m_engine->SetDataSourceMode(QLatin1String(c.source));
        TAT_Emp emp;
        emp.sys_in = QStringLiteral("0800");
        const bool found =
            m_engine->GetRawData(emp, QStringLiteral("20040105"), QStringLiteral("S1"), QString());
        // GetRawData answers true in every case, also the last one where every row is skipped and
        // no punch is returned.
        EXPECT_TRUE(found) << c.name;
        EXPECT_EQ(Punches(emp), c.punches) << c.name;
        // Only the integrated case looks up clock reasons, giving " Doctor" for the extra 0007.
        if (QLatin1String(c.name).startsWith(u"integrated")) {
            EXPECT_EQ(m_engine->Day().ClockReasons, QStringLiteral(" Doctor"));
        }
    }
    // The options of the last case, with selected controllers only and two-digit years, are still
    // in force. Only the row on device 02 passes, and the 0815 row on 01 is logged as not
    // selected.
    m_settings.SelectedCtrl = {QStringLiteral("0102")}; // controller "01" and device "02"
    MakeEngine();
    m_engine->SetDataSourceMode(QStringLiteral("D"));
    TAT_Emp emp;
    emp.sys_in = QStringLiteral("0800");
    m_engine->GetRawData(emp, QStringLiteral("20040105"), QStringLiteral("S1"), QString());
    EXPECT_EQ(Punches(emp), QStringList{QStringLiteral("20040105 1730 O 000 ")});
    EXPECT_TRUE(Logged(QStringLiteral("Controller not selected:01,01,040105")));
}

// AttendEdit reads the edited row: in 0800 and out 0200 become punches, the out landing on
// 20040106 because 0200 is before 0800. The last field 1200 becomes an out with the meal job code
// 003, and every punch is marked edited Y.
TEST_P(ClockData, EditedAttendanceAndUserOverride) {
    Staff(QStringLiteral("S1"));
    Exec(QStringLiteral("insert into vm_atdedit values('S1','20040105','0800','0200','','','1200')"));
    m_options.AttendEdit = true;
    MakeEngine();
    TAT_Emp emp;
    emp.sys_in = QStringLiteral("0800");
    emp.work_jobcode = QStringLiteral("000");
    emp.meal_jobcode = QStringLiteral("003");
    EXPECT_TRUE(m_engine->GetRawData(emp, QStringLiteral("20040105"), QStringLiteral("S1"), QString()));
    EXPECT_EQ(Punches(emp),
              QStringList({"20040105 0800 I 000 Y", "20040106 0200 O 000 Y", "20040105 1200 O 003 Y"}));
    EXPECT_TRUE(Logged(QStringLiteral("    Found Edited attendance in AtdEdit:[0800],[0200],[],[],[1200]")));

    // Time clock rows replace the day's transactions when an in row exists for the date.
    m_options = AgentOptions{};
    m_options.DBType = QStringLiteral("SQLITE");
    m_options.Integrated = QStringLiteral("KESTROLAN");
    m_options.ClockDataUserOverride = true;
    MakeEngine();
    m_engine->SetDataSourceMode(QStringLiteral("D"));
    // The 0700 door row is missing from the result because the time clock's 0805 in row is on that
    // date. The X row from the time clock is kept as X.
    Exec(QStringLiteral("insert into trans_r(tr_date,tr_time,staff_number,tr_data,tr_code) values"
                        "('20040105','0700','S1','CS1','0')"));
    Clock(QStringLiteral("S1"), QStringLiteral("20040105"), QStringLiteral("0805"), QStringLiteral("I"));
    Clock(QStringLiteral("S1"), QStringLiteral("20040105"), QStringLiteral("1200"), QStringLiteral("X"));
    TAT_Emp over;
    over.sys_in = QStringLiteral("0800");
    EXPECT_TRUE(m_engine->GetRawData(over, QStringLiteral("20040105"), QStringLiteral("S1"), QString()));
    EXPECT_EQ(Punches(over), QStringList({"20040105 0805 I 000 N", "20040105 1200 X 000 N"}));
}

// The staff's twelve-digit id 123456789012 is matched against tr_data by its last ten digits,
// 3456789012, and only codes 0 and 9 are read.
TEST_P(ClockData, ExtendedIdentityNumbers) {
    Staff(QStringLiteral("S1"));
    Exec(QStringLiteral("insert into extended_card_info values('S1','123456789012')"));
    Exec(QStringLiteral(
        "insert into trans_r(tr_date,tr_time,tr_data,tr_code) values('20040105','0805','3456789012','0')"));
    m_options.Integrated = QStringLiteral("MERVIK");
    m_options.ExtendedIDNo = true;
    MakeEngine();
    TAT_Emp emp;
    emp.sys_in = QStringLiteral("0800");
    EXPECT_TRUE(m_engine->GetIDNoRawData(emp, QStringLiteral("20040105"), QStringLiteral("S1"), QString()));
    EXPECT_EQ(Punches(emp), QStringList{QStringLiteral("20040105 0805 I 000 ")});
    // The statement traces show each read with its values in place.
    const QString read = QStringLiteral("select * from trans_r where (tr_date ='20040105' or tr_date = "
                                        "'20040106' or tr_date = '20040105')  and tr_data = '3456789012' "
                                        "and tr_code in ('0','9')");
    // Each trace line shows the statement with its values in place, the lookup of the id coming
    // first.
    for (const QString& line :
         {QStringLiteral(
              "GetIDNoRawDate=SQL1=select ID_No from Extended_Card_Info where staff_number = 'S1'"),
          QStringLiteral("SQL.add=") + read,
          QStringLiteral("dt_s, dt2=20040105,20040106 Trans_r/tmclk Cnt=1 GetRawData SQL = ") + read})
        EXPECT_TRUE(Logged(line)) << line.toStdString();
    // With ExtendedIDNo off the same call answers false, though the rows are still there.
    m_options.ExtendedIDNo = false;
    MakeEngine();
    EXPECT_FALSE(m_engine->GetIDNoRawData(emp, QStringLiteral("20040105"), QStringLiteral("S1"), QString()));
}

// An unknown staff number and a date containing letters both answer false, each with its own log
// line.
TEST_P(ClockData, UnknownStaffAndBadDate) {
    TAT_Emp emp;
    emp.sys_in = QStringLiteral("0800");
    EXPECT_FALSE(m_engine->GetRawData(emp, QStringLiteral("20040105"), QStringLiteral("NOBODY"), QString()));
    EXPECT_TRUE(Logged(QStringLiteral("GetRawData - No such staff - NOBODY DB=ATA AL=VelmarPlus")));
    EXPECT_FALSE(
        m_engine->GetRawData(emp, QStringLiteral("2004xx05"), QStringLiteral("S1"), QStringLiteral("C1")));
    EXPECT_TRUE(Logged(QStringLiteral("<GetRawData.encodedate>:")));
}

// Every AttendStore read is run for four staff, first by statement and then with a read-ahead
// batch. The two passes must give the same list, cell for cell.
TEST_P(ClockData, RowsReadAheadReadAsTheStatementsReadThem) {
    // NULL, empty and non-ASCII texts, clock rows of every code, a staff member outside the batch.
    Exec(QStringLiteral("insert into cards(staff_number,card_number,misc) values ('S1','C1',NULL),"
                        "('S2','C2','Zoë “Ďurová”'),('S3','C3',''),('S4','C4','x')"));
    for (const char* row :
         {"'S1','20040105','0800','I'", "'S1','20040105','1200','X'", "'S1','20040105','1700','O'",
          "'S1','20040106','0805','I'", "'S2','20040105','0900','IO'"})
        Exec(QStringLiteral("insert into vm_tmclk(staff_number,tc_date,tc_time,tran_code) values(%1)")
                 .arg(QLatin1String(row)));
    AttendStore store(m_db->Db(), m_log);
    const QString d5 = QStringLiteral("20040105"), d6 = QStringLiteral("20040106");
    const auto read = [&]() {
        QStringList seen;
        const auto add = [&](StoreRows rows, const char* column) {
            QString text = QStringLiteral("none");
            // found() places the rows on the first match and next() advances, so the loop visits
            // each row and a result with none keeps the text none.
            for (bool more = rows.found(); more; more = rows.next()) {
                const QString cell = rows.Text(QLatin1String(column));
                // The first cell replaces none and later ones follow a comma. A NULL cell is
                // written null so it stays apart from an empty text, written [].
                text = (text == u"none" ? QString() : text + u',') +
                       (cell.isNull() ? QStringLiteral("null") : u'[' + cell + u']');
            }
            seen << text;
        };
        for (const char* staff : {"S1", "S2", "S3", "S4"}) {
            const QString s = QLatin1String(staff);
            add(store.CardMisc(s), "misc");
            add(store.CardOfStaff(s), "card_number");
            add(store.Tmclk({d5, d6, QStringLiteral("20040104")}, s), "tc_time");
            add(store.TmclkInRow(d6, s), "tc_time");
            add(store.TmclkAll({d5, d5, d5}, s), "tran_code");
        }
        return seen;
    };
    const QStringList expected = {"null",
                                  "[C1]",
                                  "[0800],[1700],[0805]",
                                  "[0805]",
                                  "[I],[X],[O]", // S1
                                  "[Zoë “Ďurová”]",
                                  "[C2]",
                                  "none",
                                  "none",
                                  "[IO]", // S2
                                  "[]",
                                  "[C3]",
                                  "none",
                                  "none",
                                  "none", // S3
                                  "[x]",
                                  "[C4]",
                                  "none",
                                  "none",
                                  "none"}; // S4, outside the batch
    EXPECT_EQ(read(), expected);
    AheadPlan plan;
    plan.staff = {QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3")};
    plan.cards = {QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3")};
    // The plan covers only 20040105 and cards C1 to C3, yet the expected list holds 20040106 rows
    // and S4's card, so reads outside the plan must still answer as the statements do.
    plan.firstDate = plan.lastDate = d5;
    plan.tmclk = true;
    ASSERT_TRUE(store.BeginAhead(plan));
    EXPECT_EQ(read(), expected);
    EXPECT_TRUE(store.EndAhead());
}

// With the edited column dropped, processing the day logs the unknown column and writes no
// attendance row.
TEST_P(ClockData, AColumnTheRowsDoNotGiveFailsTheStaffDay) {
    const QString s1 = QStringLiteral("S1"), d5 = QStringLiteral("20040105");
    Staff(s1);
    Clock(s1, d5, QStringLiteral("0800"), QStringLiteral("I"));
    Clock(s1, d5, QStringLiteral("1700"), QStringLiteral("O"));
    Exec(QStringLiteral("alter table vm_tmclk drop column edited"));
    Process(s1, d5);
    EXPECT_TRUE(Logged(QStringLiteral("<TurboReprocessAttend>:unknown column edited")));
    EXPECT_TRUE(Row(s1, d5).isEmpty());
    // Both ways of reading: by statement, and from the table read ahead.
    AttendStore store(m_db->Db(), m_log);
    AheadPlan plan;
    plan.staff = {s1};
    plan.firstDate = plan.lastDate = d5;
    plan.tmclk = true;
    // The statement pass runs first; the batch is begun only for the second pass and ended once
    // after the loop.
    for (const bool ahead : {false, true}) {
        if (ahead) ASSERT_TRUE(store.BeginAhead(plan));
        StoreRows rows = store.Tmclk({d5, d5, d5}, s1);
        ASSERT_TRUE(rows.found()) << ahead;
        try {
            // Get of the full tmclk column set throws UnknownColumn naming edited in both passes,
            // even though found() succeeded.
            rows.Get(kTmclkColumns);
            ADD_FAILURE() << "no UnknownColumn, ahead " << ahead;
        } catch (const UnknownColumn& e) {
            EXPECT_EQ(e.column, QStringLiteral("edited"));
        }
    }
    EXPECT_TRUE(store.EndAhead());
}

// Every test in this suite runs once for each backend DatabaseBackends lists.
INSTANTIATE_TEST_SUITE_P(Databases, ClockData, ::testing::ValuesIn(DatabaseBackends()));

} // namespace
} // namespace vp::test
