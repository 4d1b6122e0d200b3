#include "zip/ZipHeader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/Strings.h"
#include "zip/ZipObj.h"

namespace {

void SlashesToBackslashes(std::string& s) {
    for (char& c : s)
        if (c == '/') c = '\\';
}

// Reads exactly count bytes at the stream's position into out.
bool ReadExactly(TStream& stream, std::string& out, size_t count) {
    out.assign(count, '\0');
    return count == 0 || stream.Read(out.data(), static_cast<int64_t>(count)) == static_cast<int64_t>(count);
}

// Method 99 stands for AES: the real method and the key strength come from
// the AES record (a fresh block without one: stored, strength 0). A strength
// byte other than 0 to 3 is kept as unsupported, never used as an index.
void TakeAesMethod(TZipHeaderInfo& r) {
    if (r.FMethod != kMethodAes) return;
    const TAesExtraBlock& aes = r.AesBlock();
    r.FAesStrength = aes.KeyStrength <= 3 ? aes.KeyStrength : TZipHeaderInfo::kAesStrengthUnsupported;
    r.FMethod = aes.CompressionMethod;
}

}  // namespace

std::string DecodeUtf8Name(const std::string& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::u16string wide;
    wide.reserve(n);
    bool ascii = true;
    bool surrogates = false;  // code points that UTF-16 cannot carry back
    for (size_t i = 0; i < n;) {
        const unsigned c = b[i];
        if (c < 0x80) {
            wide += char16_t(c);
            ++i;
            continue;
        }
        ascii = false;
        size_t len;
        uint32_t cp, least;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, least = 0x10000;
        } else {
            return std::string();  // a continuation byte where a character should begin
        }
        if (len > n - i) return std::string();  // cut short
        for (size_t k = 1; k < len; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return std::string();
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        // Overlong forms are refused: they would smuggle "/" or "." past the
        // separator conversion that runs before decoding.
        if (cp < least || cp > 0x10FFFF) return std::string();
        if (cp >= 0x10000) {
            cp -= 0x10000;
            wide += char16_t(0xD800 + (cp >> 10));
            wide += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            if (cp >= 0xD800 && cp <= 0xDFFF) surrogates = true;
            wide += char16_t(cp);
        }
        i += len;
    }
    // Valid UTF-8 comes back unchanged from a UTF-8 ANSI page.
    if (ascii || (GetAnsiCodePage() == 65001 && !surrogates)) return bytes;
    return WideToAnsi(wide);
}

TZipHeaderInfo::TZipHeaderInfo() { SetDefaults(); }

TZipHeaderInfo::~TZipHeaderInfo() = default;

void TZipHeaderInfo::SetDefaults() {
    FMadeBy = 45;
    FNeededVersion = 20;
    FGeneralFlags = 0;
    FDosDateTime = 0;
    FCrc = 0xFFFFFFFF;
    FCompressedSize32 = 0;
    FUncompressedSize32 = 0;
    FNameLength = 0;
    FCentralExtraLength = 0;
    FLocalExtraLength = 0;
    FCommentLength = 0;
    FStartDisk16 = 0;
    FInternalAttrs = 1;
    FExternalAttrs = 0x20;
    FLocalOffset32 = 0;
    FCentralPos = 0;
    FShortName.clear();
    FFolder.clear();
    FZip64Block.reset();
    FAesBlock.reset();
    FUnicodePathBlock.reset();
    FAesStrength = 0;
    FComment.clear();
    FMatched = false;
    FCrcUnknown = false;
    FDataMissing = false;
    FZip64Given = 0;
    FOemMode = oemNever;
    FMethod = kMethodDeflated;
}

// ---- reading headers ----

