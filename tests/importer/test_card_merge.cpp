/*
 * Tests the card merge of the importer and its two helpers. GetToken splits a line of quoted
 * fields, and OrganCode builds a code from a first letter and a rank. Each merge test builds an
 * ImporterSite for one database backend, writes the access card table with WriteAccess, seeds rows
 * with Exec, runs a pass with RunPass and then checks the database, the dump files, the flag
 * files, the log and the status texts. The cases cover the full merge, equal counts, confirmation,
 * unreadable tables, failed dumps, photo names, faulty card rows, an unfinished clean-up and a
 * concurrent pass. INSTANTIATE_TEST_SUITE_P runs every merge test on each backend that
 * test::DatabaseBackends returns.
 */
#include "importer/card_merge.h"
#include "tests/importer/importer_fixture.h"

#include "importer/importer_store.h"
#include "platform/database.h"

#include <QDir>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace vp {
namespace {

using test::ImporterSite;

// Only text inside quotes becomes a field. Text between fields is dropped, "" gives an empty
// field, a lone quote gives nothing, and an unclosed quote runs to the end of the line.
TEST(GetToken, QuotedFieldsOnly) {
    struct Case {
        QString line;
        QStringList fields;
    };
    const Case cases[] = {
        {QStringLiteral("\"a\",\"b c\""), {QStringLiteral("a"), QStringLiteral("b c")}},
        {QStringLiteral("\"\""), {QString()}},
        {QStringLiteral("\"S01\",\"\""), {QStringLiteral("S01"), QString()}},
        {QStringLiteral("\""), {}},
        {QStringLiteral("no quotes at all"), {}},
        {QStringLiteral("\"a\"junk,x\"b\""), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("\"open to the end"), {QStringLiteral("open to the end")}},
    };
    for (const Case& c : cases) {
        QStringList fields;
        // Fields are appended to the list passed in, which starts empty here.
        GetToken(c.line, fields);
        EXPECT_EQ(fields, c.fields) << c.line.toStdString();
    }
}

// The rank is written in hex with at least two digits: 1 gives 01, 10 gives 0A, 256 gives 100. An
// empty name gives the digits alone.
TEST(OrganCode, FirstLetterAndRankInHex) {
    EXPECT_EQ(OrganCode(QStringLiteral("SALES"), 1), u"S01");
    EXPECT_EQ(OrganCode(QStringLiteral("PLANT"), 10), u"P0A");
    EXPECT_EQ(OrganCode(QStringLiteral("X"), 256), u"X100");
    EXPECT_EQ(OrganCode(QString(), 3), u"03");
}

// The parameter names a database backend; see the instantiation at the end.
class CardMergeTest : public ::testing::TestWithParam<std::string> {};

// One site with the cases of a merge: names compared upper-cased, a holder without a department,
// an apostrophe, an existing holder whose attendance settings stay, and a departed holder.
TEST_P(CardMergeTest, MergesHoldersAndRemovesDepartedStaffWithTheirDumps) {
    // The ini text sets the defaults that a new extension row takes; they show as D2 and G9 in
    // ext[0].
    ImporterSite site(GetParam(), QStringLiteral("DefaultShift=D2\r\nDefaultShiftGroup=G9\r\n"));
    // Sales and sales must become one department once upper-cased, and S4 has no department at
    // all.
    site.WriteAccess({
        {QStringLiteral("S1"), QStringLiteral("111111"), QStringLiteral("Ana O'Hara"),
         QStringLiteral("Sales"), QStringLiteral("Clerk"), QString()},
        {QStringLiteral("S2"), QStringLiteral("222222"), QStringLiteral("Ben"), QStringLiteral("Plant"),
         QStringLiteral("Driver"), QString()},
        {QStringLiteral("S3"), QStringLiteral("333333"), QStringLiteral("Cy"), QStringLiteral("sales"),
         QStringLiteral("Clerk"), QString()},
        {QStringLiteral("S4"), QStringLiteral("444444"), QStringLiteral("Di"), QString(),
         QStringLiteral("Clerk"), QString()},
    });
    // S2 already exists with card type K, its own extension settings and a leave row, all of which
    // must survive. S9 is absent from the card table, so it is the departed holder whose rows must
    // go.
    site.Exec(QStringLiteral(
        "INSERT INTO cards (staff_number, card_number, name, card_type) VALUES ('S2', '2', 'old', 'K')"));
    site.Exec(QStringLiteral(
        "INSERT INTO vm_cdext (staff_number, dp_code, shift_grp, on_shift) VALUES ('S2', 'OLD', 'GX', 'Y')"));
    site.Exec(QStringLiteral("INSERT INTO vm_annle VALUES ('S2', 'Ben', 100, 1, 2, 97)"));
    site.Exec(QStringLiteral(
        "INSERT INTO cards (staff_number, card_number, name) VALUES ('S9', '999999', 'Gone')"));
    site.Exec(QStringLiteral("INSERT INTO vm_cdext (staff_number, dp_code) VALUES ('S9', 'X')"));
    site.Exec(QStringLiteral("INSERT INTO vm_attnd (at_date, staff_number) VALUES ('20250101', 'S9')"));
    site.Exec(QStringLiteral("INSERT INTO vm_annle VALUES ('S9', 'Gone', 288, 0, 0, 288)"));
    site.Exec(QStringLiteral(
        "INSERT INTO vm_ssche (staff_number, shift_date, shift_tag) VALUES ('S9', '20250101', 'DAY')"));
    site.Exec(QStringLiteral("INSERT INTO department VALUES ('Z01', 'ZONE')"));

    site.RunPass();

    // Departments are ranked by first appearance, SALES 1 and PLANT 2, giving S01 and P02. The
    // empty department gets rank 3 and only the digits 03.
    EXPECT_EQ(test::ReadFile(site.work + QStringLiteral("vm_depar.txt")),
              "\"S01\",\"SALES\"\r\n\"P02\",\"PLANT\"\r\n\"03\",\"\"\r\n");
    const auto cards =
        site.Rows(QStringLiteral("SELECT staff_number, card_number, name, depart_code, position_code, "
                                 "card_type, starting_date FROM cards ORDER BY staff_number"));
    ASSERT_EQ(cards.size(), 4u);
    // The name is upper-cased and its apostrophe becomes a space. Positions are ranked like
    // departments (Clerk C01, Driver D02). A new holder gets card type U, while S2 keeps its K.
    EXPECT_EQ(cards[0], QStringList({"S1", "111111", "ANA O HARA", "S01", "C01", "U", ""}));
    EXPECT_EQ(cards[1], QStringList({"S2", "222222", "BEN", "P02", "D02", "K", ""}));
    EXPECT_EQ(cards[2][3], u"S01");
    // The holder without a department gets XXX in cards, even though the department list holds an
    // entry 03.
    EXPECT_EQ(cards[3][3], u"XXX");

    const auto ext = site.Rows(QStringLiteral("SELECT * FROM vm_cdext ORDER BY staff_number"));
    ASSERT_EQ(ext.size(), 4u);
    // A new holder's extension row takes its department from the merge and D2 and G9 from the ini
    // defaults.
    EXPECT_EQ(ext[0].mid(0, 11), QStringList({"S1", "", "", "S01", "NONE", "0", "N", "D2", "G9", "N", ""}));
    EXPECT_EQ(ext[1][3], u"P02");
    // S2's department is replaced (OLD becomes P02), but its on_shift Y and shift group GX are
    // kept.
    EXPECT_EQ(ext[1][7], u"Y");
    EXPECT_EQ(ext[1][8], u"GX");

    const auto leave =
        site.Rows(QStringLiteral("SELECT staff_number, name, al_entitled, al_balance FROM vm_annle "
                                 "ORDER BY staff_number"));
    ASSERT_EQ(leave.size(), 4u);
    // A new holder gets 288 entitled and 288 balance under the upper-cased name; S2's existing
    // leave row keeps its values and its lower-case name.
    EXPECT_EQ(leave[0], QStringList({"S1", "ANA O HARA", "288", "288"}));
    EXPECT_EQ(leave[1], QStringList({"S2", "Ben", "100", "97"}));

    // S9's attendance and schedule rows are removed, and each removed row is dumped to the work
    // folder as a comma-separated line ending in CR LF.
    EXPECT_TRUE(site.Rows(QStringLiteral("SELECT * FROM vm_attnd")).empty());
    EXPECT_TRUE(site.Rows(QStringLiteral("SELECT * FROM vm_ssche")).empty());
    EXPECT_EQ(test::ReadFile(site.work + QStringLiteral("_Cards.$$$")), "S9,999999,Gone,,,,,,,,\r\n");
    EXPECT_TRUE(test::ReadFile(site.work + QStringLiteral("_Cdext.$$$")).startsWith("S9,,,X,"));
    EXPECT_EQ(test::ReadFile(site.work + QStringLiteral("Annle.$$$")), "S9,Gone,288,0,0,288\r\n");
    EXPECT_EQ(test::ReadFile(site.work + QStringLiteral("Ssche.$$$")), "S9,20250101,DAY,,,,,\r\n");

    // Z01 ZONE is gone: three departments remain, one per department code of the merge, with two
    // job titles (Clerk, Driver).
    EXPECT_EQ(site.Rows(QStringLiteral("SELECT depart_code FROM department ORDER BY depart_code")).size(),
              3u);
    EXPECT_EQ(site.Rows(QStringLiteral("SELECT dp_code FROM vm_orgtr")).size(), 3u);
    EXPECT_EQ(site.Rows(QStringLiteral("SELECT * FROM job_title")).size(), 2u);
    EXPECT_TRUE(site.status.texts.contains(QStringLiteral("Done : 4 Records Processed")));
    // After the default WriteAccess, KWOP1.UPD is gone and KWVMP.UPD exists; without the request
    // flag, the test below finds neither.
    EXPECT_FALSE(QFileInfo::exists(site.kdotwin + QStringLiteral("KWOP1.UPD")));
    EXPECT_TRUE(QFileInfo::exists(site.kdotwin + QStringLiteral("KWVMP.UPD")));
    EXPECT_EQ(test::ReadFile(site.tms + QStringLiteral("KW2tms.FLG")), "XX\r\n");
    EXPECT_TRUE(test::ReadFile(site.home + QStringLiteral("VelmarP.ini"))
                    .contains("[Organization]\r\nLastCompany=\r\n"));
    EXPECT_TRUE(test::ReadFile(site.home + QStringLiteral("VelmarP.ini")).contains("LastPeriod=0\r\n"));
}

// No request flag, and one holder on each side: the pass changes nothing, logs the absence of
// clock files and asks to close.
TEST_P(CardMergeTest, NoFlagAndEqualCountsMeansNoUpdate) {
    ImporterSite site(GetParam());
    site.WriteAccess({{QStringLiteral("S1"), QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("D"),
                       QStringLiteral("P"), QString()}},
                     false);
    site.Exec(QStringLiteral("INSERT INTO cards (staff_number, name) VALUES ('S1', 'kept')"));
    site.Exec(QStringLiteral("INSERT INTO department VALUES ('Z01', 'ZONE')"));
    const KestroWinLink& link = site.RunPass();
    EXPECT_TRUE(site.status.texts.contains(QStringLiteral("No Database Update.")));
    EXPECT_TRUE(site.LogHas(QStringLiteral("No Clock Data")));
    EXPECT_TRUE(link.CloseRequested());
    EXPECT_EQ(site.Rows(QStringLiteral("SELECT name FROM cards"))[0][0], u"kept");
    EXPECT_EQ(site.Rows(QStringLiteral("SELECT * FROM department")).size(), 1u);
}

// Without the request flag, card counts that differ are reason enough to merge; the flag files are
// left as they were (there is no request to consume), and the done flag is written.
TEST_P(CardMergeTest, CountsThatDifferWithoutTheFlagStillMerge) {
    // Two holders against one card row: the counts differ, so S1's old name is replaced and S2 is
    // added.
    ImporterSite site(GetParam());
    site.WriteAccess({{QStringLiteral("S1"), QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("D"),
                       QStringLiteral("P"), QString()},
                      {QStringLiteral("S2"), QStringLiteral("2"), QStringLiteral("B"), QStringLiteral("D"),
                       QStringLiteral("P"), QString()}},
                     false);
    site.Exec(QStringLiteral("INSERT INTO cards (staff_number, name) VALUES ('S1', 'old')"));
    site.RunPass();
    EXPECT_FALSE(site.status.texts.contains(QStringLiteral("No Database Update.")));
    EXPECT_TRUE(site.status.texts.contains(QStringLiteral("Done : 2 Records Processed")));
    const auto cards =
        site.Rows(QStringLiteral("SELECT staff_number, name FROM cards ORDER BY staff_number"));
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0], QStringList({"S1", "A"}));
    EXPECT_FALSE(QFileInfo::exists(site.kdotwin + QStringLiteral("KWOP1.UPD")));
    EXPECT_FALSE(QFileInfo::exists(site.kdotwin + QStringLiteral("KWVMP.UPD")));
    EXPECT_EQ(test::ReadFile(site.tms + QStringLiteral("KW2tms.FLG")), "XX\r\n");
}

