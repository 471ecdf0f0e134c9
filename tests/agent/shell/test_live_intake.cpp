// Live clock intake: the record's normalisation, classification and fields (pure), and the
// display record with the card holder's look-up on both databases.
#include "agent/shell/live_intake.h"
#include "tests/support/test_support.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace vp {
namespace {

// Records shorter than 22 characters are refused. For type O with exactly 22, the integer value of
// positions 21-22 is appended: "03" gives "033" and "12" gives "1212". Type R with "03" gains "0"
// instead. From 23 characters on, a non-digit at position 23 moves in front of the three digits
// from position 20 and anything after it is dropped, so "002>xyz" becomes ">002". A leading digit
// such as "9004" stays as it is.
TEST(NormaliseClockRecord, Table) {
    // Laid out as in Rec below: type and device "O01", yymmddhhmm "2612160830", card "000123",
    // then position 20.
    const QString base = QStringLiteral("O0126121608300001230"); // 20 characters
    struct Case {
        QString record;
        std::optional<QString> normal;
    };
    const Case cases[] = {
        {base.left(19) + u'0', std::nullopt},                        // 20
        {base + u'0', std::nullopt},                                 // 21: too short
        {base + QStringLiteral("03"), base + QStringLiteral("033")}, // "O", 22: value of 21-22 appended
        {base + QStringLiteral("00"), base + QStringLiteral("000")},
        {base + QStringLiteral("05"), base + QStringLiteral("055")},
        {base + QStringLiteral("12"), base + QStringLiteral("1212")},
        {u'R' + base.mid(1) + QStringLiteral("03"), u'R' + base.mid(1) + QStringLiteral("030")},
        {base.left(19) + QStringLiteral("001<"), base.left(19) + QStringLiteral("<001")},
        {base.left(19) + QStringLiteral("002>xyz"), base.left(19) + QStringLiteral(">002")},
        {base.left(19) + QStringLiteral("003B"), base.left(19) + QStringLiteral("B003")},
        {base.left(19) + QStringLiteral("9004"), base.left(19) + QStringLiteral("9004")},
        {base + QStringLiteral("ab"), std::nullopt}, // "O" with no number at 21-22
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormaliseClockRecord(c.record), c.normal) << c.record.toStdString();
    // The error text quotes the two characters that failed to read as an integer at 21-22.
    QString error;
    EXPECT_FALSE(NormaliseClockRecord(base + QStringLiteral("ab"), &error));
    EXPECT_EQ(error, QStringLiteral("'ab' is not a valid integer value"));
}

// Position 20 gives the direction and 21-23 the job code. Outside door mode the index is code*2
// plus 1 for "0" or "<" and plus 2 for "9" or ">": ">008" gives 8*2+2 = 18. In door mode 20-22
// must be "000" and the direction comes from position 23. A code outside the range gives index 0
// without an error, while a bad direction or record type is an error.
TEST(ClassifyClockRecord, Table) {
    const auto rec = [](QChar type, const QString& tail) {
        // 19 fixed characters, so the first character of tail lands at position 20.
        return type + QStringLiteral("01261216083000012") + QStringLiteral("3") + tail; // 19 + tail
    };
    struct Case {
        QString record;
        bool door;
        bool error;
        int job;
    };
    const Case cases[] = {
        {rec(u'C', QStringLiteral("0000")), false, false, 1},
        {rec(u'O', QStringLiteral("<000")), false, false, 1},
        {rec(u'R', QStringLiteral("9000")), false, false, 2},
        {rec(u'O', QStringLiteral(">008")), false, false, 18},
        {rec(u'O', QStringLiteral("0003")), false, false, 7},
        {rec(u'O', QStringLiteral("9003")), false, false, 8},
        {rec(u'O', QStringLiteral("0033")), false, false, 0}, // job code outside 000-008
        {rec(u'O', QStringLiteral("0009")), false, false, 0},
        {rec(u'O', QStringLiteral("A000")), false, true, 0}, // no direction
        {rec(u'X', QStringLiteral("0000")), false, true, 0}, // not a clocking
        {rec(u'M', QStringLiteral("0000")), true, true, 0},
        {rec(u'O', QStringLiteral("0000")), true, false, 1}, // door: direction at 23
        {rec(u'O', QStringLiteral("000>")), true, false, 2},
        {rec(u'O', QStringLiteral("0009")), true, false, 2},
        {rec(u'O', QStringLiteral("000A")), true, false, 0},
        {rec(u'O', QStringLiteral("0010")), true, false, 0}, // door: job code must be 000
    };
    for (const Case& c : cases) {
        const ClockClass result = ClassifyClockRecord(c.record, c.door);
        EXPECT_EQ(result.error, c.error) << c.record.toStdString() << " door " << c.door;
        EXPECT_EQ(result.jobIndex, c.job) << c.record.toStdString() << " door " << c.door;
    }
}

// Only some rejected records are logged. With type X, a direction of "A" is reported, but "$" and
// each mark in "!$%18@D" are not. Type M with "A" is not reported either.
TEST(ClassifyClockRecord, WhichRejectsAreReported) {
    const QString head = QStringLiteral("X0126121608300001230"); // position 20 follows
    EXPECT_FALSE(ReportInvalidRawData(head.left(19) + QStringLiteral("$000")));
    EXPECT_TRUE(ReportInvalidRawData(head.left(19) + QStringLiteral("A000")));
    for (const QChar mark : QStringLiteral("!$%18@D"))
        EXPECT_FALSE(ReportInvalidRawData(head.left(19) + mark + QStringLiteral("000")));
    EXPECT_FALSE(ReportInvalidRawData(u'M' + head.mid(1, 18) + QStringLiteral("A000")));
}

// Years 90-99 read as 19xx and 00-89 as 20xx, so "89" gives 2089 and "90" gives 1990. An O record
// is reported with code C01 while R02 keeps its own type. The second argument is put in front of
// the six-digit card, so "00" turns "000123" into "00000123".
TEST(ReadClockFields, CenturyCardAndRecordCode) {
    struct Case {
        QString year, date, code;
    };
    for (const Case& c : {Case{"99", "16/12/1999", "C01"}, Case{"05", "16/12/2005", "C01"},
                          Case{"89", "16/12/2089", "C01"}, Case{"90", "16/12/1990", "C01"}}) {
        const ClockFields f = ReadClockFields(
            QStringLiteral("O01") + c.year + QStringLiteral("121608300001230000"), QStringLiteral("00"));
        EXPECT_EQ(f.date, c.date);
        EXPECT_EQ(f.recordCode, c.code);
        EXPECT_EQ(f.card, QStringLiteral("00000123"));
        EXPECT_EQ(f.time, QStringLiteral("08:30"));
        // The stamp ends in mmddhhmm taken from the record.
        EXPECT_EQ(f.stamp.right(8), QStringLiteral("12160830"));
    }
    EXPECT_EQ(ReadClockFields(QStringLiteral("R02261216083000012300000"), {}).recordCode,
              QStringLiteral("R02"));
}

// Keeps every host call so a test can check what intake asked for and what it wrote to the
// mailbox.
class RecordingHost : public IntakeHost {
  public:
    void OnTheFlyReprocess(const StaffDayRequest& request) override { requests.push_back(request); }
    void WriteMailbox(const QString& text) override { mailbox << text; }
    std::vector<StaffDayRequest> requests;
    QStringList mailbox;
};

// Runs once for each database backend named by test::DatabaseBackends().
class LiveIntakeTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        m_db = std::make_unique<test::TestDatabase>(GetParam(), m_folder.Path(), QStringLiteral("intake"));
        // The card 000900 has no staff number of its own and is matched to staff only through
        // tempcard. S3 has no department, so its department shows as "Unknown".
        Insert("cards", "staff_number, card_number, name, photo, depart_code, card_type",
               {{"S1", "000123", "STAFF ONE", "s1.jpg", "ADM", ""},
                {"S2", "000201", "STAFF TWO", "", "OPS", ""},
                {"S3", "000301", "STAFF THREE", "", "", "N"},
                {"", "000900", "TEMPORARY", "", "ADM", " T "}});
        Insert("department", "depart_code, depart_desc", {{"ADM", "Admin"}, {"OPS", "Operations"}});
        Insert("vm_cdext", "staff_number, ot_entitled, on_shift", {{"S1", "Y", "N"}, {"S2", "N", "Y"}});
        Insert("tempcard", "tmpcard_number, staff_number, start_datetime, end_datetime",
               {{"000900", "S2", "202612010000", "202612312359"}, {"000900", "S3", "202701010000", ""}});
        m_store = std::make_unique<IntakeStore>(m_db->Db());
        // Six texts in order, so a job index of 1 gives "Work IN", 4 gives "Meal OUT" and 5 gives
        // "Break IN".
        for (const char* job : {"Work", "Meal", "Break"})
            m_settings.JobLcdTexts << QStringLiteral("%1 IN").arg(QLatin1String(job))
                                   << QStringLiteral("%1 OUT").arg(QLatin1String(job));
    }
    void Insert(const char* table, const char* columns, const std::vector<std::vector<QString>>& rows) {
        for (const auto& row : rows) {
            QSqlQuery q(m_db->Db());
            // One "?" per value. The values are only bound, so card text such as "' or 1" reaches
            // SQL as data.
            const QString marks = QStringList(qsizetype(row.size()), QStringLiteral("?")).join(u',');
            ASSERT_TRUE(
                q.prepare(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, columns, marks)));
            for (const QString& value : row)
                q.addBindValue(value);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
    }
    QString Format(const QString& record) {
        return FormatClockData(record, m_settings, m_today, *m_store, &m_host, m_log);
    }

    test::TempFolder m_folder;
    std::unique_ptr<test::TestDatabase> m_db;
    std::unique_ptr<IntakeStore> m_store;
    IntakeSettings m_settings;
    // Acts as today for the check on future-dated records, so every stamp in DisplayRecords falls
    // before it.
    QDate m_today{2027, 1, 31};
    RecordingHost m_host;
    MemoryLog m_log;
};

