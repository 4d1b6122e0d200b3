// The archive reader component: its settings, events and state, directory
// loading and extraction. The operations are spread over the units named
// beside them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Persistent.h"
#include "platform/StringList.h"
#include "platform/Streams.h"
#include "zip/EndCentral.h"
#include "zip/SortedZip.h"
#include "zip/UnzipEngine.h"
#include "zip/ZipExceptions.h"
#include "zip/ZipHeader.h"
#include "zip/ZipTypes.h"

// The reader's message texts by number (ZipReader.cpp).
std::string LoadZipString(int id);
// The date of an open archive file in both forms the reader compares: the
// DOS date as the framework keeps it, and the full-resolution stamp that
// notices a rewrite within the DOS date's two seconds (ZipLoad.cpp).
void TakeArchiveDate(TStream& stream, TDateTime& date, TFileStamp& stamp);

class TZipReader : public TComponent {
public:
    explicit TZipReader(TComponent* AOwner);
    ~TZipReader() override;
    const char* ClassName() const override { return "TZipReader"; }
    void Assign(const TPersistent* Source) override;
    void Loaded() override;

    // --- Published settings (ZipReader.cpp, ZipNames.cpp) ---
    int ThisVersion() const { return FThisVersion; }
    void SetThisVersion(int) { FThisVersion = 451; }
    int ThisBuild() const { return FThisBuild; }
    void SetThisBuild(int) { FThisBuild = 1; }
    const std::string& ThisReleaseLevel() const { return FThisReleaseLevel; }
    void SetThisReleaseLevel(const std::string&) { FThisReleaseLevel = "Release"; }

    const std::string& ZipName() const { return FZipName; }
    virtual void SetZipName(const std::string& Value);
    const std::string& DestDir() const { return FDestDir; }
    void SetDestDir(const std::string& Value);
    const std::string& RootDir() const { return FRootDir; }
    void SetRootDir(const std::string& Value);
    TStringList& RelativePathList() { return *FRelativePathList; }
    const TStringList& RelativePathList() const { return *FRelativePathList; }
    void SetRelativePathList(const TStringList& Value) { FRelativePathList->Assign(&Value); }
    TStringList& FilesList() { return *FFilesList; }
    void SetFilesList(const TStringList& Value) { FFilesList->Assign(&Value); }

    TZipSortMode SortMode = ByNone;
    bool RecreateDirs = false;
    TUZOverwriteMode OverwriteMode = Prompt;
    bool DoAll = false;
    TIncompleteZipMode IncompleteZipMode = izAssumeMulti;
    bool KeepZipOpen = false;
    bool DoProcessMessages = true;
    bool RetainAttributes = true;
    bool ReplaceReadOnly = false;
    bool FlushFilesOnClose = false;
    TBlockMode BlockMode = bmStandard;
    TOEMConvert OEMConvert = oemAlways;

    virtual bool VerifyVolumeLabels() const { return FVerifyVolumeLabels; }
    virtual void SetVerifyVolumeLabels(bool Value) { FVerifyVolumeLabels = Value; }
    virtual TMultiDiskMode MultiDiskMode() const { return FMultiDiskMode; }
    virtual void SetMultiDiskMode(TMultiDiskMode Value) { FMultiDiskMode = Value; }

    // --- Published events ---
    TStartUnzipInfo OnStartUnZipInfo;
    TFilePercentDone OnFilePercentDone;
    TTotalPercentDone OnTotalPercentDone;
    TStartUnZipEvent OnStartUnZip;
    TEndUnZipEvent OnEndUnZip;
    TPromptForOverwrite OnPromptForOverwrite;
    TSkippingFile OnSkippingFile;
    TBadPassword OnBadPassword;
    TBadCRC OnBadCRC;
    TIncompleteZip OnInCompleteZip;
    TGetNextDisk OnGetNextDisk;
    TUnZipComplete OnUnZipComplete;
    TGetNextBuffer OnGetNextBuffer;
    TDecryptEvent OnDecrypt;
    TFileNameForSplitPartEvent OnFileNameForSplitPart;
    THandleMessageEvent OnHandleMessage;

    // --- Public accessors (ZipReader.cpp, ZipLoad.cpp) ---
    int EntryCount() const;
    std::string EntryFileName(int Index) const;
    std::string EntryComment(int Index);
    void SetEntryComment(int Index, const std::string& S);
    std::string ArchiveComment();
    void SetArchiveComment(const std::string& S);

    // --- Operations ---
    void LoadZipDirectory();       // ZipLoad.cpp
    int ExtractFiles();            // ZipExtract.cpp
    void ApplySortMode(TZipSortMode Mode);  // SortedZip.cpp