bool TZipHeaderInfo::ReadCentralHeader(TStream*& stream, const TNextDiskHandler& nextDisk) {
    const int64_t start = stream->Position();
    uint8_t header[kCentralHeaderSize] = {};
    int64_t n = stream->Read(header, sizeof header);
    // A header that begins on the next disk, or breaks across disks.
    if (nextDisk && (n == 0 || (n >= 4 && n < kCentralHeaderSize && GetLE32(header) == CentralSignature))) {
        nextDisk(*this, stream);
        n += stream->Read(header + n, kCentralHeaderSize - n);
    }
    const TCentralHeaderFields fields = ParseCentralHeader(header);
    if (n != kCentralHeaderSize || fields.Signature != CentralSignature) {
        stream->SetPosition(start);
        return false;
    }
    std::string raw;
    if (!ReadExactly(*stream, raw, fields.Shared.NameLength)) {
        stream->SetPosition(start);
        return false;
    }
    LoadFromCentralHeader(fields, DecodeName(raw, fields.Shared.GeneralFlags, fields.MadeBy));
    FCentralPos = start;
    if (FCentralExtraLength > 0) {
        const int64_t extraStart = stream->Position();
        ParseExtraField(*stream, FCentralExtraLength);
        stream->SetPosition(extraStart);
    }
    TakeAesMethod(*this);
    return true;
}

bool TZipHeaderInfo::ReadLocalHeader(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t header[kLocalHeaderSize] = {};
    const int64_t n = stream.Read(header, sizeof header);
    const TLocalHeaderFields fields = ParseLocalHeader(header);
    if (n != kLocalHeaderSize || fields.Signature != LocalSignature) {
        stream.SetPosition(start);
        return false;
    }
    std::string raw;
    if (!ReadExactly(stream, raw, fields.Shared.NameLength)) {
        stream.SetPosition(start);
        return false;
    }
    LoadFromLocalHeader(fields, DecodeName(raw, fields.Shared.GeneralFlags, 0));
    if (FLocalExtraLength > 0) {
        const int64_t extraStart = stream.Position();
        ParseExtraField(stream, FLocalExtraLength);
        stream.SetPosition(extraStart);
    }
    // Set after the extra field: a local Zip64 record holds only the sizes, so
    // a saturated offset field must not make the parser take 8 more bytes as
    // the offset. The whole 64-bit position is kept (beyond 4 GiB it goes to
    // the Zip64 block).
    SetLocalHeaderOffset(start);
    TakeAesMethod(*this);
    return true;
}

void TZipHeaderInfo::LoadSharedFields(const THeaderFields& header) {
    FNeededVersion = header.NeededVersion;
    FGeneralFlags = header.GeneralFlags;
    FMethod = header.Method;
    FDosDateTime = ClampDosDateTime(header.DosDateTime);
    FCrc = header.Crc;
    FCompressedSize32 = header.CompressedSize;
    FUncompressedSize32 = header.UncompressedSize;
    FNameLength = header.NameLength;
    FDataMissing = false;
    FZip64Given = 0;  // until the extra field gives them
}

void TZipHeaderInfo::LoadFromCentralHeader(const TCentralHeaderFields& header, const std::string& name) {
    FMadeBy = header.MadeBy;
    LoadSharedFields(header.Shared);
    FCentralExtraLength = header.Shared.ExtraLength;
    FCommentLength = header.CommentLength;
    FStartDisk16 = header.StartDisk;
    FInternalAttrs = header.InternalAttrs;
    FExternalAttrs = header.ExternalAttrs;
    FLocalOffset32 = header.LocalHeaderOffset;
    FCentralPos = 0;
    FComment.clear();
    FMatched = false;
    FCrcUnknown = false;
    SplitName(name);
}

void TZipHeaderInfo::LoadFromLocalHeader(const TLocalHeaderFields& header, const std::string& name) {
    FMadeBy = 0;
    LoadSharedFields(header.Shared);
    FLocalExtraLength = header.Shared.ExtraLength;
    FCommentLength = 0;
    FStartDisk16 = 0;
    FInternalAttrs = 0;
    FExternalAttrs = 0;
    FLocalOffset32 = 0;
    FCentralPos = 0;
    FComment.clear();
    FMatched = false;
    FCrcUnknown = false;
    SplitName(name);
}

