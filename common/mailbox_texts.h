#pragma once
// What the agent and the launcher's side of the mailbox both read in the block's texts: which
// texts are the launcher's requests, and the turbo ledger.
//
// The outcome of the launcher's turbo requests, as the agent hands it to the launcher's side:
// one line per request, newest first, "<tag> <state>[ <reason>]", written after the zero byte
// of the agent's replies in the mailbox block (where a reader of the reply text alone never looks).
// The tag is taken from the request's whole text, so a launcher that makes its request unique
// finds its own line whatever other requests did meanwhile.

#include <QString>
#include <optional>
#include <vector>

namespace vp {

// True when text is a request of the launcher (it starts with one of the request codes), not
// a reply of the agent.
bool IsMailboxRequest(const QString& text);

enum class TurboState { Queued, Running, Done, Failed, Refused, Stopped };

struct TurboEntry {
    QString tag;
    TurboState state = TurboState::Queued;
    QString reason; // one line; empty for Queued, Running and Done
};

// How many requests the ledger remembers.
inline constexpr int kTurboLedgerSize = 8;

// Eight hexadecimal digits that stand for a request text.
QString TurboRequestTag(const QString& request);
QString TurboStateText(TurboState state);
// True for the states a request does not leave.
bool TurboFinished(TurboState state);

// The ledger as the text written into the block, and read back; lines that do not read as an
// entry are left out.
QString FormatTurboLedger(const std::vector<TurboEntry>& entries);
std::vector<TurboEntry> ParseTurboLedger(const QString& text);
// The newest entry with tag, if any.
std::optional<TurboEntry> FindTurboEntry(const std::vector<TurboEntry>& entries, const QString& tag);

} // namespace vp
