#pragma once
// What travels on the wire between the agent and a controller unit: single-byte texts on a TCP
// stream. The agent sends one text per exchange (a queued command as it is, the poll SOH CR, or an
// inter-module notice SI + twelve blanks + ESC + notice + CR); the unit answers with a text that
// ends with CR. These are pure functions and one small assembler, with no socket and no thread of
// their own, so that any input can be fed to them.

#include <QByteArray>
#include <QList>
#include <optional>

namespace vp {

inline constexpr char kSOH = 0x01;
inline constexpr char kACK = 0x06;
inline constexpr char kSI = 0x0F;
inline constexpr char kCR = 0x0D;
inline constexpr char kNAK = 0x15;
inline constexpr char kESC = 0x1B;

// The poll: SOH CR.
QByteArray PollText();
// An inter-module notice: SI, twelve blanks, ESC, notice, CR ("RFA" gives 18 bytes).
QByteArray InterModText(const QByteArray& notice);

// Cuts the stream of one connection into replies. A reply is complete at its CR; only its first
// kMaxReply bytes are kept (the CR is always kept), the rest of an over-long reply is dropped
// until its CR. Bytes that arrive in several pieces are joined; several replies in one piece come
// out one by one, in order. Not thread-safe: one assembler per connection, on one thread.
class ReplyAssembler {
  public:
    static constexpr int kMaxReply = 1024;

    // Adds received bytes and returns the replies they complete (each ending with CR).
    QList<QByteArray> Feed(const QByteArray& bytes);
    // Forgets a partial reply (the connection was closed or made anew).
    void Reset();
    // Bytes of the reply not yet complete.
    qsizetype Pending() const { return m_partial.size(); }
    // Replies so far that were longer than kMaxReply and cut.
    int CutReplies() const { return m_cut; }

  private:
    QByteArray m_partial;
    bool m_overflow = false;
    int m_cut = 0;
};

// What a complete reply means to the poll task.
struct ReplyVerdict {
    // The record to queue: the reply's text up to its first CR, at most 100 bytes. Given when the
    // reply's first byte is not zero and its second byte is not CR (a CR alone gives an empty
    // record; ACK CR and a NAK CR give none).
    std::optional<QByteArray> packet;
    // NAK first and the second byte not "M": the exchange failed.
    bool negative = false;
};

// The reply is read as the unit's zero-terminated response buffer would hold it: up to its first
// zero byte.
ReplyVerdict ClassifyReply(const QByteArray& reply);

} // namespace vp
