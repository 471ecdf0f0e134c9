#include "importer/clock_import.h"
#include "tests/importer/importer_fixture.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace vp {
namespace {

using test::ImporterSite;

// The import of a site's clock files with the given settings, on the site's database.
struct ClockRun {
    explicit ClockRun(ImporterSite& site, ImporterOptions o = {})
        : options(std::move(o)),
          store(site.Db(), site.log), context{options,    store,     site.log,  site.status,
                                              site.clock, site.home, site.work, {}},
          import(context) {
        site.Exec(QStringLiteral("INSERT INTO cards (staff_number, card_number) VALUES ('S1', '123456')"));
        site.Exec(QStringLiteral(
            "INSERT INTO vm_cdext (staff_number, ot_entitled, on_shift) VALUES ('S1', 'Y', 'N')"));
    }
    ImporterOptions options;
    ImporterStore store;
    LinkContext context;
    ClockImport import;
};

const QString kRows = QStringLiteral("SELECT * FROM vm_tmclk ORDER BY tc_date, tc_time");

class ClockImportTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ClockImportTest, StandardRecordsBecomeRowsOfTheirStaffMember) {
    ImporterSite site(GetParam());
    ClockRun run(site);
    test::WriteFile(site.home + QStringLiteral("a.VMM"), "011503240830123456001<\r\n"
                                                         "011503890900123456001>\r\n"
                                                         "011503900900123456001>\r\n");
    EXPECT_TRUE(run.import.ImportVMMClockData());
    const auto rows = site.Rows(kRows);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0],
              QStringList({"S1", "19900315", "0900", "001", "O", "123456", "N", "00", "D", "01", "*KWIN*"}));
    EXPECT_EQ(rows[1],
              QStringList({"S1", "20240315", "0830", "001", "I", "123456", "N", "00", "D", "01", "*KWIN*"}));
    EXPECT_EQ(rows[2][1], u"20890315");
    EXPECT_EQ(run.import.RequestCount(), 3);
    EXPECT_TRUE(site.LogHas(QStringLiteral("3 Files Found.")));
}

TEST_P(ClockImportTest, RawRecordsTakeTheCurrentYearAndOnlyDirectionsZeroAndNine) {
    ImporterSite site(GetParam()); // imported on 2 January 2025
    ImporterOptions o;
    o.KWinRAWFormat = true;
    ClockRun run(site, o);
    test::WriteFile(site.home + QStringLiteral("r.vmm"), "00131121755123456"
                                                         "9\r\n"
                                                         "00101011755123456"
                                                         "5\r\n"
                                                         "00101010800123456"
                                                         "0\r\n");
    run.import.ImportVMMClockData();
    const auto rows = site.Rows(kRows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0],
              QStringList({"S1", "20250101", "0800", "000", "I", "123456", "N", "00", "D", "01", "*KWIN*"}));
    EXPECT_EQ(rows[1].mid(1, 5), QStringList({"20251231", "1755", "000", "O", "123456"}));
}

TEST_P(ClockImportTest, StaffNumberRecordsAreStoredWithoutACardLookUp) {
    ImporterSite site(GetParam());
    ImporterOptions o;
    o.VMPVMMFormat = true;
    o.TMCLKProcessImport = true;
    ClockRun run(site, o);
    test::WriteFile(site.home + QStringLiteral("s.vmm"), "NOBODY      021503240830999999001<\r\n"
                                                         "S1          021503241700123456001>\r\n");
    run.import.ImportVMMClockData();
    const auto rows = site.Rows(kRows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], QStringList({"NOBODY      ", "20240315", "0830", "001", "I", "999999", "N", "00", "D",
                                    "02", "*KWIN*"}));
    EXPECT_EQ(run.import.RequestCount(), 0); // "S1" padded to twelve characters has no extension row
}

TEST_P(ClockImportTest, DuplicatesAreSkippedOnlyWhenAsked) {
    for (const bool ignore : {true, false}) {
        ImporterSite site(GetParam());
        ImporterOptions o;
        o.TMCLKIgnoreDuplicate = ignore;
        ClockRun run(site, o);
        test::WriteFile(site.home + QStringLiteral("d.vmm"),
                        "011503240830123456001<\r\n011503240830123456001<\r\n");
        run.import.ImportVMMClockData();
        EXPECT_EQ(site.Rows(kRows).size(), ignore ? 2u : 1u);
        EXPECT_EQ(site.LogHas(QStringLiteral("20240315083012345600"
                                             "1I Duplicated.")),
                  !ignore);
        EXPECT_TRUE(
            site.LogHas(ignore ? QStringLiteral("d.vmm: 2 lines, 2 imported, 0 duplicates, 0 rejected")
                               : QStringLiteral("d.vmm: 2 lines, 1 imported, 1 duplicates, 0 rejected")));
    }
}

