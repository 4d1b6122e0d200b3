// The extraction run and the extraction of one entry: the selection of the
// entries, the run's events, the output folder with its containment rule, the
// overwrite rule, the output file, its date and attributes, and the verdict
// by the CRC-32.
#include <algorithm>
#include <climits>
#include <iterator>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/MessagePump.h"
#include "platform/Strings.h"
#include "platform/Wildcard.h"
#include "zip/ZipObj.h"
#include "zip/ZipReader.h"

namespace {

constexpr int kLocalHeaderSize = 30;
constexpr int kQuestionLimit = 300;  // the question's buffer holds 301 characters

using TDecoder = void (*)(TUnzipEngine&);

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

// A stored name that is not empty but decoded to nothing (invalid UTF-8) has
// neither folder nor short name; it is no folder entry.
bool IsUndecodedName(const TZipHeaderInfo& e) {
    return e.FShortName.empty() && e.FFolder.empty() && e.FNameLength > 0;
}

bool IsFolderEntry(const TZipHeaderInfo& e) { return e.FShortName.empty() && !IsUndecodedName(e); }

// The containment rule: a path from the archive never leads out of the
// destination. "\" and "/" separate its parts; drive prefixes and separators
// at its start go, and parts of one or two dots are dropped. The result has
// no separator at either end.
std::string ContainedPath(const std::string& path) {
    size_t i = 0;
    for (;;) {
        if (i < path.size() && IsPathDelimiter(path[i])) {
            ++i;
        } else if (i + 1 < path.size() && path[i + 1] == ':') {
            i += 2;
        } else {
            break;
        }
    }
    std::string result;
    while (i < path.size()) {
        size_t end = i;
        while (end < path.size() && !IsPathDelimiter(path[end])) ++end;
        const size_t len = end - i;
        const bool dots = (len == 1 && path[i] == '.') || (len == 2 && path[i] == '.' && path[i + 1] == '.');
        if (len > 0 && !dots) {
            if (!result.empty()) result += '\\';
            result.append(path, i, len);
        }
        i = end + 1;
    }
    return result;
}

// The folder part of a path: up to its last separator, without it.
std::string FolderPart(const std::string& path) {
    const size_t pos = path.find_last_of("\\/");
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

// Deletes an output file that is not to stay, also when its stored
// attributes made it read-only.
void DeleteOutputFile(const std::string& name) {
    if (!DeleteFile(name) && IsReadOnlyFile(name)) {
        FileSetAttr(name, 0);
        DeleteFile(name);
    }
}

// Closes an output file after an exception; a failure to close cannot replace
// the exception on its way out.
void DropOutputStream(std::unique_ptr<TStream>& Output) {
    try {
        Output.reset();
    } catch (...) {
    }
}

}  // namespace

// The state of one extraction run: the engine with its buffers, the entry's
// output file, and the run's counters.
struct TExtractRun {
    TExtractRun(TEngineHost& Host, TStream* ArchiveStream) : Engine(Host, ArchiveStream) {}
    TUnzipEngine Engine;
    std::unique_ptr<TStream> OutputStream;
    int32_t ExtractedCount = 0;
    bool RetryEntry = false;
    bool SkipRetry = false;  // the run's Retry flag for OnSkippingFile
    std::string KnownFolder;  // the last output folder seen to exist
};

void TZipReader::PumpMessages() {
    if (DoProcessMessages) ProcessMessages();
}

bool TZipReader::IsMultiDisk() const { return FEndRecord->ThisDisk() != 0; }

TStream* TZipReader::OpenNextDiskStream() {
    TStream* stream = OpenDisk(FCurrentDisk + 2);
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

int TZipReader::ExtractEntries(TStream* Stream) {
    const uint8_t savedActivity = SwapActivity(1);
    const bool savedKeepZipOpen = KeepZipOpen;
    KeepZipOpen = true;
    std::unique_ptr<TExtractRun> run;
    bool sortSaved = false;
    const TZipSortMode savedSort = SortMode;
    try {
        run = std::make_unique<TExtractRun>(static_cast<TEngineHost&>(*this), Stream);
        if (!DestDir().empty() && !DirectoryExists(DestDir())) ForceDirectories(DestDir());
        // A spanned archive is read forward, disk by disk: archive order.
        if (FEndRecord->ThisDisk() != 0 && SortMode != ByNone) {
            sortSaved = true;
            ApplySortMode(ByNone);
        }
    } catch (...) {
        KeepZipOpen = savedKeepZipOpen;
        SwapActivity(savedActivity);
        throw;
    }
    TExtractRun& S = *run;

    // Step 12 of the run: runs on every path from here on, in this order.
    auto finish = [&]() {
        const int32_t extracted = S.ExtractedCount;
        run.reset();
        try {
            FilesList().Clear();
            if (sortSaved && FEndRecord->ThisDisk() != 0) ApplySortMode(savedSort);
            if (OnUnZipComplete) OnUnZipComplete(this, extracted);
        } catch (...) {
            KeepZipOpen = savedKeepZipOpen;
            SwapActivity(savedActivity);
            throw;
        }
        KeepZipOpen = savedKeepZipOpen;
        SwapActivity(savedActivity);
    };

    FTotalBytesToUnzip = 0;
    FTotalBytesUnzipped = 0;
    try {
        // Selection pass. The patterns are folded once for the run.
        std::vector<std::string> patterns;
        if (!DoAll) {
            patterns.reserve(static_cast<size_t>(FilesList().Count()));
            for (int i = 0; i < FilesList().Count(); ++i) patterns.push_back(LowerCase(FilesList().Strings(i)));
        }
        const int count = EntryCount();
        int numFiles = 0;
        for (int i = 0; i < count; ++i) {
            if (DoProcessMessages) ProcessMessages();
            TZipHeaderInfo* entry = FSortedView->Entry(i);
            bool matched = !IsFolderEntry(*entry) || RecreateDirs;
            if (matched && !DoAll) {
                const std::string path = LowerCase(entry->FFolder + entry->FShortName);
                matched = std::any_of(patterns.begin(), patterns.end(),
                                      [&](const std::string& p) { return IsMatch(p, path); });
            }
            entry->FMatched = matched;
            if (matched) {
                FTotalBytesToUnzip = SaturatingAdd(FTotalBytesToUnzip, entry->UncompressedSize());
                ++numFiles;
            }
        }
        bool StopNow = false;
        if (OnStartUnZipInfo) OnStartUnZipInfo(this, numFiles, FTotalBytesToUnzip, StopNow);
        S.ExtractedCount = 0;
        if (numFiles > 0 && !StopNow) {
            for (int i = 0; i < count; ++i) {
                if (!FSortedView->Entry(i)->FMatched) continue;
                do {
                    ExtractEntry(S, i);
                } while (S.RetryEntry);
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    const int32_t extracted = S.ExtractedCount;
    finish();
    return extracted;
}

std::string TZipReader::GetOutputFolder() const {
    // An empty destination is the current folder: the output names are then
    // relative ones.
    const std::string base = DestDir().empty() ? std::string() : DestDir() + "\\";
    if (!RecreateDirs || FScratchHeader->FFolder.empty()) return base;
    std::string folder = FScratchHeader->FFolder;
    if (RelativePathList().Count() > 0) StripRelativePath(folder);
    folder = ContainedPath(folder);
    return folder.empty() ? base : base + folder + "\\";
}

void TZipReader::ExtractEntry(TExtractRun& S, int Index) {
    S.RetryEntry = false;
    FScratchHeader->Assign(FSortedView->Entry(Index));
    TZipHeaderInfo& entry = *FScratchHeader;

    if (IsFolderEntry(entry)) {
        const std::string folder = GetOutputFolder();
        if (RecreateDirs && !DirectoryTest(folder)) ForceDirectories(folder);
        // The folder is never made read-only (the file layer applies the
        // read-only bit to files only).
        if (RetainAttributes) FileSetAttr(folder, entry.FExternalAttrs);
        ++S.ExtractedCount;
        return;
    }

    auto skip = [&](TSkipReason reason, const std::string& name) {
        if (OnSkippingFile) OnSkippingFile(this, reason, name, Index, S.SkipRetry);
        RemoveFromTotals();
    };

    // Locate the data behind the local header. Only its two lengths are used.
    if (FEndRecord->ThisDisk() != 0 && static_cast<int64_t>(entry.StartDisk()) != FCurrentDisk)
        S.Engine.SetArchiveStream(OpenDisk(static_cast<int>(std::min<int64_t>(int64_t(entry.StartDisk()) + 1, INT_MAX))));
    const int64_t headerOffset = entry.LocalHeaderOffset();
    if (headerOffset < 0 || headerOffset > INT64_MAX - kLocalHeaderSize - 2 * 0xFFFF - 64)
        throw EFatalUnzipError(LoadZipString(kMsgPrematureEnd));
    TStream& archive = *S.Engine.ArchiveStream();
    archive.SetPosition(headerOffset);
    uint8_t localHeader[kLocalHeaderSize] = {};
    archive.Read(localHeader, kLocalHeaderSize);
    const uint16_t localNameLength = GetLE16(localHeader + 26);
    const int64_t dataPosition = headerOffset + kLocalHeaderSize + localNameLength + GetLE16(localHeader + 28);

    if (IsUndecodedName(entry)) {
        // Report the name as it is stored, since it has no decoded form.
        std::string stored(localNameLength, '\0');
        const int64_t got = archive.Read(stored.data(), localNameLength);
        stored.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
        skip(srCreateError, stored);
        return;
    }
    const std::string shortName = ContainedPath(entry.FShortName);
    if (shortName.empty()) {
        // "." or "..": the name would be the folder itself or its parent.
        skip(srCreateError, entry.FFolder + entry.FShortName);
        return;
    }

    std::string name = GetOutputFolder() + shortName;
    bool skipIt = false;
    if (OnStartUnZip) OnStartUnZip(this, Index, name, skipIt);
    if (skipIt) return;
    if (name.find('\0') != std::string::npos) {
        skip(srCreateError, name);
        return;
    }

    // Entries come folder by folder: the last folder found is not tested again.
    const std::string folder = FolderPart(name);
    if (!folder.empty() && folder != S.KnownFolder) {
        if (!DirectoryExists(folder)) ForceDirectories(folder);
        S.KnownFolder = folder;
    }

    if (entry.IsEncrypted()) {
        archive.SetPosition(dataPosition);
        if (!TestEntryPassword(archive, Index)) {
            skip(srBadPassword, entry.FFolder + entry.FShortName);
            return;
        }
    }
    const int64_t encryptionHeader = entry.IsEncrypted() ? EncryptionHeaderSize() : 0;

    if (OverwriteMode != Always && FileExists(name)) {
        bool replace = false;
        switch (OverwriteMode) {
            case Prompt:
                if (OnPromptForOverwrite) {
                    bool overwriteIt = false;
                    OnPromptForOverwrite(this, overwriteIt, Index, name);
                    replace = overwriteIt;
                } else {
                    std::string question = LoadZipString(kMsgReplaceFile) + EntryFileName(Index) + "?";
                    if (question.size() > kQuestionLimit) question.resize(kQuestionLimit);
                    replace = DoHandleMessage(kMsgFileExistsTitle, question, LoadZipString(kMsgFileExistsTitle), MB_YESNO) == IDYES;
                }
                break;
            case ifNewer:
            case ifOlder: {
                const TDateTime stored = FileDateToDateTime(static_cast<int32_t>(entry.FDosDateTime));
                const TDateTime existing = FileDateToDateTime(FileAge(name));
                replace = OverwriteMode == ifNewer ? stored > existing : stored < existing;
                break;
            }
            default:
                break;
        }
        if (!replace) {
            skip(srNoOverwrite, name);
            return;
        }
    }

    // A method without a decoder is reported and not extracted. No output
    // file is made for it, so an existing file of that name stays as it was.
    const TDecoder decoder = DecoderOf(entry.ActualMethod());
    if (decoder == nullptr) {
        DoHandleMessage(kMsgUnknownMethod, LoadZipString(kMsgUnknownMethod), LoadZipString(kMsgZipErrorTitle), MB_OK);
        RemoveFromTotals();
        return;
    }

    // The output file, with its final size up front.
    bool created = false;
    if (entry.UncompressedSize() >= 0 && entry.CompressedSize() >= 0) {
        bool clearedReadOnly = false;
        for (;;) {
            try {
                S.OutputStream = std::make_unique<TLFNFileStream>(name, fmCreate, FlushFilesOnClose, FStreamBufferSize);
                S.OutputStream->SetSize(entry.UncompressedSize());
                S.OutputStream->SetPosition(0);
                created = true;
            } catch (const EFCreateError&) {
                DropOutputStream(S.OutputStream);
                if (ReplaceReadOnly && !clearedReadOnly) {
                    clearedReadOnly = true;
                    const int32_t attr = FileGetAttr(name);
                    if (attr >= 0) FileSetAttr(name, static_cast<uint32_t>(attr) & ~uint32_t(faReadOnly));
                    continue;
                }
            } catch (const Exception&) {
                DropOutputStream(S.OutputStream);
            }
            break;
        }
    }
    if (!created) {
        skip(srCreateError, name);
        return;
    }

    // Decoding, from the first byte of the data.
    S.Engine.BeginEntry(entry, entry.CompressedSize() - encryptionHeader, S.OutputStream.get());
    bool decoded = false;
    bool authenticated = true;
    try {
        S.Engine.ArchiveStream()->SetPosition(dataPosition + encryptionHeader);
        try {
            decoder(S.Engine);
            decoded = true;
        } catch (const EBiggerThanUncompressed&) {
            // The data runs past the declared size: not decoded.
        }
        if (entry.IsEncrypted()) authenticated = EntryAuthenticated(S.Engine);
        std::unique_ptr<TStream> output = std::move(S.OutputStream);
        if (auto* file = dynamic_cast<TLFNFileStream*>(output.get())) file->Close();
    } catch (...) {
        // A file cut short by an error must not stand in for the entry.
        DropOutputStream(S.OutputStream);
        DeleteOutputFile(name);
        throw;
    }
    if (decoded) {
        // The date first: the attributes may make the file read-only.
        FileSetDate(name, static_cast<int32_t>(ClampDosDateTime(entry.FDosDateTime)));
        // Only the read-only bit is applied, and the file was made writable.
        if (RetainAttributes && (entry.FExternalAttrs & faReadOnly) != 0) FileSetAttr(name, entry.FExternalAttrs);
    }

    // Verdict. Data longer than declared fails whatever the stored CRC-32.
    FCrc32 = S.Engine.Crc32();
    if (decoded && authenticated && (entry.FCrc == 0 || entry.FCrc == FCrc32)) {
        if (OnEndUnZip) OnEndUnZip(this, Index, name);
        ++S.ExtractedCount;
        return;
    }
    DeleteOutputFile(name);
    if (entry.IsEncrypted()) {
        if (OnBadPassword) {
            std::string password = FArchivePassword;
            OnBadPassword(this, Index, password);
            if (password != FArchivePassword) {
                FArchivePassword = password;
                S.RetryEntry = true;
            }
        }
        if (!S.RetryEntry && OnSkippingFile)
            OnSkippingFile(this, srBadPassword, entry.FFolder + entry.FShortName, Index, S.SkipRetry);
    } else if (OnBadCRC) {
        OnBadCRC(this, FCrc32, entry.FCrc, Index);
    }
}
