// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320), over the
// back-end chosen at configure time (ISA-L or zlib).
#pragma once

#include <cstddef>
#include <cstdint>

// Runs the register over count bytes. The register is kept uncomplemented:
// it starts at 0xFFFFFFFF and its complement is the CRC-32 of the bytes.
uint32_t UpdateCrc32Register(uint32_t crc, const uint8_t* buffer, size_t count);
// One byte of the same register (the traditional cipher's key update).
uint32_t Crc32Step(uint8_t byte, uint32_t crc);
