// The format's records as the readers of headers share them: the fixed
// parts of the local and central headers, the field cursor and
// little-endian field access, and DOS date/times. The format's numbers are
// in ZipFormat.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zip/ZipFormat.h"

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

// Reads the little-endian fields of a record buffer in order: the fixed
// headers, the extra fields, the end records and the data descriptors. It
// checks no bounds; a caller that gives the buffer's length asks Left()
// before it reads.
class TLECursor {
public:
    explicit TLECursor(const uint8_t* p, size_t length = 0) : FStart(p), FPos(p), FLength(length) {}
    uint8_t U8() { return Take(*FPos, 1); }
    uint16_t U16() { return Take(GetLE16(FPos), 2); }
    uint32_t U32() { return Take(GetLE32(FPos), 4); }
    uint64_t U64() { return Take(GetLE64(FPos), 8); }
    void Skip(size_t n) { FPos += n; }
    const uint8_t* Here() const { return FPos; }
    size_t Pos() const { return static_cast<size_t>(FPos - FStart); }
    size_t Left() const { return FLength - Pos(); }

private:
    template <typename T>
    T Take(T value, size_t n) {
        FPos += n;
        return value;
    }
    const uint8_t* FStart;
    const uint8_t* FPos;
    size_t FLength;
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
