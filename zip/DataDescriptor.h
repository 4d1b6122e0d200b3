// The data descriptor of a streaming writer's entry (general-purpose bit 3:
// CRC-32 and sizes follow the data), found behind the data when only the
// local header is known, as in a directory rebuilt from the local headers.
#pragma once

#include <cstdint>

#include "platform/core/Streams.h"

struct TDataDescriptor {
    uint32_t Crc = 0;
    int64_t CompressedSize = 0;
    int64_t UncompressedSize = 0;
    int Length = 0;  // bytes of the descriptor itself: 12 to 24
};

// Stream stands at the first byte of the entry's data. A deflated entry ends
// where its deflate stream ends, and the descriptor there must state that
// length; its CRC-32 and uncompressed size are taken as they are, for the
// extraction to check. A stored entry ends at the first descriptor whose
// CRC-32 and sizes state the bytes before it. Either form counts: with or
// without the signature 0x08074b50, with 32- or 64-bit sizes. False when no
// descriptor fits (other methods never fit); for a deflate stream that ended,
// Out.CompressedSize still tells where. The stream's position is unspecified
// afterwards.
bool FindDataDescriptor(TStream& Stream, uint16_t Method, TDataDescriptor& Out);

// Stream stands at the first byte behind an entry's data. True when a
// descriptor there (in any of its forms) states the CRC-32 and the two sizes
// given; Out then says its length. The stream's position is unspecified
// afterwards.
bool DescriptorConfirms(TStream& Stream, uint32_t Crc, int64_t CompressedSize, int64_t UncompressedSize,
                        TDataDescriptor& Out);