// Rows are written in groups: a file of more records than one group (and a rest that is not a
// whole group) gives every row once, and the duplicate check sees rows already written as well
// as rows still waiting for their group.
TEST_P(ClockImportTest, ALargeFileGivesEveryRowOnceAndDuplicatesAcrossGroupsAreSkipped) {
    ImporterSite site(GetParam());
    ImporterOptions o;
    o.TMCLKIgnoreDuplicate = false;
    ClockRun run(site, o);
    QByteArray lines;
    QStringList times;
    for (int m = 0; m < 101; ++m) {
        const QString time =
            QStringLiteral("%1%2").arg(8 + m / 60, 2, 10, QChar(u'0')).arg(m % 60, 2, 10, QChar(u'0'));
        times << time;
        lines += "01150324" + time.toLatin1() + "123456001<\r\n";
    }
    lines += "011503240800123456001<\r\n"; // the first record, written with the first group
    lines += "011503240940123456001<\r\n"; // the last record, still waiting for its group
    test::WriteFile(site.home + QStringLiteral("g.vmm"), lines);
    EXPECT_TRUE(run.import.ImportVMMClockData());
    QStringList stored;
    for (const QStringList& row : site.Rows(kRows)) {
        EXPECT_EQ(row.mid(1),
                  QStringList({"20240315", row[2], "001", "I", "123456", "N", "00", "D", "01", "*KWIN*"}));
        stored << row[2];
    }
    EXPECT_EQ(stored, times);
    EXPECT_EQ(site.log.Lines().filter(QStringLiteral(" Duplicated.")).size(), 2);
    EXPECT_EQ(run.import.RequestCount(), 101);
}

TEST_P(ClockImportTest, FirstInLastOutKeepsOneInAndOneOutPerWorkingDay) {
    ImporterSite site(GetParam());
    ImporterOptions o;
    o.FILOOnly = true;
    ClockRun run(site, o);
    test::WriteFile(site.home + QStringLiteral("f.vmm"),
                    "011603240200123456001<\r\n" // working day 15th 04:00 - 16th 04:00
                    "011603240300123456001<\r\n" // later IN in the same window: dropped
                    "011503240900123456001<\r\n" // earlier IN of the same window: moves the stored IN
                    "011603240500123456001<\r\n" // the next working day
                    "011603241700123456001>\r\n"
                    "011603241900123456001>\r\n"); // later OUT: moves the stored OUT
    // A later file meets the rows stored by the first one.
    test::WriteFile(site.home + QStringLiteral("g.vmm"),
                    "011503240800123456001<\r\n"  // earlier IN: moves the IN stored at 09:00
                    "011603241800123456001>\r\n"  // earlier OUT: dropped
                    "011703240300123456001>\r\n"); // before the cut: a later OUT of the 16th
    run.import.ImportVMMClockData();
    const auto rows =
        site.Rows(QStringLiteral("SELECT tc_date, tc_time, tran_code, job_code, tc_seq, tc_source, tc_ctrl, "
                                 "tc_origin FROM vm_tmclk ORDER BY tc_date, tc_time"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], QStringList({"20240315", "0800", "I", "000", "01", "R", "0001", "KW2VMP"}));
    EXPECT_EQ(rows[1].mid(0, 3), QStringList({"20240316", "0500", "I"}));
    EXPECT_EQ(rows[2].mid(0, 3), QStringList({"20240317", "0300", "O"}));
    EXPECT_EQ(run.import.RequestCount(), 0);
}

TEST_P(ClockImportTest, FirstFileKeptAsBackupAndDatTheOthersDeleted) {
    ImporterSite site(GetParam());
    ClockRun run(site);
    test::WriteFile(site.home + QStringLiteral("a.vmm"), "011503240830123456001<\r\n");
    test::WriteFile(site.home + QStringLiteral("b.vmm"), "011503241730123456001>\r\n");
    run.import.ImportVMMClockData();
    EXPECT_TRUE(QFileInfo::exists(site.home + QStringLiteral("a.dat")));
    EXPECT_TRUE(QFileInfo::exists(site.home + QStringLiteral("backup/a.vmm")));
    EXPECT_FALSE(QFileInfo::exists(site.home + QStringLiteral("a.vmm")));
    EXPECT_FALSE(QFileInfo::exists(site.home + QStringLiteral("b.vmm")));
    EXPECT_EQ(site.Rows(kRows).size(), 2u);
}

