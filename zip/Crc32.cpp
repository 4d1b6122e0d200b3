// The byte step of the CRC-32 register, through the 256-entry table (the
// bulk update is the back-end's).
#include <array>

#include "zip/Crc32.h"

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32Step(uint8_t byte, uint32_t crc) { return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }
