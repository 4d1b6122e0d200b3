// The state of one extraction run: the engine's three buffers, its input and
// output positions and counters, the streams, and the run's results. Created
// by ExtractEntries, reset per entry by ExtractEntry, worked on by the
// decoders through ReadInputBlock and EmitOutput (methods of TZipReader).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Streams.h"
#include "zip/Crc32.h"

constexpr int kInBufSize = 32769;
constexpr int kOutBufSize = 32769;
constexpr int kWorkBufSize = 32780;
constexpr int kBlockSize = 32768;  // largest input block and output window

struct TUnzipState {
    std::unique_ptr<uint8_t[]> InBuf;
    std::unique_ptr<uint8_t[]> OutBuf;
    std::unique_ptr<uint8_t[]> WorkBuf;
    uint8_t* InPtr = nullptr;
    uint16_t InCount = 0;
    int64_t CompressedLeft = 0;
    uint8_t* OutPtr = nullptr;
    uint16_t OutCount = 0;
    int64_t EntryBytesOut = 0;
    uint16_t InByte = 0;
    int64_t UncompressedSize = 0;                 // the entry's, for the decoders
    std::unique_ptr<TStream> OutputStream;        // the entry's output file
    TStream* ArchiveStream = nullptr;             // borrowed: the archive being read
    int32_t ExtractedCount = 0;
    bool RetryEntry = false;
    bool SkipRetry = false;                       // the run's Retry flag for OnSkippingFile
    std::string KnownFolder;                      // the last output folder seen to exist
    // Bit reader of the shrink, reduce and explode decoders.
    uint32_t BitBuf = 0;
    int BitCount = 0;
};

// The run's totals add sizes taken from the archive: the sum saturates at
// the limits of 64 bits instead of overflowing.
int64_t SaturatingAdd(int64_t a, int64_t b);