// Every read stays inside the field's `length` bytes: a record whose header
// or data would run past the end ends the parsing, keeping what was read.
void TZipHeaderInfo::ParseExtraField(TStream& stream, uint16_t length) {
    std::vector<uint8_t> field(length, 0);  // a short read leaves zeros: records of ID 0, size 0
    stream.Read(field.data(), length);
    const uint8_t* p = field.data();
    const size_t end = length;
    TLECursor c(p, end);
    while (c.Left() >= 4) {
        const uint16_t id = c.U16();
        const size_t size = c.U16();
        if (id == kZip64ExtraID) {
            // Only the saturated classic fields have a value here, in this
            // order; the record's data size is not consulted.
            if (TZip64Field32::Defers(FUncompressedSize32)) {
                if (c.Left() < 8) return;
                Zip64Block().UncompressedSize = static_cast<int64_t>(c.U64());
                FZip64Given |= kZip64Uncompressed;
            }
            if (TZip64Field32::Defers(FCompressedSize32)) {
                if (c.Left() < 8) return;
                Zip64Block().CompressedSize = static_cast<int64_t>(c.U64());
                FZip64Given |= kZip64Compressed;
            }
            if (TZip64Field32::Defers(FLocalOffset32)) {
                if (c.Left() < 8) return;
                Zip64Block().LocalHeaderOffset = static_cast<int64_t>(c.U64());
                FZip64Given |= kZip64Offset;
            }
            if (TZip64Field16::Defers(FStartDisk16)) {
                if (c.Left() < 4) return;
                Zip64Block().StartDisk = c.U32();
                FZip64Given |= kZip64Disk;
            }
            continue;
        }
        const size_t i = c.Pos();  // the record's data
        if (id == kUnicodePathExtraID) {
            if (size < 5 || size > end - i) return;
            TUnicodePathBlock& block = UnicodePathBlock();
            block.DataSize = static_cast<uint16_t>(size);
            TLECursor data(p + i);
            block.Version = data.U8();
            block.NameCRC = data.U32();
            std::string path = DecodeUtf8Name(std::string(reinterpret_cast<const char*>(p + i + 5), size - 5));
            SlashesToBackslashes(path);
            SplitName(path);
        } else if (id == kAesExtraID) {
            // Shorter than its 7 bytes of data, or running past the field:
            // a bad record, as for the Unicode path.
            if (size < kAesExtraDataSize || size > end - i) return;
            std::memcpy(&AesBlock(), p + i - 4, sizeof(TAesExtraBlock));
        }
        if (size > end - i) return;
        c.Skip(size);
    }
}

// ---- names ----

namespace {

// Writers on Unix and the like (Info-ZIP zip on Linux among them) store UTF-8
// names without bit 11. A name whose bytes are valid UTF-8 with at least one
// multi-byte sequence, from a host other than MS-DOS/FAT (0), NTFS (10 in
// PKWARE's numbering, 11 in Info-ZIP's) and VFAT (14), is taken as UTF-8;
// names from DOS and Windows hosts keep the OEM code page. A local header
// names no host (0).
bool IsUnflaggedUtf8FromUnix(const std::string& name, uint16_t madeBy) {
    const unsigned host = madeBy >> 8;
    if (host == 0 || host == 10 || host == 11 || host == 14) return false;
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    return !ascii && !DecodeUtf8Name(name).empty();
}

}  // namespace

std::string TZipHeaderInfo::DecodeName(const std::string& raw, uint16_t flags, uint16_t madeBy) const {
    std::string name = raw;
    SlashesToBackslashes(name);
    if (ConvertOemName(name, flags, madeBy)) return name;
    return DecodeUtf8Name(name);
}

