// A test-only writer of ZIP bytes. Every header field can be set or
// overridden, so that a valid archive is a few lines and a damaged one a few
// more. build() returns the whole archive; ZipLayout tells where each record
// landed, for tests that patch bytes afterwards (PutLE16/PutLE32/PutLE64).
//
//   ZipBuilder b;
//   b.add("docs/readme.txt", "hello");            // stored
//   b.add("big.bin", std::string(5000, 'x'), 8);  // raw deflate
//   b.add("u.txt", "x").flags = 0x0800;           // adjust the entry in place
//   b.comment = "archive comment";
//   std::string zip = b.build();
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

// 15 June 2021, 12:30:44 as a DOS date/time.
constexpr uint32_t kDefaultDosTime = 0x52CF63D6u;

struct ZipEntrySpec {
    std::string name;
    std::string data;    // the uncompressed contents (CRC and sizes are taken from it)
    uint16_t method = 0; // 0 stored, 8 raw deflate; any other value stores `data` as it is
    uint16_t flags = 0;
    uint32_t dosTime = kDefaultDosTime;
    uint16_t madeBy = 20;        // central header only
    uint16_t neededVersion = 20;
    uint16_t diskStart = 0;      // central header only
    uint16_t internalAttrs = 0;
    uint32_t externalAttrs = 0;
    std::string localExtra;      // extra field of the local header, as bytes
    std::string centralExtra;    // extra field of the central header, as bytes
    std::string comment;         // file comment (central header)

    // The bytes written as the entry's data, in place of what `method` makes
    // from `data` (encrypted or hand-compressed data). CRC and uncompressed
    // size still come from `data`.
    std::optional<std::string> payload;

    // Overrides of both headers' fields.
    std::optional<uint32_t> crc;
    std::optional<uint32_t> compressedSize;
    std::optional<uint32_t> uncompressedSize;
    // Overrides of the local header only (they win over the ones above).
    std::optional<std::string> localName;
    std::optional<uint16_t> localFlags;
    std::optional<uint16_t> localMethod;
    std::optional<uint32_t> localCrc;
    std::optional<uint32_t> localCompressedSize;
    std::optional<uint32_t> localUncompressedSize;
    std::optional<uint16_t> localNameLength;    // a false length; the name bytes stay
    std::optional<uint16_t> localExtraLength;   // a false length; the extra bytes stay
    // Overrides of the central header only.
    std::optional<uint32_t> localOffset;        // relative offset of the local header
    std::optional<uint16_t> centralNameLength;
    std::optional<uint16_t> centralExtraLength;
    std::optional<uint16_t> commentLength;

    // Zip64 convenience: both headers get 0xFFFFFFFF sizes, the central one a
    // 0xFFFFFFFF local-header offset too, and each a Zip64 extra record (placed
    // before localExtra/centralExtra) with the true values.
    bool zip64 = false;

    // A data descriptor after the data; sets flag bit 3 and writes 0 for the
    // CRC and sizes of the local header (unless overridden by the local*
    // fields above).
    bool dataDescriptor = false;
    bool descriptorSignature = true;  // the optional 0x08074b50
    bool descriptorZip64 = false;     // 8-byte sizes in the descriptor

    bool writeLocal = true;  // false: no local header and no data
    int centralCopies = 1;   // 0 omits the central header, 2 or more repeat it
};

struct ZipLayout {
    std::vector<uint64_t> local;    // offset of each entry's local header (UINT64_MAX when omitted)
    std::vector<uint64_t> data;     // offset of each entry's data
    std::vector<uint64_t> central;  // offset of each entry's first central header (UINT64_MAX when omitted)
    uint64_t centralStart = 0;
    uint64_t centralSize = 0;
    uint64_t zip64End = UINT64_MAX;  // Zip64 end record, when written
    uint64_t locator = UINT64_MAX;   // Zip64 locator, when written
    uint64_t end = UINT64_MAX;       // classic end record, when written
    uint64_t size = 0;               // total size
};

class ZipBuilder {
public:
    ZipEntrySpec& add(ZipEntrySpec entry);
    ZipEntrySpec& add(const std::string& name, const std::string& data, uint16_t method = 0);
    std::string build(ZipLayout* layout = nullptr) const;

    std::deque<ZipEntrySpec> entries;

    std::string prefix;             // bytes before the first local header (an SFX stub, junk)
    bool prefixCounted = true;      // offsets in the archive count the prefix
    std::string comment;            // archive comment
    std::string trailer;            // bytes after the end record
    bool writeCentral = true;       // false: no central directory at all
    bool writeEnd = true;           // false: no end record

    // Overrides of the classic end record.
    std::optional<uint16_t> endThisDisk;
    std::optional<uint16_t> endCentralDisk;
    std::optional<uint16_t> endEntriesThisDisk;
    std::optional<uint16_t> endTotalEntries;
    std::optional<uint32_t> endCentralSize;
    std::optional<uint32_t> endCentralOffset;
    std::optional<uint16_t> endCommentLength;
    std::optional<uint32_t> endSignature;

    // Zip64 end record and locator, written before the classic end record.
    bool zip64End = false;
    bool zip64SaturateClassic = true;  // classic totals 0xFFFF, size and offset 0xFFFFFFFF
    bool writeZip64Record = true;      // false: a locator without its record
    std::optional<uint32_t> z64ThisDisk;
    std::optional<uint32_t> z64CentralDisk;
    std::optional<uint64_t> z64EntriesThisDisk;
    std::optional<uint64_t> z64TotalEntries;
    std::optional<uint64_t> z64CentralSize;
    std::optional<uint64_t> z64CentralOffset;
    std::optional<uint32_t> z64Signature;
    std::optional<uint32_t> locatorDisk;
    std::optional<uint64_t> locatorOffset;  // where the locator says the record is
    uint32_t locatorTotalDisks = 1;
};

// Little-endian field helpers.
std::string LE16(uint16_t v);
std::string LE32(uint32_t v);
std::string LE64(uint64_t v);
void PutLE16(std::string& bytes, size_t pos, uint16_t v);
void PutLE32(std::string& bytes, size_t pos, uint32_t v);
void PutLE64(std::string& bytes, size_t pos, uint64_t v);
uint16_t GetLE16(const std::string& bytes, size_t pos);
uint32_t GetLE32(const std::string& bytes, size_t pos);
uint64_t GetLE64(const std::string& bytes, size_t pos);

// zlib's raw deflate (no header) and CRC-32.
std::string RawDeflate(const std::string& data, int level = 6);
uint32_t Crc32(const std::string& data);

// Entry contents: n bytes of noise that does not compress, and n bytes of
// lines of text that compress well.
std::string RandomBytes(size_t n, unsigned seed = 1);
std::string Text(size_t n);

// Extra records: header ID, data size, data.
std::string ExtraRecord(uint16_t id, const std::string& data);
// A Zip64 record with the given values, in the fixed order (uncompressed,
// compressed, offset, disk); absent values are left out.
std::string Zip64Extra(std::optional<uint64_t> uncompressed, std::optional<uint64_t> compressed = {},
                       std::optional<uint64_t> offset = {}, std::optional<uint32_t> disk = {});
// An Info-ZIP Unicode path record (0x7075): version, CRC-32 of the header's
// name bytes, the UTF-8 path.
std::string UnicodePathExtra(const std::string& utf8Path, uint32_t headerNameCrc, uint8_t version = 1);
// A WinZip AES record (0x9901): vendor version, "AE", strength, method.
std::string AesExtra(uint8_t strength, uint16_t method, uint16_t vendorVersion = 2);
