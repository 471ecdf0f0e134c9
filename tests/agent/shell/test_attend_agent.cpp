/*
 * Tests the attendance agent's start-up and its work at run time. Start-up goes through
 * FormCreate, which checks the launch arguments, opens the database named by the ini file, reads
 * system parameters, job texts and settings, applies skins and localised captions, and starts
 * timers. Each outcome is read back from the log, whose lines LogMessages strips of their
 * timestamps, and from a view that records what the agent shows. At run time the tests play the
 * mailbox ticks themselves by calling Timer1Timer and run queued turbo requests with Timer4Timer,
 * while Launcher writes requests into the block and reads replies and the ledger of turbo runs.
 * The database tests run once for each backend the test support lists.
 */
#include "agent/engine/system_parameters.h"
#include "agent/shell/attend_agent.h"
#include "agent/shell/skins.h"
#include "common/launch_guard.h"
#include "common/mailbox_texts.h"
#include "platform/tab_credentials.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QSqlQuery>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace vp {
namespace {

// Keeps every caption, skin and error in order, so a test can check the first or the last. The
// stop and panel captions keep only the latest text.
class RecordingView : public AgentView {
  public:
    void SetCaption(const QString& text) override { captions << text; }
    void SetStopButtonCaption(const QString& text) override { stopCaption = text; }
    void SetPanelCaption(const QString& text) override { panelCaption = text; }
    void ApplySkin(const QString& styleSheet) override { skins << styleSheet; }
    void ShowError(const QString& text) override { errors << text; }
    QStringList captions, skins, errors;
    QString stopCaption, panelCaption;
};

// The fixed clock time used throughout. Its date is also the default LastAAPDate, read as
// 20040105.
const QDateTime kNow(QDate(2004, 1, 5), QTime(9, 30, 0));

// The folder is joined to the file name with no separator, so it must already end with one.
// mid(20) drops the 20 characters of "05/09/99 08:03:07 : ", so a line for an empty message is
// kept as an empty string. Empty pieces, such as the one after the final CRLF, are skipped.
QStringList LogMessages(const QString& folder) {
    QStringList messages;
    for (const QString& line : QString::fromUtf8(test::ReadFile(folder + QStringLiteral("VP_ATA.Log")))
                                   .split(QStringLiteral("\r\n")))
        if (!line.isEmpty()) messages << line.mid(20); // after "dd/mm/yy hh:nn:ss : "
    return messages;
}

// /S in either case as the first argument allows the launch in server mode. Otherwise the launch
// is allowed, without server mode, only with 4738 in third place; 4738 alone or 4739 is refused,
// and a first argument of /X does not matter.
TEST(LaunchGuard, FirstArgumentSOrLaunchCode) {
    const struct {
        QStringList args;
        bool allowed;
        bool server;
    } cases[] = {{{}, false, false},
                 {{"/S"}, true, true},
                 {{"/s"}, true, true},
                 {{"/S", "x"}, true, true},
                 {{"a", "b", "4738"}, true, false},
                 {{"a", "b", "4739"}, false, false},
                 {{"4738"}, false, false},
                 {{"/X", "b", "4738", "more"}, true, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(AgentLaunchAllowed(c.args), c.allowed) << c.args.join(u' ').toStdString();
        EXPECT_EQ(ServerModeArgument(c.args), c.server) << c.args.join(u' ').toStdString();
    }
}

// The expected lists show that only items followed by a comma are taken, and each is trimmed.
// "0101,0102" gives only 0101, " a , b ,c" gives a and b, and a lone comma gives one empty item.
// The result is true when the list is not empty.
TEST(AttendAgentStartup, SplitCommaListAndSelectedControllers) {
    const struct {
        const char* text;
        QStringList items;
    } cases[] = {{"0101,0102", {"0101"}},
                 {"0101,0102,", {"0101", "0102"}},
                 {"", {}},
                 {" a , b ,c", {"a", "b"}},
                 {",", {""}}};
    for (const auto& c : cases) {
        QStringList list;
        EXPECT_EQ(SplitCommaList(QLatin1String(c.text), list), !c.items.isEmpty()) << c.text;
        EXPECT_EQ(list, c.items) << c.text;
    }
    MemoryLog log;
    log.SetDetails(1);
    // 120 controllers, each ending in a comma. Only the first 99 are kept, and the log's first
    // line names C1 as selection 1.
    QString many;
    for (int i = 1; i <= 120; ++i)
        many += QStringLiteral("C%1,").arg(i);
    const QStringList selected = LoadSelectedControllers(many, log);
    EXPECT_EQ(selected.size(), 99);
    EXPECT_EQ(selected.last(), QStringLiteral("C99"));
    EXPECT_EQ(log.Lines().first(), QStringLiteral("SelectCtrl 1 =C1"));
}

TEST(AttendAgentStartup, RefusedLaunchLogsAndStops) {
    test::TempFolder folder;
    FixedClock clock(kNow);
    RecordingView view;
    AttendAgent agent(folder.Path(), clock, view);
    // No arguments at all, so neither /S nor the launch code: start-up stops after logging the
    // start line and showing the error.
    const auto result = agent.FormCreate({});
    EXPECT_EQ(result, AttendAgent::StartupResult::LaunchRefused);
    EXPECT_NE(AttendAgent::ExitCode(result), 0);
    EXPECT_EQ(view.errors, QStringList{QStringLiteral("Velmar Plus Module - Not Executable.")});
    EXPECT_EQ(LogMessages(folder.Path()),
              (QStringList{QStringLiteral("---- VP_ATA Started [1.1.4.7] <QX> ----"),
                           QStringLiteral("Velmar Plus Module - Not Executable.")}));
}

TEST(AttendAgentStartup, DatabaseThatDoesNotOpenEndsStartUp) {
    // Two rounds with alias Missing: first no database file at all, then a file at
    // database/Missing.db that is not a database. Both must stop start-up before its end line,
    // with one error shown and the failure logged last.
    for (const QByteArray file : {QByteArray(), QByteArray("not a database\n")}) {
        test::TempFolder folder;
        test::WriteFile(folder.File("VelmarP.ini"), "[Database]\r\nDBAlias=Missing\r\n");
        // A missing file, and a file that is not a database.
        if (!file.isEmpty()) test::WriteFile(folder.File("database/Missing.db"), file);
        FixedClock clock(kNow);
        RecordingView view;
        AttendAgent agent(folder.Path(), clock, view);
        const auto result = agent.FormCreate({QStringLiteral("/S")});
        EXPECT_EQ(result, AttendAgent::StartupResult::DatabaseFailed);
        EXPECT_NE(AttendAgent::ExitCode(result), 0);
        ASSERT_EQ(view.errors.size(), 1);
        const QStringList log = LogMessages(folder.Path());
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.last().startsWith(QStringLiteral("<FCR.DB>"))) << log.last().toStdString();
        EXPECT_FALSE(log.join(u'\n').contains(QStringLiteral("<FormCr> End.")));
    }
}

// Before each test, builds a database with its tables for the backend named by the parameter, in a
// fresh temporary folder. Ini replaces that folder's ini file.
class AttendAgentDb : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        m_db = std::make_unique<test::TestDatabase>(GetParam(), m_folder.Path(), QStringLiteral("fixture"));
    }
    void Ini(const QByteArray& text) { test::WriteFile(m_folder.File("VelmarP.ini"), text); }
    test::TempFolder m_folder;
    std::unique_ptr<test::TestDatabase> m_db;
};

