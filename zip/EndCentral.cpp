#include "zip/EndCentral.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "zip/ZipObj.h"

TEndCentral::TEndCentral() { Clear(); }

TEndCentral::~TEndCentral() = default;

// Frees both Zip64 buffers, so pointers obtained earlier from Zip64EndRecord() or Zip64Locator()
// are invalid afterwards.
void TEndCentral::Clear() {
    FSignature = EndSignature;
    FThisDisk = 0;
    FCentralDirStartDisk = 0;
    FEntriesThisDisk = 0;
    FTotalEntries = 0;
    FCentralDirSize = 0;
    FCentralDirOffset = 0;
    FCommentLength = 0;
    FComment.clear();
    FCommentPosition = 0;
    FChanged = false;
    FZip64EndRecord.reset();
    FZip64Locator.reset();
}

bool TEndCentral::FindEndRecord(TStream& stream) {
    const int64_t size = stream.Size();
    if (size < kEndRecordSize) return size == 0;  // an empty stream is an empty archive

    // The record is 22 bytes plus a comment of at most 65,535: one read of the
    // tail, searched backwards so that the occurrence nearest the end wins.
    const int64_t window = std::min(size, kEndSearchSpan);
    stream.Seek(-window, soEnd);
    std::vector<uint8_t> tail(static_cast<size_t>(window));
    if (stream.Read(tail.data(), window) != window) return false;
    const uint8_t* buf = tail.data();
    int64_t p = window - kEndRecordSize;
    for (; p >= 0; --p)
        if (buf[p] == EndSignatureFirstByte && GetLE32(buf + p) == EndSignature) break;
    if (p < 0) return false;

    FZip64EndRecord.reset();
    FZip64Locator.reset();
    const uint8_t* rec = buf + p;
    TLECursor fields(rec + 4);  // behind the signature
    FThisDisk = fields.U16();
    FCentralDirStartDisk = fields.U16();
    FEntriesThisDisk = fields.U16();
    FTotalEntries = fields.U16();
    FCentralDirSize = fields.U32();
    FCentralDirOffset = fields.U32();
    FCommentLength = fields.U16();
    FCommentPosition = (size - window) + p + kEndRecordSize;

    if (p >= static_cast<int64_t>(kZip64LocatorSize) && GetLE32(rec - kZip64LocatorSize) == Zip64LocatorSignature) {
        std::memcpy(Zip64Locator(), rec - kZip64LocatorSize, kZip64LocatorSize);
        // The Zip64 end record is believed only when it is there whole, with
        // its signature; otherwise the classic values stand, so that a broken
        // locator cannot turn the archive into an empty one.
        TLECursor locator(FZip64Locator.get() + kLocatorRecordOffset);
        const uint64_t at = locator.U64();
        if (at <= static_cast<uint64_t>(size) && static_cast<uint64_t>(size) - at >= kZip64EndRecordSize) {
            uint8_t record[kZip64EndRecordSize];
            stream.Seek(static_cast<int64_t>(at), soBeginning);
            if (stream.Read(record, kZip64EndRecordSize) == static_cast<int64_t>(kZip64EndRecordSize) &&
                TLECursor(record).U32() == kZip64EndSignature)
                std::memcpy(Zip64EndRecord(), record, kZip64EndRecordSize);
        }
    }
    return true;
}

// The length field has 16 bits, so the text may be at most 65,535 bytes.
void TEndCentral::SetComment(const std::string& text) {
    FComment = text;
    FCommentLength = static_cast<uint16_t>(text.size());
}

uint8_t* TEndCentral::Zip64EndRecord() {
    if (!FZip64EndRecord) {
        FZip64EndRecord = std::make_unique<uint8_t[]>(kZip64EndRecordSize);  // zero-filled
        uint8_t* r = FZip64EndRecord.get();
        PutLE32(r, kZip64EndSignature);
        PutLE64(r + kZ64RestSize, kZ64NewRestSize);
        PutLE16(r + kZ64MadeBy, kZ64NewVersion);
        PutLE16(r + kZ64Needed, kZ64NewVersion);
    }
    return FZip64EndRecord.get();
}

