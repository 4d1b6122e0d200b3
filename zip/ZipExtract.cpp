// The extraction run and the extraction of one entry: the selection of the
// entries, the run's events, the output folder with its containment rule, the
// overwrite rule, the output file written unnamed (or under a temporary
// name) and given its name once checked, the decoder table, its date and
// attributes, and the verdict by its size and CRC-32. The reader's side of the engine
// (TEngineHost: message pump, next disk, decryption, progress, messages) is
// here as well.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "platform/core/Streams.h"
#include "platform/core/Strings.h"
#include "platform/core/Wildcard.h"
#include "platform/desktop/MessageBox.h"
#include "platform/desktop/MessagePump.h"
#include "zip/ScopedValue.h"
#include "zip/ZipCrypt.h"
#include "zip/ZipNames.h"
#include "zip/ZipObj.h"
#include "zip/ZipReader.h"

namespace {

constexpr size_t kQuestionLimit = 300;  // the question's buffer holds 301 characters

// The decoders by compression method; null where a method has none.
constexpr TDecoder kDecoders[] = {
    [](TUnzipEngine& E) { E.CopyStoredEntry(); },  // 0 stored
    Unshrink,                                      // 1 shrunk
    [](TUnzipEngine& E) { Unreduce(E, 1); },       // 2 to 5 reduced, factors 1 to 4
    [](TUnzipEngine& E) { Unreduce(E, 2); },
    [](TUnzipEngine& E) { Unreduce(E, 3); },
    [](TUnzipEngine& E) { Unreduce(E, 4); },
    ExplodeEntry,                                  // 6 imploded
    nullptr,                                       // 7 tokenized: none
    [](TUnzipEngine& E) { E.InflateEntry(); },     // 8 deflated
};

TDecoder DecoderOf(uint16_t method) {
    return method < std::size(kDecoders) ? kDecoders[method] : nullptr;
}

// The run's totals add sizes taken from the archive: the sum saturates at
// the limits of 64 bits instead of overflowing.
int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

// The folder part of a path: up to its last separator, without it.
std::string FolderPart(const std::string& path) {
    const size_t pos = LastPathDelimiter(path, false);
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

// Opens (and makes) an output folder. The part below the destination must
// hold no link; the root it hangs from is the caller's own. A folder
// elsewhere (a handler's choice) is taken as it is.
bool OpenBelowDestination(TFolderHandle& Handle, const std::string& Folder, const std::string& DestDir) {
    if (DestDir.empty() && !Folder.empty() && !IsPathDelimiter(Folder[0])) return Handle.Open("", Folder, true);
    if (!DestDir.empty() && Folder.compare(0, DestDir.size(), DestDir) == 0 &&
        (Folder.size() == DestDir.size() || IsPathDelimiter(Folder[DestDir.size()])))
        return Handle.Open(DestDir, Folder.substr(DestDir.size()), true);
    return Handle.Open(Folder.empty() ? std::string(".") : Folder, "", true);
}

// Whether the entry carries its CRC-32. A WinZip AE-2 entry does not (its
// field holds 0): its authentication code stands for it, so only an entry
// that is encrypted goes without (and the verdict asks that its code
// matched). An AES record on an entry that is not encrypted waives nothing.
bool CrcIsStored(const TZipHeaderInfo& e) {
    if (!e.IsEncrypted() || !e.HasAesBlock() || e.FAesStrength == 0) return true;
    const uint16_t vendorVersion = e.FAesBlock->VendorVersion;  // a packed member: copied
    return vendorVersion != 2;
}

// Entries whose local header and data overlap another entry's (the
// overlapped-quoting bomb makes every entry's data hold the next one's
// header). A span runs from the local header over the 30 fixed bytes and the
// compressed data; names and extra fields are left out, so that only a real
// overlap counts. Real writers never overlap. An entry whose place is not
// known takes no part.
std::unordered_set<const TZipHeaderInfo*> OverlappingEntries(const TSortedZip& List) {
    std::unordered_set<const TZipHeaderInfo*> result;
    const TZipHeaderInfo* holder = nullptr;  // the entry whose span reaches furthest so far
    int64_t reach = 0;
    for (int i = 0; i < List.Count(); ++i) {  // by disk, then by local-header offset
        const TZipHeaderInfo* e = List.Entry(i);
        if (e->Unreadable()) continue;
        const int64_t start = e->LocalHeaderOffset();
        if (holder != nullptr && holder->StartDisk() != e->StartDisk()) holder = nullptr;
        if (holder != nullptr && start < reach) {
            result.insert(holder);
            result.insert(e);
        }
        const int64_t size = std::max<int64_t>(e->CompressedSize(), 0);
        const int64_t end = SaturatingAdd(SaturatingAdd(start, kLocalHeaderSize), size);
        if (holder == nullptr || end > reach) {
            holder = e;
            reach = end;
        }
    }
    return result;
}

}  // namespace

bool HasDecoder(uint16_t Method) { return DecoderOf(Method) != nullptr; }

// Where an entry's data begins, from the two lengths of its local header.
struct TEntryData {
    int64_t HeaderOffset = 0;
    uint16_t NameLength = 0;
    int64_t Position = 0;
};

// What decoding made of an entry.
struct TDecodeResult {
    bool Decoded = false;        // the decoder ran to its end
    bool TooLong = false;        // the data ran past the declared size
    bool Authenticated = true;   // the cipher's code matched (AES)
};

// The state of one extraction run: the engine with its buffers, the entry's
// output file in its folder, and the run's counters.
struct TExtractRun {
    TExtractRun(TEngineHost& Host, TStream* ArchiveStream) : Engine(Host, ArchiveStream) {}
    TUnzipEngine Engine;
    // Entries come folder by folder: the last output folder stays open. The
    // output file lives in it, so it is declared after it and goes first.
    TFolderHandle Folder;
    std::string FolderName;
    std::unique_ptr<TOutputFileStream> OutputStream;
    std::unordered_set<const TZipHeaderInfo*> Overlapping;
    int32_t ExtractedCount = 0;
    bool RetryEntry = false;
    bool SkipRetry = false;  // the run's Retry flag for OnSkippingFile
};

void TZipReader::PumpMessages() {
    if (DoProcessMessages) ProcessMessages();
}

bool TZipReader::IsMultiDisk() const { return FEndRecord->ThisDisk() != 0; }

TStream* TZipReader::OpenNextDiskStream() {
    TStream* stream = nullptr;
    OpenNextDisk(*FScratchHeader, stream);
    stream->SetPosition(0);
    return stream;
}

void TZipReader::DecryptInput(uint8_t* buffer, int length) {
    if (OnDecrypt)
        OnDecrypt(this, buffer, length, FArchivePassword);
    else
        DecryptInputBlock(buffer, length);
}

// The empty password is a password like any other.
void TZipReader::DecryptStoredWindow(uint8_t* buffer, int length) { DecryptInputBlock(buffer, length); }

void TZipReader::ReportProgress(int64_t entryBytesOut, int64_t entrySize, int64_t windowBytes) {
    if (OnFilePercentDone) OnFilePercentDone(this, CalcPercentage(entryBytesOut, entrySize));
    if (OnTotalPercentDone) {
        FTotalBytesUnzipped += windowBytes;
        OnTotalPercentDone(this, CalcPercentage(FTotalBytesUnzipped, FTotalBytesToUnzip));
    }
}

int TZipReader::HandleMessage(int MessageID, const std::string& Msg1, const std::string& Msg2, uint32_t Flags) {
    return DoHandleMessage(MessageID, Msg1, Msg2, Flags);
}

void TZipReader::RemoveFromTotals() {
    const int64_t size = FScratchHeader->UncompressedSize();
    FTotalBytesToUnzip = SaturatingAdd(FTotalBytesToUnzip, size == INT64_MIN ? INT64_MAX : -size);
}

int TZipReader::ExtractFiles() {
    CheckNotBusy();
    int result = 0;
    try {
        LoadZipDirectory();
        OpenArchive();
        result = ExtractEntries(FArchiveFile.get());
    } catch (...) {
        CloseArchive();
        throw;
    }
    CloseArchive();
    return result;
}

// The run keeps the archive open and counts as an activity; both are given
// back on every path, after the run's own clean-up.
int TZipReader::ExtractEntries(TStream* Stream) {
    TScopedValue<bool> busy(FBusy, true);
    TScopedValue<uint8_t> activity(FCurrentActivity, kActivityBusy);
    TScopedValue<bool> keepOpen(KeepZipOpen, true);
    auto run = std::make_unique<TExtractRun>(static_cast<TEngineHost&>(*this), Stream);
    if (!DestDir().empty() && !DirectoryExists(DestDir())) ForceDirectories(DestDir());
    // A spanned archive is read forward, disk by disk: archive order.
    const TZipSortMode savedSort = SortMode;
    const bool sortSaved = IsMultiDisk() && SortMode != ByNone;
    if (sortSaved) ApplySortMode(ByNone);

    FTotalBytesToUnzip = 0;
    FTotalBytesUnzipped = 0;
    try {
        ExtractSelected(*run);
    } catch (...) {
        FinishRun(run, sortSaved ? &savedSort : nullptr);
        throw;
    }
    return FinishRun(run, sortSaved ? &savedSort : nullptr);
}

// Frees the engine's buffers, clears the file list, puts a sort order that
// the run put aside back, and reports the count; returns the count.
int32_t TZipReader::FinishRun(std::unique_ptr<TExtractRun>& Run, const TZipSortMode* SavedSort) {
    const int32_t extracted = Run->ExtractedCount;
    Run.reset();
    FilesList().Clear();
    if (SavedSort != nullptr && IsMultiDisk()) ApplySortMode(*SavedSort);
    if (OnUnZipComplete) OnUnZipComplete(this, extracted);
    return extracted;
}

void TZipReader::ExtractSelected(TExtractRun& Run) {
    const int count = EntryCount();
    const int numFiles = SelectEntries(count);
    bool StopNow = false;
    if (OnStartUnZipInfo) OnStartUnZipInfo(this, numFiles, FTotalBytesToUnzip, StopNow);
    if (numFiles == 0 || StopNow) return;
    Run.Overlapping = OverlappingEntries(*FEntryList);
    for (int i = 0; i < count; ++i) {
        if (!SortedView()->Entry(i)->FMatched) continue;
        do {
            ExtractEntry(Run, i);
        } while (Run.RetryEntry);
    }
}

// Marks the entries to extract and adds their sizes to the run's total;
// returns their number. The patterns are folded once for the run.
int TZipReader::SelectEntries(int Count) {
    std::vector<std::string> patterns;
    if (!DoAll) {
        patterns.reserve(static_cast<size_t>(FilesList().Count()));
        for (int i = 0; i < FilesList().Count(); ++i) patterns.push_back(LowerCase(FilesList().Strings(i)));
    }
    int numFiles = 0;
    for (int i = 0; i < Count; ++i) {
        if (DoProcessMessages) ProcessMessages();
        TZipHeaderInfo* entry = SortedView()->Entry(i);
        bool matched = !IsFolderEntry(*entry) || RecreateDirs;
        if (matched && !DoAll) {
            const std::string path = LowerCase(StoredEntryName(*entry));
            matched = std::any_of(patterns.begin(), patterns.end(),
                                  [&](const std::string& p) { return IsMatch(p, path); });
        }
        entry->FMatched = matched;
        if (matched) {
            FTotalBytesToUnzip = SaturatingAdd(FTotalBytesToUnzip, entry->UncompressedSize());
            ++numFiles;
        }
    }
    return numFiles;
}

std::string TZipReader::GetOutputFolder() const {
    // An empty destination is the current folder: the output names are then
    // relative ones.
    const std::string base = DestDir().empty() ? std::string() : DestDir() + "\\";
    std::string folder = StoredFolderPart(*FScratchHeader);
    if (!RecreateDirs || folder.empty()) return base;
    if (RelativePathList().Count() > 0) StripRelativePath(folder);
    folder = ContainedPath(folder);
    return folder.empty() ? base : base + folder + "\\";
}

// The steps of one entry, in order: locate its data, resolve the output
// name, make its folder, test the password, decide the overwrite, create the
// output file, decode, apply date and attributes, give the verdict. A step
// that skips the entry reports it and ends it there.
void TZipReader::ExtractEntry(TExtractRun& Run, int Index) {
    Run.RetryEntry = false;
    FOutputError = 0;
    TZipHeaderInfo* stored = SortedView()->Entry(Index);
    FScratchHeader->Assign(stored);
    const TZipHeaderInfo& entry = *FScratchHeader;
    if (entry.Unreadable()) {
        SkipEntry(Run, srFileOpenError, StoredEntryName(entry), Index);
        return;
    }
    if (IsFolderEntry(entry)) {
        ExtractFolderEntry(Run, Index);
        return;
    }
    TEntryData data = LocateEntryData(Run);
    std::string name;
    if (!ResolveOutputName(Run, Index, data, name)) return;
    if (Run.Overlapping.count(stored) != 0) {
        SkipEntry(Run, srOverlappingData, name, Index);
        return;
    }
    if (!OpenOutputFolder(Run, FolderPart(name))) {
        SkipEntry(Run, srCreateError, name, Index);
        return;
    }
    if (entry.IsEncrypted() && !PasswordAccepted(Run, Index, data)) return;
    // Modes that decide by the existing file alone decide before anything is
    // decoded; the question of the prompt mode comes when the checked file is
    // moved onto its name, where creating it finds the name taken.
    if ((OverwriteMode == Never || OverwriteMode == ifNewer || OverwriteMode == ifOlder) && LinkAge(name) != -1 &&
        !ReplaceAllowed(Index, name)) {
        SkipEntry(Run, srNoOverwrite, name, Index);
        return;
    }
    // A method without a decoder, or an entry whose CRC-32 is not known, is
    // reported and not extracted. No output file is made for it, so an
    // existing file of that name stays as it was.
    const TDecoder decoder = DecoderOf(entry.ActualMethod());
    if (decoder == nullptr) {
        DoHandleMessage(kMsgUnknownMethod, LoadZipString(kMsgUnknownMethod), LoadZipString(kMsgZipErrorTitle), MB_OK);
        if (entry.FCrc != 0 && OnBadCRC) OnBadCRC(this, 0, entry.FCrc, Index);
        RemoveFromTotals();
        return;
    }
    if (entry.FCrcUnknown) {
        if (OnBadCRC) OnBadCRC(this, 0, entry.FCrc, Index);
        RemoveFromTotals();
        return;
    }
    if (!CreateOutputFile(Run, name)) {
        SkipEntry(Run, srCreateError, name, Index);
        return;
    }
    const TDecodeResult result = DecodeEntry(Run, decoder, data);
    GiveVerdict(Run, Index, name, result);
}

void TZipReader::SkipEntry(TExtractRun& Run, TSkipReason Reason, const std::string& OutName, int Index) {
    if (OnSkippingFile) OnSkippingFile(this, Reason, OutName, Index, Run.SkipRetry);
    RemoveFromTotals();
}

// A folder entry counts when its folder stands, reached without a link.
// The folder is never made read-only (the file layer applies the read-only
// bit to files only).
void TZipReader::ExtractFolderEntry(TExtractRun& Run, int Index) {
    std::string folder = GetOutputFolder();
    if (!folder.empty() && IsPathDelimiter(folder.back())) folder.pop_back();
    if (folder.find('\0') != std::string::npos || !OpenOutputFolder(Run, folder)) {
        SkipEntry(Run, srCreateError, folder, Index);
        return;
    }
    ++Run.ExtractedCount;
}

// Only the two lengths of the local header are used.
TEntryData TZipReader::LocateEntryData(TExtractRun& Run) {
    const TZipHeaderInfo& entry = *FScratchHeader;
    if (IsMultiDisk() && static_cast<int64_t>(entry.StartDisk()) != FCurrentDisk)
        Run.Engine.SetArchiveStream(OpenDisk(static_cast<int>(std::min<int64_t>(int64_t(entry.StartDisk()) + 1, INT_MAX))));
    TEntryData data;
    data.HeaderOffset = entry.LocalHeaderOffset();
    if (data.HeaderOffset < 0 || data.HeaderOffset > INT64_MAX - kLocalHeaderSize - 2 * 0xFFFF - 64)
        throw EFatalUnzipError(LoadZipString(kMsgPrematureEnd));
    TStream& archive = *Run.Engine.ArchiveStream();
    archive.SetPosition(data.HeaderOffset);
    uint8_t header[kLocalHeaderSize] = {};
    archive.Read(header, kLocalHeaderSize);
    const THeaderFields fields = ParseLocalHeader(header).Shared;
    data.NameLength = fields.NameLength;
    data.Position = data.HeaderOffset + kLocalHeaderSize + fields.NameLength + fields.ExtraLength;
    return data;
}

// False when the entry is done: skipped for a name that cannot be a file, or
// by OnStartUnZip.
bool TZipReader::ResolveOutputName(TExtractRun& Run, int Index, const TEntryData& Data, std::string& OutName) {
    const TZipHeaderInfo& entry = *FScratchHeader;
    if (IsUndecodedName(entry)) {
        // Report the name as it is stored, since it has no decoded form.
        TStream& archive = *Run.Engine.ArchiveStream();
        archive.SetPosition(Data.HeaderOffset + kLocalHeaderSize);
        SkipEntry(Run, srCreateError, ReadText(archive, Data.NameLength), Index);
        return false;
    }
    const std::string shortName = OutputFileName(entry);
    if (shortName.empty()) {
        // Nothing after its last separator, "." or "..", or a drive alone:
        // no file can have that name. A folder's name with data still gets
        // its folder, as the folder of a file does.
        const std::string stored = StoredEntryName(entry);
        std::string folder = GetOutputFolder();
        if (!folder.empty()) folder.pop_back();
        if (!stored.empty() && IsPathDelimiter(stored.back()) && folder.find('\0') == std::string::npos)
            OpenOutputFolder(Run, folder);
        SkipEntry(Run, srCreateError, stored, Index);
        return false;
    }
    OutName = GetOutputFolder() + shortName;
    bool skipIt = false;
    if (OnStartUnZip) OnStartUnZip(this, Index, OutName, skipIt);
    if (skipIt) return false;
    if (OutName.find('\0') != std::string::npos) {
        SkipEntry(Run, srCreateError, OutName, Index);
        return false;
    }
    return true;
}

// Opens (and makes) the output folder, unless it is the one already open.
// False when it cannot be had: a link or a file stands in its way.
bool TZipReader::OpenOutputFolder(TExtractRun& Run, const std::string& Folder) {
    if (Run.Folder.Valid() && Folder == Run.FolderName) return true;
    Run.FolderName.clear();
    if (!OpenBelowDestination(Run.Folder, Folder, DestDir())) {
        FOutputError = errno;
        return false;
    }
    Run.FolderName = Folder;
    return true;
}

// A passed test moves the data's position behind the encryption header,
// which may have ended on the next disk. An entry under strong encryption
// has no password test here: it is reported as such and skipped as one whose
// data cannot be read.
bool TZipReader::PasswordAccepted(TExtractRun& Run, int Index, TEntryData& Data) {
    const std::string stored = StoredEntryName(*FScratchHeader);
    if (IsStrongEncrypted(*FScratchHeader)) {
        DoHandleMessage(kMsgStrongEncryption, LoadZipString(kMsgStrongEncryption), LoadZipString(kMsgZipErrorTitle),
                        MB_OK);
        SkipEntry(Run, srFileOpenError, stored, Index);
        return false;
    }
    Run.Engine.ArchiveStream()->SetPosition(Data.Position);
    if (TestEntryPassword(Run.Engine, Index)) {
        Data.Position = Run.Engine.ArchiveStream()->Position();
        return true;
    }
    SkipEntry(Run, srBadPassword, stored, Index);
    return false;
}

// Something stands at the output name: true when the overwrite mode lets the
// entry replace it. OnPromptForOverwrite may change the name.
bool TZipReader::ReplaceAllowed(int Index, std::string& OutName) {
    switch (OverwriteMode) {
        case Always:
            return true;
        case Prompt: {
            if (OnPromptForOverwrite) {
                bool overwriteIt = false;
                OnPromptForOverwrite(this, overwriteIt, Index, OutName);
                return overwriteIt;
            }
            const std::string question =
                FirstCharacters(LoadZipString(kMsgReplaceFile) + EntryFileName(Index) + "?", kQuestionLimit);
            return DoHandleMessage(kMsgFileExistsTitle, question, LoadZipString(kMsgFileExistsTitle), MB_YESNO) ==
                   IDYES;
        }
        case ifNewer:
        case ifOlder: {
            // The date of what stands there, a link as itself.
            const TDateTime stored = FileDateToDateTime(static_cast<int32_t>(FScratchHeader->FDosDateTime));
            const TDateTime existing = FileDateToDateTime(LinkAge(OutName));
            return OverwriteMode == ifNewer ? stored > existing : stored < existing;
        }
        default:
            return false;
    }
}

// The output file, created new under a temporary name in the open output
// folder. When the folder has gone since it was opened, it is made again and
// the creation tried once more.
bool TZipReader::CreateOutputFile(TExtractRun& Run, const std::string& OutName) {
    const TZipHeaderInfo& entry = *FScratchHeader;
    if (entry.UncompressedSize() < 0 || entry.CompressedSize() < 0) return false;
    const std::string base = NamePart(OutName);
    int error = 0;
    Run.OutputStream = TOutputFileStream::Create(Run.Folder.Handle(), base, OutName, FlushFilesOnClose, kStreamBufferSize, error);
    if (!Run.OutputStream && error == ENOENT) {
        const std::string folder = Run.FolderName;
        Run.Folder.Close();
        if (!OpenOutputFolder(Run, folder)) return false;
        Run.OutputStream =
            TOutputFileStream::Create(Run.Folder.Handle(), base, OutName, FlushFilesOnClose, kStreamBufferSize, error);
    }
    FOutputError = error;
    return Run.OutputStream != nullptr;
}

// Runs the decoder from the first byte of the data (behind any encryption
// header), dates the file on its handle and writes out what is buffered; the
// file stays open for its name. Data that the decoder cannot decode fails an
// encrypted entry's check, as a wrong CRC-32 does: a wrong password whose
// header test passed by chance decrypts to noise. Any other exception but
// EBiggerThanUncompressed ends the run, and the file goes with the output
// stream. A write that fails, also the last one of the buffer, raises
// ECantWriteUCF with the system's reason in FOutputError.
TDecodeResult TZipReader::DecodeEntry(TExtractRun& Run, TDecoder Decoder, const TEntryData& Data) {
    const TZipHeaderInfo& entry = *FScratchHeader;
    // A passed password test has taken the encryption header (and the AES
    // code) off the copy's compressed size.
    Run.Engine.BeginEntry(entry, entry.CompressedSize(), Run.OutputStream.get());
    TDecodeResult result;
    try {
        Run.Engine.ArchiveStream()->SetPosition(Data.Position);
        try {
            Decoder(Run.Engine);
            result.Decoded = true;
        } catch (const EBiggerThanUncompressed&) {
            result.TooLong = true;
        } catch (const EZLibError&) {
            if (!entry.IsEncrypted()) throw;
        }
        // The code stands behind the data only once all of it was read.
        if (entry.IsEncrypted()) result.Authenticated = result.Decoded && EntryAuthenticated(Run.Engine);
        // The date is set before the file can become read-only, on the file
        // written, never through a link.
        if (result.Decoded)
            Run.OutputStream->SetDate(static_cast<int32_t>(ClampDosDateTime(entry.FDosDateTime)));
        Run.OutputStream->Flush();
    } catch (const EWriteError&) {
        FOutputError = Run.OutputStream->ErrorCode();
        Run.OutputStream.reset();
        if (FOutputError == 0) throw;  // not the output file's: a handler's
        throw ECantWriteUCF(LoadZipString(kMsgCantWriteOutput));
    } catch (...) {
        FOutputError = Run.OutputStream->ErrorCode();
        Run.OutputStream.reset();
        throw;
    }
    return result;
}

// Moves the checked file onto its name. Only where something stands there
// does the overwrite rule decide; a read-only file in the way is replaced only
// with ReplaceReadOnly. The read-only attribute comes after the move.
void TZipReader::CommitOutputFile(TExtractRun& Run, int Index, std::string& OutName) {
    const TZipHeaderInfo& entry = *FScratchHeader;
    TOutputFileStream& file = *Run.OutputStream;
    TFolderHandle other;  // the folder of a name that OnPromptForOverwrite gave
    TCommitResult committed = file.Commit(OverwriteMode == Always, ReplaceReadOnly);
    if (committed == crExists) {
        const std::string asked = OutName;
        if (!ReplaceAllowed(Index, OutName)) {
            Run.OutputStream.reset();
            SkipEntry(Run, srNoOverwrite, OutName, Index);
            return;
        }
        if (OutName == asked) {
            committed = file.Commit(true, ReplaceReadOnly);
        } else {
            // A new name from OnPromptForOverwrite, taken without a further test.
            committed = OpenBelowDestination(other, FolderPart(OutName), DestDir())
                            ? file.CommitTo(other.Handle(), NamePart(OutName), true, ReplaceReadOnly)
                            : crFailed;
        }
    }
    if (committed != crDone) {
        FOutputError = file.ErrorCode();
        Run.OutputStream.reset();
        SkipEntry(Run, srCreateError, OutName, Index);
        return;
    }
    if (RetainAttributes && (entry.FExternalAttrs & faReadOnly) != 0) file.MakeReadOnly();
    Run.OutputStream.reset();
    if (OnEndUnZip) OnEndUnZip(this, Index, OutName);
    ++Run.ExtractedCount;
}

// The entry passes when it decoded to exactly its declared size, its CRC-32
// is the stored one (a stored 0 waives nothing: an empty file has CRC 0; only
// an AE-2 entry stores none) and, for AES, its authentication code matched. A failed encrypted entry asks
// for another password, and is tried again with it.
void TZipReader::GiveVerdict(TExtractRun& Run, int Index, std::string& OutName, const TDecodeResult& Result) {
    const TZipHeaderInfo& entry = *FScratchHeader;
    const uint32_t crc = Run.Engine.Crc32();
    const int64_t written = Run.Engine.EntryBytesOut;
    const bool sizeFits = Result.Decoded && written == entry.UncompressedSize();
    if (sizeFits && Result.Authenticated && (entry.FCrc == crc || !CrcIsStored(entry))) {
        CommitOutputFile(Run, Index, OutName);
        return;
    }
    Run.OutputStream.reset();
    if (!entry.IsEncrypted()) {
        // A size that does not fit is said as such; OnBadCRC follows with the
        // CRC-32 of what was written, for callers that count failures by it.
        if (!sizeFits && OnBadSize) OnBadSize(this, Index, Result.TooLong, written, entry.UncompressedSize());
        if (OnBadCRC) OnBadCRC(this, crc, entry.FCrc, Index);
        return;
    }
    if (OnBadPassword) {
        std::string password = FArchivePassword;
        OnBadPassword(this, Index, password);
        if (password != FArchivePassword) {
            FArchivePassword = password;
            Run.RetryEntry = true;
        }
    }
    if (!Run.RetryEntry && OnSkippingFile)
        OnSkippingFile(this, srBadPassword, StoredEntryName(entry), Index, Run.SkipRetry);
}