// A record from its type and device, yymmddhhmm, card and the tail from position 20.
QString Rec(const char* head, const char* stamp, const char* card, const char* tail) {
    return QLatin1String(head) + QLatin1String(stamp) + QLatin1String(card) + QLatin1String(tail);
}

// The display record is "09" followed by name, dd/mm/yyyy date, hh:mm time, job text, department,
// record code, card, staff number and photo. A missing name or department shows as "Unknown", and
// a job index with no text leaves the field empty. Tail "002" makes the record 22 characters,
// which normalises to job "022", a code outside the range.
TEST_P(LiveIntakeTest, DisplayRecords) {
    struct Case {
        QString record, display;
    };
    const Case cases[] = {
        {Rec("O01", "2612160830", "000123", "0000"),
         "09STAFF ONE,16/12/2026,08:30,Work IN,Admin,C01,000123,S1,s1.jpg"},
        {Rec("R02", "9912312359", "000201", "9001"),
         "09STAFF TWO,31/12/1999,23:59,Meal OUT,Operations,R02,000201,S2,"},
        {"C0126121608300003010", "" /* too short */},
        {Rec("O01", "2612160830", "000301", "002"),
         "09STAFF THREE,16/12/2026,08:30,,Unknown,C01,000301,S3,"}, // job "022"
        {Rec("O01", "2612160830", "000301", "0002"),
         "09STAFF THREE,16/12/2026,08:30,Break IN,Unknown,C01,000301,S3,"},
        {Rec("O01", "2612160830", "000999", "0000"),
         "09Unknown,16/12/2026,08:30,Work IN,Unknown,C01,000999,,"},
        {Rec("O01", "2612160830", "000900", "0000"),
         "09STAFF TWO,16/12/2026,08:30,Work IN,Operations,C01,000900,S2,"},
        {Rec("O01", "2701050830", "000900", "0000"),
         "09STAFF THREE,05/01/2027,08:30,Work IN,Unknown,C01,000900,S3,"},
        {Rec("O01", "2611300830", "000900", "0000"),
         "09Unknown,30/11/2026,08:30,Work IN,Unknown,C01,000900,,"}, // not lent yet
        {Rec("O01", "2612160830", "' or 1", "0000"),
         "09Unknown,16/12/2026,08:30,Work IN,Unknown,C01,' or 1,,"},
        {Rec("X01", "2612160830", "000123", "0000"), ""},
        {Rec("O01", "2612160830", "000123", "7000"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.record), c.display) << c.record.toStdString();
    // ATServer is off by default, so the host is neither asked to recompute nor written to.
    EXPECT_TRUE(m_host.requests.empty()) << "not in server mode";
    EXPECT_TRUE(m_host.mailbox.isEmpty());
    const QStringList log = m_log.Lines();
    EXPECT_TRUE(log.contains(
        QStringLiteral("FormatClockData:Data length must be >= 22, Data_src=[C0126121608300003010]")));
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid Raw Data :[") +
                             Rec("X01", "2612160830", "000123", "0000") + u']'));
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid Raw Data :[") +
                             Rec("O01", "2612160830", "000123", "7000") + u']'));
    // Look-up failures are logged with a tag in angle brackets, such as "<GetNameDep>" in the last
    // test, so the absence of "<" means none failed.
    EXPECT_TRUE(log.filter(QStringLiteral("<")).isEmpty()) << "no look-up failed";
    QSqlQuery q(m_db->Db());
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from cards")) && q.next());
    // All four fixture cards remain after the "' or 1" record is formatted.
    EXPECT_EQ(q.value(0).toInt(), 4) << "card text reaches SQL only as a value";
}