// Lines that are not records: logged and skipped; the rest of the file is imported.
TEST_P(ClockImportTest, BadLinesAreLoggedAndSkipped) {
    ImporterSite site(GetParam());
    ImporterOptions o;
    o.SelectedControllersOnly = true;
    o.Controllers = {QStringLiteral("01")};
    ClockRun run(site, o);
    site.log.SetDetails(1);
    QByteArray lines = "short\r\n"
                       "01150324083012345\r\n"
                       "013203240830123456001<\r\n" // no 32nd of March
                       "01150324x830123456001<\r\n"
                       "011503240830777777001<\r\n"                      // unknown card
                       "021503240830123456001<\r\n"                      // controller not selected
                       "01150324083012345600'; DROP TABLE cards;--\r\n"; // record with text after it
    lines += QByteArray("\x01\x02\xff\xfe\x00\x00garbage\x00\r\n", 16);
    lines += QByteArray(5000, 'x') + "\r\n";
    lines += "011503240845123456001>"; // no line end: not a record
    test::WriteFile(site.home + QStringLiteral("bad.vmm"), lines);
    run.import.ImportVMMClockData();
    const auto rows = site.Rows(kRows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], u"0830");
    EXPECT_EQ(rows[0][4], u"O");
    EXPECT_EQ(site.Rows(QStringLiteral("SELECT * FROM cards")).size(), 1u);
    EXPECT_EQ(site.log.Lines().filter(QStringLiteral("Invalid data : [")).size(), 5);
    EXPECT_TRUE(site.LogHas(QStringLiteral("Line too long, not imported : [xxx")));
    EXPECT_TRUE(site.LogHas(QStringLiteral("Line without line end, not imported : [011503240845123456001>] "
                                           "(bad.vmm line 10)")));
    EXPECT_TRUE(site.LogHas(QStringLiteral("Unknown Card : 777777 (bad.vmm line 5)")));
    EXPECT_TRUE(site.LogHas(QStringLiteral("Controller not selected:02 [")));
    const QString counts = QStringLiteral("10 lines, 1 imported, 0 duplicates, 9 rejected (7 invalid, 1 "
                                          "unknown card, 1 controller not selected)");
    EXPECT_TRUE(site.LogHas(QStringLiteral("bad.vmm: ") + counts));
    EXPECT_TRUE(site.LogHas(QStringLiteral("Clock files: 1 files, ") + counts));
}

