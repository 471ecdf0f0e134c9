/*
 * Tests the reading of Paradox tables through ReadAccessTable and the header check
 * CheckParadoxHeader. Real tables from the test data are either read with known row counts and
 * first values, or refused with a non-empty error. Damaged copies (truncated or with changed
 * bytes) may be refused, but never with the texts given for a reader that crashed or ran out of
 * time. Two shell scripts in place of the reader show those two texts. Single-byte changes to a
 * known 4096-byte table check that each header fault is named by its reason.
 */
#include "importer/access_tables.h"
#include "importer/paradox_header.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace vp {
namespace {

// Trailing slash so a bare file name can be appended, as in kData + "country.db".
const QString kData = QStringLiteral(PARADOX_TESTDATA "/");

// The third field is the time-out in milliseconds; the default of 20000 leaves room for a slow
// reader, while the hang test passes 300 directly.
TableReaderSettings Reader(int timeoutMs = 20000) {
    return {QStringLiteral(KW2VMP_TABLES_PATH), 437, timeoutMs};
}

// Tables written by Paradox itself: each is read, or refused with a reason, never more.
TEST(AccessTables, RealTablesAreReadOrRefusedWithAReason) {
    // An empty firstValue skips the check of the first cell; rows of -1 expects a refusal with any
    // non-empty error.
    struct Case {
        const char* file;
        QStringList fields;
        int rows; // -1: refused
        QString firstValue;
    };
    // The same file appears both as read and as refused, depending on the fields asked for, so a
    // refusal can come from the field list as well as from the file.
    const Case cases[] = {
        {"country.db", {QStringLiteral("NAME"), QStringLiteral("Capital")}, 18, QStringLiteral("Argentina")},
        {"tblsttes.DB", {QStringLiteral("Full State Name")}, 58, {}},
        {"PCL.DB", {QStringLiteral("Command Type")}, 161, {}},
        {"TypSammlung.DB", {QStringLiteral("Alpha")}, 5, {}},
        {"memo.db", {}, 2, {}},
        {"date35.db", {}, 3, {}},
        {"country.db", {QStringLiteral("Staff_Number")}, -1, {}},
        {"date35.db", {QStringLiteral("DATE")}, -1, {}},
        {"memo.px", {}, -1, {}},
        {"memo.mb", {}, -1, {}},
        {"README.txt", {}, -1, {}},
    };
    for (const Case& c : cases) {
        // Tags every failure in this loop iteration with the file name.
        SCOPED_TRACE(c.file);
        const TableRead read = ReadAccessTable(Reader(), kData + QLatin1String(c.file), c.fields);
        if (c.rows < 0) {
            EXPECT_FALSE(read.ok);
            EXPECT_FALSE(read.error.isEmpty());
            continue;
        }
        // ASSERT ends the whole test here, so rows[0] below is never indexed on a failed read.
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        EXPECT_EQ(static_cast<int>(read.rows.size()), c.rows);
        if (!c.firstValue.isEmpty()) {
            // rows[0][0] is the first field asked for in the first row, e.g. NAME of country.db,
            // which is "Argentina".
            EXPECT_EQ(read.rows[0][0], c.firstValue);
        }
    }
}

// Passes if any row of the Alpha field holds U+00FC after conversion, so the table's own code page
// must reach the text.
TEST(AccessTables, CodePageOfTheHeaderIsConverted) {
    const TableRead read =
        ReadAccessTable(Reader(), kData + QStringLiteral("TypSammlung.DB"), {QStringLiteral("Alpha")});
    ASSERT_TRUE(read.ok);
    bool umlaut = false;
    for (const QStringList& row : read.rows)
        umlaut = umlaut || row[0].contains(QChar(0xfc)); // u with diaeresis
    EXPECT_TRUE(umlaut);
}

// Damaged copies of the real tables: the reader reads them or refuses them; it never crashes or
// hangs (a crash or a time-out would be reported as such).
TEST(AccessTables, TruncatedAndBitFlippedCopiesNeverTakeTheReaderDown) {
    test::TempFolder folder;
    // Fixed seed 7: the damaged copies are the same on every run, so a failure can be reproduced.
    QRandomGenerator random(7);
    const char* files[] = {"PCL.DB", "TypSammlung.DB", "country.db", "date35.db", "memo.db", "tblsttes.DB"};
    int copies = 0;
    for (const char* file : files) {
        const QByteArray original = test::ReadFile(kData + QLatin1String(file));
        // Fourteen copies per file, 84 in all: k 0 to 3 are truncated; k 4 to 10 are changed
        // within the first 2200 bytes (or the whole file if smaller), where the header lies; k 11
        // to 13 anywhere in the file.
        for (int k = 0; k < 14; ++k) {
            QByteArray bytes = original;
            if (k < 4) {
                // bounded(size) yields 0 to size-1, so the copy is always shorter than the
                // original and may be empty.
                bytes.truncate(random.bounded(static_cast<int>(bytes.size())));
            } else {
                const int span =
                    k < 11 ? std::min(2200, static_cast<int>(bytes.size())) : static_cast<int>(bytes.size());
                // Between one and six writes, each putting at a random position within span a byte
                // read from a random position with one of its eight bits inverted.
                for (int flips = 1 + random.bounded(6); flips > 0; --flips)
                    bytes[random.bounded(span)] =
                        static_cast<char>(bytes[random.bounded(span)] ^ (1 << random.bounded(8)));
            }
            // The running counter gives each copy its own name (copy0.db, copy1.db, ...), so no
            // copy replaces another.
            const QString path =
                test::WriteFile(folder.File(QStringLiteral("copy%1.db").arg(copies++)), bytes);
            const TableRead read = ReadAccessTable(Reader(), path, {});
            SCOPED_TRACE(std::string(file) + " copy " + std::to_string(k));
            // A refusal is allowed; only the two texts that the reader-failure test below expects
            // for a crash and a time-out are ruled out.
            if (!read.ok) {
                EXPECT_FALSE(read.error.contains(QStringLiteral("failed on this table")))
                    << read.error.toStdString();
                EXPECT_FALSE(read.error.contains(QStringLiteral("longer than"))) << read.error.toStdString();
            }
        }
    }
}

// The reader is replaced by a script: one sleeps 30 s against a 300 ms time-out, the other sends
// SIGSEGV to itself. The one-byte table is never really read.
TEST(AccessTables, AReaderThatHangsOrCrashesCostsThatTableOnly) {
    test::TempFolder folder;
    const QString table = test::WriteFile(folder.File(QStringLiteral("t.db")), "x");
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {{"#!/bin/sh\nexec sleep 30\n", "longer than"},
                          {"#!/bin/sh\nkill -SEGV $$\n", "failed on this table"}};
    for (const Case& c : cases) {
        const QString program = test::WriteFile(folder.File(QStringLiteral("reader.sh")), c.script);
        // The script is run as a program, so the owner needs execute permission; it is rewritten
        // at the same path for each case.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const TableRead read = ReadAccessTable({program, 437, 300}, table, {});
        EXPECT_FALSE(read.ok);
        EXPECT_TRUE(read.error.contains(QLatin1String(c.error))) << read.error.toStdString();
    }
}

// Offsets below are fixed positions in country.db, so its size is asserted first.
TEST(ParadoxHeader, RefusesWhatWouldMisleadTheLibrary) {
    const QByteArray country = test::ReadFile(kData + QStringLiteral("country.db"));
    ASSERT_EQ(country.size(), 4096);
    // Takes its bytes by value so each case works on its own copy; an empty result means the
    // header was accepted.
    const auto check = [](QByteArray bytes) {
        ParadoxHeader header;
        return QString::fromStdString(
            CheckParadoxHeader(reinterpret_cast<const unsigned char*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size()), &header));
    };
    EXPECT_EQ(check(country), QString());
    struct Case {
        int offset;
        char value;
        const char* reason;
    };
    const Case cases[] = {
        {2048, 1, "cycle"},               // block 1 names itself as the next block
        {0x78, 2, "type 2"},              // first field a date of 24 bytes
        {0x03, 0x7f, "outside the file"}, // header size beyond the file
        {0x39, 40, "version"},
        {0x05, 5, "block size"},
        {0x00, 1, "record size"}, // record size 257: the fields add up to 88
        {0x5c, 1, "encrypted"},
    };
    for (const Case& c : cases) {
        QByteArray bytes = country;
        bytes[c.offset] = c.value;
        EXPECT_TRUE(check(bytes).contains(QLatin1String(c.reason)))
            << c.reason << ": " << check(bytes).toStdString();
    }
    // Cutting the file to 3000 bytes leaves block references beyond the end, refused like an
    // oversized header.
    EXPECT_TRUE(check(country.left(3000)).contains(QStringLiteral("outside the file")));
    // A later version's table cut short within what its header must hold (found by fuzzing: the
    // check read past the end of the bytes).
    QByteArray shortHeader = country.left(0x68);
    shortHeader[0x02] = 0x68;
    shortHeader[0x03] = 0x00;
    EXPECT_TRUE(check(shortHeader).contains(QStringLiteral("too short for its version"))) << check(shortHeader).toStdString();
}

} // namespace
} // namespace vp
