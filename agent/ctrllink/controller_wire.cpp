/*
 * Builds the texts sent to a unit and splits and judges its replies; ReplyAssembler carries a
 * partial reply and an overflow flag from one Feed call to the next.
 */
#include "agent/ctrllink/controller_wire.h"

namespace vp {

QByteArray PollText() {
    const char poll[] = {kSOH, kCR};
    return QByteArray(poll, 2);
}

QByteArray InterModText(const QByteArray& notice) {
    return kSI + QByteArray(12, ' ') + kESC + notice + kCR;
}

QList<QByteArray> ReplyAssembler::Feed(const QByteArray& bytes) {
    QList<QByteArray> replies;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype cr = bytes.indexOf(kCR, start);
        const qsizetype end = cr < 0 ? bytes.size() : cr;
        const qsizetype room = kMaxReply - m_partial.size();
        // Bytes past kMaxReply are skipped, but the reply still ends at its CR: 1030 bytes and a
        // CR give a 1025-byte reply and one more cut.
        const qsizetype take = std::min(end - start, std::max<qsizetype>(room, 0));
        m_partial.append(bytes.constData() + start, take);
        if (take < end - start) m_overflow = true;
        // Without a CR the bytes stay in m_partial for the next Feed.
        if (cr < 0) break;
        m_partial.append(kCR);
        if (m_overflow) ++m_cut;
        replies << m_partial;
        m_partial.clear();
        m_overflow = false;
        start = cr + 1;
    }
    return replies;
}

void ReplyAssembler::Reset() {
    m_partial.clear();
    m_overflow = false;
}

ReplyVerdict ClassifyReply(const QByteArray& reply) {
    const qsizetype zero = reply.indexOf('\0');
    const QByteArray text = zero < 0 ? reply : reply.left(zero);
    ReplyVerdict verdict;
    if (text.isEmpty()) return verdict;
    verdict.negative = text[0] == kNAK && !(text.size() > 1 && text[1] == 'M');
    // A CR as the second byte, as in ACK CR, gives no packet.
    if (text.size() > 1 && text[1] == kCR) return verdict;
    const qsizetype cr = text.indexOf(kCR);
    verdict.packet = text.left(std::min<qsizetype>(cr < 0 ? text.size() : cr, 100));
    return verdict;
}

} // namespace vp
