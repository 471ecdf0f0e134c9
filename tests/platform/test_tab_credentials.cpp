/*
 * Checks that WriteTabCredentials and ReadTabCredentials carry a user and password through a
 * 1024-byte file that group and others cannot read, with the data at a random offset among random
 * noise. A failed read sets both outputs to the text NULL, and a hand-built file pins down the
 * layout the reader expects.
 */
#include "platform/tab_credentials.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <gtest/gtest.h>

namespace vp {
namespace {

TEST(TabCredentials, RoundTripsWhateverTheOffset) {
    const struct {
        const char* user;
        const char* password;
    } cases[] = {
        {"attendance", "s3cr3t!"}, {"", "pw"}, {"u", ""}, {"0123456789abcdef0123456789abcdef", "Ünïcödé"}};
    for (const auto& c : cases) {
        // Twenty writes per case cover different offsets; the 32-character user is the longest
        // that is accepted, since the next test shows 33 is refused.
        for (int round = 0; round < 20; ++round) { // new random offset and noise each time
            test::TempFolder folder;
            const QString path = folder.File("Velmarp.tab");
            QString error;
            ASSERT_TRUE(
                WriteTabCredentials(path, QString::fromUtf8(c.user), QString::fromUtf8(c.password), &error))
                << error.toStdString();
            EXPECT_EQ(QFile(path).size(), 1024);
            EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
            QString user, password;
            ASSERT_TRUE(ReadTabCredentials(user, password, path, &error));
            EXPECT_EQ(user, QString::fromUtf8(c.user));
            EXPECT_EQ(password, QString::fromUtf8(c.password));
            if (QByteArray(c.password).size() >= 6) { // shorter texts turn up in random bytes by chance
                EXPECT_FALSE(test::ReadFile(path).contains(c.password))
                    << "the password is not stored in the clear";
            }
        }
    }
}

TEST(TabCredentials, UnreadableFilesGiveNull) {
    test::TempFolder folder;
    QString user = QStringLiteral("x"), password = QStringLiteral("y"), error;
    // On failure both outputs are overwritten with the text NULL, replacing the x and y set above,
    // so old values are not left in place.
    EXPECT_FALSE(ReadTabCredentials(user, password, folder.File("missing.tab"), &error));
    EXPECT_EQ(user, QStringLiteral("NULL"));
    EXPECT_EQ(password, QStringLiteral("NULL"));
    // A file one byte short of 1024 is refused, and the error names the required size.
    test::WriteFile(folder.File("short.tab"), QByteArray(1023, 'a'));
    EXPECT_FALSE(ReadTabCredentials(user, password, folder.File("short.tab"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("1024")));
    EXPECT_EQ(user, QStringLiteral("NULL"));
    EXPECT_FALSE(WriteTabCredentials(folder.File("long.tab"), QString(33, u'u'), QString(), &error));
}

TEST(TabCredentials, AZeroAtTheStartOfARunIsAnEmptyText) {
    test::TempFolder folder;
    // The file is built by hand from filler bytes, so the result depends only on the bytes set
    // below; a zero as the first byte of the user run gives an empty user even though filler
    // follows it.
    QByteArray data(1024, '\x07');
    data[5] = 0; // offset 0: user run from byte 40, password run from byte 140
    data[40] = 0;
    data[140] = char('p' + 1);
    data[143] = char('w' + 8);
    data[146] = 0;
    const QString path = test::WriteFile(folder.File("t.tab"), data);
    QString user, password, error;
    ASSERT_TRUE(ReadTabCredentials(user, password, path, &error));
    EXPECT_EQ(user, QString());
    EXPECT_EQ(password, QStringLiteral("pw"));
}

} // namespace
} // namespace vp
