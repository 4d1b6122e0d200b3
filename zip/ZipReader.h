// The archive reader component: its settings, events and state, directory
// loading and extraction. The operations are spread over the files named
// beside them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/Persistent.h"
#include "platform/core/Streams.h"
#include "platform/core/StringList.h"
#include "zip/EndCentral.h"
#include "zip/SortedZip.h"
#include "zip/ZipAES.h"
#include "zip/ZipExceptions.h"
#include "zip/ZipHeader.h"
#include "zip/ZipMessages.h"
#include "zip/ZipTypes.h"
#include "zip/engine/UnzipEngine.h"


// The date of an open archive file in both forms the reader compares: the
// DOS date as the framework keeps it, and the full-resolution stamp that
// notices a rewrite within the DOS date's two seconds (ZipLoad.cpp).
void TakeArchiveDate(TStream& stream, TDateTime& date, TFileStamp& stamp);

// Up to count bytes at the stream's position; fewer when the stream ends.
std::string ReadText(TStream& stream, int64_t count);

// Whether the reader decodes entries of this compression method (the actual
// one, behind an AES record).
bool HasDecoder(uint16_t Method);

struct TDirectoryRead;
struct TExtractRun;
struct TEntryData;
struct TDecodeResult;

class TZipReader : public TComponent, private TEngineHost {
public:
    explicit TZipReader(TComponent* AOwner);
    ~TZipReader() override;
    const char* ClassName() const override { return "TZipReader"; }
    void Assign(const TPersistent* Source) override;
    void Loaded() override;

    // --- Settings (ZipReader.cpp, ZipNames.cpp) ---
    // The component's version, build and release level are fixed: their
    // setters ignore the value assigned and store these again.
    static constexpr int kThisVersion = 451;
    static constexpr int kThisBuild = 1;
    static constexpr const char* kThisReleaseLevel = "Release";
    int ThisVersion() const { return FThisVersion; }
    void SetThisVersion(int) { FThisVersion = kThisVersion; }
    int ThisBuild() const { return FThisBuild; }
    void SetThisBuild(int) { FThisBuild = kThisBuild; }
    const std::string& ThisReleaseLevel() const { return FThisReleaseLevel; }
    void SetThisReleaseLevel(const std::string&) { FThisReleaseLevel = kThisReleaseLevel; }

    const std::string& ZipName() const { return FZipName; }
    virtual void SetZipName(const std::string& Value);
    const std::string& DestDir() const { return FDestDir; }
    void SetDestDir(const std::string& Value);
    const std::string& RootDir() const { return FRootDir; }
    void SetRootDir(const std::string& Value);
    TStringList& RelativePathList() { return *FRelativePathList; }
    const TStringList& RelativePathList() const { return *FRelativePathList; }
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
    // The component's Tag (TComponent's) is read as a setting as well: other
    // than 0 it turns off the check byte test of traditional encryption, so
    // every password passes that test and only the check of the extracted
    // data (CRC-32 and size) can refuse it (ZipCrypt.cpp).

    virtual bool VerifyVolumeLabels() const { return FVerifyVolumeLabels; }
    virtual void SetVerifyVolumeLabels(bool Value) { FVerifyVolumeLabels = Value; }
    virtual TMultiDiskMode MultiDiskMode() const { return FMultiDiskMode; }
    virtual void SetMultiDiskMode(TMultiDiskMode Value) { FMultiDiskMode = Value; }

    // --- Events ---
    TStartUnzipInfo OnStartUnZipInfo;
    TFilePercentDone OnFilePercentDone;
    TTotalPercentDone OnTotalPercentDone;
    TStartUnZipEvent OnStartUnZip;
    TEndUnZipEvent OnEndUnZip;
    TPromptForOverwrite OnPromptForOverwrite;
    TSkippingFile OnSkippingFile;
    TBadPassword OnBadPassword;
    TBadCRC OnBadCRC;
    TBadSize OnBadSize;
    TIncompleteZip OnInCompleteZip;
    TGetNextDisk OnGetNextDisk;
    TUnZipComplete OnUnZipComplete;
    TGetNextBuffer OnGetNextBuffer;  // stored and copied; nothing in this system fires it
    TDecryptEvent OnDecrypt;
    TFileNameForSplitPartEvent OnFileNameForSplitPart;
    THandleMessageEvent OnHandleMessage;

