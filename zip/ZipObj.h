// Record signatures and DOS date/times shared by every reader of headers.
#pragma once

#include <cstdint>

extern uint32_t CentralSignature;       // 0x02014b50 by default
extern uint32_t LocalSignature;         // 0x04034b50 by default
extern uint32_t EndSignature;           // 0x06054b50 by default
extern uint32_t Zip64LocatorSignature;  // always 0x07064b50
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
