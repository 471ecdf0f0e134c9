/*
 * Reads and edits INI text while keeping every line byte for byte, and writes it back by replacing
 * the file through a rename. Loading splits the bytes into lines, each with its own line end.
 * Every lookup parses lines again through ParseLine: a section runs from its header to the next
 * header, and section and key names are compared without case. SetString edits the lines in
 * memory, and Save joins them and hands the bytes to ReplaceFile. ReplaceFile writes a temporary
 * file beside the target behind any links, syncs it and renames it over the target.
 */
#include "platform/ini_file.h"

#include "common/text_values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vp {

namespace {

// Only a matching pair of the same quote character is removed; a lone quote or mixed quotes such
// as "a' stay as they are.
QString Unquote(const QString& value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first) return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

// Takes an optional sign and ASCII digits, with surrounding space trimmed: " -42 " gives -42.
// "4.2", "0x10", "+" or a number beyond int's range return false and leave value untouched.
bool ParseDecimalInteger(const QString& text, int& value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    int i = 0;
    if (t[0] == u'+' || t[0] == u'-') i = 1;
    if (i >= t.size()) return false;
    for (int j = i; j < t.size(); ++j)
        if (t[j] < u'0' || t[j] > u'9') return false;
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    if (!ok) return false;
    value = v;
    return true;
}

IniFile::IniFile(QString path) : m_path(std::move(path)) {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file (or a link to one) reads as empty, and so does a folder in its place
        // (no keys to lose; writing it fails); anything else that stops the read leaves a file
        // whose keys are not known.
        struct stat st {};
        // stat follows links, so a link to a missing file counts as missing.
        const bool found = ::stat(QFile::encodeName(m_path).constData(), &st) == 0;
        // A folder at the path or a missing path reads as empty. A file that exists but cannot be
        // opened, or any stat error other than ENOENT, marks the read as failed.
        m_readFailed = found ? !S_ISDIR(st.st_mode) : errno != ENOENT;
        if (m_readFailed) m_error = QStringLiteral("Unable to read ") + m_path;
        return;
    }
    m_exists = true;
    const QByteArray data = file.readAll();
    // No lines have been loaded here, so saving would drop every key the file held.
    if (file.error() != QFileDevice::NoError) {
        m_readFailed = true;
        m_error = QStringLiteral("Unable to read ") + m_path;
        return;
    }
    Load(data);
}

// Parses bytes that have no file behind them and no path given.
IniFile IniFile::FromText(const QByteArray& text) {
    IniFile ini;
    ini.Load(text);
    return ini;
}

// Each line keeps its own end, \r\n, a lone \r or a lone \n, so Save writes back the same bytes.
// For example "a\r\nb" gives "a" with "\r\n" and "b" with an empty end.
void IniFile::Load(const QByteArray& data) {
    m_lines.clear();
    qsizetype start = 0;
    const qsizetype n = data.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && data[end] != '\n' && data[end] != '\r')
            ++end;
        Line line{data.mid(start, end - start), {}};
        if (end < n) {
            if (data[end] == '\r' && end + 1 < n && data[end + 1] == '\n') {
                line.eol = "\r\n";
                end += 2;
            } else {
                line.eol = QByteArray(1, data[end]);
                end += 1;
            }
        }
        m_lines.push_back(std::move(line));
        start = end;
    }
}

IniFile::Parsed IniFile::ParseLine(const QByteArray& text) {
    Parsed p;
    const QString line = DecodeText(text).trimmed();
    if (line.isEmpty()) return p;
    // Only ';' starts a comment; a line that starts with '#' is parsed as a key.
    if (line.startsWith(u';')) {
        p.kind = Kind::Comment;
        return p;
    }
    if (line.startsWith(u'[')) {
        // A header without ']' takes the rest of the line as its name, so "[Main" names Main; text
        // after ']' is ignored.
        const qsizetype close = line.indexOf(u']');
        p.kind = Kind::Section;
        p.name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
        return p;
    }
    p.kind = Kind::Key;
    const qsizetype eq = line.indexOf(u'=');
    // A line without '=' is a key named by the whole line with no value, so KeyExists still finds
    // it.
    if (eq < 0) {
        p.name = line;
        return p;
    }
    p.name = line.left(eq).trimmed();
    p.value = Unquote(line.mid(eq + 1).trimmed());
    return p;
}

// A linear search that parses each line again. The first matching header wins, so a later copy of
// a section is never read or written.
int IniFile::FindSection(const QString& section) const {
    const QString want = section.trimmed();
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Parsed p = ParseLine(m_lines[i].text);
        if (p.kind == Kind::Section && p.name.compare(want, Qt::CaseInsensitive) == 0) return int(i);
    }
    return -1;
}

int IniFile::FindKey(int header, const QString& key) const {
    const QString want = key.trimmed();
    // Looks only at the lines between header and the next header; the first matching key wins.
    for (size_t i = size_t(header) + 1; i < m_lines.size(); ++i) {
        const Parsed p = ParseLine(m_lines[i].text);
        if (p.kind == Kind::Section) break;
        if (p.kind == Kind::Key && p.name.compare(want, Qt::CaseInsensitive) == 0) return int(i);
    }
    return -1;
}