// The line ends the importer's peers write (CR LF, LF, CR alone, and a lone CR within CR LF
// lines) all end a record; a line that is no record is logged with its number, and a line
// without end does not grow the memory with its length.
TEST_P(ClockImportTest, EveryLineEndEndsARecordAndLinesLeftOutAreLoggedWithTheirNumber) {
    const QByteArray a = "011503240830123456001<", b = "011503240900123456001>", c = "011503241000123456001<";
    const struct {
        const char* name;
        QByteArray file;
        int rows;
        const char* logged;
    } cases[] = {
        {"CR LF", a + "\r\n" + b + "\r\n" + c + "\r\n", 3, nullptr},
        {"LF", a + "\n" + b + "\n" + c + "\n", 3, nullptr},
        {"CR alone", a + "\r" + b + "\r" + c + "\r", 3, nullptr},
        {"lone CR within CR LF lines", a + "\r" + b + "\r\n" + c + "\r\n", 3, nullptr},
        {"no line end at the end", a + "\r\n" + b + "\r\n" + c, 2,
         "Line without line end, not imported : [011503241000123456001<] (c.vmm line 3)"},
        {"a NUL byte", a + "\r\n" + b.left(15) + QByteArray(1, '\0') + b.mid(16) + "\r\n" + c + "\r\n", 2,
         "Invalid data : [011503240900123?56001>] (c.vmm line 2)"},
        {"a line of 3 MB without end", a + "\r\n" + QByteArray(3 << 20, '7'), 1,
         "Line too long, not imported : [7777"},
        {"a long line between records", a + "\r\n" + QByteArray(300, '7') + "\n" + c + "\r", 2,
         "...] (c.vmm line 2)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ImporterSite site(GetParam());
        ClockRun run(site);
        test::WriteFile(site.home + QStringLiteral("c.vmm"), k.file);
        run.import.ImportVMMClockData();
        EXPECT_EQ(site.Rows(kRows).size(), size_t(k.rows));
        if (k.logged)
            EXPECT_TRUE(site.LogHas(QLatin1String(k.logged))) << site.log.Lines().join(u'\n').toStdString();
        EXPECT_EQ(site.log.Lines().filter(QStringLiteral("c.vmm line")).size(), k.logged ? 1 : 0);
    }
}

// A file whose rows are stored is recorded in the same transaction: found again (its move
// failed, or a copy came back) it is moved, never imported twice.
TEST_P(ClockImportTest, AFileIsNeverImportedTwice) {
    ImporterSite site(GetParam());
    ImporterOptions o;
    o.TMCLKIgnoreDuplicate = true; // nothing else keeps the rows from being stored twice
    ClockRun run(site, o);
    const QByteArray file = "011503240830123456001<\r\n011503241730123456001>\r\n";
    test::WriteFile(site.home + QStringLiteral("backup"), "a file where the backup folder belongs");
    test::WriteFile(site.home + QStringLiteral("a.vmm"), file);
    run.import.ImportVMMClockData();
    EXPECT_TRUE(site.LogHas(QStringLiteral("cannot copy a.vmm")));
    run.import.ImportVMMClockData();
    EXPECT_TRUE(site.LogHas(QStringLiteral("a.vmm was imported before")));
    EXPECT_TRUE(QFileInfo::exists(site.home + QStringLiteral("a.vmm.importing")));
    QFile::remove(site.home + QStringLiteral("backup"));
    run.import.ImportVMMClockData();
    EXPECT_FALSE(QFileInfo::exists(site.home + QStringLiteral("a.vmm")));
    EXPECT_TRUE(QFileInfo::exists(site.home + QStringLiteral("a.dat")));
    test::WriteFile(site.home + QStringLiteral("a.vmm"), file);
    run.import.ImportVMMClockData();
    EXPECT_EQ(site.Rows(kRows).size(), 2u);
    EXPECT_EQ(site.Rows(QStringLiteral("SELECT file_name, file_size FROM vm_clkfl")),
              std::vector<QStringList>({{"a.vmm", "48"}}));
}

TEST_P(ClockImportTest, AFileTheDatabaseRefusedStaysForTheNextRun) {
    ImporterSite site(GetParam());
    ClockRun run(site);
    site.Exec(QStringLiteral("DROP TABLE vm_tmclk"));
    test::WriteFile(site.home + QStringLiteral("a.vmm"), "011503240830123456001<\r\n");
    EXPECT_FALSE(run.import.ImportVMMClockData());
    // Under its private name, out of a collector's way; the next pass imports it first.
    EXPECT_TRUE(QFileInfo::exists(site.home + QStringLiteral("a.vmm.importing")));
    EXPECT_FALSE(QFileInfo::exists(site.home + QStringLiteral("a.dat")));
    EXPECT_TRUE(site.LogHas(QStringLiteral("<InsertTMCLK>"))) << site.log.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(site.LogHas(QStringLiteral("the file stays for the next run")));
}

// A collector appends while a pass imports: one that opens, appends and closes at each line, and
// one that opened the file before the pass and writes after it was read. Every line written is
// imported once over two passes.
TEST_P(ClockImportTest, LinesACollectorAddsDuringAPassAreImportedOnce) {
    const auto line = [](int i) {
        return "0115032408" + QByteArray::number(100 + i).right(2) + "123456001<\r\n";
    };
    for (const bool heldOpen : {false, true}) {
        SCOPED_TRACE(heldOpen);
        ImporterSite site(GetParam());
        ImporterOptions o;
        o.TMCLKIgnoreDuplicate = true; // nothing else keeps a line imported twice from showing
        ClockRun run(site, o);
        const QString path = site.home + QStringLiteral("a.vmm");
        int written = 0;
        QByteArray first;
        while (written < 20)
            first += line(written++);
        test::WriteFile(path, first);
        QFile held(path);
        if (heldOpen) {
            ASSERT_TRUE(held.open(QIODevice::Append));
        }
        site.status.onShow = [&] {
            if (written >= 25) return;
            if (heldOpen) {
                held.write(line(written++));
                held.flush();
                return;
            }
            QFile collector(path);
            ASSERT_TRUE(collector.open(QIODevice::Append));
            collector.write(line(written++));
        };
        run.import.ImportVMMClockData();
        site.status.onShow = {};
        held.close();
        run.import.ImportVMMClockData();
        EXPECT_EQ(written, 25);
        EXPECT_EQ(site.Rows(kRows).size(), size_t(written));
    }
}

// A file that cannot be read (gone after it was found) imports and records nothing.
TEST_P(ClockImportTest, AFileNotReadIsNotRecorded) {
    ImporterSite site(GetParam());
    ClockRun run(site);
    ASSERT_TRUE(run.store.Begin(true));
    EXPECT_EQ(run.import.ImportClockData(site.home + QStringLiteral("gone.vmm.importing")),
              ClockImport::FileImport::NotRead);
    run.store.Rollback();
    EXPECT_TRUE(site.LogHas(QStringLiteral("File gone.vmm Not Found.")));
}

INSTANTIATE_TEST_SUITE_P(Databases, ClockImportTest, ::testing::ValuesIn(test::DatabaseBackends()));

} // namespace
} // namespace vp
