// KW2VMP's table reader: reads the named text fields of one access-control table and writes them
// to standard output, one record a line, fields separated by a tab (tab, line ends and backslash
// escaped as \t, \n, \r and \\), converted to UTF-8 from the table's code page.
//   kw2vmp_tables <table file> <default code page> <field name>...
// The importer starts it on a copy of the table with time and memory limits, so that a table
// that upsets the Paradox library costs that table only. Exit status: 0 read, 2 header refused,
// 3 fields missing, 4 the library failed, 1 usage or file error; the reason goes to standard error.

#include "importer/paradox_header.h"

extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>
#include <strings.h>
#include <vector>

namespace {

std::string g_libraryError;

void CollectError(pxdoc_t*, int, const char* msg, void*) {
    if (g_libraryError.empty() && msg) g_libraryError = msg;
}

bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    unsigned char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Converts raw bytes of the table's code page to UTF-8; a byte the code page does not know
// becomes "?".
class Recoder {
  public:
    explicit Recoder(int codePage) {
        const std::string name = "CP" + std::to_string(codePage);
        m_cd = iconv_open("UTF-8", name.c_str());
        if (m_cd == reinterpret_cast<iconv_t>(-1)) m_cd = iconv_open("UTF-8", "CP437");
    }
    ~Recoder() {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
    }
    std::string operator()(const char* data, std::size_t length) {
        std::string out;
        if (m_cd == reinterpret_cast<iconv_t>(-1)) return std::string(data, length);
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(data);
        std::size_t inLeft = length;
        while (inLeft > 0) {
            char buffer[1024];
            char* o = buffer;
            std::size_t oLeft = sizeof buffer;
            const std::size_t r = iconv(m_cd, &in, &inLeft, &o, &oLeft);
            out.append(buffer, static_cast<std::size_t>(o - buffer));
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
                out += '?';
                ++in;
                --inLeft;
            }
        }
        return out;
    }

  private:
    iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
};

void WriteEscaped(const std::string& text) {
    for (const char c : text) {
        switch (c) {
        case '\\':
            std::fputs("\\\\", stdout);
            break;
        case '\t':
            std::fputs("\\t", stdout);
            break;
        case '\n':
            std::fputs("\\n", stdout);
            break;
        case '\r':
            std::fputs("\\r", stdout);
            break;
        default:
            std::fputc(c, stdout);
        }
    }
}

int Fail(int status, const std::string& reason) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    return status;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) return Fail(1, "usage: kw2vmp_tables <table file> <default code page> <field name>...");
    const char* path = argv[1];
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, bytes))
        return Fail(1, std::string("cannot read the file: ") + std::strerror(errno));

    vp::ParadoxHeader header;
    const std::string refused = vp::CheckParadoxHeader(bytes.data(), bytes.size(), &header);
    if (!refused.empty()) return Fail(2, "not a readable table: " + refused);

    std::vector<const vp::ParadoxField*> wanted;
    for (int i = 3; i < argc; ++i) {
        const vp::ParadoxField* found = nullptr;
        for (const vp::ParadoxField& f : header.fields)
            if (strcasecmp(f.name.c_str(), argv[i]) == 0) found = &f;
        if (!found) return Fail(3, std::string("the table has no field ") + argv[i]);
        if (found->type != vp::kParadoxAlpha)
            return Fail(3, std::string("field ") + argv[i] + " is not text");
        wanted.push_back(found);
    }

    // The library sees the file only now that its header has been checked. No target encoding
    // and no memo file are ever set: both have known faults in the library.
    pxdoc_t* doc = PX_new2(CollectError, nullptr, nullptr, nullptr);
    if (!doc) return Fail(4, "the table library could not start");
    FILE* fp = std::fopen(path, "rb");
    if (!fp || PX_open_fp(doc, fp) < 0) {
        if (fp) std::fclose(fp);
        PX_delete(doc);
        return Fail(4, "the table library could not open the table: " + g_libraryError);
    }
    if (PX_get_num_fields(doc) != static_cast<int>(header.fields.size()) ||
        PX_get_recordsize(doc) != header.recordSize) {
        PX_close(doc);
        PX_delete(doc);
        std::fclose(fp);
        return Fail(4, "the table library read another layout than the header");
    }

    Recoder recode(header.codePage > 0 ? header.codePage : std::atoi(argv[2]));
    std::vector<char> record(static_cast<std::size_t>(header.recordSize));
    const int records = std::min(header.numRecords, header.chainRecords);
    std::printf("#records %d\n", records);
    int status = 0;
    for (int recno = 0; recno < records; ++recno) {
        if (PX_get_record(doc, recno, record.data()) == nullptr) {
            status = Fail(4, "record " + std::to_string(recno + 1) + " could not be read: " + g_libraryError);
            break;
        }
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const char* field = record.data() + wanted[i]->offset;
            const std::size_t length = strnlen(field, static_cast<std::size_t>(wanted[i]->size));
            if (i > 0) std::fputc('\t', stdout);
            WriteEscaped(recode(field, length));
        }
        std::fputc('\n', stdout);
    }
    PX_close(doc);
    PX_delete(doc);
    std::fclose(fp);
    if (std::fflush(stdout) != 0) return Fail(1, "standard output could not be written");
    return status;
}