TEST_P(LiveIntakeTest, ServerModeHandsTheStaffDayOver) {
    // In server mode each accepted record with a known staff number hands over one staff-day
    // request. The date is given as yyyymmdd, and the overtime and shift flags come from vm_cdext.
    m_settings.ATServer = true;
    // The prefix turns card "000777" into "00000777", which is the number stored for S9.
    m_settings.CardZeroPrefix = QStringLiteral("00");
    Insert("cards", "staff_number, card_number, name", {{"S9", "00000777", "STAFF NINE"}});
    Insert("vm_cdext", "staff_number, ot_entitled, on_shift", {{"S9", "Y", "Y"}});
    EXPECT_EQ(Format(Rec("O01", "2612160830", "000777", "0000")),
              "09STAFF NINE,16/12/2026,08:30,Work IN,Unknown,C01,00000777,S9,");
    ASSERT_EQ(m_host.requests.size(), 1u);
    const StaffDayRequest& r = m_host.requests[0];
    EXPECT_EQ(r.at_date, QStringLiteral("20261216"));
    EXPECT_EQ(r.staff_number, QStringLiteral("S9"));
    EXPECT_EQ(r.ot_entitled, QStringLiteral("Y"));
    EXPECT_EQ(r.on_shift, QStringLiteral("Y"));
    EXPECT_EQ(r.card_number, QStringLiteral("00000777"));
    EXPECT_EQ(m_host.mailbox, QStringList{QString()}) << "the mailbox is cleared";

    // An unknown card still writes the mailbox but makes no request, and this is logged.
    Format(Rec("O01", "2612160830", "000888", "0000"));
    EXPECT_EQ(m_host.requests.size(), 1u) << "no staff number: no recompute";
    EXPECT_EQ(m_host.mailbox.size(), 2);
    EXPECT_TRUE(
        m_log.Lines().contains(QStringLiteral("FormatClockData: Can not locate Staff#, no reprocessing.")));
    Format(Rec("X01", "2612160830", "000777", "0000"));
    EXPECT_EQ(m_host.mailbox.size(), 2) << "a rejected record leaves the mailbox alone";
}