TEST_P(AttendAgentDb, FullStartUpReadsSystemParametersJobTextsAndSettings) {
    Ini("[Options]\r\nATA_Details=11\r\n");
    // Offdays X_____X marks the first and seventh places, giving digits 17. The padded ' 1 '
    // source is expected as mode D.
    m_db->Exec(QStringLiteral(
        "insert into vm_sys(break_select,offdays,datasource) values('X_X_____','X_____X',' 1 ')"));
    // Eleven jobs, with job 3's display empty. The reader trims displays, skips the empty one and
    // keeps nine jobs as IN and OUT pairs, 18 texts in all. Jobs 1 and 2 come first, job 4 starts
    // at index 4, job 10 ends at index 17, and job 11 is left out.
    for (int i = 1; i <= 11; ++i)
        m_db->Exec(QStringLiteral("insert into vm_acti(job_code,job_lcddisplay) values('%1','%2')")
                       .arg(i)
                       .arg(i == 3 ? QString() : QStringLiteral(" JOB%1 ").arg(i)));
    // A value of exactly 1 sets IgnoreLEIfWorkOK; "1 " with a trailing space does not, as the next
    // test shows.
    m_db->Exec(QStringLiteral("insert into vm_ini values ('-','Attend','IgnoreLEIfWorkOK','1')"));

    FixedClock clock(kNow);
    RecordingView view;
    AttendAgent agent(m_folder.Path(), clock, view);
    // Lower-case /s is accepted the same as /S.
    ASSERT_EQ(agent.FormCreate({QStringLiteral("/s")}), AttendAgent::StartupResult::Running);
    // What start-up reads, through the readers it uses, on the agent's connection.
    {
        MemoryLog log;
        // false asks for the named connection without opening it, so the readers run on the
        // connection start-up left open.
        SqlQuery query(QSqlDatabase::database(QLatin1String(kDatabaseName), false));
        const SystemParameters system = LoadSystemParameters(query, log);
        EXPECT_EQ(system.settings.BreakSelect, QStringLiteral("X_X_____"));
        EXPECT_EQ(system.settings.OffDayDigits, QStringLiteral("17"));
        EXPECT_FALSE(system.settings.AltOffDayFlag);
        EXPECT_EQ(system.DataSourceMode, QStringLiteral("D"));
        const QStringList jobs = LoadJobTexts(query, log);
        ASSERT_EQ(jobs.size(), 18);
        EXPECT_EQ(jobs[0], QStringLiteral("JOB1 IN"));
        EXPECT_EQ(jobs[1], QStringLiteral("JOB1 OUT"));
        EXPECT_EQ(jobs[4], QStringLiteral("JOB4 IN")) << "empty display skipped";
        EXPECT_EQ(jobs[17], QStringLiteral("JOB10 OUT")) << "rows after the ninth ignored";
        const AttendSettings attend = ReadAttendSettings(query, log, kNow.date());
        EXPECT_TRUE(attend.IgnoreLEIfWorkOK);
        EXPECT_EQ(attend.LastAAPDate, QStringLiteral("20040105")) << "default today";
    }
    EXPECT_TRUE(agent.Options().ATServer) << "/s switches on server mode";
    EXPECT_EQ(view.captions.last(), QStringLiteral("K.Win Attendance Agent"));
    // Only the mailbox timer runs when the ini enables neither a timetable nor automatic
    // processing.
    EXPECT_TRUE(agent.TimerActive(AttendAgent::Timer::Mailbox));
    EXPECT_FALSE(agent.TimerActive(AttendAgent::Timer::Timetable) ||
                 agent.TimerActive(AttendAgent::Timer::CatchUp) ||
                 agent.TimerActive(AttendAgent::Timer::Turbo));

    // At detail level 11 start-up logs each setting in this order; the empty entry is a line with
    // an empty message.
    const QStringList expected = {QStringLiteral("---- VP_ATA Started [1.1.4.7] <QX> ----"),
                                  QStringLiteral("KTime.FILO =false"),
                                  QStringLiteral("IgnoreInOut = false"),
                                  QString(),
                                  QStringLiteral("AutoFit = false"),
                                  QStringLiteral("ShiftDataWindow = false"),
                                  QStringLiteral("SatInOutTime = "),
                                  QStringLiteral("FriInOutTime = "),
                                  QStringLiteral("TranYearDigit = 4"),
                                  QStringLiteral("ATServer = false"),
                                  QStringLiteral("AutoProcess = false"),
                                  QStringLiteral("fFlexbleWorkHour=false"),
                                  QStringLiteral("DbAlias = VelmarPlus;   DBType = PARADOX"),
                                  QStringLiteral("[K.Win Attendance Agent]"),
                                  QStringLiteral("No FEP defined."), // the controller link: M_Server is empty
                                  QStringLiteral("<FormCr> End.")};
    EXPECT_EQ(LogMessages(m_folder.Path()), expected);

    // FormClose writes the end line as the last log entry.
    agent.FormClose();
    EXPECT_EQ(LogMessages(m_folder.Path()).last(), QStringLiteral("---- VP_ATA Ended. ----"));
}

TEST_P(AttendAgentDb, OffDaysAndSettingsValues) {
    // An X in the eighth place gives digit 8 and sets the alternate flag; with no vm_sys row the
    // digits fall back to 17; seven X's give all seven digits. The IgnoreLE value counts only when
    // it is exactly 1.
    const struct {
        const char* insert; // vm_sys row or nothing
        const char* digits;
        bool alt;
        const char* ignoreLE; // vm_ini value or nothing
        bool ignoreFlag;
    } cases[] = {{"_______X", "8", true, "1 ", false},
                 {nullptr, "17", false, nullptr, false},
                 {"XXXXXXX", "1234567", false, "1", true}};
    for (const auto& c : cases) {
        // Both tables are emptied each round, so only this case's rows are read.
        m_db->Exec(QStringLiteral("delete from vm_sys"));
        m_db->Exec(QStringLiteral("delete from vm_ini"));
        if (c.insert)
            m_db->Exec(
                QStringLiteral("insert into vm_sys(offdays) values('%1')").arg(QLatin1String(c.insert)));
        if (c.ignoreLE)
            m_db->Exec(QStringLiteral("insert into vm_ini values ('-','Attend','IgnoreLEIfWorkOK','%1')")
                           .arg(QLatin1String(c.ignoreLE)));
        MemoryLog log;
        SqlQuery query(m_db->Db());
        const SystemParameters system = LoadSystemParameters(query, log);
        EXPECT_EQ(system.settings.OffDayDigits, QLatin1String(c.digits));
        EXPECT_EQ(system.settings.AltOffDayFlag, c.alt);
        EXPECT_EQ(ReadAttendSettings(query, log, kNow.date()).IgnoreLEIfWorkOK, c.ignoreFlag);
        // No case stores a data source, so the mode is T each time.
        EXPECT_EQ(system.DataSourceMode, QStringLiteral("T"));
        // A vm_sys row without break_select leaves it empty; only with no row at all does the
        // default of eight underscores apply.
        EXPECT_EQ(system.settings.BreakSelect, c.insert ? QString() : QStringLiteral("________"));
    }
}

