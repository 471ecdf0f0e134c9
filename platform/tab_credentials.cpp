/*
 * Reads and writes the 1024-byte credentials file. ReadTabCredentials takes the offset k from the
 * seed byte and decodes the two texts with ReadRun. WriteTabCredentials fills random noise,
 * derives k from it the same way, stores both texts with WriteRun, and retries with fresh noise
 * when a character would be stored as 0. Shift is used in both directions, so encoding and
 * decoding stay in step. The file is replaced in one step through QSaveFile.
 */
#include "platform/tab_credentials.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

namespace vp {

namespace {

constexpr int kSeedByte = 5;
constexpr int kUserStart = 40;
constexpr int kPasswordStart = 140;
constexpr int kOffsetModulo = 200;

// Shift is added on write and subtracted on read, wrapping at 256. For example, k = 10 at place 2
// gives 10 + 14 + 1 = 25.
unsigned char Shift(int k, int place) {
    return static_cast<unsigned char>((k + 7 * place + 1) & 0xFF);
}

QString ReadRun(const QByteArray& data, int start, int k) {
    QByteArray text;
    // At most 32 places are read, so a run without a 0 stops after 32. With k at most 199, the
    // last byte read is 140 + 199 + 93 = 432, inside the file.
    for (int place = 0; place < kTabTextMax; ++place) {
        const unsigned char stored = static_cast<unsigned char>(data[start + 3 * place]);
        // An empty text is a 0 at the run's first byte.
        if (stored == 0) break;
        text.append(char(static_cast<unsigned char>(stored - Shift(k, place))));
    }
    return QString::fromUtf8(text);
}

// False when some character would be stored as 0 (which would end the text early).
bool WriteRun(QByteArray& data, int start, int k, const QByteArray& text) {
    for (int place = 0; place < text.size(); ++place) {
        const unsigned char stored =
            static_cast<unsigned char>(static_cast<unsigned char>(text[place]) + Shift(k, place));
        if (stored == 0) return false;
        data[start + 3 * place] = char(stored);
    }
    // A 32-byte text fills its run and needs no terminator, because the reader stops after 32
    // places anyway.
    if (text.size() < kTabTextMax) data[start + 3 * int(text.size())] = 0;
    return true;
}

} // namespace

bool ReadTabCredentials(QString& user, QString& password, const QString& path, QString* error) {
    user = QStringLiteral("NULL");
    password = QStringLiteral("NULL");
    QFile file(path);
    if (!file.exists()) {
        if (error) *error = QStringLiteral("File not found: %1").arg(path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    // Only the first 1024 bytes are read, so any bytes past them are ignored.
    const QByteArray data = file.read(kTabFileSize);
    if (data.size() < kTabFileSize) {
        if (error)
            *error =
                QStringLiteral("Credential file %1 is shorter than %2 bytes").arg(path).arg(kTabFileSize);
        return false;
    }
    // k ranges from 0 to 199. For example, a seed byte of 250 gives k = 50, so the user run starts
    // at 90 and the password run at 190.
    const int k = static_cast<unsigned char>(data[kSeedByte]) % kOffsetModulo;
    user = ReadRun(data, kUserStart + k, k);
    password = ReadRun(data, kPasswordStart + k, k);
    return true;
}

bool WriteTabCredentials(const QString& path, const QString& user, const QString& password, QString* error) {
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    if (userBytes.size() > kTabTextMax || passwordBytes.size() > kTabTextMax) {
        if (error)
            *error = QStringLiteral("User name and password are limited to %1 bytes each").arg(kTabTextMax);
        return false;
    }
    QRandomGenerator* random = QRandomGenerator::system();
    QByteArray data;
    // Each attempt draws noise bytes from 1 to 255, and so a new seed, k and set of shifts. After
    // 1000 failed attempts the write is refused.
    for (int attempt = 0; attempt < 1000 && data.isEmpty(); ++attempt) {
        QByteArray candidate(kTabFileSize, '\0');
        for (char& byte : candidate)
            byte = char(random->bounded(1, 256));
        const int k = static_cast<unsigned char>(candidate[kSeedByte]) % kOffsetModulo;
        if (WriteRun(candidate, kUserStart + k, k, userBytes) &&
            WriteRun(candidate, kPasswordStart + k, k, passwordBytes))
            data = candidate;
    }
    if (data.isEmpty()) {
        if (error) *error = QStringLiteral("Cannot encode these credentials");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        if (error) *error = file.errorString();
        return false;
    }
    // The mode is set on the open temporary file before commit, and again on path after commit.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace vp
