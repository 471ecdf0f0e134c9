/*
 * Tests IniFile reads and writes against the rules of the profile API. Reads match names without
 * regard to case or surrounding blanks, drop one matching pair of outer quotes, keep ; and #
 * inside values, and take the first duplicate key or section. Integer and boolean reads fall back
 * to the default unless the whole value is a number. Writes rebuild only the key's line or insert
 * it at a fixed place and replace the file whole, so a failed write leaves the old bytes and a
 * successful one keeps mode and owner.
 */
#include "platform/ini_file.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vp {
namespace {

struct ReadCase {
    const char* name;
    QByteArray file;
    const char* section;
    const char* key;
    const char* expected; // with default "DEF"
};

TEST(IniFile, ReadsAsTheProfileApiDoes) {
    // An expected "DEF" means the key counts as absent. Only the first [S] section is searched,
    // and a key above every section belongs to none.
    const ReadCase cases[] = {
        {"case-insensitive names", "[Options]\r\nATA_Details=11\r\n", "OPTIONS", "ata_details", "11"},
        {"blanks around names and value", "  [ Options ]  \n  Key  =  value  \n", "Options", "Key", "value"},
        {"outer double quotes removed", "[S]\nK=\"quoted value\"\n", "S", "K", "quoted value"},
        {"outer single quotes removed", "[S]\nK='v'\n", "S", "K", "v"},
        {"unmatched quotes stay", "[S]\nK=\"v'\n", "S", "K", "\"v'"},
        {"no inline comment", "[S]\nK=;x\n", "S", "K", ";x"},
        {"hash is ordinary", "[S]\nK=a#b\n", "S", "K", "a#b"},
        {"comment line skipped", "[S]\n;K=x\nK=y\n", "S", "K", "y"},
        {"first duplicate key wins", "[S]\nK=1\nK=2\n", "S", "K", "1"},
        {"only first duplicate section searched", "[S]\nA=1\n[S]\nK=2\n", "S", "K", "DEF"},
        {"CR line ends", "[S]\rK=v\r", "S", "K", "v"},
        {"missing key gives default", "[S]\nA=1\n", "S", "K", "DEF"},
        {"missing section gives default", "[T]\nK=1\n", "S", "K", "DEF"},
        {"empty value is empty", "[S]\nK=\n", "S", "K", ""},
        {"key before any section is not found", "K=1\n[S]\n", "S", "K", "DEF"},
        {"value may contain =", "[S]\nK=a=b\n", "S", "K", "a=b"},
        {"section name with slash", "[Shift/Leave]\nExtendedLeaveControl=1\n", "Shift/Leave",
         "ExtendedLeaveControl", "1"},
    };
    for (const ReadCase& c : cases) {
        test::TempFolder folder;
        // WriteFile returns the path it wrote, so the reader opens the file just made.
        const IniFile ini(test::WriteFile(folder.File("t.ini"), c.file));
        EXPECT_EQ(ini.ReadString(QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("DEF")),
                  QLatin1String(c.expected))
            << c.name;
    }
}

TEST(IniFile, IntegersNeedTheWholeValue) {
    // Anything but a whole decimal number in int range gives the default 7, so "12abc", "1.5" and
    // "99999999999" fall back. Blanks and a leading plus are allowed, and the quotes are removed
    // before conversion, so "'5'" gives 5.
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"12", 12}, {" -3 ", -3}, {"+4", 4},          {"12abc", 7}, {"", 7},
                 {"abc", 7}, {"1.5", 7},   {"99999999999", 7}, {"'5'", 5}};
    for (const auto& c : cases) {
        test::TempFolder folder;
        const IniFile ini(test::WriteFile(folder.File("t.ini"), QByteArray("[S]\nK=") + c.value + "\n"));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 7), c.expected) << c.value;
    }
    test::TempFolder folder;
    const IniFile ini(test::WriteFile(folder.File("t.ini"), "[S]\nOn=2\nOff=0\nBad=yes\n"));
    // ReadBool takes any nonzero integer as true and 0 as false. "yes" is not an integer, so the
    // default true comes back.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("On"), false));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("Off"), true));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("Bad"), true));
    EXPECT_FALSE(
        IniFile(folder.File("missing.ini")).ReadBool(QStringLiteral("S"), QStringLiteral("On"), false));
}

// One writing case: the file before, the value written, and the exact bytes expected after.
struct WriteCase {
    const char* name;
    QByteArray before;
    const char* section;
    const char* key;
    const char* value;
    QByteArray after;
};

