// The unzip engine: moves one entry's data through two fixed buffers. The
// decoders (stored copy, inflate, unshrink, unreduce, explode) see only this
// class: compressed bytes come in through ReadInputBlock (or a whole block
// through NextBlock), the output window goes out through EmitOutput. The
// engine knows the archive stream, the disks, decryption and progress only
// through TEngineHost, which the reader component implements.
//
// What the engine raises (everything else a stream, a handler or the host
// raises passes through unchanged):
//   EFatalUnzipError "Premature end of file reached"  a block read short on a one-disk archive
//   EBiggerThanUncompressed (text 199)                the output would pass the declared size
//   ECantWriteUCF (text 207)                          the output file took fewer bytes than written
//   EZCompressionError "error"                        a deflate stream is invalid or cut short
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Streams.h"

constexpr int kBlockSize = 32768;  // largest input block and output window
// The input buffer holds one block and the output buffer one window, each
// with one byte to spare that is never read or written (the sizes the
// component has always allocated).
constexpr int kInBufSize = kBlockSize + 1;   // 32,769
constexpr int kOutBufSize = kBlockSize + 1;  // 32,769
// The decoders' work area, the largest of their needs: unshrink's code table
// takes 2 x 8,193 bytes of prefixes, 8,192 of suffixes and an 8,192-byte
// stack (32,770); unreduce's 16,384-byte window and 256 follower sets of 64
// bytes, and explode's window, take 32,768. The last 10 bytes are spare.
constexpr int kWorkBufSize = 32780;

class TZipHeaderInfo;

// What the engine needs of the component. Implemented by TZipReader.
class TEngineHost {
public:
    virtual ~TEngineHost() = default;
    // Dispatches pending window messages when DoProcessMessages is set.
    virtual void PumpMessages() = 0;
    // True for an archive on more than one disk: a short block goes on at
    // the start of the next disk instead of failing.
    virtual bool IsMultiDisk() const = 0;
    // Opens the next disk (raises when it cannot be had); returns its stream
    // at position 0.
    virtual TStream* OpenNextDiskStream() = 0;
    // Decrypts a compressed block in place (OnDecrypt or the reader's cipher).
    virtual void DecryptInput(uint8_t* buffer, int length) = 0;
    // Decrypts a stored window in place (never through OnDecrypt).
    virtual void DecryptStoredWindow(uint8_t* buffer, int length) = 0;
    // Progress: called once per emitted window, only when wanted.
    virtual void ReportProgress(int64_t entryBytesOut, int64_t entrySize, int64_t windowBytes) = 0;
    // The reader's message channel (OnHandleMessage or a message box).
    virtual int HandleMessage(int MessageID, const std::string& Msg1, const std::string& Msg2, uint32_t Flags) = 0;
};

// A block of compressed input: the bytes read for the entry, already
// decrypted. Empty at the end of the entry's data.
struct TInputSpan {
    const uint8_t* Data = nullptr;
    int Length = 0;
};

class TUnzipEngine {
public:
    // Allocates the three buffers once for the run.
    TUnzipEngine(TEngineHost& Host, TStream* ArchiveStream);

    // Resets the per-entry state for Entry (borrowed for the entry's time):
    // CompressedLeft := DataSize (the compressed size without any encryption
    // header), counts, pointers, bit reader, CRC register 0xFFFFFFFF.
    void BeginEntry(const TZipHeaderInfo& Entry, int64_t DataSize, TStream* OutputStream);

    // --- Byte input (every decoder) ---
    // 8 with the next compressed byte in value (high byte 0); 0 once the
    // entry's data is used up, value unchanged. Every call counts
    // CompressedLeft down. A call that starts a block leaves the whole block
    // at the start of InBuf.
    int ReadInputBlock(uint16_t& value) {
        if (CompressedLeft-- <= 0) return 0;
        if (InCount == 0 && !FillInput()) return 0;
        value = *InPtr++;
        --InCount;
        return 8;
    }
    // The rest of the current block, or the next whole block (inflate).
    TInputSpan NextBlock();

