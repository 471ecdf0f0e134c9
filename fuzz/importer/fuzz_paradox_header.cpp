// The header check sees every byte of an outside table before the Paradox library does: it must
// never read outside the buffer, loop or crash, and what it accepts must hold together.

#include "importer/paradox_header.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    vp::ParadoxHeader header;
    if (!vp::CheckParadoxHeader(data, size, &header).empty()) return 0;
    int end = 0;
    for (const vp::ParadoxField& f : header.fields)
        end = f.offset + f.size;
    if (end != header.recordSize || header.numRecords != header.chainRecords ||
        static_cast<std::size_t>(header.headerSize) > size)
        std::abort();
    return 0;
}
