/*
 * Converts text between the ANSI code page, OEM page 437 and UTF-16 by way of iconv. The
 * byte-to-byte functions go through ConvertBytes, which returns pure ASCII untouched, while the
 * wide ones call Convert directly because their byte layout always changes. The ANSI page is one
 * process-wide setting read at each call, so changing it affects later conversions on every
 * thread. The converters themselves are cached per thread.
 */
#include "platform/core/CodePage.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <utility>

#include "platform/core/Exceptions.h"

namespace {

std::atomic<int> gAnsiCodePage{65001};
constexpr int kOemCodePage = 437;
constexpr int kUtf16 = 1200;  // Windows' number for UTF-16LE

const char* IconvName(int codePage) {
    switch (codePage) {
        case 65001: return "UTF-8";
        case 1252: return "CP1252";
        case 437: return "CP437";
        // Serves kUtf16. Naming the byte order keeps iconv from writing a byte order mark, which
        // AnsiToWide would return as a character.
        default: return "UTF-16LE";
    }
}

// One converter per direction and thread, opened on first use.
iconv_t Converter(int from, int to) {
    struct Cache {
        std::map<std::pair<int, int>, iconv_t> Handles;
        ~Cache() {
            for (auto& h : Handles) iconv_close(h.second);
        }
    };
    // An iconv handle carries conversion state, so threads must not share one. The destructor
    // closes this thread's handles when it ends.
    thread_local Cache cache;
    auto it = cache.Handles.find({from, to});
    if (it != cache.Handles.end()) return it->second;
    iconv_t cd = iconv_open(IconvName(to), IconvName(from));
    if (cd == reinterpret_cast<iconv_t>(-1)) throw EConvertError("No conversion between code pages");
    cache.Handles.emplace(std::make_pair(from, to), cd);
    return cd;
}

// Length of the input character at p, so that one that cannot be converted
// (or is malformed) is skipped whole.
size_t CharLength(int codePage, const unsigned char* p, size_t left) {
    if (codePage == kUtf16) {
        if (left >= 4) {
            const unsigned unit = p[0] | (p[1] << 8);
            const unsigned next = p[2] | (p[3] << 8);
            // A surrogate pair is one character: bytes 3D D8 00 DE give 4 and so a single "?". A
            // lone surrogate gives 2.
            if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) return 4;
        }
        return left >= 2 ? 2 : left;
    }
    if (codePage == 65001) {
        const size_t n = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 1;
        size_t i = 1;
        while (i < n && i < left && (p[i] & 0xC0) == 0x80) ++i;
        // Stops at the first byte that is no continuation: for E2 82 41 the lead byte announces 3,
        // but the result is 2 and the "A" survives.
        return i;
    }
    return 1;
}

// Converts bytes between two code pages; a character that the target lacks,
// or a malformed input sequence, becomes "?" (in the target's encoding).
std::string Convert(const std::string& in, int from, int to) {
    if (in.empty()) return in;
    iconv_t cd = Converter(from, to);
    // The cached handle may still hold state from an earlier conversion.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The explicit length keeps the zero byte, so the output stays in whole UTF-16 units.
    const std::string question = to == kUtf16 ? std::string("?\0", 2) : std::string("?");
    std::string out;
    out.reserve(in.size() * 2 + 8);
    char chunk[1024];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
        char* dst = chunk;
        size_t room = sizeof chunk;
        const size_t rc = iconv(cd, &src, &left, &dst, &room);
        out.append(chunk, static_cast<size_t>(dst - chunk));
        if (rc != static_cast<size_t>(-1)) break;
        // The chunk is full. iconv has already advanced src and left, so the loop resumes there
        // with an empty chunk.
        if (errno == E2BIG) continue;
        // EILSEQ (no such character in the target, or malformed input) or
        // EINVAL (cut off at the end): replace one input character.
        const size_t skip = CharLength(from, reinterpret_cast<unsigned char*>(src), left);
        src += skip;
        // CharLength returns at least 1 while input remains, so the loop always ends.
        left -= skip;
        out += question;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = chunk;
    size_t room = sizeof chunk;
    // A null input makes iconv write out whatever it still holds back.
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(chunk, static_cast<size_t>(dst - chunk));
    return out;
}

bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The three byte code pages agree with ASCII below 0x80.
std::string ConvertBytes(const std::string& in, int from, int to) {
    if (from == to || IsAscii(in)) return in;
    return Convert(in, from, to);
}

}  // namespace

void SetAnsiCodePage(int codePage) {
    // Checked before the store, so a refused number leaves the current page in force.
    if (codePage != 65001 && codePage != 1252) throw EConvertError("Unsupported ANSI code page");
    gAnsiCodePage = codePage;
}

int GetAnsiCodePage() { return gAnsiCodePage; }
int GetOemCodePage() { return kOemCodePage; }

std::string OemToChar(const std::string& oem) { return ConvertBytes(oem, kOemCodePage, gAnsiCodePage); }
std::string CharToOem(const std::string& ansi) { return ConvertBytes(ansi, gAnsiCodePage, kOemCodePage); }

std::string OemRoundTrip(const std::string& oem) {
    const int page = gAnsiCodePage == 65001 ? 1252 : gAnsiCodePage.load();
    // Byte 0x82 becomes 0xE9 in 1252 and returns as 0x82; 0xE0, a Greek alpha, has no place there
    // and returns as "?".
    return ConvertBytes(ConvertBytes(oem, kOemCodePage, page), page, kOemCodePage);
}

std::u16string AnsiToWide(const std::string& ansi) {
    const std::string bytes = Convert(ansi, gAnsiCodePage, kUtf16);
    std::u16string wide(bytes.size() / 2, u'\0');
    // Units are assembled low byte first by shifting, so the result does not depend on the
    // machine's byte order.
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return wide;
}

std::string WideToAnsi(const std::u16string& wide) {
    std::string bytes(wide.size() * 2, '\0');
    for (size_t i = 0; i < wide.size(); ++i) {
        bytes[2 * i] = static_cast<char>(wide[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(wide[i] >> 8);
    }
    return Convert(bytes, kUtf16, gAnsiCodePage);
}

bool IsDBCSLeadByte(unsigned char) { return false; }