    // --- Public accessors (ZipReader.cpp, ZipLoad.cpp) ---
    int EntryCount() const;
    std::string EntryFileName(int Index) const;
    // The whole stored name, as the selection matches it (ZipNames.cpp).
    std::string EntryStoredName(int Index) const;
    std::string EntryComment(int Index);
    void SetEntryComment(int Index, const std::string& S);
    std::string ArchiveComment();
    void SetArchiveComment(const std::string& S);
    // The copy of the entry being extracted (null before the first run), for
    // handlers that report on it.
    const TZipHeaderInfo* CurrentEntry() const { return FScratchHeader.get(); }
    // The system's error number (errno) of the current entry's output that
    // failed: its folder or file could not be made, written or given its
    // name. 0 when none failed or the failure has no such number (a name
    // that cannot be a file). Set before OnSkippingFile fires and before an
    // exception of the write leaves ExtractFiles; EEXIST means that every
    // temporary name tried was taken.
    int OutputErrorCode() const { return FOutputError; }

    // --- Operations ---
    void LoadZipDirectory();       // ZipLoad.cpp
    int ExtractFiles();            // ZipExtract.cpp
    void ApplySortMode(TZipSortMode Mode);  // SortedZip.cpp

    // The reader's message channel: OnHandleMessage when assigned, else a
    // message box; returns the answer code.
    int DoHandleMessage(int MessageID, const std::string& Msg1, const std::string& Msg2, uint32_t Flags);
    int DefaultHandleMessage(int MessageID, const std::string& Msg1, const std::string& Msg2, uint32_t Flags);
    // The reader's own answers to OnGetNextDisk (the disk prompt, for
    // removable disks only) and to OnFileNameForSplitPart (the names of the
    // BlockMode, from the stem in FileName), for handlers that fall back on
    // them.
    void DefaultGetNextDisk(TObject* Sender, int DiskNumber, std::string& FileName);
    void DefaultFileNameForSplitPart(TObject* Sender, std::string& FileName, int PartNum, TSplitPartType SplitType);

private:
    friend class TZipReaderTestAccess;  // tests/support/ReaderAccess.h

    // The component (ZipReader.cpp, ZipNames.cpp).
    std::unique_ptr<TZipHeaderInfo> NewHeaderRecord() const;
    // The view through which every entry index counts: the sorted list, or
    // the entry list itself in archive order.
    TSortedZip* SortedView() const;
    void NewEntryList();  // an empty entry list in archive order
    void FreeDirectory();
    // Forgets the archive file, its directory, end record, damage and date.
    void ForgetArchive();
    // ForgetArchive, and the disk values and the name as well.
    void ClearArchiveState();
    std::string StripRelativePath(std::string& Path) const;
    // EListError with message 179 for an index outside 0 .. EntryCount-1.
    void CheckEntryIndex(int Index) const;
    // Raises EZipException while the reader loads or extracts: a handler
    // must not swap the archive from under the run.
    void CheckNotBusy() const;

