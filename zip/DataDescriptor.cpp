// Finding the data descriptor behind an entry's data: by decoding a deflate
// stream to its end, or by searching the bytes of a stored entry for the
// descriptor that states them.
#include "zip/DataDescriptor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "zip/ZipExceptions.h"
#include "zip/ZipObj.h"
#include "zip/engine/Crc32.h"
#include "zip/engine/RawInflate.h"

namespace {

constexpr size_t kChunk = 1 << 16;
constexpr size_t kLongestDescriptor = kZip64DataDescriptorSize + 4;  // and the signature behind it


// Whether a record signature (or the end of the data) follows a descriptor.
bool HeaderFollows(const uint8_t* p, size_t avail) {
    if (avail == 0) return true;
    if (avail < 4) return false;
    const uint32_t sig = GetLE32(p);
    return sig == LocalSignature || sig == CentralSignature || sig == kDescriptorSignature ||
           sig == EndSignature || sig == kZip64EndSignature;
}

// Whether the bytes at p (avail of them) are a descriptor whose compressed
// size is the one given, and, when check is set, whose CRC-32 and
// uncompressed size are too. Fills out from it. The four forms can read
// alike (the low half of a 64-bit size is a 32-bit size): one that a header
// follows wins.
bool Fits(const uint8_t* p, size_t avail, uint64_t compressed, bool check, uint32_t crc, uint64_t uncompressed,
          TDataDescriptor& out) {
    bool found = false;
    for (int signature = 1; signature >= 0; --signature) {
        const uint8_t* q = p;
        size_t left = avail;
        if (signature) {
            if (left < 4 || GetLE32(q) != kDescriptorSignature) continue;
            q += 4;
            left -= 4;
        }
        for (int wide = 1; wide >= 0; --wide) {
            // Behind the signature: the CRC-32 and the two sizes.
            const size_t length = (wide ? kZip64DataDescriptorSize : kDataDescriptorSize) - 4;
            if (left < length) continue;
            TLECursor fields(q);
            const uint32_t stated = fields.U32();
            const uint64_t c = wide ? fields.U64() : fields.U32();
            const uint64_t u = wide ? fields.U64() : fields.U32();
            if (c != compressed || (check && (stated != crc || u != uncompressed))) continue;
            const bool followed = HeaderFollows(q + length, left - length);
            if (found && !followed) continue;
            out.Crc = stated;
            out.CompressedSize = static_cast<int64_t>(c);
            out.UncompressedSize = static_cast<int64_t>(u);
            out.Length = static_cast<int>(signature * 4 + length);
            found = true;
            if (followed) return true;
        }
    }
    return found;
}

bool FindBehindDeflate(TStream& Stream, TDataDescriptor& Out) {
    const int64_t start = Stream.Position();
    std::vector<uint8_t> in(kChunk), out(kChunk);
    TRawInflate inflater;
    int64_t consumed = 0;
    bool ended = false;
    try {
        while (!ended) {
            const int64_t got = Stream.Read(in.data(), static_cast<int64_t>(in.size()));
            if (got <= 0) return false;
            inflater.SetInput(in.data(), static_cast<size_t>(got));
            // The output is not wanted, only where the stream ends.
            size_t made;
            do {
                inflater.SetOutput(out.data(), out.size());
                ended = inflater.Decode(false);
                made = out.size() - inflater.AvailOut();
                if (!ended && made == 0 && inflater.AvailIn() > 0) return false;  // no progress
            } while (!ended && (inflater.AvailIn() > 0 || made == out.size()));
            consumed += got - static_cast<int64_t>(inflater.AvailIn());
        }
    } catch (const EZCompressionError&) {
        return false;
    }
    // The descriptor states the data's length; its CRC-32 and size are the
    // entry's, checked when the entry is extracted.
    uint8_t d[kLongestDescriptor] = {};
    Stream.SetPosition(start + consumed);
    const int64_t got = Stream.Read(d, sizeof d);
    Out.CompressedSize = consumed;
    Out.Length = 0;
    return got > 0 && Fits(d, static_cast<size_t>(got), uint64_t(consumed), false, 0, 0, Out);
}

// Stored data: every position is a candidate end whose size is its distance
// from the start. The CRC-32 register follows the candidates, so each byte
// passes through it once.
bool FindBehindStored(TStream& Stream, TDataDescriptor& Out) {
    const int64_t start = Stream.Position();
    std::vector<uint8_t> window;  // bytes from windowStart on
    int64_t windowStart = start;
    int64_t crcAt = start;        // the register covers [start, crcAt)
    uint32_t reg = 0xFFFFFFFF;
    bool atEnd = false;
    for (int64_t p = start;; ++p) {
        // Keep at least a descriptor's length in the window beyond p.
        while (!atEnd && windowStart + static_cast<int64_t>(window.size()) < p + int64_t(kLongestDescriptor)) {
            // Bytes behind p go, after passing through the register.
            const size_t drop = static_cast<size_t>(p - windowStart);
            if (drop > kChunk) {
                reg = UpdateCrc32Register(reg, window.data() + (crcAt - windowStart), static_cast<size_t>(p - crcAt));
                crcAt = p;
                window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(drop));
                windowStart += static_cast<int64_t>(drop);
            }
            const size_t old = window.size();
            window.resize(old + kChunk);
            const int64_t got = Stream.Read(window.data() + old, kChunk);
            window.resize(old + static_cast<size_t>(std::max<int64_t>(got, 0)));
            if (got <= 0) atEnd = true;
        }
        const int64_t windowEnd = windowStart + static_cast<int64_t>(window.size());
        if (p >= windowEnd) return false;
        const uint8_t* here = window.data() + (p - windowStart);
        const size_t avail = static_cast<size_t>(windowEnd - p);
        const uint64_t size = static_cast<uint64_t>(p - start);
        // A cheap test of the size fields before the CRC-32 is brought up to p.
        const bool sizeMay = (avail >= 12 && GetLE32(here + 4) == uint32_t(size)) ||
                             (avail >= 16 && GetLE32(here) == kDescriptorSignature && GetLE32(here + 8) == uint32_t(size));
        if (!sizeMay) continue;
        reg = UpdateCrc32Register(reg, window.data() + (crcAt - windowStart), static_cast<size_t>(p - crcAt));
        crcAt = p;
        if (Fits(here, avail, size, true, ~reg, size, Out)) return true;
    }
}

}  // namespace

bool FindDataDescriptor(TStream& Stream, uint16_t Method, TDataDescriptor& Out) {
    if (Method == kMethodDeflated) return FindBehindDeflate(Stream, Out);
    if (Method == kMethodStored) return FindBehindStored(Stream, Out);
    return false;
}

bool DescriptorConfirms(TStream& Stream, uint32_t Crc, int64_t CompressedSize, int64_t UncompressedSize,
                        TDataDescriptor& Out) {
    if (CompressedSize < 0 || UncompressedSize < 0) return false;
    uint8_t bytes[kLongestDescriptor];
    const int64_t got = Stream.Read(bytes, sizeof bytes);
    return got > 0 && Fits(bytes, static_cast<size_t>(got), static_cast<uint64_t>(CompressedSize), true, Crc,
                           static_cast<uint64_t>(UncompressedSize), Out);
}