TEST_P(AttendAgentDb, TimersByTheRules) {
    // timer2 is the timetable and timer3 the catch-up. AutoProcess alone starts the catch-up, and
    // a daily time starts the timetable and keeps the catch-up off even with AutoProcess. A second
    // daily time with an interval starts neither.
    const struct {
        const char* ini;
        bool timer2;
        bool timer3;
    } cases[] = {
        {"", false, false},
        {"[Options]\r\nAutoProcess=1\r\n", false, true},
        {"[Reprocessing]\r\nDailyReprocessAtHHMM=0600\r\n", true, false},
        {"[Options]\r\nAutoProcess=1\r\n[Reprocessing]\r\nDailyReprocessAtHHMM=0600\r\n", true, false},
        {"[Reprocessing]\r\nDailyReprocess2AtHHMM=0600\r\nReprocessIntervalMin=5\r\n", false, false}};
    for (const auto& c : cases) {
        Ini(c.ini);
        FixedClock clock(kNow);
        // A plain AgentView is enough when nothing shown is checked.
        AgentView view;
        AttendAgent agent(m_folder.Path(), clock, view);
        ASSERT_EQ(agent.FormCreate({QStringLiteral("/S")}), AttendAgent::StartupResult::Running);
        EXPECT_EQ(agent.TimerActive(AttendAgent::Timer::Timetable), c.timer2) << c.ini;
        EXPECT_EQ(agent.TimerActive(AttendAgent::Timer::CatchUp), c.timer3) << c.ini;
        agent.FormClose();
    }
}

TEST_P(AttendAgentDb, SkinsAndLocalisedCaptions) {
    // The localisation file gives the caption, stop button and panel texts for ids 233 to 235.
    test::WriteFile(m_folder.File("texts.txt"), "233,t,Anwesenheit,\n234,s,&Anhalten,\n235,r,Bereit,\n");
    // SkinNo 9 is used as it stands, 0 and 10 get a random built-in skin, and UseSkin=0 applies
    // none. The ini names TEXTS.txt while the file is texts.txt, yet the captions are localised
    // from it. none.txt does not exist, so International stays off and the failure is logged.
    const struct {
        const char* ini;
        int skinNo; // -1: random 1..9
        bool international;
    } cases[] = {
        {"[Options]\r\nUseSkin=1\r\nSkinNo=9\r\n", 9, false},
        {"[Options]\r\nUseSkin=1\r\nSkinNo=0\r\n", -1, false},
        {"[Options]\r\nUseSkin=1\r\nSkinNo=10\r\nInternational=1\r\nInternationalFileName=TEXTS.txt\r\n", -1,
         true},
        {"[Options]\r\nUseSkin=0\r\nSkinNo=3\r\nInternational=1\r\nInternationalFileName=none.txt\r\n", 0,
         false}};
    for (const auto& c : cases) {
        Ini(c.ini);
        FixedClock clock(kNow);
        RecordingView view;
        AttendAgent agent(m_folder.Path(), clock, view);
        ASSERT_EQ(agent.FormCreate({QStringLiteral("/S")}), AttendAgent::StartupResult::Running);
        // A skin is applied once, or not at all when UseSkin is 0.
        ASSERT_EQ(view.skins.size(), c.skinNo == 0 ? 0 : 1);
        if (c.skinNo > 0) {
            EXPECT_EQ(view.skins.first(), BuiltInSkin(c.skinNo));
        } else if (c.skinNo < 0) {
            int used = 0;
            // Finds which built-in skin, if any, matches the one applied.
            for (int n = 1; n <= kSkinCount; ++n)
                if (view.skins.first() == BuiltInSkin(n)) used = n;
            EXPECT_NE(used, 0) << "one of the built-in skins";
        }
        EXPECT_EQ(agent.Options().International, c.international);
        if (c.international) {
            EXPECT_EQ(view.captions.first(), QStringLiteral("Anwesenheit"));
            EXPECT_EQ(view.stopCaption, QStringLiteral("&Anhalten"));
            EXPECT_EQ(view.panelCaption, QStringLiteral("Bereit"));
        }
        agent.FormClose();
    }
    EXPECT_TRUE(LogMessages(m_folder.Path()).contains(QStringLiteral("Failed to localized : none.txt")));
}

TEST_P(AttendAgentDb, UnusableCredentialFilesAreLoggedAndAddNothing) {
    // SQLIDChecking makes start-up look in the ini folder for a .tab credential file named after
    // the Integrated value. Both runs must still reach Running.
    Ini("[Options]\r\nSQLIDChecking=1\r\n[Server]\r\nIntegrated=Mervik\r\n");
    FixedClock clock(kNow);
    {
        AgentView view;
        AttendAgent agent(m_folder.Path(), clock, view);
        ASSERT_EQ(agent.FormCreate({QStringLiteral("/S")}), AttendAgent::StartupResult::Running);
        agent.FormClose();
        EXPECT_TRUE(LogMessages(m_folder.Path())
                        .contains(QStringLiteral("Failed to locate: ") + m_folder.File("Mervik.tab")));
    }
    test::WriteFile(m_folder.File("mervik.TAB"), QByteArray(100, 'x')); // found ignoring case, too short
    {
        AgentView view;
        AttendAgent agent(m_folder.Path(), clock, view);
        ASSERT_EQ(agent.FormCreate({QStringLiteral("/S")}), AttendAgent::StartupResult::Running);
        agent.FormClose();
        // The short file is found despite its different case and is then rejected for its length.
        EXPECT_TRUE(LogMessages(m_folder.Path()).join(u'\n').contains(QStringLiteral("shorter than 1024")));
    }
}