// In manual mode with the confirmation asked, No ends the pass before anything is merged, removed,
// imported or flagged; Yes goes on with the merge.
TEST_P(CardMergeTest, ConfirmationAnsweredNoLeavesEverythingAsItWas) {
    // A fresh site for each answer. The c.vmm record carries card 123456, S1's card, so a clock
    // row appears only if the merge went ahead.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        ImporterSite site(GetParam(), QStringLiteral("Manual=1\r\nConfirmBeforeUpdate=1\r\n"));
        site.WriteAccess({{QStringLiteral("S1"), QStringLiteral("123456"), QStringLiteral("A"),
                           QStringLiteral("D"), QStringLiteral("P"), QString()}});
        site.Exec(QStringLiteral("INSERT INTO cards (staff_number, name) VALUES ('S9', 'kept')"));
        site.Exec(QStringLiteral("INSERT INTO department VALUES ('Z01', 'ZONE')"));
        test::WriteFile(site.home + QStringLiteral("c.vmm"), "011503240830123456001<\r\n");
        site.status.answer = yes;
        const KestroWinLink& link = site.RunPass();
        EXPECT_EQ(site.status.questions, QStringList({QStringLiteral("Proceed to update card database ?")}));
        const auto cards = site.Rows(QStringLiteral("SELECT staff_number, name FROM cards"));
        ASSERT_EQ(cards.size(), 1u);
        // One row either way: with Yes, S9 departs and S1 arrives.
        EXPECT_EQ(cards[0], yes ? QStringList({"S1", "A"}) : QStringList({"S9", "kept"}));
        EXPECT_EQ(site.Rows(QStringLiteral("SELECT depart_code FROM department")),
                  std::vector<QStringList>({{yes ? QStringLiteral("D01") : QStringLiteral("Z01")}}));
        EXPECT_EQ(site.Rows(QStringLiteral("SELECT * FROM vm_tmclk")).size(), yes ? 1u : 0u);
        EXPECT_EQ(QFileInfo::exists(site.home + QStringLiteral("c.vmm")), !yes);
        EXPECT_EQ(QFileInfo::exists(site.kdotwin + QStringLiteral("KWOP1.UPD")), !yes);
        EXPECT_EQ(QFileInfo::exists(site.work + QStringLiteral("_Cards.$$$")), yes);
        EXPECT_EQ(QFileInfo::exists(site.tms + QStringLiteral("KW2tms.FLG")), yes);
        if (!yes) {
            EXPECT_TRUE(link.CloseRequested());
        }
    }
}