    // --- Bit input (unshrink and unreduce; explode keeps its own) ---
    uint32_t BitBuf = 0;
    uint16_t BitCount = 0;
    bool InputEnded = false;
    void RefillBitBuf();
    uint16_t ReadBits16(int n) {  // n 1..16; inline, the hot path of unshrink
        if (n > BitCount) RefillBitBuf();
        const auto result = static_cast<uint16_t>(BitBuf & ((1u << n) - 1));
        BitBuf >>= n;
        BitCount = static_cast<uint16_t>(BitCount - n);
        return result;
    }
    uint8_t ReadBits8(int n);    // n 1..8

    // --- Output window ---
    uint8_t* OutBuf() { return FOutBuf.get(); }
    uint8_t* OutPtr = nullptr;
    uint16_t OutCount = 0;
    // Appends one byte, emitting the window when it is full.
    void PutByte(uint8_t b) {
        *OutPtr++ = b;
        if (++OutCount == kBlockSize) EmitOutput();
    }
    // Writes OutCount bytes from the start of OutBuf, runs the CRC and the
    // progress; OutCount := 0, OutPtr := OutBuf. Does nothing with OutCount 0.
    void EmitOutput();

    // --- Decoder work area and entry facts ---
    uint8_t* WorkBuf() { return FWorkBuf.get(); }
    uint16_t InByte = 0;  // the slot of the explode decoder; kept between entries
    int64_t CompressedLeft = 0;
    const TZipHeaderInfo& Entry() const { return *FEntry; }
    int64_t UncompressedSize() const;
    uint16_t GeneralFlags() const;
    TEngineHost& Host() { return FHost; }
    // The archive stream being read: the reader's file, or the stream of the
    // last disk the engine went on to.
    TStream* ArchiveStream() const { return FArchiveStream; }
    void SetArchiveStream(TStream* Stream) { FArchiveStream = Stream; }
    // Reads Count bytes at the archive's position as the entry's data is
    // read: on a multi-disk archive a read that meets the end of a disk goes
    // on at the start of the next; on one disk it returns fewer bytes at the
    // end of the file. For the fields around the data (the encryption header
    // and the authentication code), which may cross a disk as well.
    int64_t ReadAcrossDisks(uint8_t* Buffer, int64_t Count);

    // --- Results ---
    uint32_t Crc32() const { return ~FCrc32; }  // the entry's CRC-32 so far
    int64_t EntryBytesOut = 0;

    // The stored copy and inflate (the other decoders are free functions of
    // their own files taking the engine).
    void CopyStoredEntry();
    void InflateEntry();

private:
    bool FillInput();  // reads the next block into InBuf; false when none
    // Takes the next block of up to kBlockSize bytes off FBlockLeft and reads
    // it into Buffer (pumping messages first); returns its length.
    uint16_t ReadNextBlock(uint8_t* Buffer);
    // ReadAcrossDisks, raising at a short read on one disk.
    int64_t ReadEntryBlock(uint8_t* Buffer, int64_t Count);

    TEngineHost& FHost;
    TStream* FArchiveStream;
    TStream* FOutputStream = nullptr;
    const TZipHeaderInfo* FEntry = nullptr;
    std::unique_ptr<uint8_t[]> FInBuf, FOutBuf, FWorkBuf;
    uint8_t* InPtr = nullptr;
    uint16_t InCount = 0;
    int64_t FBlockLeft = 0;  // compressed bytes not yet read into InBuf
    uint32_t FCrc32 = 0xFFFFFFFF;
};

// A decoder: decodes the current entry on the engine.
using TDecoder = void (*)(TUnzipEngine&);

// Decoders of the legacy methods (Unshrink.cpp, Unreduce.cpp, Explode.cpp).
void Unshrink(TUnzipEngine& E);
void Unreduce(TUnzipEngine& E, int Factor);  // Factor 1..4 for methods 2..5
void ExplodeEntry(TUnzipEngine& E);
