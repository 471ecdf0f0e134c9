// Replies of any bytes, cut into pieces anywhere: the assembler and the classification must hold
// their bounds (a reply keeps at most 1024 bytes and its CR, a packet at most 100 bytes) and never
// fail. The first byte of the input chooses the piece sizes.
#include "agent/ctrllink/controller_wire.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 64;
    vp::ReplyAssembler assembler;
    qsizetype fed = 0;
    qsizetype replied = 0;
    for (size_t at = 1; at < size; at += piece) {
        const QByteArray bytes(reinterpret_cast<const char*>(data + at),
                               qsizetype(std::min(piece, size - at)));
        fed += bytes.size();
        for (const QByteArray& reply : assembler.Feed(bytes)) {
            if (reply.size() > vp::ReplyAssembler::kMaxReply + 1 || !reply.endsWith(vp::kCR)) std::abort();
            replied += reply.size();
            const vp::ReplyVerdict verdict = vp::ClassifyReply(reply);
            if (verdict.packet && (verdict.packet->size() > 100 || verdict.packet->contains(vp::kCR)))
                std::abort();
        }
    }
    if (assembler.Pending() > vp::ReplyAssembler::kMaxReply) std::abort();
    if (assembler.CutReplies() == 0 && replied + assembler.Pending() != fed) std::abort();
    return 0;
}
