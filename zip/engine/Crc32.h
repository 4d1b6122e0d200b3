// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320), over the
// back-end chosen at configure time (ISA-L or zlib).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Runs the register over count bytes. The register is kept uncomplemented:
// it starts at 0xFFFFFFFF and its complement is the CRC-32 of the bytes.
uint32_t UpdateCrc32Register(uint32_t crc, const uint8_t* buffer, size_t count);

namespace crc32detail {
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
}  // namespace crc32detail

// The 256-entry table of the byte step.
inline constexpr std::array<uint32_t, 256> kCrc32Table = crc32detail::MakeTable();

// One byte of the same register (the traditional cipher's key update).
inline uint32_t Crc32Step(uint8_t byte, uint32_t crc) { return kCrc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8); }
