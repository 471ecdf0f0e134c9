#include "importer/paradox_header.h"

#include <set>

namespace vp {

namespace {

int U16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
int S16(const unsigned char* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(U16(p)));
}
long long U32(const unsigned char* p) {
    return static_cast<long long>(p[0]) | (static_cast<long long>(p[1]) << 8) |
           (static_cast<long long>(p[2]) << 16) | (static_cast<long long>(p[3]) << 24);
}

// Bytes a field of type takes in a record, or -1 when type and length disagree.
int FieldSize(std::uint8_t type, int length) {
    switch (type) {
    case 0x01: // alpha
    case 0x18: // bytes
        return length >= 1 ? length : -1;
    case 0x02: // date
    case 0x04: // long
    case 0x14: // time
    case 0x16: // autoincrement
        return length == 4 ? 4 : -1;
    case 0x03: // short
        return length == 2 ? 2 : -1;
    case 0x05: // currency
    case 0x06: // number
    case 0x15: // timestamp
        return length == 8 ? 8 : -1;
    case 0x09: // logical
        return length == 1 ? 1 : -1;
    case 0x0C: // memo
    case 0x0D: // binary
    case 0x0E: // formatted memo
    case 0x0F: // OLE
    case 0x10: // graphic
        return length >= 10 ? length : -1;
    case 0x17: // BCD: the length is the number of digits, the value always 17 bytes
        return length <= 32 ? 17 : -1;
    default:
        return -1;
    }
}

bool KnownVersion(int id) {
    return id >= 3 && id <= 12;
}

bool KnownBlockSize(int kb) {
    return kb == 1 || kb == 2 || kb == 3 || kb == 4 || kb == 16 || kb == 32;
}

} // namespace

std::string CheckParadoxHeader(const unsigned char* data, std::size_t size, ParadoxHeader* header) {
    ParadoxHeader h;
    if (size < 0x58) return "file shorter than a table header";
    h.recordSize = U16(data + 0x00);
    h.headerSize = U16(data + 0x02);
    h.fileType = data[0x04];
    const int blockKb = data[0x05];
    h.numRecords = static_cast<int>(U32(data + 0x06) & 0x7fffffff);
    const int fileBlocks = U16(data + 0x0c);
    const int firstBlock = U16(data + 0x0e);
    const int numFields = U16(data + 0x21);
    h.versionId = data[0x39];

    if (h.fileType != 0 && h.fileType != 2)
        return "not a data table (file type " + std::to_string(h.fileType) + ")";
    if (!KnownVersion(h.versionId)) return "unknown table version " + std::to_string(h.versionId);
    if (!KnownBlockSize(blockKb)) return "unknown block size " + std::to_string(blockKb) + " KB";
    h.blockSize = blockKb * 1024;
    if (h.recordSize <= 0) return "record size 0";
    if (h.headerSize < 0x58 || static_cast<std::size_t>(h.headerSize) > size)
        return "header size " + std::to_string(h.headerSize) + " outside the file";
    // Version 5 and later keep more in the header (the second encryption field, the code page,
    // the field descriptions from 0x78): a shorter header is not one of theirs.
    if (h.versionId >= 5 && h.headerSize < 0x78)
        return "header size " + std::to_string(h.headerSize) + " too short for its version";
    // Later versions keep a fixed marker in the first encryption field and the key in the second.
    const long long encryption1 = U32(data + 0x25);
    if ((encryption1 != 0 && !(h.versionId >= 5 && encryption1 == 0xff00ff00LL)) ||
        (h.versionId >= 5 && U32(data + 0x5c) != 0))
        return "the table is encrypted";
    if (numFields <= 0 || numFields > 255) return "field count " + std::to_string(numFields);

    const bool extended = h.versionId >= 5;
    const int fieldInfo = extended ? 0x78 : 0x58;
    if (extended) h.codePage = U16(data + 0x6a);
    // Field descriptors, the table-name pointer and one name pointer per field, then the table name.
    const int nameLength = h.versionId >= 12 ? 261 : 79;
    const long long namesStart = fieldInfo + 2LL * numFields + 4 + 4LL * numFields + nameLength;
    if (namesStart > h.headerSize) return "field descriptions outside the header";

    int offset = 0;
    for (int i = 0; i < numFields; ++i) {
        ParadoxField f;
        f.type = data[fieldInfo + 2 * i];
        f.length = data[fieldInfo + 2 * i + 1];
        f.size = FieldSize(f.type, f.length);
        if (f.size < 0)
            return "field " + std::to_string(i + 1) + " has type " + std::to_string(f.type) +
                   " with length " + std::to_string(f.length);
        f.offset = offset;
        offset += f.size;
        h.fields.push_back(f);
    }
    if (offset != h.recordSize)
        return "field lengths add up to " + std::to_string(offset) + ", not the record size " +
               std::to_string(h.recordSize);
    if (h.recordSize > h.blockSize - 6) return "record larger than a block";

    std::size_t pos = static_cast<std::size_t>(namesStart);
    for (ParadoxField& f : h.fields) {
        const std::size_t start = pos;
        while (pos < static_cast<std::size_t>(h.headerSize) && data[pos] != 0)
            ++pos;
        if (pos >= static_cast<std::size_t>(h.headerSize)) return "field names outside the header";
        f.name.assign(reinterpret_cast<const char*>(data + start), pos - start);
        ++pos;
    }

    // The chain of data blocks: every block inside the file, none visited twice, no block
    // claiming more records than it can hold.
    const std::size_t blocksBytes = size - static_cast<std::size_t>(h.headerSize);
    const long long blocksInFile =
        static_cast<long long>(blocksBytes / static_cast<std::size_t>(h.blockSize));
    std::set<int> visited;
    long long records = 0;
    for (int block = (h.numRecords > 0 || firstBlock != 0) ? firstBlock : 0; block != 0;) {
        if (block > fileBlocks || block > blocksInFile)
            return "block " + std::to_string(block) + " outside the file";
        if (!visited.insert(block).second) return "block chain has a cycle at block " + std::to_string(block);
        const unsigned char* b = data + h.headerSize + static_cast<std::size_t>(block - 1) * h.blockSize;
        const int lastOffset = S16(b + 4);
        if (lastOffset < -h.recordSize || lastOffset % h.recordSize != 0 ||
            lastOffset + h.recordSize > h.blockSize - 6)
            return "block " + std::to_string(block) + " has a bad record count";
        records += lastOffset / h.recordSize + 1;
        block = U16(b);
    }
    h.chainRecords = static_cast<int>(records);
    if (h.numRecords != h.chainRecords)
        return "header counts " + std::to_string(h.numRecords) + " records, the blocks hold " +
               std::to_string(h.chainRecords);
    if (header) *header = std::move(h);
    return {};
}

} // namespace vp