// A card table that cannot be read ends the pass before anything is cleared or deleted.
TEST_P(CardMergeTest, UnreadableCardTableLeavesEverythingInPlace) {
    // A real Paradox table that is not a card table, and a text file: both must fail to open as
    // the card table.
    for (const char* table : {"tblsttes.DB", "README.txt"}) {
        ImporterSite site(GetParam());
        QFile::copy(QStringLiteral(PARADOX_TESTDATA "/") + QLatin1String(table),
                    site.kdotwin + QStringLiteral("CARDS.DB"));
        // A request flag is put in place so the pass tries to merge; it must survive the failure.
        test::WriteFile(site.kdotwin + QStringLiteral("kwop1.upd"), "");
        site.Exec(QStringLiteral("INSERT INTO cards (staff_number, name) VALUES ('S1', 'kept')"));
        site.Exec(QStringLiteral("INSERT INTO department VALUES ('Z01', 'ZONE')"));
        site.RunPass();
        // The failure is logged once in general and once with the reader's own reason after the
        // <Main>Cards.db: prefix.
        EXPECT_TRUE(site.LogHas(QStringLiteral("Failed to open KestroWin Files (cards,user1,user2) in [")));
        EXPECT_TRUE(site.LogHas(QStringLiteral("<Main>Cards.db: ")));
        EXPECT_EQ(site.Rows(QStringLiteral("SELECT * FROM cards")).size(), 1u);
        EXPECT_EQ(site.Rows(QStringLiteral("SELECT * FROM department")).size(), 1u);
        EXPECT_TRUE(QFileInfo::exists(site.kdotwin + QStringLiteral("kwop1.upd")));
    }
}

