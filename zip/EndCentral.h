// The end of an archive: the classic end-of-central-directory record, the
// archive comment and its position, and the Zip64 end record and locator.
// The Zip64-capable properties read the Zip64 value where the classic field
// holds all ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Persistent.h"
#include "platform/core/Streams.h"

class TEndCentral : public TPersistent {
public:
    TEndCentral();
    ~TEndCentral() override;
    TEndCentral(const TEndCentral&) = delete;
    TEndCentral& operator=(const TEndCentral&) = delete;
    const char* ClassName() const override { return "TEndCentral"; }

    void Clear();
    // Searches the last 65,557 bytes of the stream backwards for the end
    // record; true when found (an empty stream counts as found).
    bool FindEndRecord(TStream& stream);
    bool HasComment() const { return FCommentLength > 0; }
    void SetComment(const std::string& text);
    // The 56-byte Zip64 end record and the 20-byte locator, made with their
    // initial values on first access.
    uint8_t* Zip64EndRecord();
    uint8_t* Zip64Locator();
    bool HasZip64EndRecord() const { return FZip64EndRecord != nullptr; }
    bool HasZip64Locator() const { return FZip64Locator != nullptr; }

    uint32_t ThisDisk() const;
    void SetThisDisk(uint32_t value);
    uint32_t CentralDirStartDisk() const;
    int64_t TotalEntries() const;
    void SetTotalEntries(int64_t value);
    int64_t CentralDirOffset() const;
    void SetCentralDirOffset(int64_t value);

    void Assign(const TPersistent* Source) override;

    uint32_t FSignature;
    uint16_t FThisDisk;
    uint16_t FCentralDirStartDisk;
    uint16_t FEntriesThisDisk;
    uint16_t FTotalEntries;
    uint32_t FCentralDirSize;
    uint32_t FCentralDirOffset;
    uint16_t FCommentLength;
    std::string FComment;
    int64_t FCommentPosition;
    bool FChanged;
    std::unique_ptr<uint8_t[]> FZip64EndRecord;  // 56 bytes
    std::unique_ptr<uint8_t[]> FZip64Locator;    // 20 bytes

protected:
    void AssignTo(TPersistent* Dest) const override;
};
