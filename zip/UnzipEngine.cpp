// The unzip engine: entry data in blocks of up to 32 KiB through
// ReadInputBlock, the output window written, checked and reported through
// EmitOutput, the CRC-32 and the run's totals.
#include "zip/UnzipEngine.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

#include "platform/MessagePump.h"
#include "zip/ZipReader.h"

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

int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

uint32_t Crc32Step(uint8_t byte, uint32_t crc) { return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

// zlib's crc32 complements its value on the way in and out; the register here
// is kept uncomplemented until the entry ends.
uint32_t UpdateCrc32Register(uint32_t crc, const uint8_t* buffer, int64_t count) {
    if (count <= 0) return crc;
    return ~static_cast<uint32_t>(crc32_z(~crc & 0xFFFFFFFFu, buffer, static_cast<size_t>(count)));
}

int64_t TZipReader::ReadEntryBlock(TUnzipState& S, uint8_t* Buffer, int64_t Count) {
    int64_t got = std::max<int64_t>(S.ArchiveStream->Read(Buffer, Count), 0);
    if (FEndRecord->ThisDisk() == 0 && got < Count) throw EFatalUnzipError(LoadZipString(194));
    // A block that crosses the end of a disk goes on at the start of the next.
    while (got < Count) {
        OpenNextDisk(*FScratchHeader, S.ArchiveStream);
        S.ArchiveStream->SetPosition(0);
        got += std::max<int64_t>(S.ArchiveStream->Read(Buffer + got, Count - got), 0);
    }
    return got;
}

int TZipReader::ReadInputBlock(TUnzipState& S, uint16_t& value) {
    if (S.CompressedLeft-- <= 0) return 0;
    if (S.InCount == 0) {
        if (DoProcessMessages) ProcessMessages();
        const int64_t left = FScratchHeader->CompressedSize();
        const int64_t n = std::clamp<int64_t>(left, 0, kBlockSize);
        FScratchHeader->SetCompressedSize(left - n);
        S.InCount = static_cast<uint16_t>(ReadEntryBlock(S, S.InBuf.get(), n));
        if (FScratchHeader->IsEncrypted()) {
            if (OnDecrypt)
                OnDecrypt(this, S.InBuf.get(), static_cast<int>(n), FArchivePassword);
            else
                DecryptInputBlock(S.InBuf.get(), n);
        }
        if (S.InCount == 0) return 0;
        S.InPtr = S.InBuf.get();
    }
    value = *S.InPtr++;
    --S.InCount;
    return 8;
}

void TZipReader::EmitOutput(TUnzipState& S) {
    if (S.OutCount == 0) return;
    // A stored entry is read straight into the window, so it is decrypted
    // here; every other method was decrypted on input. The empty password is
    // a password like any other.
    if (FScratchHeader->IsEncrypted() && FScratchHeader->ActualMethod() == 0)
        DecryptInputBlock(S.OutBuf.get(), S.OutCount);
    if (S.OutputStream->Position() + S.OutCount > FScratchHeader->UncompressedSize())
        throw EBiggerThanUncompressed(LoadZipString(199));
    if (S.OutputStream->Write(S.OutBuf.get(), S.OutCount) < S.OutCount) throw ECantWriteUCF(LoadZipString(207));
    UpdateCrc32(S.OutBuf.get(), S.OutCount);
    S.EntryBytesOut += S.OutCount;
    if (OnFilePercentDone)
        OnFilePercentDone(this, CalcPercentage(S.EntryBytesOut, FScratchHeader->UncompressedSize()));
    if (OnTotalPercentDone) {
        FTotalBytesUnzipped += S.OutCount;
        OnTotalPercentDone(this, CalcPercentage(FTotalBytesUnzipped, FTotalBytesToUnzip));
    }
    S.OutCount = 0;
    S.OutPtr = S.OutBuf.get();
}

void TZipReader::RemoveFromTotals() {
    const int64_t size = FScratchHeader->UncompressedSize();
    FTotalBytesToUnzip = SaturatingAdd(FTotalBytesToUnzip, size == INT64_MIN ? INT64_MAX : -size);
}