// A name not flagged as UTF-8 is taken from the OEM code page when the
// record's mode asks for it and the conversion survives the way back; the
// high byte 0x0B of "version made by" (oemFlexible) marks a writer whose
// names are not OEM.
bool TZipHeaderInfo::ConvertOemName(std::string& name, uint16_t flags, uint16_t madeBy) const {
    if ((flags & kFlagUtf8) != 0 || IsUnflaggedUtf8FromUnix(name, madeBy)) return false;
    const bool applies = FOemMode == oemAlways || (FOemMode == oemFlexible && (madeBy & 0x0B00) != 0x0B00);
    if (!applies) return false;
    if (!SameText(OemRoundTrip(name), name)) return false;
    name = OemToChar(name);
    return true;
}

// The short name follows the last "\" or ":". The folder is what precedes
// it, keeping the delimiter when it is a colon, the name's first character,
// or a backslash right after another backslash or a colon; a non-empty
// folder ends in one backslash added to it.
void TZipHeaderInfo::SplitName(const std::string& name) {
    size_t delim = std::string::npos;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsDBCSLeadByte(c)) {
            ++i;  // its trail byte is never a delimiter
            continue;
        }
        if (c == '\\' || c == ':') delim = i;
    }
    if (delim == std::string::npos) {
        SetShortName(name);
        SetFolder(std::string());
        return;
    }
    const char d = name[delim];
    const bool keep = d == ':' || delim == 0 || name[delim - 1] == '\\' || name[delim - 1] == ':';
    std::string folder = name.substr(0, keep ? delim + 1 : delim);
    if (!folder.empty()) folder += '\\';
    SetShortName(name.substr(delim + 1));
    SetFolder(folder);
}

void TZipHeaderInfo::SetShortName(const std::string& text) {
    if (text == FShortName) return;
    FShortName = text;
    FNameLength = static_cast<uint16_t>(FFolder.size() + FShortName.size());
}

void TZipHeaderInfo::SetFolder(const std::string& text) {
    std::string folder = text;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    if (folder == FFolder) return;
    FFolder = std::move(folder);
    FNameLength = static_cast<uint16_t>(FFolder.size() + FShortName.size());
}

// ---- Zip64-capable values ----

int64_t TZipHeaderInfo::UncompressedSize() const {
    if (!TZip64Field32::Defers(FUncompressedSize32)) return FUncompressedSize32;
    return FZip64Block ? FZip64Block->UncompressedSize : 0;
}

void TZipHeaderInfo::SetUncompressedSize(int64_t value) {
    if (!TZip64Field32::Store(FUncompressedSize32, value)) return;
    Zip64Block().UncompressedSize = value;
    FZip64Given |= kZip64Uncompressed;
}

int64_t TZipHeaderInfo::CompressedSize() const {
    if (!TZip64Field32::Defers(FCompressedSize32)) return FCompressedSize32;
    return FZip64Block ? FZip64Block->CompressedSize : 0;
}

void TZipHeaderInfo::SetCompressedSize(int64_t value) {
    if (!TZip64Field32::Store(FCompressedSize32, value)) return;
    Zip64Block().CompressedSize = value;
    FZip64Given |= kZip64Compressed;
}

int64_t TZipHeaderInfo::LocalHeaderOffset() const {
    if (!TZip64Field32::Defers(FLocalOffset32)) return FLocalOffset32;
    return FZip64Block ? FZip64Block->LocalHeaderOffset : 0;
}

void TZipHeaderInfo::SetLocalHeaderOffset(int64_t value) {
    if (!TZip64Field32::Store(FLocalOffset32, value)) return;
    Zip64Block().LocalHeaderOffset = value;
    FZip64Given |= kZip64Offset;
}

uint32_t TZipHeaderInfo::StartDisk() const {
    if (!TZip64Field16::Defers(FStartDisk16)) return FStartDisk16;
    return FZip64Block ? FZip64Block->StartDisk : 0;
}

void TZipHeaderInfo::SetStartDisk(uint32_t value) {
    if (!TZip64Field16::Store(FStartDisk16, value)) return;
    Zip64Block().StartDisk = value;
    FZip64Given |= kZip64Disk;
}

