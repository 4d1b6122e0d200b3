// The one way tests reach a reader's private state: the facts they check
// (entry lists, damaged flag, archive file, end record, disk values) and the
// few steps they drive on their own. Internals(reader).ArchiveDamaged().
#pragma once

#include <memory>
#include <string>

#include "zip/ZipReader.h"

class TZipReaderTestAccess {
public:
    explicit TZipReaderTestAccess(TZipReader& Reader) : R(Reader) {}

    TSortedZip* EntryList() const { return R.FEntryList.get(); }
    TSortedZip* SortedView() const { return R.SortedView(); }
    // Puts List in place of the directory, in archive order.
    void SetEntryList(std::unique_ptr<TSortedZip> List) {
        R.FreeDirectory();
        R.FEntryList = std::move(List);
    }
    std::unique_ptr<TLFNFileStream>& ArchiveFile() const { return R.FArchiveFile; }
    std::unique_ptr<TEndCentral>& EndRecord() const { return R.FEndRecord; }
    std::unique_ptr<TZipHeaderInfo>& ScratchHeader() const { return R.FScratchHeader; }
    bool& ArchiveDamaged() const { return R.FArchiveDamaged; }
    int32_t& DiskCount() const { return R.FDiskCount; }
    int32_t& CurrentDisk() const { return R.FCurrentDisk; }
    uint8_t& CurrentActivity() const { return R.FCurrentActivity; }
    std::string& ArchiveStem() const { return R.FArchiveStem; }
    TDateTime& ArchiveFileDate() const { return R.FArchiveFileDate; }
    int32_t StreamBufferSize() const { return R.kStreamBufferSize; }
    std::string& ArchivePassword() const { return R.FArchivePassword; }

    bool StartTraditionalDecryption(const std::string& Password, TStream& Stream, uint8_t& CheckByte) const {
        return R.StartTraditionalDecryption(Password, Stream, CheckByte);
    }
    bool StartAesDecryption(const std::string& Password, TStream& Stream) const {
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
    bool ScanLocalHeaders(TStream& Stream, std::unique_ptr<TZipHeaderInfo>& Current) const {
        return R.ScanLocalHeaders(Stream, Current);
    }

private:
    TZipReader& R;
};

inline TZipReaderTestAccess Internals(TZipReader& Reader) { return TZipReaderTestAccess(Reader); }