bool IniFile::KeyExists(const QString& section, const QString& key) const {
    const int header = FindSection(section);
    return header >= 0 && FindKey(header, key) >= 0;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const int header = FindSection(section);
    if (header < 0) return def;
    const int at = FindKey(header, key);
    if (at < 0) return def;
    return ParseLine(m_lines[size_t(at)].text).value;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const int header = FindSection(section);
    if (header < 0) return def;
    const int at = FindKey(header, key);
    if (at < 0) return def;
    // A present key whose value is not a plain decimal integer gives def, just as a missing key
    // does.
    int value = def;
    return ParseDecimalInteger(ParseLine(m_lines[size_t(at)].text).value, value) ? value : def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    // Any non-zero integer is true; "true" or "yes" are not integers, so they give def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// The lines change even when Save then fails, so afterwards this object and the file can differ.
bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    SetString(section, key, value);
    return Save();
}

void IniFile::SetString(const QString& section, const QString& key, const QString& value) {
    // Every line this adds or rewrites ends in \r\n, whatever ends the file's other lines have.
    const QByteArray crlf = "\r\n";
    // A last line without a line end gets one before anything is added after it.
    if (!m_lines.empty() && m_lines.back().eol.isEmpty()) m_lines.back().eol = crlf;

    const int header = FindSection(section);
    // A missing section is added at the end, with the key as its only line.
    if (header < 0) {
        m_lines.push_back({"[" + section.toUtf8() + "]", crlf});
        m_lines.push_back({key.toUtf8() + "=" + value.toUtf8(), crlf});
        return;
    }
    const int at = FindKey(header, key);
    if (at >= 0) {
        const Parsed p = ParseLine(m_lines[size_t(at)].text);
        // The name keeps the file's own spelling and case; the rest of the line, old value
        // included, is replaced.
        m_lines[size_t(at)] = {p.name.toUtf8() + "=" + value.toUtf8(), crlf};
        return;
    }
    // The new key goes after the section's last key, ahead of trailing comments or blank lines.
    // With no keys in the section it follows the header.
    size_t insertAfter = size_t(header);
    for (size_t i = size_t(header) + 1; i < m_lines.size(); ++i) {
        const Parsed p = ParseLine(m_lines[i].text);
        if (p.kind == Kind::Section) break;
        if (p.kind == Kind::Key) insertAfter = i;
    }
    m_lines.insert(m_lines.begin() + qsizetype(insertAfter) + 1,
                   Line{key.toUtf8() + "=" + value.toUtf8(), crlf});
}

bool IniFile::Save() {
    // Refuses when an existing file could not be read, so keys it never saw are not overwritten;
    // the read's m_error stays.
    if (m_readFailed) return false;
    QByteArray bytes;
    for (const Line& line : m_lines)
        bytes += line.text + line.eol;
    m_error.clear();
    return ReplaceFile(m_path, bytes, &m_error);
}

namespace {

QString SystemError(const QString& what, const QString& path, int code) {
    return what + QStringLiteral(" [") + path + QStringLiteral("]: ") +
           QString::fromLocal8Bit(std::strerror(code));
}

// write may take fewer bytes than asked, so this loops. EINTR retries, and a write of zero bytes
// sets ENOSPC so errno names a cause.
bool WriteAll(int fd, const QByteArray& bytes) {
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

} // namespace

QString FollowLinks(const QString& path) {
    // A relative link is read from its own folder; a loop is given up after as many links as
    // the system follows.
    QString at = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(at);
        if (!info.isSymLink()) return at;
        const QByteArray name = QFile::encodeName(at);
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
        // A link that cannot be read ends the walk at the link itself.
        if (n <= 0) return at;
        target.truncate(n);
        const QString next = QFile::decodeName(target);
        at = QDir::cleanPath(QDir::isAbsolutePath(next) ? next : info.absolutePath() + u'/' + next);
    }
    return at;
}

// The file behind any links is the one replaced, so a link at path stays a link.
bool ReplaceFile(const QString& path, const QByteArray& bytes, QString* error) {
    const QString target = FollowLinks(path);
    const QString folder = QFileInfo(target).absolutePath();
    const QByteArray targetName = QFile::encodeName(target);
    struct stat old {};
    const bool replacing = ::stat(targetName.constData(), &old) == 0;

    // The temporary file sits in the target's folder, so the rename stays within one file system.
    QByteArray temporary = targetName + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        if (error) *error = SystemError(QStringLiteral("cannot create a file beside"), path, errno);
        return false;
    }
    mode_t mode = 0;
    if (replacing) {
        // The permission bits carry over, including setuid, setgid and sticky.
        mode = old.st_mode & 07777;
        // Root gives the new file the old one's owner and group; anyone else can only keep what
        // the system lets them (their own files, their own groups).
        (void)::fchown(fd, old.st_uid, old.st_gid);
    } else {
        // umask can only be read by setting it, so it is set and restored at once. A new file gets
        // 0666 without the mask: 0644 under umask 022.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // Stops at the first failing step and keeps its errno. fsync puts the bytes on disk before the
    // rename shows them under the target's name.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    // A failed close counts only when every earlier step succeeded, so the first cause is the one
    // reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && ::rename(temporary.constData(), targetName.constData()) != 0) {
        ok = false;
        failure = errno;
    }
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok) {
        ::unlink(temporary.constData());
        if (error) *error = SystemError(QStringLiteral("cannot write"), path, failure);
        return false;
    }
    // The new name is on the disk only once the folder is.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    // Failing to open or sync the folder is not reported, because the rename has already taken
    // place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace vp
