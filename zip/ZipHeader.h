// One entry of an archive: the fields of its central (or local) header, the
// 64-bit values of Zip64 archives behind getters and setters, the AES and
// Unicode-path extra records, and the name decoded into the ANSI code page and
// split into folder and short name. Reads its own headers from a stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Persistent.h"
#include "platform/core/Streams.h"
#include "zip/ZipObj.h"
#include "zip/ZipTypes.h"

struct TZip64ExtraBlock {
    uint16_t HeaderID = kZip64ExtraID;
    uint16_t DataSize = 0;
    int64_t UncompressedSize = 0;
    int64_t CompressedSize = 0;
    int64_t LocalHeaderOffset = 0;
    uint32_t StartDisk = 0;
};

#pragma pack(push, 1)
// The 11 bytes of an AES extra record exactly as stored.
struct TAesExtraBlock {
    uint16_t HeaderID = kAesExtraID;
    uint16_t DataSize = kAesExtraDataSize;
    uint16_t VendorVersion = 1;
    uint8_t VendorID[2] = {0x41, 0x45};
    uint8_t KeyStrength = 0;
    uint16_t CompressionMethod = 0;
};
#pragma pack(pop)
static_assert(sizeof(TAesExtraBlock) == 11, "AES extra block is 11 packed bytes");

struct TUnicodePathBlock {
    uint16_t HeaderID = kUnicodePathExtraID;
    uint16_t DataSize = 0;
    uint8_t Version = 1;
    uint32_t NameCRC = 0;
};

class TZipHeaderInfo;
// Opens the archive's next disk and puts its stream into the variable.
using TNextDiskHandler = std::function<void(TZipHeaderInfo& record, TStream*& stream)>;

class TZipHeaderInfo : public TPersistent {
public:
    TZipHeaderInfo();
    ~TZipHeaderInfo() override;
    TZipHeaderInfo(const TZipHeaderInfo&) = delete;
    TZipHeaderInfo& operator=(const TZipHeaderInfo&) = delete;
    const char* ClassName() const override { return "TZipHeaderInfo"; }

    // True: the record holds the entry and the stream stands right behind the
    // file name. False: no header there; record and stream position unchanged.
    bool ReadCentralHeader(TStream*& stream, const TNextDiskHandler& nextDisk = nullptr);
    bool ReadLocalHeader(TStream& stream);

    void Assign(const TPersistent* Source) override;

    int64_t UncompressedSize() const;
    void SetUncompressedSize(int64_t value);
    int64_t CompressedSize() const;
    void SetCompressedSize(int64_t value);
    int64_t LocalHeaderOffset() const;
    void SetLocalHeaderOffset(int64_t value);
    uint32_t StartDisk() const;
    void SetStartDisk(uint32_t value);

    bool HasComment() const { return FCommentLength > 0; }
    void SetComment(const std::string& text);
    bool IsEncrypted() const { return (FGeneralFlags & kFlagEncrypted) != 0 || FMethod == kMethodAes; }
    uint16_t ActualMethod() const;
    bool HasDataDescriptor() const { return (FGeneralFlags & kFlagDataDescriptor) != 0; }
    void SetShortName(const std::string& text);
    void SetFolder(const std::string& text);

    TZip64ExtraBlock& Zip64Block();
    TAesExtraBlock& AesBlock();
    TUnicodePathBlock& UnicodePathBlock();
    bool HasZip64Block() const { return FZip64Block != nullptr; }
    // A classic field holds its all-ones value but no Zip64 value was given
    // for it: the entry's size, offset or disk is not known.
    bool Zip64ValueMissing() const;
    // The entry's data cannot be found: its local header was not found when
    // the directory was rebuilt, or a Zip64 value is missing. It is never
    // extracted, and no other entry is measured against it.
    bool Unreadable() const { return FDataMissing || Zip64ValueMissing(); }
    bool HasAesBlock() const { return FAesBlock != nullptr; }
    bool HasUnicodePathBlock() const { return FUnicodePathBlock != nullptr; }

    // Fields, as the reader's files use them.
    uint16_t FMadeBy;
    uint16_t FNeededVersion;
    uint16_t FGeneralFlags;
    uint32_t FDosDateTime;
    uint32_t FCrc;
    uint32_t FCompressedSize32;
    uint32_t FUncompressedSize32;
    uint16_t FNameLength;
    uint16_t FCentralExtraLength;
    uint16_t FLocalExtraLength;
    uint16_t FCommentLength;
    uint16_t FStartDisk16;
    uint16_t FInternalAttrs;
    uint32_t FExternalAttrs;
    uint32_t FLocalOffset32;
    int64_t FCentralPos;
    std::string FShortName;
    std::string FFolder;
    std::unique_ptr<TZip64ExtraBlock> FZip64Block;
    std::unique_ptr<TAesExtraBlock> FAesBlock;
    std::unique_ptr<TUnicodePathBlock> FUnicodePathBlock;
    uint8_t FAesStrength;  // 0..3; an unknown strength byte is kept as kAesStrengthUnsupported
    std::string FComment;
    bool FMatched;
    // The CRC-32 and sizes are not known: a streaming writer's entry (bit 3)
    // rebuilt from its local header without a data descriptor that fits.
    bool FCrcUnknown;
    // A central header that matched no local header of a rebuilt directory.
    bool FDataMissing;
    // Which Zip64 values were given (by the Zip64 record or a setter), one
    // bit each: kZip64Uncompressed and the others below.
    uint8_t FZip64Given;
    TOEMConvert FOemMode;
    uint16_t FMethod;

    static constexpr uint8_t kAesStrengthUnsupported = 0xFF;
    static constexpr uint8_t kZip64Uncompressed = 1, kZip64Compressed = 2, kZip64Offset = 4, kZip64Disk = 8;

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    void SetDefaults();
    void LoadSharedFields(const THeaderFields& header);
    void LoadFromCentralHeader(const TCentralHeaderFields& header, const std::string& name);
    void LoadFromLocalHeader(const TLocalHeaderFields& header, const std::string& name);
    void ParseExtraField(TStream& stream, uint16_t length);
    bool ConvertOemName(std::string& name, uint16_t flags, uint16_t madeBy) const;
    std::string DecodeName(const std::string& raw, uint16_t flags, uint16_t madeBy) const;
    void SplitName(const std::string& name);
    void CopyInto(TZipHeaderInfo& dest) const;
};

// Decodes UTF-8 (sequences of one to four bytes; a code point above U+FFFF
// becomes a UTF-16 surrogate pair) into the ANSI code page; an invalid, cut
// or overlong sequence gives an empty text.
std::string DecodeUtf8Name(const std::string& bytes);