    // Opening and directory loading (ZipLoad.cpp), in the order of its steps.
    void OpenArchive();
    void CloseArchive();
    void EndCommentFetch(bool Moved, int64_t Position);
    void ReadCentralDirectory(TStream* Stream);
    void ForgetDirectory(TStream& Stream);
    bool LocateEndRecord(TDirectoryRead& Read);
    void HandleMissingEndRecord(TDirectoryRead& Read);
    void SeekToDirectory(TDirectoryRead& Read);
    void ReadCentralHeaders(TDirectoryRead& Read);
    bool MoreHeadersInDirectory(TDirectoryRead& Read);
    // A one-disk directory without Zip64 whose classic size is stated.
    bool ClassicDirectoryMayWrap() const;
    bool ReadHeaderWithRetry(TDirectoryRead& Read);
    void RebuildOrFail(TDirectoryRead& Read);
    // Forgets the archive and raises EBadZipFile.
    [[noreturn]] void FailDirectory(TDirectoryRead& Read);
    void MatchRebuiltEntry(TDirectoryRead& Read);
    void ClaimRebuiltEntriesByName(TDirectoryRead& Read);
    bool AddCentralEntry(TDirectoryRead& Read);
    void LoadHeldComments(TDirectoryRead& Read);
    // Rebuilds FEntryList from the local headers of the stream being read;
    // releases the reading context's current record.
    bool ScanLocalHeaders(TStream& Stream, std::unique_ptr<TZipHeaderInfo>& Current);
    bool FindFirstLocalHeader(TStream& Stream);
    bool TakeDataDescriptor(TStream& Stream, TZipHeaderInfo& Record);
    void WalkLocalHeaders(TStream& Stream, std::unique_ptr<TZipHeaderInfo>& Current);

    // Disks and split parts (ZipDisks.cpp): opens disk DiskNumber (1-based),
    // replacing FArchiveFile; returns its stream.
    // Raises EUserCanceled when no disk is given, and the open error of a
    // file that cannot be opened.
    TStream* OpenDisk(int DiskNumber);
    // The next-disk handler of the central-header reader, and the engine's
    // way to the next disk.
    void OpenNextDisk(TZipHeaderInfo& Record, TStream*& Stream);
    // OnGetNextDisk, else the disk prompt (removable disks only).
    void DoGetNextDisk(int DiskNumber, std::string& FileName);
    // OnFileNameForSplitPart, else the names of the BlockMode; FileName holds
    // the stem on entry.
    void DoFileNameForSplitPart(std::string& FileName, int PartNum, TSplitPartType SplitType);
    // True unless the removable drive's label fails to end in the disk's
    // number in three digits.
    bool DiskLabelMatches(int DiskNumber) const;

    // Extraction (ZipExtract.cpp).
    int ExtractEntries(TStream* Stream);
    int32_t FinishRun(std::unique_ptr<TExtractRun>& Run, const TZipSortMode* SavedSort);
    void ExtractSelected(TExtractRun& Run);
    int SelectEntries(int Count);
    void ExtractEntry(TExtractRun& Run, int Index);
    void SkipEntry(TExtractRun& Run, TSkipReason Reason, const std::string& OutName, int Index);
    void ExtractFolderEntry(TExtractRun& Run, int Index);
    TEntryData LocateEntryData(TExtractRun& Run);
    bool ResolveOutputName(TExtractRun& Run, int Index, const TEntryData& Data, std::string& OutName);
    bool OpenOutputFolder(TExtractRun& Run, const std::string& Folder);
    bool PasswordAccepted(TExtractRun& Run, int Index, TEntryData& Data);
    bool ReplaceAllowed(int Index, std::string& OutName);
    bool CreateOutputFile(TExtractRun& Run, const std::string& OutName);
    TDecodeResult DecodeEntry(TExtractRun& Run, TDecoder Decoder, const TEntryData& Data);
    void GiveVerdict(TExtractRun& Run, int Index, std::string& OutName, const TDecodeResult& Result);
    void CommitOutputFile(TExtractRun& Run, int Index, std::string& OutName);
    std::string GetOutputFolder() const;
    void RemoveFromTotals();
    // Decryption (ZipCrypt.cpp). The password test of the encrypted entry in
    // FScratchHeader, with the engine's archive at the entry's data (its
    // encryption header): true when it may be decrypted with FArchivePassword
    // (asking OnBadPassword for another); the archive then stands at the
    // encrypted data. The component's Tag other than 0 passes every password
    // of traditional encryption.
    bool TestEntryPassword(TUnzipEngine& Engine, int Index);
    // Bytes in front of the encrypted data: 12, or the AES salt and verifier.
    int64_t EncryptionHeaderSize() const;
    // Decrypts entry data in place with the entry's cipher.
    void DecryptInputBlock(uint8_t* buffer, int length);
    // After decoding an encrypted entry: false when its authentication code
    // does not match (AES only).
    bool EntryAuthenticated(TUnzipEngine& Engine);
    // The two password tests, with Stream at the encryption header. Each fails,
    // reading nothing, when the compressed size cannot hold the encryption
    // header. Traditional: false when the 12-byte header cannot be read
    // whole; otherwise the compressed size loses 12 and CheckByte is the
    // last plain header byte. AES: true when the verifier matches (the
    // compressed size then loses salt, verifier and code); otherwise the
    // stream is put back.
    bool StartTraditionalDecryption(const std::string& Password, TStream& Stream, uint8_t& CheckByte);
    bool StartAesDecryption(const std::string& Password, TStream& Stream);