// A folder at the dump's path makes writing _Cards.$$$ fail, so departed S9 must keep its card
// row.
TEST_P(CardMergeTest, NothingIsDeletedWhenItsDumpCannotBeWritten) {
    ImporterSite site(GetParam());
    site.WriteAccess({{QStringLiteral("S1"), QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("D"),
                       QStringLiteral("P"), QString()}});
    site.Exec(QStringLiteral("INSERT INTO cards (staff_number, name) VALUES ('S9', 'departed')"));
    QDir().mkpath(site.work + QStringLiteral("_Cards.$$$"));
    site.RunPass();
    EXPECT_TRUE(site.LogHas(QStringLiteral("<Main>")));
    EXPECT_EQ(site.Rows(QStringLiteral("SELECT * FROM cards WHERE staff_number = 'S9'")).size(), 1u);
}

// p1.jpg finds p1.JPG in Photo and is copied under the name on disk. The name with ../ is refused,
// so only one file reaches the target folder.
TEST_P(CardMergeTest, PhotosAreCopiedByPlainNameOnly) {
    ImporterSite site(GetParam());
    test::WriteFile(site.kdotwin + QStringLiteral("Photo/p1.JPG"), "jpeg");
    test::WriteFile(site.folder.Path() + QStringLiteral("secret.txt"), "secret");
    site.WriteAccess({{QStringLiteral("S1"), QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("D"),
                       QStringLiteral("P"), QStringLiteral("p1.jpg")},
                      {QStringLiteral("S2"), QStringLiteral("2"), QStringLiteral("B"), QStringLiteral("D"),
                       QStringLiteral("P"), QStringLiteral("../../secret.txt")}});
    site.RunPass();
    EXPECT_EQ(test::ReadFile(site.tms + QStringLiteral("photo/p1.JPG")), "jpeg");
    EXPECT_TRUE(site.LogHas(QStringLiteral("Photo not copied, not a plain file name")));
    EXPECT_EQ(QDir(site.tms + QStringLiteral("photo")).entryList(QDir::Files).size(), 1);
}