bool TZipHeaderInfo::Zip64ValueMissing() const {
    uint8_t saturated = 0;
    if (TZip64Field32::Defers(FUncompressedSize32)) saturated |= kZip64Uncompressed;
    if (TZip64Field32::Defers(FCompressedSize32)) saturated |= kZip64Compressed;
    if (TZip64Field32::Defers(FLocalOffset32)) saturated |= kZip64Offset;
    if (TZip64Field16::Defers(FStartDisk16)) saturated |= kZip64Disk;
    return (saturated & ~FZip64Given) != 0;
}

// ---- small accessors ----

void TZipHeaderInfo::SetComment(const std::string& text) {
    FComment = text;
    FCommentLength = static_cast<uint16_t>(text.size());
}

uint16_t TZipHeaderInfo::ActualMethod() const {
    if (FMethod != kMethodAes || !FAesBlock) return FMethod;
    const uint16_t method = FAesBlock->CompressionMethod;  // a packed member: copied, never bound
    return method;
}

TZip64ExtraBlock& TZipHeaderInfo::Zip64Block() {
    if (!FZip64Block) FZip64Block = std::make_unique<TZip64ExtraBlock>();
    return *FZip64Block;
}

TAesExtraBlock& TZipHeaderInfo::AesBlock() {
    if (!FAesBlock) FAesBlock = std::make_unique<TAesExtraBlock>();
    return *FAesBlock;
}

TUnicodePathBlock& TZipHeaderInfo::UnicodePathBlock() {
    if (!FUnicodePathBlock) FUnicodePathBlock = std::make_unique<TUnicodePathBlock>();
    return *FUnicodePathBlock;
}

// ---- copying ----

void TZipHeaderInfo::Assign(const TPersistent* Source) {
    if (const auto* source = dynamic_cast<const TZipHeaderInfo*>(Source)) {
        source->CopyInto(*this);
        return;
    }
    TPersistent::Assign(Source);
}

void TZipHeaderInfo::AssignTo(TPersistent* Dest) const {
    if (auto* dest = dynamic_cast<TZipHeaderInfo*>(Dest)) {
        CopyInto(*dest);
        return;
    }
    TPersistent::AssignTo(Dest);
}

void TZipHeaderInfo::CopyInto(TZipHeaderInfo& dest) const {
    if (&dest == this) return;
    dest.FMadeBy = FMadeBy;
    dest.FNeededVersion = FNeededVersion;
    dest.FGeneralFlags = FGeneralFlags;
    dest.FMethod = FMethod;
    dest.FDosDateTime = FDosDateTime;
    dest.FCrc = FCrc;
    dest.FNameLength = FNameLength;
    dest.FCentralExtraLength = FCentralExtraLength;
    dest.FLocalExtraLength = FLocalExtraLength;
    dest.FCommentLength = FCommentLength;
    dest.FInternalAttrs = FInternalAttrs;
    dest.FExternalAttrs = FExternalAttrs;
    dest.FCentralPos = FCentralPos;
    dest.FAesStrength = FAesStrength;
    dest.FMatched = FMatched;
    dest.FCrcUnknown = FCrcUnknown;
    dest.FDataMissing = FDataMissing;
    dest.FZip64Given = FZip64Given;
    dest.FCompressedSize32 = FCompressedSize32;
    dest.FUncompressedSize32 = FUncompressedSize32;
    dest.FLocalOffset32 = FLocalOffset32;
    dest.FStartDisk16 = FStartDisk16;
    dest.SetShortName(FShortName);
    dest.SetFolder(FFolder);
    // The stored length, also for a name that decoded to nothing.
    dest.FNameLength = FNameLength;
    if (FZip64Block) dest.Zip64Block() = *FZip64Block;
    if (FAesBlock) std::memcpy(&dest.AesBlock(), FAesBlock.get(), sizeof(TAesExtraBlock));
    if (FCommentLength > 0 && !FComment.empty()) dest.FComment = FComment;
}
