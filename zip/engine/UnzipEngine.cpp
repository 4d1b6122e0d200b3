// The unzip engine: entry data in blocks of up to 32 KiB, the output window
// written, checked by size and CRC-32 and reported, and the bit reader of the
// legacy decoders.
#include "zip/engine/UnzipEngine.h"

#include <algorithm>

#include "zip/ZipExceptions.h"
#include "zip/ZipHeader.h"
#include "zip/ZipMessages.h"
#include "zip/engine/Crc32.h"

TUnzipEngine::TUnzipEngine(TEngineHost& Host, TStream* ArchiveStream)
    : FHost(Host),
      FArchiveStream(ArchiveStream),
      FInBuf(new uint8_t[kInBufSize]),
      FOutBuf(new uint8_t[kOutBufSize]),
      FWorkBuf(new uint8_t[kWorkBufSize]) {
    OutPtr = FOutBuf.get();
    InPtr = FInBuf.get();
}

void TUnzipEngine::BeginEntry(const TZipHeaderInfo& Entry, int64_t DataSize, TStream* OutputStream) {
    FEntry = &Entry;
    FOutputStream = OutputStream;
    CompressedLeft = DataSize;
    FBlockLeft = DataSize;
    BitBuf = 0;
    BitCount = 0;
    InputEnded = false;
    EntryBytesOut = 0;
    InCount = 0;
    OutCount = 0;
    InPtr = FInBuf.get();
    OutPtr = FOutBuf.get();
    FCrc32 = 0xFFFFFFFF;
}

int64_t TUnzipEngine::UncompressedSize() const { return FEntry->UncompressedSize(); }

uint16_t TUnzipEngine::GeneralFlags() const { return FEntry->FGeneralFlags; }

int64_t TUnzipEngine::ReadAcrossDisks(uint8_t* Buffer, int64_t Count) {
    int64_t got = std::max<int64_t>(FArchiveStream->Read(Buffer, Count), 0);
    if (!FHost.IsMultiDisk()) return got;
    // A read that crosses the end of a disk goes on at the start of the next.
    while (got < Count) {
        FArchiveStream = FHost.OpenNextDiskStream();
        got += std::max<int64_t>(FArchiveStream->Read(Buffer + got, Count - got), 0);
    }
    return got;
}

int64_t TUnzipEngine::ReadEntryBlock(uint8_t* Buffer, int64_t Count) {
    const int64_t got = ReadAcrossDisks(Buffer, Count);
    if (got < Count) throw EFatalUnzipError(LoadZipString(kMsgPrematureEnd));
    return got;
}

uint16_t TUnzipEngine::ReadNextBlock(uint8_t* Buffer) {
    FHost.PumpMessages();
    const int64_t n = std::clamp<int64_t>(FBlockLeft, 0, kBlockSize);
    FBlockLeft -= n;
    return static_cast<uint16_t>(ReadEntryBlock(Buffer, n));
}

bool TUnzipEngine::FillInput() {
    InCount = ReadNextBlock(FInBuf.get());
    if (FEntry->IsEncrypted()) FHost.DecryptInput(FInBuf.get(), InCount);
    if (InCount == 0) return false;
    InPtr = FInBuf.get();
    return true;
}

TInputSpan TUnzipEngine::NextBlock() {
    if (InCount == 0 && (CompressedLeft <= 0 || !FillInput())) return {};
    const TInputSpan span{InPtr, InCount};
    CompressedLeft -= InCount;
    InPtr += InCount;
    InCount = 0;
    return span;
}

void TUnzipEngine::RefillBitBuf() {
    InputEnded = true;
    uint16_t value;
    while (BitCount < 25 && ReadInputBlock(value) == 8) {
        BitBuf |= static_cast<uint32_t>(value) << BitCount;
        BitCount += 8;
        InputEnded = false;
    }
}

uint8_t TUnzipEngine::ReadBits8(int n) { return static_cast<uint8_t>(ReadBits16(n)); }

void TUnzipEngine::EmitOutput() {
    if (OutCount == 0) return;
    // A stored entry is read straight into the window, so it is decrypted
    // here; every other method was decrypted on input.
    if (FEntry->IsEncrypted() && FEntry->ActualMethod() == 0) FHost.DecryptStoredWindow(OutBuf(), OutCount);
    if (FOutputStream->Position() + OutCount > UncompressedSize())
        throw EBiggerThanUncompressed(LoadZipString(kMsgBiggerThanUncompressed));
    if (FOutputStream->Write(OutBuf(), OutCount) < OutCount)
        throw ECantWriteUCF(LoadZipString(kMsgCantWriteOutput));
    FCrc32 = UpdateCrc32Register(FCrc32, OutBuf(), OutCount);
    EntryBytesOut += OutCount;
    FHost.ReportProgress(EntryBytesOut, UncompressedSize(), OutCount);
    OutCount = 0;
    OutPtr = OutBuf();
}