// The card table's faults: a line break inside a name stays within its field (no phantom holder,
// the holder keeps department and position), and a staff number given twice is one holder (the
// first row; the other is logged), so the next pass finds equal counts.
TEST_P(CardMergeTest, LineBreaksInNamesAndRepeatedStaffNumbersMakeNoPhantomsOrLostCards) {
    // Each line break becomes one space, so "Ann\r\nLee\rX\nY" gives "ANN  LEE X Y", with two
    // spaces for CR LF. Of the two S2 rows, the first (card 222222) wins.
    ImporterSite site(GetParam());
    site.WriteAccess({{QStringLiteral("S1"), QStringLiteral("111111"), QStringLiteral("Ann\r\nLee\rX\nY"),
                       QStringLiteral("Sales"), QStringLiteral("Clerk"), QString()},
                      {QStringLiteral("S2"), QStringLiteral("222222"), QStringLiteral("Ben"),
                       QStringLiteral("Plant"), QStringLiteral("Driver"), QString()},
                      {QStringLiteral("S2"), QStringLiteral("333333"), QStringLiteral("Ben again"),
                       QStringLiteral("Plant"), QStringLiteral("Driver"), QString()}});
    site.RunPass();
    const auto cards = site.Rows(QStringLiteral("SELECT staff_number, card_number, name, depart_code, "
                                                "position_code FROM cards ORDER BY staff_number"));
    EXPECT_EQ(cards, std::vector<QStringList>({{"S1", "111111", "ANN  LEE X Y", "S01", "C01"},
                                               {"S2", "222222", "BEN", "P02", "D02"}}));
    EXPECT_EQ(site.Rows(QStringLiteral("SELECT staff_number FROM vm_cdext ORDER BY staff_number")),
              std::vector<QStringList>({{"S1"}, {"S2"}}));
    EXPECT_TRUE(site.LogHas(QStringLiteral("Cards.db: staff number S2 appears again (card 333333)")));
    // With two distinct holders on each side and the request flag consumed, the second pass finds
    // equal counts and updates nothing.
    site.RunPass();
    EXPECT_TRUE(site.LogHas(QStringLiteral("No Database Update.")));
}