TEST_P(AttendAgentDb, AutoFitPatternsAreLoadedAtStartUp) {
    // AutoFit with detail level 1 makes start-up load the patterns: one pattern, P1, over the DAY
    // shift.
    Ini("[Options]\r\nAutoFit=1\r\nATA_Details=1\r\n");
    m_db->Exec(QStringLiteral("insert into vm_shift(tag_name,sys_in,sys_out) values('DAY','0800','1700')"));
    m_db->Exec(QStringLiteral("insert into vm_afchi values('P1','DAY')"));
    FixedClock clock(kNow);
    AgentView view;
    AttendAgent agent(m_folder.Path(), clock, view);
    ASSERT_EQ(agent.FormCreate({QStringLiteral("/S")}), AttendAgent::StartupResult::Running);
    const QStringList log = LogMessages(m_folder.Path());
    EXPECT_TRUE(log.contains(QStringLiteral("--- GetAutoFitPattern Started ---")));
    EXPECT_TRUE(log.contains(QStringLiteral("sp_AFList Debug =   1"))) << "one pattern";
    agent.FormClose();
}

// A database without the agent's tables: every failed statement is logged, start-up goes on.
TEST(AttendAgentStartup, MissingTablesAreLoggedAndStartUpCompletes) {
    test::TempFolder folder;
    test::WriteFile(folder.File("VelmarP.ini"), "[Options]\r\nATA_Details=11\r\n");
    { test::TestDatabase db("sqlite", folder.Path(), QStringLiteral("fixture"), /*withSchema=*/false); }
    FixedClock clock(kNow);
    AgentView view;
    AttendAgent agent(folder.Path(), clock, view);
    ASSERT_EQ(agent.FormCreate({QStringLiteral("/S")}), AttendAgent::StartupResult::Running);
    const QStringList log = LogMessages(folder.Path());
    // Two failed table reads are logged as RunSQL lines and two vm_ini reads as ReadVMINI lines,
    // yet start-up reaches its end line.
    EXPECT_EQ(log.filter(QStringLiteral("<RunSQL>")).size(), 2) << "vm_sys and vm_acti";
    EXPECT_EQ(log.filter(QStringLiteral("<ReadVMINI>")).size(), 2);
    EXPECT_EQ(log.last(), QStringLiteral("<FormCr> End."));
    MemoryLog readLog;
    SqlQuery query(QSqlDatabase::database(QLatin1String(kDatabaseName), false));
    const SystemParameters system = LoadSystemParameters(query, readLog);
    // The readers fall back to their defaults: offday digits 17 and eight underscores.
    EXPECT_EQ(system.settings.OffDayDigits, QStringLiteral("17"));
    EXPECT_EQ(system.settings.BreakSelect, QStringLiteral("________"));
    const AttendSettings attend = ReadAttendSettings(query, readLog, kNow.date());
    EXPECT_EQ(attend.LastAAPDate, QString()) << "a failed read leaves the value empty";
    EXPECT_FALSE(attend.IgnoreLEIfWorkOK);
}

// The launcher's side of the block, and what the agent's ledger says of a request.
struct Launcher {
    // Opened in ExistingOnly mode; the tests build a Launcher only after the agent's FormCreate
    // has run.
    Launcher() { box.Open(MailboxName(), kMailboxSize, MailboxBlock::OpenMode::ExistingOnly); }
    MailboxBlock box;
    void Write(const QString& text) { box.WriteText(text); }
    QString Text() const { return box.ReadText(); }
    // Parses the turbo ledger from the block's detail area and looks up the entry for the
    // request's tag. Gives an empty optional when the request is not listed.
    std::optional<TurboEntry> Entry(const QString& request) const {
        return FindTurboEntry(ParseTurboLedger(box.ReadDetail()), TurboRequestTag(request));
    }
};

// A view that calls a test's hook at the memo's lines (the runs show one per staff-day).
class HookedView : public AgentView {
  public:
    // The hook, when set, sees every memo line.
    void MemoAdd(const QString& text) override {
        if (onMemo) onMemo(text);
    }
    std::function<void(const QString&)> onMemo;
};