uint8_t* TEndCentral::Zip64Locator() {
    if (!FZip64Locator) {
        FZip64Locator = std::make_unique<uint8_t[]>(kZip64LocatorSize);
        uint8_t* r = FZip64Locator.get();
        PutLE32(r, Zip64LocatorSignature);
        PutLE32(r + kLocatorDiskCount, 1);
    }
    return FZip64Locator.get();
}

// The four values read the Zip64 end record where the classic field defers
// to it and the record is there.
uint32_t TEndCentral::ThisDisk() const {
    if (TZip64Field16::Defers(FThisDisk) && FZip64EndRecord) return GetLE32(FZip64EndRecord.get() + kZ64ThisDisk);
    return FThisDisk;
}

void TEndCentral::SetThisDisk(uint32_t value) {
    if (TZip64Field16::Store(FThisDisk, value)) PutLE32(Zip64EndRecord() + kZ64ThisDisk, value);
}

uint32_t TEndCentral::CentralDirStartDisk() const {
    if (TZip64Field16::Defers(FCentralDirStartDisk) && FZip64EndRecord)
        return GetLE32(FZip64EndRecord.get() + kZ64StartDisk);
    return FCentralDirStartDisk;
}

int64_t TEndCentral::TotalEntries() const {
    if (TZip64Field16::Defers(FTotalEntries) && FZip64EndRecord)
        return static_cast<int64_t>(GetLE64(FZip64EndRecord.get() + kZ64TotalEntries));
    return FTotalEntries;
}

// A count that the classic field holds goes into a Zip64 record as well,
// when there is one.
void TEndCentral::SetTotalEntries(int64_t value) {
    if (TZip64Field16::Store(FTotalEntries, value) || FZip64EndRecord)
        PutLE64(Zip64EndRecord() + kZ64TotalEntries, static_cast<uint64_t>(value));
}

int64_t TEndCentral::CentralDirOffset() const {
    if (TZip64Field32::Defers(FCentralDirOffset) && FZip64EndRecord)
        return static_cast<int64_t>(GetLE64(FZip64EndRecord.get() + kZ64CentralOffset));
    return FCentralDirOffset;
}

void TEndCentral::SetCentralDirOffset(int64_t value) {
    if (TZip64Field32::Store(FCentralDirOffset, value))
        PutLE64(Zip64EndRecord() + kZ64CentralOffset, static_cast<uint64_t>(value));
}

void TEndCentral::Assign(const TPersistent* Source) {
    // A null Source or one of another class fails the cast and is left to the base class.
    if (const auto* source = dynamic_cast<const TEndCentral*>(Source)) {
        source->AssignTo(this);
        return;
    }
    TPersistent::Assign(Source);
}

// The classic fields, the comment text when the source has one, and its
// position; the Zip64 parts and the changed flag stay with each object.
void TEndCentral::AssignTo(TPersistent* Dest) const {
    auto* dest = dynamic_cast<TEndCentral*>(Dest);
    if (dest == nullptr) {
        TPersistent::AssignTo(Dest);
        return;
    }
    if (dest == this) return;
    dest->FSignature = FSignature;
    dest->FThisDisk = FThisDisk;
    dest->FCentralDirStartDisk = FCentralDirStartDisk;
    dest->FEntriesThisDisk = FEntriesThisDisk;
    dest->FTotalEntries = FTotalEntries;
    dest->FCentralDirSize = FCentralDirSize;
    dest->FCentralDirOffset = FCentralDirOffset;
    dest->FCommentLength = FCommentLength;
    // SetComment takes the length from the text again, replacing the one copied just above.
    if (FCommentLength > 0 && !FComment.empty()) dest->SetComment(FComment);
    dest->FCommentPosition = FCommentPosition;
}