// Each stamp fails on one field: month 13, 30 February, day 00, a letter, hour 25, 24:00, minute
// 60 or a space. The same table is checked with and without door access.
TEST_P(LiveIntakeTest, ImpossibleDatesAndTimesAreInvalidRawData) {
    m_settings.ATServer = true;
    struct Case {
        const char* stamp; // yymmddhhmm
        bool valid;
    };
    const Case cases[] = {
        {"2613160830", false}, {"2602300830", false}, {"2612000830", false}, {"26A2160830", false},
        {"2612162561", false}, {"2612162400", false}, {"2612160860", false}, {"26 2160830", false},
        {"0002290830", true},  {"9002290830", false}, // 2000 is a leap year, 1990 is not
        {"2402292359", true},  {"2612310000", true},
    };
    for (const bool door : {false, true}) {
        m_settings.DoorAccess2Clock = door;
        for (const Case& c : cases) {
            m_host.requests.clear();
            m_log.Clear();
            const QString record = Rec("O01", c.stamp, "000123", "0000");
            EXPECT_EQ(Format(record).isEmpty(), !c.valid) << c.stamp << " door " << door;
            EXPECT_EQ(m_host.requests.size(), c.valid ? 1u : 0u) << c.stamp;
            EXPECT_EQ(m_log.Lines().contains(QStringLiteral("Invalid Raw Data :[") + record + u']'), !c.valid)
                << c.stamp;
        }
    }
    m_log.Clear();
    // Positions 5 and 6 fall in the stamp, so the record is rejected.
    QString broken = Rec("O01", "2612160830", "000123", "0000");
    broken[4] = u'\n';
    broken[5] = u'\\';
    EXPECT_EQ(Format(broken), QString());
    // Control and backslash characters appear as \xNN in the log, keeping the rejected record on
    // one line.
    EXPECT_EQ(m_log.Lines(), QStringList{QStringLiteral("Invalid Raw Data :[O012\\x0a\\x5c216083000012") +
                                         QStringLiteral("30000]")})
        << "one line, escaped";
}

