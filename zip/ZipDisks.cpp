// Other disks and split parts of a multi-disk archive: finding and opening the
// file of a disk, the disk prompt with its volume-label test, and the names
// of split parts.
#include <climits>
#include <cstdio>

#include "platform/core/DriveType.h"
#include "platform/core/Strings.h"
#include "platform/desktop/MessageBox.h"
#include "platform/desktop/Screen.h"
#include "zip/ZipReader.h"

namespace {

const char* const kUserCanceledDisk = "User canceled loading new disk.";

// N in decimal with at least `digits` digits, leading zeros first.
std::string PaddedNumber(int value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%.*d", digits, value);
    return text;
}

}  // namespace

TStream* TZipReader::OpenDisk(int DiskNumber) {
    // The disk's file is closed first, so the user may take the disk out
    // while the prompt is shown.
    FArchiveFile.reset();
    std::string name = FZipName;
    if (MultiDiskMode() == mdSplitFiles) {
        // A split part needs no prompt, no label and no existence test: a
        // missing one fails at once with the open error below.
        const int64_t diskCount = int64_t(FEndRecord->ThisDisk()) + 1;
        const TSplitPartType type = FCurrentActivity == kActivityBusy && DiskNumber == diskCount ? spLast
                                    : DiskNumber == 1                                            ? spFirst
                                                                                                 : spMiddle;
        name = FArchiveStem;
        DoFileNameForSplitPart(name, DiskNumber, type);
    } else {
        for (;;) {
            DoGetNextDisk(DiskNumber, name);
            if (VerifyVolumeLabels() && !name.empty() && !DiskLabelMatches(DiskNumber)) continue;
            if (name.empty()) throw EUserCanceled(kUserCanceledDisk);
            // A single file has no other disk to wait for: a missing one
            // fails with the open error instead of asking for ever.
            if (MultiDiskMode() == mdNone || FileExists(name)) break;
        }
    }
    FArchiveFile = std::make_unique<TLFNFileStream>(name, fmOpenRead | fmShareDenyNone, false, kStreamBufferSize);
    FCurrentDisk = DiskNumber - 1;
    // Both stamps of the file now open, so that the next OpenArchive does not
    // take the change of disk for a changed archive.
    TakeArchiveDate(*FArchiveFile, FArchiveFileDate, FArchiveFileStamp);
    FZipName = name;  // the stored name only: the stem and the archive state stay
    return FArchiveFile.get();
}

void TZipReader::OpenNextDisk(TZipHeaderInfo&, TStream*& Stream) {
    // No disk number follows the largest one: the data ends early.
    if (FCurrentDisk >= INT_MAX - 1) throw EFatalUnzipError(LoadZipString(kMsgPrematureEnd));
    OpenDisk(FCurrentDisk + 2);
    Stream = FArchiveFile.get();
}

void TZipReader::DoGetNextDisk(int DiskNumber, std::string& FileName) {
    if (OnGetNextDisk)
        OnGetNextDisk(this, DiskNumber, FileName);
    else
        DefaultGetNextDisk(this, DiskNumber, FileName);
}

void TZipReader::DefaultGetNextDisk(TObject*, int DiskNumber, std::string& FileName) {
    if (MultiDiskMode() != mdRemovableDisks) return;
    const int savedCursor = Screen->Cursor();
    Screen->SetCursor(crDefault);
    try {
        const int answer = DoHandleMessage(
            kMsgInsertDisk, LoadZipString(kMsgInsertDisk) + IntToStr(DiskNumber) + LoadZipString(kMsgOfMultiDiskSet),
            std::string(), MB_OKCANCEL);
        // A handler that answers nothing (0) cancels: taking it for OK would
        // bring the prompt back for ever while the disk is missing.
        if (answer == IDCANCEL || answer == 0) FileName.clear();
    } catch (...) {
        Screen->SetCursor(savedCursor);
        throw;
    }
    Screen->SetCursor(savedCursor);
}

void TZipReader::DoFileNameForSplitPart(std::string& FileName, int PartNum, TSplitPartType SplitType) {
    if (OnFileNameForSplitPart)
        OnFileNameForSplitPart(this, FileName, PartNum, SplitType);
    else
        DefaultFileNameForSplitPart(this, FileName, PartNum, SplitType);
}

void TZipReader::DefaultFileNameForSplitPart(TObject*, std::string& FileName, int PartNum, TSplitPartType SplitType) {
    if (BlockMode != bmStandard)
        FileName += "." + PaddedNumber(PartNum, 3);
    else if (SplitType == spLast)
        FileName += ".zip";
    else
        FileName += ".z" + PaddedNumber(PartNum, 2);
}

bool TZipReader::DiskLabelMatches(int DiskNumber) const {
    if (MultiDiskMode() != mdRemovableDisks) return true;
    // The drive of the disk that was open before: the name is not yet the
    // new disk's.
    const std::string label = GetVolumeLabel(UpperCase(FZipName.substr(0, 3)));
    const std::string tail = label.size() > 3 ? label.substr(label.size() - 3) : label;
    return tail == PaddedNumber(DiskNumber, 3);
}
