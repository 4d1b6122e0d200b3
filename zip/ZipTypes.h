// Enumerations and event types of the archive reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/Persistent.h"

enum TZipSortMode { ByName, ByFileName, ByDirectoryName, ByDate, ByCompressedSize, ByUnCompressedSize, ByRate, ByNone };
enum TUZOverwriteMode { Prompt, Always, Never, ifNewer, ifOlder };
enum TIncompleteZipMode { izAssumeMulti, izAssumeBad, izAssumeNotAZip };
enum TBlockMode { bmStandard, bmClassic };
enum TOEMConvert { oemAlways, oemNever, oemFlexible };
enum TSkipReason {
    srBadPassword, srNoOverwrite, srFileOpenError, srCreateError, srExcludeList,
    srArchiveBitNotSet, srNoFileToFreshen, srSkippedInStartZip,
    // The entry's local header and data lie inside another entry's (they
    // overlap): both are refused.
    srOverlappingData
};
// The reason's name as written in code ("srBadPassword"); "?" for a value
// outside the list.
inline const char* SkipReasonName(TSkipReason Reason) {
    static const char* const names[] = {"srBadPassword",     "srNoOverwrite",     "srFileOpenError",
                                        "srCreateError",     "srExcludeList",     "srArchiveBitNotSet",
                                        "srNoFileToFreshen", "srSkippedInStartZip", "srOverlappingData"};
    return static_cast<unsigned>(Reason) < sizeof names / sizeof names[0] ? names[Reason] : "?";
}
enum TSplitPartType { spFirst, spMiddle, spLast };
enum TMultiDiskMode : uint8_t { mdNone, mdRemovableDisks, mdSplitFiles };

// Events are called only when set, with the component as Sender; what a
// handler may change (StopNow, Skip, a name) it gets by reference.
using TStartUnzipInfo = std::function<void(TObject* Sender, int NumFiles, int64_t TotalBytes, bool& StopNow)>;
using TFilePercentDone = std::function<void(TObject* Sender, int Percent)>;
using TTotalPercentDone = std::function<void(TObject* Sender, int Percent)>;
using TStartUnZipEvent = std::function<void(TObject* Sender, int FileIndex, std::string& FName, bool& Skip)>;
using TEndUnZipEvent = std::function<void(TObject* Sender, int FileIndex, const std::string& FName)>;
using TPromptForOverwrite = std::function<void(TObject* Sender, bool& OverWriteIt, int FileIndex, std::string& FName)>;
using TSkippingFile = std::function<void(TObject* Sender, TSkipReason Reason, const std::string& FName, int FileIndex, bool& Retry)>;
using TBadPassword = std::function<void(TObject* Sender, int FileIndex, std::string& NewPassword)>;
using TBadCRC = std::function<void(TObject* Sender, uint32_t CalcCRC, uint32_t StoredCRC, int FileIndex)>;
// An entry that decoded to another size than it declares: TooLong when its
// data ran past the declared size (BytesOut is then what was written before
// the window that would pass it), else it ended short at BytesOut.
using TBadSize = std::function<void(TObject* Sender, int FileIndex, bool TooLong, int64_t BytesOut, int64_t DeclaredSize)>;
using TIncompleteZip = std::function<void(TObject* Sender, TIncompleteZipMode& IncompleteMode)>;
using TGetNextDisk = std::function<void(TObject* Sender, int NextDisk, std::string& FName)>;
using TUnZipComplete = std::function<void(TObject* sender, int FileCount)>;
using TGetNextBuffer = std::function<void(TObject* Sender, char*& Buffer, const std::string& FName, int AmountUsed, int BufferNum, bool& Quit)>;
using TDecryptEvent = std::function<void(TObject* Sender, uint8_t* buffer, int length, const std::string& Password)>;
using TFileNameForSplitPartEvent = std::function<void(TObject* Sender, std::string& FName, int PartNum, TSplitPartType SplitType)>;
using THandleMessageEvent = std::function<void(TObject* Sender, int MessageID, const std::string& Msg1, const std::string& Msg2, uint32_t flags, int& Return)>;