    // The engine's way back to the component (ZipExtract.cpp).
    void PumpMessages() override;
    bool IsMultiDisk() const override;
    TStream* OpenNextDiskStream() override;
    void DecryptInput(uint8_t* buffer, int length) override;
    void DecryptStoredWindow(uint8_t* buffer, int length) override;
    void ReportProgress(int64_t entryBytesOut, int64_t entrySize, int64_t windowBytes) override;
    int HandleMessage(int MessageID, const std::string& Msg1, const std::string& Msg2, uint32_t Flags) override;

    // State, in the reader's words.
    std::string FArchivePassword;
    int32_t FDiskCount = 1;
    // Two flags of one period: FBusy refuses a second load or run and a new
    // ZipName while one is under way; FCurrentActivity is kActivityBusy for
    // the same time (else kActivityIdle) and tells the naming of split parts
    // that the last part may be asked for.
    static constexpr uint8_t kActivityIdle = 0;
    static constexpr uint8_t kActivityBusy = 1;
    uint8_t FCurrentActivity = kActivityIdle;
    bool FBusy = false;  // a directory load or an extraction run is under way
    // The buffer of the archive stream, of other disks and parts, and of
    // output files.
    static constexpr int32_t kStreamBufferSize = 8192;
    bool FVerifyVolumeLabels = true;
    TMultiDiskMode FMultiDiskMode = mdNone;
    std::unique_ptr<TZipHeaderInfo> FScratchHeader;
    std::unique_ptr<TSortedZip> FEntryList;   // owns the entries, archive order
    std::unique_ptr<TSortedZip> FSortedList;  // the SortMode order; owns no entries
    TDateTime FArchiveFileDate = 0;
    TFileStamp FArchiveFileStamp;       // full-resolution change detection
    bool FArchiveDamaged = false;
    int32_t FCurrentDisk = 0;
    std::unique_ptr<TLFNFileStream> FArchiveFile;
    std::unique_ptr<TEndCentral> FEndRecord;
    std::string FArchiveStem;

    // The run's totals, and the system's error number of the entry's output
    // file when it failed.
    int FOutputError = 0;
    int64_t FTotalBytesToUnzip = 0;
    int64_t FTotalBytesUnzipped = 0;

    // The current entry's cipher state, set up by its password test.
    uint32_t FDecryptKeys[3] = {};
    std::unique_ptr<ZipAES::TAesContext> FAesContext;  // made at the first AES entry

    int FThisVersion = kThisVersion;
    int FThisBuild = kThisBuild;
    std::string FThisReleaseLevel = kThisReleaseLevel;
    std::string FZipName;
    std::string FDestDir;
    std::string FRootDir;
    std::unique_ptr<TStringList> FFilesList;
    std::unique_ptr<TStringList> FRelativePathList;
};
