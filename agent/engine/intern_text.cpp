/*
 * Fills a table of 1000 numbered texts from a comma-separated file and serves them by number,
 * falling back to the caller's default. Each load first empties the table. Until a load runs, Text
 * gives empty texts and LoadLanguageStr gives defaults.
 */
#include "agent/engine/intern_text.h"

#include "agent/records/time_values.h"
#include "platform/program_folder.h"

#include <QFile>

namespace vp {

namespace {
constexpr int kTextCount = 1000;

} // namespace

bool InternTexts::LoadInternText(const QString& folder, const QString& fileName, Logger& log) {
    // Slot 0 is never filled, so a text's number is its index. A load that stops on a bad line
    // keeps only the lines before it.
    m_texts.assign(kTextCount + 1, QString());
    if (fileName.isEmpty()) return false;
    QFile file(FindFileCaseInsensitive(folder, fileName));
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly)) {
        log.WriteLog(QStringLiteral("<LoadInternText>") + file.errorString());
        return false;
    }
    // CRLF and lone CR become LF before splitting, so every line-ending style gives one entry per
    // line.
    const QList<QByteArray> lines = file.readAll().replace("\r\n", "\n").replace('\r', '\n').split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = DecodeText(raw);
        const qsizetype p1 = line.indexOf(u',');
        if (p1 < 0) continue;
        const qsizetype p2 = line.indexOf(u',', p1 + 1);
        if (p2 < 0) continue;
        const qsizetype p3 = line.indexOf(u',', p2 + 1);
        if (p3 < 0) continue;
        const QString numberText = line.left(p1).trimmed();
        const std::optional<int> number = TextToInt(numberText);
        // One non-integer number ends the whole load.
        if (!number) {
            log.WriteLog(QStringLiteral("<LoadInternText>") + NotAnIntegerText(numberText));
            return false;
        }
        // The text is the third field: "12, x, Hello, y" stores "Hello" at 12. Out-of-range
        // numbers are skipped, and a later line with the same number overwrites.
        if (*number < 1 || *number > kTextCount) continue;
        m_texts[size_t(*number)] = line.mid(p2 + 1, p3 - p2 - 1).trimmed();
    }
    return true;
}

QString InternTexts::Text(int n) const {
    if (n < 1 || size_t(n) >= m_texts.size()) return QString();
    return m_texts[size_t(n)];
}

QString InternTexts::LoadLanguageStr(int n, const QString& def) const {
    if (!International || n > kTextCount) return def;
    const QString text = Text(n);
    return text.isEmpty() ? def : text;
}

} // namespace vp
