#pragma once
// Settings files with the semantics of the Windows profile API: case-insensitive sections and
// keys, first match wins, quotes around values removed, and writes that touch only the line of
// the key they change. Not thread-safe; each object holds a copy of the file read at load time.

#include <QByteArray>
#include <QString>
#include <vector>

namespace vp {

class IniFile {
  public:
    // Reads the file; a missing or unreadable file reads as an empty one. A file that exists but
    // cannot be read is never written over (Save fails with "Unable to read FILE"): the keys it
    // holds would be lost.
    explicit IniFile(QString path);
    // Settings given as text (nothing is read from or written to disk until WriteString).
    static IniFile FromText(const QByteArray& text);

    const QString& Path() const { return m_path; }
    bool Exists() const { return m_exists; }
    // The file exists but could not be read; LastError says which.
    bool ReadFailed() const { return m_readFailed; }

    // The value of [section] key, or def when the file, section or key is missing.
    QString ReadString(const QString& section, const QString& key, const QString& def = QString()) const;
    // def unless the whole trimmed value is a decimal integer with an optional sign.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // 0 is false, any other integer is true; anything else gives def.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    bool KeyExists(const QString& section, const QString& key) const;

    // Sets [section] key=value and writes the file at once. Only the key's own line changes (or
    // one line, or a section header and a line, are added). False when the file cannot be written
    // (LastError tells why); the file on disk is then as it was.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    // Sets [section] key=value in memory only; Save writes every change at once.
    void SetString(const QString& section, const QString& key, const QString& value);
    bool Save();
    QString LastError() const { return m_error; }

  private:
    struct Line {
        QByteArray text; // without its line end
        QByteArray eol;  // "\r\n", "\n", "\r" or empty for a last line without one
    };
    enum class Kind { Other, Comment, Section, Key };
    struct Parsed {
        Kind kind = Kind::Other;
        QString name;  // section or key name, trimmed
        QString value; // key value, trimmed and unquoted
    };
    IniFile() = default;
    void Load(const QByteArray& data);
    static Parsed ParseLine(const QByteArray& text);
    // Index of the first header line of section, or -1.
    int FindSection(const QString& section) const;
    // Index of the first key line in the section starting at header index, or -1.
    int FindKey(int header, const QString& key) const;

    QString m_path;
    bool m_exists = false;
    bool m_readFailed = false;
    std::vector<Line> m_lines;
    QString m_error;
};

// Replaces the contents of path with bytes, or leaves the file byte for byte as it was: the bytes
// go to a new file beside it, which is flushed, closed and synced to the disk before it takes
// the old one's name (and the folder is synced after). A file that is replaced keeps its owner,
// group and mode; a new file gets the mode the process's mask allows. Links are followed to the
// final file (a chain of them too, and a dangling one to the file it names); a link itself is
// never replaced. False
// with error set (the reason and the path) when anything failed. Every settings and text file the
// programs write whole goes through here.
bool ReplaceFile(const QString& path, const QByteArray& bytes, QString* error);

// The file path ends at once every link on the way is followed (see ReplaceFile).
QString FollowLinks(const QString& path);

// Parses a whole trimmed text as a decimal integer with an optional sign; false otherwise.
bool ParseDecimalInteger(const QString& text, int& value);

} // namespace vp
