/*
 * Recognises the launcher's request texts and writes and reads the turbo ledger. Each request text
 * is tagged with a short hash prefix. Entries of tag, state and reason are joined one per line and
 * parsed back, and lines that do not fit are skipped.
 */
#include "common/mailbox_texts.h"

#include <QCryptographicHash>
#include <QStringList>

namespace vp {

namespace {

// Indexed by the value of TurboState, so its order must match the enum; ParseTurboLedger maps a
// text back to a state by its index here.
constexpr const char* kStateTexts[] = {"queued", "running", "done", "failed", "refused", "stopped"};

} // namespace

bool IsMailboxRequest(const QString& text) {
    static const QStringList codes = {"END", "CMD", "SGB", "WNM", "OLD", "RPO", "TRP", "ACK"};
    // Texts shorter than three characters are never requests, and only the first three are
    // compared, so "CMDX" counts as a request.
    return text.size() > 2 && codes.contains(text.left(3));
}

QString TurboRequestTag(const QString& request) {
    // The request's Latin-1 bytes are hashed, and the first eight lower-case hex digits of the
    // SHA-1 are kept.
    return QString::fromLatin1(
        QCryptographicHash::hash(request.toLatin1(), QCryptographicHash::Sha1).toHex().left(8));
}

QString TurboStateText(TurboState state) {
    return QLatin1String(kStateTexts[int(state)]);
}

bool TurboFinished(TurboState state) {
    return state != TurboState::Queued && state != TurboState::Running;
}

QString FormatTurboLedger(const std::vector<TurboEntry>& entries) {
    QStringList lines;
    for (const TurboEntry& e : entries) {
        QString line = e.tag + u' ' + TurboStateText(e.state);
        // CR and LF in the reason become spaces, so the entry stays one line for the parser, which
        // splits on '\n'.
        if (!e.reason.isEmpty()) line += u' ' + QString(e.reason).replace(u'\n', u' ').replace(u'\r', u' ');
        lines << line;
    }
    return lines.join(u'\n');
}

std::vector<TurboEntry> ParseTurboLedger(const QString& text) {
    std::vector<TurboEntry> entries;
    for (const QString& line : text.split(u'\n')) {
        const QString tag = line.section(u' ', 0, 0);
        const QString state = line.section(u' ', 1, 1);
        bool hex = tag.size() == 8;
        // toUInt overwrites hex, setting it false when the tag holds a non-hex character.
        tag.toUInt(&hex, 16);
        if (tag.size() != 8 || !hex) continue;
        // A line with an unknown state adds nothing. The reason is everything after the second
        // space.
        for (int s = 0; s < int(std::size(kStateTexts)); ++s)
            if (state == QLatin1String(kStateTexts[s]))
                entries.push_back({tag, TurboState(s), line.section(u' ', 2)});
    }
    return entries;
}

std::optional<TurboEntry> FindTurboEntry(const std::vector<TurboEntry>& entries, const QString& tag) {
    // The first match is returned, so with entries listed newest first this is the newest.
    for (const TurboEntry& e : entries)
        if (e.tag == tag) return e;
    return std::nullopt;
}

} // namespace vp
