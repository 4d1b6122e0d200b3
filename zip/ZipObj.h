// The format's records: signatures, fixed record lengths, extra-field ids,
// the fixed parts of the local and central headers, little-endian field
// access and DOS date/times, shared by every reader of headers.
#pragma once

#include <cstddef>
#include <cstdint>

extern uint32_t CentralSignature;       // 0x02014b50 by default
extern uint32_t LocalSignature;         // 0x04034b50 by default
extern uint32_t EndSignature;           // 0x06054b50 by default
extern uint32_t Zip64LocatorSignature;  // always 0x07064b50
constexpr uint32_t kZip64EndSignature = 0x06064b50;
extern uint8_t LocalSignatureBytes[4];  // LocalSignature in file order
extern uint8_t EndSignatureFirstByte;   // lowest byte of EndSignature

// Stores the three signatures (0 selects the default) and recomputes the
// derived values. Run once at start-up, before any archive is opened.
void SetSignatures(uint32_t central, uint32_t local, uint32_t end);

// Forces every field of a DOS date/time into its valid range; a value with
// every field in range comes back unchanged.
uint32_t ClampDosDateTime(uint32_t dosDateTime);

// Little-endian field access for header buffers.
inline uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t* p) { return uint64_t(GetLE32(p)) | (uint64_t(GetLE32(p + 4)) << 32); }
inline void PutLE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutLE32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
inline void PutLE64(uint8_t* p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i)); }

// Fixed lengths of the records, without their variable parts.
constexpr int kLocalHeaderSize = 30;
constexpr int kCentralHeaderSize = 46;
constexpr int kEndRecordSize = 22;
constexpr int kZip64EndRecordSize = 56;
constexpr int kZip64LocatorSize = 20;
constexpr int kDataDescriptorSize = 16;  // signature, CRC-32, two 32-bit sizes

// Extra-field record ids.
constexpr uint16_t kZip64ExtraID = 0x0001;
constexpr uint16_t kUnicodePathExtraID = 0x7075;
constexpr uint16_t kAesExtraID = 0x9901;

// Reads the little-endian fields of a header buffer in order.
class TLECursor {
public:
    explicit TLECursor(const uint8_t* p) : FPos(p) {}
    uint16_t U16() { return Take(GetLE16(FPos), 2); }
    uint32_t U32() { return Take(GetLE32(FPos), 4); }

private:
    template <typename T>
    T Take(T value, size_t n) {
        FPos += n;
        return value;
    }
    const uint8_t* FPos;
};

// The fields that local and central headers share, in the same order.
struct THeaderFields {
    uint16_t NeededVersion;
    uint16_t GeneralFlags;
    uint16_t Method;
    uint32_t DosDateTime;
    uint32_t Crc;
    uint32_t CompressedSize;
    uint32_t UncompressedSize;
    uint16_t NameLength;
    uint16_t ExtraLength;
};

// The fixed part of a local header, as stored.
struct TLocalHeaderFields {
    uint32_t Signature;
    THeaderFields Shared;
};
TLocalHeaderFields ParseLocalHeader(const uint8_t* header);  // kLocalHeaderSize bytes

// The fixed part of a central header, as stored.
struct TCentralHeaderFields {
    uint32_t Signature;
    uint16_t MadeBy;
    THeaderFields Shared;
    uint16_t CommentLength;
    uint16_t StartDisk;
    uint16_t InternalAttrs;
    uint32_t ExternalAttrs;
    uint32_t LocalHeaderOffset;
};
TCentralHeaderFields ParseCentralHeader(const uint8_t* header);  // kCentralHeaderSize bytes
