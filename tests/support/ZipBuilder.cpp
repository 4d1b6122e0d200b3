/*
 * Turns a list of entry descriptions into archive bytes, appended front to back to one string. The
 * first pass over the entries writes local headers and data and notes each entry's true CRC, sizes
 * and offset. The second pass builds the central headers from those notes, and the end records
 * then use the totals of what was really written. Overrides replace a field only at the moment it
 * is written, so a false value in one place does not spread to the values computed for others. The
 * byte helpers at the top serve both this writer and tests that patch its result.
 */
#include "support/ZipBuilder.h"

#include <zlib.h>

#include <random>
#include <stdexcept>

std::string LE16(uint16_t v) {
    std::string s(2, '\0');
    PutLE16(s, 0, v);
    return s;
}

std::string LE32(uint32_t v) {
    std::string s(4, '\0');
    PutLE32(s, 0, v);
    return s;
}

std::string LE64(uint64_t v) {
    std::string s(8, '\0');
    PutLE64(s, 0, v);
    return s;
}

// The low byte goes first: 0x1234 is stored as 34 12. at() throws std::out_of_range when the field
// runs past the end, so a patch never lengthens the string.
void PutLE16(std::string& bytes, size_t pos, uint16_t v) {
    for (int i = 0; i < 2; ++i) bytes.at(pos + i) = static_cast<char>(v >> (8 * i));
}

void PutLE32(std::string& bytes, size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.at(pos + i) = static_cast<char>(v >> (8 * i));
}

void PutLE64(std::string& bytes, size_t pos, uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.at(pos + i) = static_cast<char>(v >> (8 * i));
}

// Reads from the highest byte down: 34 12 gives 0x12, then 0x1234. The cast to unsigned char keeps
// a byte of 0x80 or more from being sign-extended over the bytes already gathered.
static uint64_t GetLE(const std::string& bytes, size_t pos, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(pos + i));
    return v;
}

uint16_t GetLE16(const std::string& bytes, size_t pos) { return static_cast<uint16_t>(GetLE(bytes, pos, 2)); }
uint32_t GetLE32(const std::string& bytes, size_t pos) { return static_cast<uint32_t>(GetLE(bytes, pos, 4)); }
uint64_t GetLE64(const std::string& bytes, size_t pos) { return GetLE(bytes, pos, 8); }