TEST(IniFile, WritesOnlyTheKeysLine) {
    // Only the key's line is rebuilt, as key=value with CRLF, keeping the file's spelling of the
    // key and dropping the blanks. A new key follows the section's last key, ahead of any comments
    // and blank lines after it. A new section goes at the end.
    const WriteCase cases[] = {
        {"existing key rewritten in place, spelling kept",
         "; top\r\n[ORGANIZATION]\r\nlastdate = 2001 \r\nX=1\r\n", "Organization", "LastDate", "",
         "; top\r\n[ORGANIZATION]\r\nlastdate=\r\nX=1\r\n"},
        {"missing key after the section's last key, before trailing comments",
         "[A]\r\nK1=1\r\n; note\r\n\r\n[B]\r\nZ=9\r\n", "A", "K2", "2",
         "[A]\r\nK1=1\r\nK2=2\r\n; note\r\n\r\n[B]\r\nZ=9\r\n"},
        {"key in a section without keys goes after its header", "[A]\r\n[B]\r\n", "A", "K", "v",
         "[A]\r\nK=v\r\n[B]\r\n"},
        {"missing section appended without blank line", "[A]\r\nK=1\r\n", "B", "K", "2",
         "[A]\r\nK=1\r\n[B]\r\nK=2\r\n"},
        {"last line without line end gets one", "[A]\nK=1", "A", "J", "2", "[A]\nK=1\r\nJ=2\r\n"},
        {"LF lines of other keys stay LF", "[A]\nK=1\nJ=2\n", "A", "K", "3", "[A]\nK=3\r\nJ=2\n"},
        {"missing file is created", "", "S", "K", "v", "[S]\r\nK=v\r\n"},
        {"only the first duplicate key changes", "[A]\r\nK=1\r\nK=2\r\n", "a", "k", "9",
         "[A]\r\nK=9\r\nK=2\r\n"},
    };
    for (const WriteCase& c : cases) {
        test::TempFolder folder;
        const QString path = folder.File("t.ini");
        // An empty before leaves the file absent, so the write must create it.
        if (!c.before.isEmpty()) test::WriteFile(path, c.before);
        IniFile ini(path);
        ASSERT_TRUE(ini.WriteString(QLatin1String(c.section), QLatin1String(c.key), QLatin1String(c.value)))
            << c.name;
        EXPECT_EQ(test::ReadFile(path), c.after) << c.name;
        // A fresh IniFile reads the value back using the section and key as the case spells them.
        EXPECT_EQ(IniFile(path).ReadString(QLatin1String(c.section), QLatin1String(c.key)),
                  QLatin1String(c.value))
            << c.name;
    }
}

TEST(IniFile, UnwritableFileIsAnError) {
    // The folder does not exist, so the write fails and LastError names the path.
    IniFile ini(QStringLiteral("/nonexistent-folder/t.ini"));
    EXPECT_FALSE(ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v")));
    EXPECT_TRUE(ini.LastError().contains(QStringLiteral("/nonexistent-folder/t.ini")));
}

// A disk that fills while the file is written (a file size limit stands in for it): the write
// fails, the old file stays byte for byte and nothing is left beside it.
TEST(IniFile, AFullDiskLeavesTheFileAsItWas) {
    test::TempFolder folder;
    QByteArray before;
    // Each section takes about forty-four bytes, roughly 8.8 KB in all. That is more than the
    // 4096-byte limit set below, so rewriting the whole file must hit it.
    for (int i = 0; i < 200; ++i)
        before += "[Section" + QByteArray::number(i) + "]\r\nKey=some value of the section\r\n";
    const QString path = test::WriteFile(folder.File("t.ini"), before);
    IniFile ini(path);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that passing the size limit makes the write fail with an error instead
    // of ending the test process. The limit and the signal are restored right after the write,
    // before the checks.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written =
        ini.WriteString(QStringLiteral("Section7"), QStringLiteral("Key"), QStringLiteral("new"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_TRUE(ini.LastError().contains(path)) << ini.LastError().toStdString();
    EXPECT_EQ(test::ReadFile(path), before);
    // Only t.ini is left, so nothing written during the failed attempt stays beside it.
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files), QStringList({QStringLiteral("t.ini")}));
}

// The new file takes the old one's place with its mode, and (when root writes it) its owner.
TEST(IniFile, ARewrittenFileKeepsOwnerGroupAndMode) {
    test::TempFolder folder;
    const QString path = test::WriteFile(folder.File("t.ini"), "[S]\r\nK=1\r\n");
    const QByteArray name = QFile::encodeName(path);
    // Mode 0640 and, for root, owner and group 65534 are set here so the check below can see them
    // carried over to the replacement file.
    ASSERT_EQ(::chmod(name.constData(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0);
    }
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2")));
    struct stat after {};
    ASSERT_EQ(::stat(name.constData(), &after), 0);
    // The mask keeps the permission and special bits and drops the file type.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(after.st_uid, 65534u);
        EXPECT_EQ(after.st_gid, 65534u);
    }
    EXPECT_EQ(test::ReadFile(path), "[S]\r\nK=2\r\n");
}

} // namespace
} // namespace vp