// A pass that ended after the card step, before the clean-up: the next pass sees equal counts but
// finishes the merge, so departed holders lose their rows.
TEST_P(CardMergeTest, AMergeThatDidNotFinishItsCleanUpIsFinishedByTheNextPass) {
    // No request flag and equal counts, but the KW2VMP.mrg marker and S9's leftover rows show an
    // unfinished merge.
    ImporterSite site(GetParam());
    site.WriteAccess({{QStringLiteral("S1"), QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("D"),
                       QStringLiteral("P"), QString()}},
                     false);
    site.Exec(QStringLiteral("INSERT INTO cards (staff_number, name) VALUES ('S1', 'A')"));
    site.Exec(QStringLiteral("INSERT INTO vm_cdext (staff_number) VALUES ('S1')"));
    site.Exec(QStringLiteral("INSERT INTO vm_cdext (staff_number) VALUES ('S9')"));
    site.Exec(QStringLiteral("INSERT INTO vm_attnd (at_date, staff_number) VALUES ('20250101', 'S9')"));
    site.Exec(QStringLiteral("INSERT INTO vm_annle VALUES ('S9', 'Gone', 288, 0, 0, 288)"));
    test::WriteFile(site.home + QStringLiteral("KW2VMP.mrg"), "merge\r\n");
    site.RunPass();
    EXPECT_TRUE(site.LogHas(QStringLiteral("The last merge did not finish its clean-up")));
    EXPECT_EQ(site.Rows(QStringLiteral("SELECT staff_number FROM vm_cdext")),
              std::vector<QStringList>({{"S1"}}));
    EXPECT_TRUE(site.Rows(QStringLiteral("SELECT * FROM vm_attnd")).empty());
    EXPECT_TRUE(site.Rows(QStringLiteral("SELECT * FROM vm_annle WHERE staff_number = 'S9'")).empty());
    EXPECT_FALSE(QFileInfo::exists(site.home + QStringLiteral("KW2VMP.mrg")));
    site.RunPass();
    EXPECT_TRUE(site.LogHas(QStringLiteral("No Database Update.")));
}

// One pass at a time per site: while another pass holds the site (the server's session lock, or
// the lock file of the program folder), a pass logs that and ends without touching anything.
TEST_P(CardMergeTest, ASecondPassAtTheSameTimeLogsAndEnds) {
    // Both locks are held at once by another connection and another open file, so either one alone
    // would also keep the pass out.
    ImporterSite site(GetParam());
    site.WriteAccess({{QStringLiteral("S1"), QStringLiteral("123456"), QStringLiteral("A"),
                       QStringLiteral("D"), QStringLiteral("P"), QString()}});
    test::WriteFile(site.home + QStringLiteral("c.vmm"), "011503240830123456001<\r\n");
    // The other pass: its own server session, or its own open file of the lock.
    QString error;
    ASSERT_TRUE(OpenDatabase(QStringLiteral("other-pass"), site.home, QStringLiteral("VelmarPlus"),
                             OpenMode::ExistingOnly, std::nullopt, &error))
        << error.toStdString();
    auto otherStore =
        std::make_unique<ImporterStore>(QSqlDatabase::database(QStringLiteral("other-pass")), site.log);
    const int fd = ::open(QFile::encodeName(site.home + QStringLiteral("KW2VMP.lck")).constData(),
                          O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // TryLockSite returns an optional; value_or(false) treats no answer as a failed lock.
    ASSERT_TRUE(otherStore->TryLockSite().value_or(false));
    // LOCK_NB makes the test fail at once instead of waiting if the lock file is already held.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const KestroWinLink& link = site.RunPass();
    EXPECT_TRUE(site.LogHas(QStringLiteral("Another import pass is running for this site")));
    EXPECT_TRUE(link.CloseRequested());
    EXPECT_TRUE(site.Rows(QStringLiteral("SELECT * FROM cards")).empty());
    EXPECT_TRUE(QFileInfo::exists(site.home + QStringLiteral("c.vmm")));
    // The other pass lets go in order: site lock, store, remembered connection, database, and last
    // the lock file, whose close releases the flock.
    otherStore->UnlockSite();
    otherStore.reset();
    SqlQuery::ForgetConnection(QStringLiteral("other-pass"));
    CloseDatabase(QStringLiteral("other-pass"));
    ::close(fd);
    // With both locks free, the same site now merges its one holder and imports the waiting clock
    // file.
    site.RunPass();
    EXPECT_EQ(site.Rows(QStringLiteral("SELECT * FROM cards")).size(), 1u);
    EXPECT_EQ(site.Rows(QStringLiteral("SELECT * FROM vm_tmclk")).size(), 1u);
}

// Runs every CardMergeTest case once per backend name.
INSTANTIATE_TEST_SUITE_P(Databases, CardMergeTest, ::testing::ValuesIn(test::DatabaseBackends()));

} // namespace
} // namespace vp