TEST_P(AttendAgentDb, RequestsDuringARunAreAnsweredAndTurboRequestsWaitTheirTurn) {
    // Two staff, each with a card and a non-exempt extension row, so each date in a range gives
    // two staff-days.
    for (const char* staff : {"S1", "S2"}) {
        m_db->Exec(QStringLiteral("insert into cards(staff_number,card_number,name) values('%1','C%1','A')")
                       .arg(staff));
        m_db->Exec(QStringLiteral("insert into vm_cdext(staff_number,exempted) values('%1','N')").arg(staff));
    }
    FixedClock clock(kNow);
    HookedView view;
    AttendAgent agent(m_folder.Path(), clock, view);
    ASSERT_EQ(agent.FormCreate({QStringLiteral("/S")}), AttendAgent::StartupResult::Running);
    agent.StopTimer(AttendAgent::Timer::Mailbox); // the test plays the ticks
    Launcher launcher;
    const QString query =
        QStringLiteral("select * from cards c, vm_cdext x where c.staff_number=x.staff_number");
    // Two ranges of two days each; with two staff, the runs store 8 attendance rows.
    const QString first = QStringLiteral("TRPT2004010120040102") + query;
    const QString second = QStringLiteral("TRPT2004010320040104") + query;
    launcher.Write(first);
    // One tick acknowledges the first request with CRVTRP0 and queues it without running it.
    agent.Timer1Timer();
    EXPECT_EQ(launcher.Text(), QStringLiteral("CRVTRP0"));
    ASSERT_TRUE(launcher.Entry(first));
    EXPECT_EQ(launcher.Entry(first)->state, TurboState::Queued);

    int staffDays = 0;
    view.onMemo = [&](const QString& line) {
        // Acts once, at the first "Process " line of the first run, since staffDays is 0 only
        // then.
        if (!line.startsWith(u"Process ") || staffDays++ != 0) return;
        // Ticks of the mailbox while the first run works.
        launcher.Write(second);
        agent.Timer1Timer();
        EXPECT_EQ(launcher.Text(), QStringLiteral("CRVTRP0"))
            << "a second turbo request is answered and waits";
        EXPECT_EQ(launcher.Entry(first)->state, TurboState::Running);
        launcher.Write(QStringLiteral("WNM"));
        agent.Timer1Timer();
        EXPECT_EQ(launcher.Text(), QStringLiteral("CRV"));
        launcher.Write(QStringLiteral("OLD"));
        agent.Timer1Timer();
        EXPECT_EQ(launcher.Text(), QStringLiteral("OLD")) << "a live record waits for the run's end";
    };
    // Each Timer4Timer call runs one queued request to its end. The second request, queued by the
    // hook during the first run, waits for the next call.
    agent.Timer4Timer();
    EXPECT_EQ(agent.WaitingTurboRequests(), 1);
    agent.Timer4Timer();
    EXPECT_EQ(agent.WaitingTurboRequests(), 0);
    // The end of the runs is told once the block is free and the last reply had its time; an
    // "RFA" may come between the two runs (the ledger then shows the second one working), the
    // last one tells that both have ended.
    const auto bothEnded = [&] {
        return launcher.Text().startsWith(u"RFA") && launcher.Entry(second) &&
               launcher.Entry(second)->state == TurboState::Done;
    };
    // Ticks with short pauses, at most 20 times, until the block shows RFA and the ledger marks
    // the second run done.
    for (int tick = 0; tick < 20 && !bothEnded(); ++tick) {
        QThread::msleep(60);
        agent.Timer1Timer();
    }
    EXPECT_EQ(launcher.Text(), QStringLiteral("RFA"));
    for (const QString& request : {first, second}) {
        ASSERT_TRUE(launcher.Entry(request));
        EXPECT_EQ(launcher.Entry(request)->state, TurboState::Done);
    }
    QSqlQuery count(m_db->Db());
    ASSERT_TRUE(count.exec(QStringLiteral("select count(*) from vm_attnd")) && count.next());
    EXPECT_EQ(count.value(0).toInt(), 8) << "both ranges were computed";

    // Refused requests carry their reason; requests that get no reply are logged once and cleared.
    const QString badDate = QStringLiteral("TRPT2026113120261201") + query;
    launcher.Write(badDate);
    agent.Timer1Timer();
    agent.Timer4Timer();
    for (int tick = 0; tick < 20 && !launcher.Text().startsWith(u"RFA"); ++tick) {
        QThread::msleep(60);
        agent.Timer1Timer();
    }
    ASSERT_TRUE(launcher.Entry(badDate));
    EXPECT_EQ(launcher.Entry(badDate)->state, TurboState::Refused);
    EXPECT_EQ(launcher.Entry(badDate)->reason, QStringLiteral("'20261131' is not a valid date"));
    // RPO and SGBxyz get no reply. After five ticks the block is empty, and each is logged once
    // rather than once per tick.
    for (const char* request : {"RPO", "SGBxyz"}) {
        launcher.Write(QLatin1String(request));
        for (int tick = 0; tick < 5; ++tick)
            agent.Timer1Timer();
        EXPECT_EQ(launcher.Text(), QString()) << request;
    }
    const QStringList log = LogMessages(m_folder.Path());
    EXPECT_EQ(log.filter(QStringLiteral("RPO received, old version ?")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("'xyz' is not a valid integer value")).size(), 1);

    // A second agent on the same block ends at start-up.
    AgentView otherView;
    // A second agent on the same folder and block stops at start-up with AlreadyServed, exit code
    // 2, and logs why.
    AttendAgent other(m_folder.Path(), clock, otherView);
    const AttendAgent::StartupResult refused = other.FormCreate({QStringLiteral("/S")});
    EXPECT_EQ(refused, AttendAgent::StartupResult::AlreadyServed);
    EXPECT_EQ(AttendAgent::ExitCode(refused), 2);
    EXPECT_TRUE(LogMessages(m_folder.Path()).last().contains(QStringLiteral("another agent already serves")));
    agent.FormClose();
}