// The limit is the end of the day that lies tolerance days after today. With today 16/12/2026 and
// tolerance 1, 17/12 at 23:59 passes and 18/12 at 00:00 fails. "89" reads as 2089 and fails, while
// "99" reads as 1999 and passes.
TEST_P(LiveIntakeTest, ClockingsDatedAfterTheToleranceAreInvalidRawData) {
    m_settings.ATServer = true;
    m_today = QDate(2026, 12, 16);
    struct Case {
        int tolerance;
        const char* stamp; // yymmddhhmm
        bool valid;
    };
    const Case cases[] = {
        {1, "2612170830", true},  {1, "2612172359", true},  {1, "2612180000", false},
        {1, "2701010830", false}, {1, "8912310830", false}, {0, "2612162359", true},
        {0, "2612170000", false}, {3, "2612190830", true},  {1, "9912310830", true}, // 1999
    };
    for (const Case& c : cases) {
        m_settings.FutureClockDays = c.tolerance;
        m_host.requests.clear();
        m_log.Clear();
        const QString record = Rec("O01", c.stamp, "000123", "0000");
        EXPECT_EQ(Format(record).isEmpty(), !c.valid) << c.stamp;
        EXPECT_EQ(m_host.requests.size(), c.valid ? 1u : 0u) << c.stamp << ": nothing recomputed";
        EXPECT_EQ(m_log.Lines().contains(QStringLiteral("Invalid Raw Data :[") + record + u']'), !c.valid)
            << c.stamp;
    }
}

TEST_P(LiveIntakeTest, DetailLinesAndAFailedLookUp) {
    // At detail level 1 the raw record is logged before formatting and paired with its display
    // record after it.
    m_log.SetDetails(1);
    Format("O01261216083000012300000");
    EXPECT_EQ(m_log.Lines().first(), QStringLiteral("FormatClockData:Data_src=[O01261216083000012300000]"));
    EXPECT_EQ(m_log.Lines().last(),
              QStringLiteral(
                  "Data_src=[O01261216083000012300000]  OLRec=[09STAFF ONE,16/12/2026,08:30,Work IN,Admin,"
                  "C01,000123,S1,s1.jpg]"));
    m_log.Clear();
    // Without the department table the look-up fails. The department field is then empty rather
    // than "Unknown", and exactly one "<GetNameDep>" line is logged.
    m_db->Exec(QStringLiteral("drop table department"));
    const QString display = Format("O01261216083000012300000");
    EXPECT_TRUE(display.startsWith(QStringLiteral("09STAFF ONE,16/12/2026,08:30,Work IN,,C01,")))
        << display.toStdString();
    EXPECT_EQ(m_log.Lines().filter(QStringLiteral("<GetNameDep>")).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, LiveIntakeTest, ::testing::ValuesIn(test::DatabaseBackends()));

} // namespace
} // namespace vp
