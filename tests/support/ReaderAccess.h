// The one way tests reach a reader's private state: the facts they check
// (entry lists, damaged flag, archive file, end record, disk values), read
// only, and the few steps they drive on their own. Tests bring the reader
// into a state through its operations, events and fixtures, never by
// writing a field. Internals(reader).ArchiveDamaged().
#pragma once

#include <memory>
#include <string>

#include "zip/ZipReader.h"

class TZipReaderTestAccess {
public:
    explicit TZipReaderTestAccess(TZipReader& Reader) : R(Reader) {}

    const TSortedZip* EntryList() const { return R.FEntryList.get(); }
    const TSortedZip* SortedView() const { return R.SortedView(); }
    const TLFNFileStream* ArchiveFile() const { return R.FArchiveFile.get(); }
    // The open archive file's position, -1 when it is closed.
    int64_t ArchivePosition() const { return R.FArchiveFile ? R.FArchiveFile->Position() : -1; }
    const TEndCentral* EndRecord() const { return R.FEndRecord.get(); }
    const TZipHeaderInfo* ScratchHeader() const { return R.FScratchHeader.get(); }
    bool ArchiveDamaged() const { return R.FArchiveDamaged; }
    int32_t DiskCount() const { return R.FDiskCount; }
    int32_t CurrentDisk() const { return R.FCurrentDisk; }
    uint8_t CurrentActivity() const { return R.FCurrentActivity; }
    const std::string& ArchiveStem() const { return R.FArchiveStem; }
    TDateTime ArchiveFileDate() const { return R.FArchiveFileDate; }
    int32_t StreamBufferSize() const { return R.kStreamBufferSize; }
    const std::string& ArchivePassword() const { return R.FArchivePassword; }

    // The two password tests of Entry, as an extraction makes them: on the
    // reader's copy of the entry (ScratchHeader), with Stream at its data.
    bool StartTraditionalDecryption(const TZipHeaderInfo& Entry, const std::string& Password, TStream& Stream,
                                    uint8_t& CheckByte) const {
        R.FScratchHeader->Assign(&Entry);
        return R.StartTraditionalDecryption(Password, Stream, CheckByte);
    }
    bool StartAesDecryption(const TZipHeaderInfo& Entry, const std::string& Password, TStream& Stream) const {
        R.FScratchHeader->Assign(&Entry);
        return R.StartAesDecryption(Password, Stream);
    }
    void DecryptInputBlock(uint8_t* Buffer, int Length) const { R.DecryptInputBlock(Buffer, Length); }

    std::unique_ptr<TZipHeaderInfo> NewHeaderRecord() const { return R.NewHeaderRecord(); }
    void OpenArchive() const { R.OpenArchive(); }
    void CloseArchive() const { R.CloseArchive(); }
    void ClearArchiveState() const { R.ClearArchiveState(); }
    std::string StripRelativePath(std::string& Path) const { return R.StripRelativePath(Path); }
    TStream* OpenDisk(int DiskNumber) const { return R.OpenDisk(DiskNumber); }
    void DoFileNameForSplitPart(std::string& Name, int PartNum, TSplitPartType SplitType) const {
        R.DoFileNameForSplitPart(Name, PartNum, SplitType);
    }
    // The local-header walk over the open archive file.
    bool ScanLocalHeaders(std::unique_ptr<TZipHeaderInfo>& Current) const {
        return R.ScanLocalHeaders(*R.FArchiveFile, Current);
    }

private:
    TZipReader& R;
};

// Takes a non-const reference, so a temporary reader is not accepted.
inline TZipReaderTestAccess Internals(TZipReader& Reader) { return TZipReaderTestAccess(Reader); }
