#pragma once
// The header of an access-control table (a Paradox .DB file), checked before any library reads
// it: version, block size, header size, field types and lengths against the record size, the
// field names inside the header, and the chain of data blocks inside the file and without cycles.
// Plain C++ over bytes (no Qt, no file access), so the reader process and the fuzzer use it alike.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vp {

struct ParadoxField {
    std::uint8_t type = 0;
    int length = 0; // as in the header (digits for BCD)
    int offset = 0; // of the field's bytes within a record
    int size = 0;   // bytes the field takes in a record
    std::string name;
};

struct ParadoxHeader {
    int recordSize = 0;
    int headerSize = 0;
    int fileType = 0;
    int versionId = 0;
    int blockSize = 0;    // bytes
    int numRecords = 0;   // as the header says
    int chainRecords = 0; // records the block chain holds
    int codePage = 0;     // 0 when the version has no code-page field
    std::vector<ParadoxField> fields;
};

// Checks the file's bytes. Returns an empty text when the header is sound and fills header;
// otherwise a short reason ("block chain has a cycle", ...). Never reads outside data[0, size).
std::string CheckParadoxHeader(const unsigned char* data, std::size_t size, ParadoxHeader* header);

// Alpha (text) field type.
inline constexpr std::uint8_t kParadoxAlpha = 0x01;

} // namespace vp