// Requests are told by their first three characters, exactly; other texts stay in the block for
// whoever they are meant for.
TEST_P(AttendAgentDb, RequestsByTheirCode) {
    // Counts closes instead of closing, so END can be seen acting.
    struct ClosingView : AgentView {
        void CloseWithoutAsking() override { ++closes; }
        int closes = 0;
    };
    FixedClock clock(kNow);
    ClosingView view;
    AttendAgent agent(m_folder.Path(), clock, view);
    ASSERT_EQ(agent.FormCreate({QStringLiteral("/S")}), AttendAgent::StartupResult::Running);
    agent.StopTimer(AttendAgent::Timer::Mailbox);
    Launcher launcher;
    // Only an exact upper-case code in the first three characters is acted on: unknown codes,
    // lower-case end, two characters and a leading space stay in the block. ACKx is cleared with
    // no reply, WNMx and SGB7 get CRV, and OLD gets DLO.
    const struct {
        const char* request;
        const char* block; // after one tick
    } cases[] = {{"XYZabc", "XYZabc"}, {"end", "end"},  {"EN", "EN"},    {" ACK", " ACK"},
                 {"ACKx", ""},         {"WNMx", "CRV"}, {"SGB7", "CRV"}, {"OLD", "DLO"}};
    const qsizetype logged = LogMessages(m_folder.Path()).size();
    for (const auto& c : cases) {
        launcher.Write(QLatin1String(c.request));
        agent.Timer1Timer();
        EXPECT_EQ(launcher.Text(), QLatin1String(c.block)) << c.request;
    }
    EXPECT_EQ(LogMessages(m_folder.Path()).size(), logged) << "nothing logged";
    EXPECT_EQ(view.closes, 0);
    // END closes the view once and leaves its text in the block.
    launcher.Write(QStringLiteral("END"));
    agent.Timer1Timer();
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(launcher.Text(), QStringLiteral("END")) << "no reply";
    agent.FormClose();
}

// The data source of a live clocking's staff-day is the current one: the start-up value from
// vm_sys until a run names another, as the timetable runs and the catch-up take it.
TEST_P(AttendAgentDb, LiveStaffDaysTakeTheDataSourceOfTheLastRun) {
    Ini("[Options]\r\nATA_Details=11\r\n");
    // A stored source of 1 starts the agent in mode D.
    m_db->Exec(QStringLiteral("insert into vm_sys(datasource) values('1')"));
    m_db->Exec(QStringLiteral("insert into cards(staff_number,card_number,name) values('S1','CS1','A')"));
    m_db->Exec(QStringLiteral("insert into vm_cdext(staff_number,exempted) values('S1','N')"));
    FixedClock clock(kNow);
    AgentView view;
    AttendAgent agent(m_folder.Path(), clock, view);
    ASSERT_EQ(agent.FormCreate({QStringLiteral("/S")}), AttendAgent::StartupResult::Running);
    agent.StopTimer(AttendAgent::Timer::Mailbox);
    // Reprocesses staff S1 on 2 January through the IntakeHost base, then reads the last logged
    // data source. "  Data source = " is 16 characters, so mid(16, 1) is the mode letter.
    const auto liveSource = [&] {
        StaffDayRequest request;
        request.at_date = QStringLiteral("20040102");
        request.staff_number = QStringLiteral("S1");
        request.ot_entitled = request.on_shift = QStringLiteral("N");
        request.card_number = QStringLiteral("CS1");
        static_cast<IntakeHost&>(agent).OnTheFlyReprocess(request);
        const QStringList lines = LogMessages(m_folder.Path()).filter(QStringLiteral("  Data source = "));
        return lines.isEmpty() ? QString() : lines.last().mid(16, 1);
    };
    EXPECT_EQ(liveSource(), QStringLiteral("D")) << "vm_sys";
    Launcher launcher;
    // A one-day turbo run with source T; after it, live staff-days take T as well.
    launcher.Write(QStringLiteral("TRPT2004010120040101select * from cards c, vm_cdext x where "
                                  "c.staff_number=x.staff_number"));
    agent.Timer1Timer();
    agent.Timer4Timer();
    EXPECT_EQ(liveSource(), QStringLiteral("T")) << "the turbo run's";
    agent.FormClose();
}

