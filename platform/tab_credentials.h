#pragma once
// Database credentials kept in an obscured ".tab" file (1024 bytes). Byte 6 of the file gives a
// start offset k (its value modulo 200); the user name's characters stand at every third byte from
// position 40 + k, the password's from 140 + k, each stored as (byte + k + 7 * place + 1) modulo
// 256; a stored 0 ends a text, and a text has at most 32 bytes. All other bytes are noise. This
// keeps the password out of plain sight; it is not encryption, so the file is written with mode
// 0600 and must be protected like any other secret.

#include <QString>

namespace vp {

inline constexpr int kTabFileSize = 1024;
inline constexpr int kTabTextMax = 32;

// Fills user and password with "NULL", then reads them from path. False (with error set) when
// the file is missing, shorter than 1024 bytes or unreadable; the texts then stay "NULL".
bool ReadTabCredentials(QString& user, QString& password, const QString& path, QString* error);

// Writes a new credentials file (mode 0600). Texts longer than 32 bytes in UTF-8 are refused.
bool WriteTabCredentials(const QString& path, const QString& user, const QString& password, QString* error);

} // namespace vp