    // --- Shared by the reader's units (public so that tests can inspect) ---
    TZipHeaderInfo* NewHeaderRecord() const;
    void ClearArchiveState();
    int DoHandleMessage(int MessageID, const std::string& Msg1, const std::string& Msg2, uint32_t Flags);
    int DefaultHandleMessage(int MessageID, const std::string& Msg1, const std::string& Msg2, uint32_t Flags);
    std::string StripRelativePath(std::string& Path) const;  // ZipNames.cpp
    void OpenArchive();                                       // ZipLoad.cpp
    void CloseArchive();
    void ReadCentralDirectory(TStream* Stream);
    uint8_t SwapActivity(uint8_t Value);
    // EListError with message 179 for an index outside 0 .. EntryCount-1.
    void CheckEntryIndex(int Index) const;
    // Rebuilds FEntryList from the local headers of the stream being read
    // (ZipLoad.cpp); releases the reading context's current record.
    bool ScanLocalHeaders(TStream& Stream, std::unique_ptr<TZipHeaderInfo>& Current);
    // Disks and split parts (ZipDisks.cpp): opens disk DiskNumber (1-based),
    // replacing FArchiveFile; returns its stream.
    // Raises EUserCanceled when no disk is given, and the open error of a
    // file that cannot be opened.
    TStream* OpenDisk(int DiskNumber);
    // The next-disk handler of the central-header reader.
    void OpenNextDisk(TZipHeaderInfo& Record, TStream*& Stream);
    // OnGetNextDisk, else the disk prompt (removable disks only).
    void DoGetNextDisk(int DiskNumber, std::string& Name);
    void DefaultGetNextDisk(TObject* Sender, int DiskNumber, std::string& Name);
    // OnFileNameForSplitPart, else the BlockMode's names; Name holds the
    // stem on entry.
    void DoFileNameForSplitPart(std::string& Name, int PartNum, TSplitPartType SplitType);
    void DefaultFileNameForSplitPart(TObject* Sender, std::string& Name, int PartNum, TSplitPartType SplitType);
    // True unless the removable drive's label fails to end in the disk's
    // number in three digits.
    bool DiskLabelMatches(int DiskNumber) const;

    // Extraction (ZipExtract.cpp) and the engine (UnzipEngine.cpp, Inflate.cpp).
    int ExtractEntries(TStream* Stream);
    void ExtractEntry(TUnzipState& S, int Index);
    std::string GetOutputFolder() const;
    int ReadInputBlock(TUnzipState& S, uint16_t& value);
    void EmitOutput(TUnzipState& S);
    void RemoveFromTotals();
    void CopyStoredEntry(TUnzipState& S);
    void InflateEntry(TUnzipState& S);
    void UpdateCrc32(const uint8_t* buffer, int64_t count) { FCrc32 = UpdateCrc32Register(FCrc32, buffer, count); }
    // Reads Count bytes of entry data into Buffer, going on to the following
    // disks of a spanned archive; a short read of a one-disk archive raises
    // EFatalUnzipError (UnzipEngine.cpp).
    int64_t ReadEntryBlock(TUnzipState& S, uint8_t* Buffer, int64_t Count);
    // Decryption hooks of the engine and of ExtractEntry (ZipCrypt.cpp).
    void DecryptInputBlock(uint8_t* buffer, int64_t count);
    // The password test of an encrypted entry in FScratchHeader, with the
    // stream at its data: true when it may be decrypted with
    // FArchivePassword (asking OnBadPassword for another).
    bool TestEntryPassword(TUnzipState& S, int Index);
    // Bytes in front of the encrypted data: 12, or the AES salt and verifier.
    int64_t EncryptionHeaderSize() const;
    // After decoding an encrypted entry: false when its authentication code
    // does not match (AES only).
    bool EntryAuthenticated(TUnzipState& S);

    // Private state, in the reader's words.
    std::string FArchivePassword;
    int32_t FDiskCount = 1;
    uint8_t FCurrentActivity = 0;
    int32_t FStreamBufferSize = 8192;
    bool FVerifyVolumeLabels = true;
    TMultiDiskMode FMultiDiskMode = mdNone;
    std::unique_ptr<TZipHeaderInfo> FScratchHeader;
    TSortedZip* FEntryList = nullptr;   // owns the entries
    TSortedZip* FSortedView = nullptr;  // FEntryList itself, or a list of its own
    TDateTime FArchiveFileDate = 0;
    TFileStamp FArchiveFileStamp;       // full-resolution change detection
    bool FArchiveDamaged = false;
    int32_t FCurrentDisk = 0;
    std::unique_ptr<TLFNFileStream> FArchiveFile;
    std::unique_ptr<TEndCentral> FEndRecord;
    std::string FArchiveStem;

    // Engine state.
    uint32_t FCrc32 = 0xFFFFFFFF;
    uint8_t FLocalHeader[30] = {};
    uint32_t FDecryptKeys[3] = {};
    std::shared_ptr<void> FAesContext;
    int64_t FTotalBytesToUnzip = 0;
    int64_t FTotalBytesUnzipped = 0;

    // Frees FSortedView (when it is a list of its own) and FEntryList with its
    // entries; both become null.
    void FreeDirectory();

private:
    int FThisVersion = 451;
    int FThisBuild = 1;
    std::string FThisReleaseLevel = "Release";
    std::string FZipName;
    std::string FDestDir;
    std::string FRootDir;
    std::unique_ptr<TStringList> FFilesList;
    std::unique_ptr<TStringList> FRelativePathList;
};