// A live record's staff-day with a stored clocking whose time is no time: the clocking is left
// out of the day (one log line names it) and the day is computed from the others.
TEST_P(AttendAgentDb, LiveStaffDayLeavesAMalformedStoredClockingOut) {
    // Detail level 0, yet the left-out clocking is still logged.
    Ini("[Options]\r\nATA_Details=0\r\n");
    m_db->Exec(
        QStringLiteral("insert into vm_sys(sys_in,sys_out,work_jobcode,ot_mode,ot_offset,ot_minimum_min,"
                       "ot_rounding_min,break_select,offdays,datasource) "
                       "values('0800','1730','000','1','30','30','30','________','X_____X','0')"));
    m_db->Exec(QStringLiteral("insert into cards(staff_number,card_number,name) values('S1','CS1','A')"));
    m_db->Exec(QStringLiteral("insert into vm_cdext(staff_number,exempted) values('S1','N')"));
    // Three stored clockings on 5 January: in at 0757, out at 2400 and out at 1730. The test
    // expects 2400 to be left out as a malformed time.
    m_db->Exec(
        QStringLiteral("insert into vm_tmclk(staff_number,tc_date,tc_time,job_code,tran_code,edited) values"
                       "('S1','20040105','0757','000','I','N'),('S1','20040105','2400','000','O','N'),"
                       "('S1','20040105','1730','000','O','N')"));
    FixedClock clock(kNow);
    AgentView view;
    AttendAgent agent(m_folder.Path(), clock, view);
    ASSERT_EQ(agent.FormCreate({QStringLiteral("/S")}), AttendAgent::StartupResult::Running);
    agent.StopTimer(AttendAgent::Timer::Mailbox);
    StaffDayRequest request;
    request.at_date = QStringLiteral("20040105");
    request.staff_number = QStringLiteral("S1");
    request.ot_entitled = request.on_shift = QStringLiteral("N");
    request.card_number = QStringLiteral("CS1");
    static_cast<IntakeHost&>(agent).OnTheFlyReprocess(request);
    agent.FormClose();
    QSqlQuery q(m_db->Db());
    ASSERT_TRUE(q.exec(QStringLiteral("select in_time, out_time, total_wmin from vm_attnd")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("0757"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("1730"));
    // 573 minutes equals the span from 07:57 to 17:30, the two clockings kept.
    EXPECT_EQ(q.value(2).toInt(), 573);
    EXPECT_EQ(LogMessages(m_folder.Path())
                  .filter(QStringLiteral("Clocking left out of staff S1 day 20040105 (malformed time): "
                                         "date [20040105] time [2400] code [O]"))
                  .size(),
              1);
}

// Runs every AttendAgentDb test once for each backend name DatabaseBackends returns.
INSTANTIATE_TEST_SUITE_P(Databases, AttendAgentDb, ::testing::ValuesIn(test::DatabaseBackends()));

// The credentials of the file replace the alias's user on the server.
TEST(AttendAgentPostgres, CredentialFileChoosesTheDatabaseUser) {
    // Needs a reachable PostgreSQL server; otherwise the test is skipped.
    if (!test::PostgresAvailable()) GTEST_SKIP() << "no PostgreSQL server in this run";
    test::TempFolder folder;
    test::TestDatabase db("postgres", folder.Path(), QStringLiteral("fixture"));
    // Creates the login role only if it is missing, so reruns on the same server succeed.
    test::PgAdminExec(
        QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname='vp_tab_user') "
                       "THEN CREATE ROLE vp_tab_user LOGIN PASSWORD 'pw'; END IF; END $$"));
    // TabFilePath points start-up at the cred folder for the credential file.
    test::WriteFile(folder.File("VelmarP.ini"), "[Options]\r\nSQLIDChecking=1\r\n[Server]\r\nTabFilePath=" +
                                                    folder.File("cred/").toUtf8() + "\r\n");
    QString error;
    QDir().mkpath(folder.File("cred"));
    ASSERT_TRUE(WriteTabCredentials(folder.File("cred/Velmarp.tab"), QStringLiteral("vp_tab_user"),
                                    QStringLiteral("pw"), &error));
    FixedClock clock(kNow);
    {
        AgentView view;
        AttendAgent agent(folder.Path(), clock, view);
        ASSERT_EQ(agent.FormCreate({QStringLiteral("/S")}), AttendAgent::StartupResult::Running);
        QSqlQuery q(QSqlDatabase::database(QLatin1String(kDatabaseName), false));
        ASSERT_TRUE(q.exec(QStringLiteral("select current_user")) && q.next());
        // The session runs as the role written in the file.
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("vp_tab_user"));
        agent.FormClose();
    }
    // A role that does not exist, with an empty password, must fail to connect.
    ASSERT_TRUE(WriteTabCredentials(folder.File("cred/Velmarp.tab"), QStringLiteral("vp_no_such_role"),
                                    QString(), &error));
    {
        RecordingView view;
        AttendAgent agent(folder.Path(), clock, view);
        EXPECT_EQ(agent.FormCreate({QStringLiteral("/S")}), AttendAgent::StartupResult::DatabaseFailed);
        // The password text of the earlier file, pw, must not appear in the log.
        EXPECT_FALSE(LogMessages(folder.Path()).join(u'\n').contains(QStringLiteral("pw")));
    }
}

} // namespace
} // namespace vp