std::string RandomBytes(size_t n, unsigned seed) {
    // The standard fixes the output of mt19937, so the same seed gives the same bytes with every
    // library.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

std::string Text(size_t n) {
    std::string s;
    // The numbers run 0, 919, 838 and so on, so that lines differ slightly. The loop may overshoot
    // n, and the resize below then cuts the last line short.
    for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of some text\n";
    s.resize(n);
    return s;
}

std::string RawDeflate(const std::string& data, int level) {
    z_stream zs{};
    // Negative window bits ask zlib for a bare deflate stream without its own header and checksum,
    // which is the form a ZIP entry holds.
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // Room for the worst case lets one deflate call with Z_FINISH do all the work; any result but
    // Z_STREAM_END is then an error.
    std::string out(deflateBound(&zs, data.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    // Ends the stream before the check of rc, so that zlib's memory is released on the throwing
    // path too.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

uint32_t Crc32(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string ExtraRecord(uint16_t id, const std::string& data) {
    // The size counts the data alone, not the four bytes of ID and size before it.
    return LE16(id) + LE16(static_cast<uint16_t>(data.size())) + data;
}

// Two 64-bit values make 16 data bytes and a record of 20. With no value set the result is still a
// record, of size 0.
std::string Zip64Extra(std::optional<uint64_t> uncompressed, std::optional<uint64_t> compressed,
                       std::optional<uint64_t> offset, std::optional<uint32_t> disk) {
    std::string d;
    if (uncompressed) d += LE64(*uncompressed);
    if (compressed) d += LE64(*compressed);
    if (offset) d += LE64(*offset);
    if (disk) d += LE32(*disk);
    return ExtraRecord(0x0001, d);
}

std::string UnicodePathExtra(const std::string& utf8Path, uint32_t headerNameCrc, uint8_t version) {
    return ExtraRecord(0x7075, std::string(1, static_cast<char>(version)) + LE32(headerNameCrc) + utf8Path);
}

std::string AesExtra(uint8_t strength, uint16_t method, uint16_t vendorVersion) {
    return ExtraRecord(0x9901, LE16(vendorVersion) + "AE" + std::string(1, static_cast<char>(strength)) +
                                   LE16(method));
}

// The returned reference stays valid across later add calls, because a deque does not move its
// elements when it grows at the end. A vector here would break tests that keep one.
ZipEntrySpec& ZipBuilder::add(ZipEntrySpec entry) {
    entries.push_back(std::move(entry));
    return entries.back();
}

ZipEntrySpec& ZipBuilder::add(const std::string& name, const std::string& data, uint16_t method) {
    ZipEntrySpec entry;
    entry.name = name;
    entry.data = data;
    entry.method = method;
    return add(std::move(entry));
}

namespace {

// The first optional that is set wins, even when it holds 0.
template <class T>
T Pick(const std::optional<T>& a, const std::optional<T>& b, T fallback) {
    return a ? *a : b ? *b : fallback;
}

}  // namespace

std::string ZipBuilder::build(ZipLayout* layout) const {
    ZipLayout lay;
    std::string out = prefix;
    // With an uncounted prefix of 100 bytes, the first local header lies at file position 100 but
    // is recorded as 0. The ZipLayout positions stay file positions in both cases.
    const uint64_t base = prefixCounted ? 0 : prefix.size();  // archive offset = file offset - base

    struct Written {
        uint32_t crc;
        uint64_t compressed, uncompressed, offset;
    };
    std::vector<Written> written;

    for (const ZipEntrySpec& e : entries) {
        const std::string payload =
            e.payload ? *e.payload : e.method == 8 ? RawDeflate(e.data) : e.data;
        // Taken before the header is appended, so out.size() is where that header will start.
        // Entries without a local header are noted as well, because the central pass looks up
        // written by entry index.
        Written w{Crc32(e.data), payload.size(), e.data.size(), out.size() - base};
        written.push_back(w);
        if (!e.writeLocal) {
            // The placeholders keep the layout's vectors in step with entries.
            lay.local.push_back(UINT64_MAX);
            lay.data.push_back(UINT64_MAX);
            continue;
        }
        lay.local.push_back(out.size());
        const std::string name = e.localName ? *e.localName : e.name;
        std::string extra = e.localExtra;
        // The local record carries the two sizes only; the offset belongs to the central one. The
        // values come from w, so size overrides do not alter them.
        if (e.zip64) extra = Zip64Extra(w.uncompressed, w.compressed) + extra;
        // localFlags replaces the whole value: bit 3 is not added to it, even with a data
        // descriptor.
        const uint16_t flags = Pick(e.localFlags, std::optional<uint16_t>(),
                                    static_cast<uint16_t>(e.flags | (e.dataDescriptor ? 0x0008 : 0)));
        const uint32_t sat = e.zip64 ? 0xFFFFFFFFu : 0;
        // With a descriptor, the crc override goes there and to the central header, not here.
        const uint32_t crc = e.dataDescriptor ? 0 : Pick(e.crc, std::optional<uint32_t>(), w.crc);
        uint32_t csize = e.zip64 ? sat : static_cast<uint32_t>(w.compressed);
        uint32_t usize = e.zip64 ? sat : static_cast<uint32_t>(w.uncompressed);
        // Also clears the 0xFFFFFFFF of a zip64 entry. The shared size overrides are then passed
        // over, and only the local ones can still change these fields.
        if (e.dataDescriptor) csize = usize = 0;
        if (!e.dataDescriptor) {
            csize = Pick(e.compressedSize, std::optional<uint32_t>(), csize);
            usize = Pick(e.uncompressedSize, std::optional<uint32_t>(), usize);
        }
        out += LE32(0x04034b50);
        out += LE16(e.neededVersion);
        out += LE16(flags);
        out += LE16(e.localMethod ? *e.localMethod : e.method);
        out += LE32(e.dosTime);
        out += LE32(e.localCrc ? *e.localCrc : crc);
        out += LE32(e.localCompressedSize ? *e.localCompressedSize : csize);
        out += LE32(e.localUncompressedSize ? *e.localUncompressedSize : usize);
        out += LE16(e.localNameLength ? *e.localNameLength : static_cast<uint16_t>(name.size()));
        out += LE16(e.localExtraLength ? *e.localExtraLength : static_cast<uint16_t>(extra.size()));
        out += name;
        out += extra;
        lay.data.push_back(out.size());
        out += payload;
        if (e.dataDescriptor) {
            if (e.descriptorSignature) out += LE32(0x08074b50);
            out += LE32(e.crc ? *e.crc : w.crc);
            // The sizes here are the true ones whatever the overrides say. With the signature a
            // descriptor takes 16 bytes, or 24 with 8-byte sizes.
            if (e.descriptorZip64 || e.zip64) {
                out += LE64(w.compressed);
                out += LE64(w.uncompressed);
            } else {
                out += LE32(static_cast<uint32_t>(w.compressed));
                out += LE32(static_cast<uint32_t>(w.uncompressed));
            }
        }
    }

    lay.centralStart = out.size();
    uint64_t centralCount = 0;
    if (writeCentral) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const ZipEntrySpec& e = entries[i];
            const Written& w = written[i];
            // Noted before the copies are appended, so it points at the first of them.
            lay.central.push_back(e.centralCopies > 0 ? out.size() : UINT64_MAX);
            std::string extra = e.centralExtra;
            if (e.zip64) extra = Zip64Extra(w.uncompressed, w.compressed, w.offset) + extra;
            const uint32_t sat = 0xFFFFFFFFu;
            const uint32_t csize = Pick(e.compressedSize, std::optional<uint32_t>(),
                                        e.zip64 ? sat : static_cast<uint32_t>(w.compressed));
            const uint32_t usize = Pick(e.uncompressedSize, std::optional<uint32_t>(),
                                        e.zip64 ? sat : static_cast<uint32_t>(w.uncompressed));
            const uint32_t offset = Pick(e.localOffset, std::optional<uint32_t>(),
                                         e.zip64 ? sat : static_cast<uint32_t>(w.offset));
            std::string h;
            h += LE32(0x02014b50);
            h += LE16(e.madeBy);
            h += LE16(e.neededVersion);
            h += LE16(static_cast<uint16_t>(e.flags | (e.dataDescriptor ? 0x0008 : 0)));
            h += LE16(e.method);
            h += LE32(e.dosTime);
            h += LE32(e.crc ? *e.crc : w.crc);
            h += LE32(csize);
            h += LE32(usize);
            h += LE16(e.centralNameLength ? *e.centralNameLength : static_cast<uint16_t>(e.name.size()));
            h += LE16(e.centralExtraLength ? *e.centralExtraLength : static_cast<uint16_t>(extra.size()));
            h += LE16(e.commentLength ? *e.commentLength : static_cast<uint16_t>(e.comment.size()));
            h += LE16(e.diskStart);
            h += LE16(e.internalAttrs);
            h += LE32(e.externalAttrs);
            h += LE32(offset);
            h += e.name;
            h += extra;
            h += e.comment;
            // The header was built once, so the copies are identical. Each one counts: an entry
            // with centralCopies of 3 adds 3 to the totals in the end records.
            for (int c = 0; c < e.centralCopies; ++c) {
                out += h;
                ++centralCount;
            }
        }
    }
    lay.centralSize = out.size() - lay.centralStart;
    // The recorded offset leaves out an uncounted prefix, while lay.centralStart keeps the file
    // position.
    const uint64_t cdOffset = lay.centralStart - base;

    if (zip64End) {
        // Taken even when the record is left out; the locator then gives its own position as the
        // record's.
        const uint64_t recordPos = out.size();
        if (writeZip64Record) {
            lay.zip64End = out.size();
            out += LE32(z64Signature ? *z64Signature : 0x06064b50);
            // The size of what follows this field: 2 + 2 + 4 + 4 + 4 * 8 = 44. The signature and
            // the field itself are not counted, so the whole record takes 56 bytes.
            out += LE64(44);
            out += LE16(45);
            out += LE16(45);
            out += LE32(z64ThisDisk ? *z64ThisDisk : 0);
            out += LE32(z64CentralDisk ? *z64CentralDisk : 0);
            out += LE64(z64EntriesThisDisk ? *z64EntriesThisDisk : centralCount);
            out += LE64(z64TotalEntries ? *z64TotalEntries : centralCount);
            out += LE64(z64CentralSize ? *z64CentralSize : lay.centralSize);
            out += LE64(z64CentralOffset ? *z64CentralOffset : cdOffset);
        }
        lay.locator = out.size();
        out += LE32(0x07064b50);
        out += LE32(locatorDisk ? *locatorDisk : 0);
        out += LE64(locatorOffset ? *locatorOffset : recordPos - base);
        out += LE32(locatorTotalDisks);
    }

    if (writeEnd) {
        // Saturation needs zip64End as well, since the true totals are then in the Zip64 record.
        // The single end overrides still win over it.
        const bool sat = zip64End && zip64SaturateClassic;
        lay.end = out.size();
        const uint16_t count16 = sat ? 0xFFFF : static_cast<uint16_t>(centralCount);
        out += LE32(endSignature ? *endSignature : 0x06054b50);
        out += LE16(endThisDisk ? *endThisDisk : 0);
        out += LE16(endCentralDisk ? *endCentralDisk : 0);
        out += LE16(endEntriesThisDisk ? *endEntriesThisDisk : count16);
        out += LE16(endTotalEntries ? *endTotalEntries : count16);
        out += LE32(endCentralSize ? *endCentralSize : sat ? 0xFFFFFFFFu : static_cast<uint32_t>(lay.centralSize));
        out += LE32(endCentralOffset ? *endCentralOffset : sat ? 0xFFFFFFFFu : static_cast<uint32_t>(cdOffset));
        out += LE16(endCommentLength ? *endCommentLength : static_cast<uint16_t>(comment.size()));
        out += comment;
    }
    // Comes after the comment and is not part of its stated length.
    out += trailer;
    lay.size = out.size();
    // Replaces the caller's layout as a whole, so a reused one keeps nothing from an earlier
    // build.
    if (layout) *layout = std::move(lay);
    return out;
}
