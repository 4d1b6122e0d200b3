// Opening the archive and loading its central directory: the end record, the
// side file ".zfc", the walk over the central headers, the comments read on
// demand, and the rebuild of a damaged directory from the local headers.
#include <memory>

#include "platform/DriveType.h"
#include "platform/MessagePump.h"
#include "platform/Strings.h"
#include "zip/ZipObj.h"
#include "zip/ZipReader.h"

namespace {

constexpr int64_t kSfxScanStart = 14000;  // an SFX stub is never shorter
constexpr int kScanPumpInterval = 10240;
constexpr int kDataDescriptorSize = 16;   // signature, CRC-32, two 32-bit sizes

// Restores the activity value when a scope ends, on every path.
class TActivityScope {
public:
    explicit TActivityScope(TZipReader& reader) : FReader(reader), FSaved(reader.SwapActivity(1)) {}
    ~TActivityScope() { FReader.SwapActivity(FSaved); }
    TActivityScope(const TActivityScope&) = delete;
    TActivityScope& operator=(const TActivityScope&) = delete;

private:
    TZipReader& FReader;
    uint8_t FSaved;
};

// Up to count bytes at the stream's position; fewer when the stream ends.
std::string ReadText(TStream& stream, int64_t count) {
    std::string text(static_cast<size_t>(count), '\0');
    const int64_t got = count > 0 ? stream.Read(text.data(), count) : 0;
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

// The date of the open archive file in both forms the reader compares: the
// DOS date as the framework keeps it, and the full-resolution stamp that
// notices a rewrite within the DOS date's two seconds.
void TakeArchiveDate(TStream& stream, TDateTime& date, TFileStamp& stamp) {
    date = 0;
    stamp = TFileStamp();
    auto* file = dynamic_cast<TLFNFileStream*>(&stream);
    if (file == nullptr) return;
    TDateTime value;
    if (TryFileDateToDateTime(file->FileDate(), value)) date = value;
    stamp = FileStampOfHandle(file->Handle());
}

}  // namespace

uint8_t TZipReader::SwapActivity(uint8_t Value) {
    const uint8_t previous = FCurrentActivity;
    FCurrentActivity = Value;
    return previous;
}

void TZipReader::LoadZipDirectory() {
    TActivityScope activity(*this);
    try {
        for (;;) {
            try {
                OpenArchive();
                break;
            } catch (const EIncompleteZip&) {
                // Absorbed: the file is closed whatever KeepZipOpen says, and a
                // handler gets the chance to choose another mode.
                FArchiveFile.reset();
                if (!OnInCompleteZip) break;
            }
        }
    } catch (...) {
        ClearArchiveState();
        CloseArchive();
        throw;
    }
    CloseArchive();
}

void TZipReader::OpenArchive() {
    if (!FArchiveFile)
        FArchiveFile = std::make_unique<TLFNFileStream>(FZipName, fmOpenRead | fmShareDenyWrite,
                                                        FlushFilesOnClose, FStreamBufferSize);
    if (FEntryList == nullptr) {
        ReadCentralDirectory(FArchiveFile.get());
        return;
    }
    TDateTime date;
    TFileStamp stamp;
    TakeArchiveDate(*FArchiveFile, date, stamp);
    if (date != FArchiveFileDate || stamp != FArchiveFileStamp) ReadCentralDirectory(FArchiveFile.get());
}

void TZipReader::CloseArchive() {
    if (!KeepZipOpen) FArchiveFile.reset();
}

namespace {

// Moves the archive file back to where it was and closes it unless the disk
// of a spanned archive must stay open.
void EndCommentFetch(TZipReader& reader, bool moved, int64_t position) {
    if (reader.FArchiveFile) reader.FArchiveFile->Seek(moved ? position : 0, soBeginning);
    if (reader.MultiDiskMode() == mdNone) reader.CloseArchive();
}

}  // namespace

std::string TZipReader::EntryComment(int Index) {
    CheckEntryIndex(Index);
    {
        const TZipHeaderInfo* entry = FSortedView->Entry(Index);
        if (!entry->HasComment()) return std::string();
        if (!entry->FComment.empty()) return entry->FComment;
    }
    bool moved = false;
    int64_t position = 0;
    std::string result;
    try {
        OpenArchive();
        // A re-read of the directory frees the records: the entry is taken
        // only now.
        CheckEntryIndex(Index);
        TZipHeaderInfo* entry = FSortedView->Entry(Index);
        if (entry->HasComment() && entry->FComment.empty()) {
            position = FArchiveFile->Position();
            moved = true;
            uint8_t header[46] = {};
            FArchiveFile->Seek(entry->FCentralPos, soBeginning);
            FArchiveFile->Read(header, sizeof header);
            FArchiveFile->Seek(int64_t(GetLE16(header + 28)) + GetLE16(header + 30), soCurrent);
            entry->SetComment(ReadText(*FArchiveFile, GetLE16(header + 32)));
        }
        result = entry->FComment;
    } catch (...) {
        EndCommentFetch(*this, moved, position);
        throw;
    }
    EndCommentFetch(*this, moved, position);
    return result;
}

void TZipReader::SetEntryComment(int Index, const std::string& S) {
    CheckEntryIndex(Index);
    FSortedView->Entry(Index)->SetComment(S);
    FEndRecord->FChanged = true;
}

std::string TZipReader::ArchiveComment() {
    if (FEndRecord->FCommentLength == 0) return std::string();
    if (!FEndRecord->FComment.empty()) return FEndRecord->FComment;
    bool moved = false;
    int64_t position = 0;
    try {
        OpenArchive();
        // A re-read may have changed the end record.
        if (FEndRecord->FCommentLength > 0 && FEndRecord->FComment.empty()) {
            position = FArchiveFile->Position();
            moved = true;
            FArchiveFile->Seek(FEndRecord->FCommentPosition, soBeginning);
            const bool changed = FEndRecord->FChanged;
            FEndRecord->SetComment(ReadText(*FArchiveFile, FEndRecord->FCommentLength));
            FEndRecord->FChanged = changed;
        }
    } catch (...) {
        EndCommentFetch(*this, moved, position);
        throw;
    }
    EndCommentFetch(*this, moved, position);
    return FEndRecord->FComment;
}

void TZipReader::SetArchiveComment(const std::string& S) {
    FEndRecord->SetComment(S);
    FEndRecord->FChanged = true;
}

void TZipReader::ReadCentralDirectory(TStream* Stream) {
    TActivityScope activity(*this);
    TStream* stream = Stream;             // the stream being read
    std::unique_ptr<TFileStream> sideFile;  // closed on every path
    std::unique_ptr<TZipHeaderInfo> current;

    // Preparation. The end record is cleared with the old directory, so that a
    // file that became empty, or got another comment, is not described by
    // what the previous read found. A damaged state belongs to the directory
    // it rebuilt: a changed file may be rebuilt again.
    TakeArchiveDate(*Stream, FArchiveFileDate, FArchiveFileStamp);
    FreeDirectory();
    FEndRecord->Clear();
    FArchiveDamaged = false;

    bool found = FEndRecord->FindEndRecord(*stream);
    if (found && FEndRecord->CentralDirStartDisk() > FEndRecord->ThisDisk()) found = false;

    if (!found) {
        const std::string sideName = ChangeFileExt(FZipName, ".zfc");
        if (FileExists(sideName)) {
            sideFile = std::make_unique<TFileStream>(sideName, fmOpenRead);
            if (FEndRecord->FindEndRecord(*sideFile)) {
                stream = sideFile.get();
                found = true;
            } else {
                sideFile.reset();
            }
        }
    }
    const bool fromSideFile = sideFile != nullptr;

    if (!found) {
        if (OnInCompleteZip) OnInCompleteZip(this, IncompleteZipMode);
        switch (IncompleteZipMode) {
            case izAssumeNotAZip:
                throw ENotAZipFile(LoadZipString(kMsgNotAZipFile));
            case izAssumeMulti:
                throw EIncompleteZip(LoadZipString(kMsgIncompleteZip));
            case izAssumeBad:
                if (!ScanLocalHeaders(*stream, current)) {
                    ClearArchiveState();
                    throw EBadZipFile(LoadZipString(kMsgNotAZipFile));
                }
                break;
        }
    } else {
        const uint32_t thisDisk = FEndRecord->ThisDisk();
        FCurrentDisk = fromSideFile ? 0 : static_cast<int32_t>(thisDisk);
        if (thisDisk == 0) {
            SetMultiDiskMode(mdNone);
        } else if (MultiDiskMode() == mdNone) {
            const std::string root = UpperCase(FZipName.substr(0, 3));
            SetMultiDiskMode(root.size() == 3 && root[1] == ':' && IsRemovableDrive(root) ? mdRemovableDisks
                                                                                          : mdSplitFiles);
        }
        if (FEndRecord->TotalEntries() > 0) {
            const uint32_t centralDisk = FEndRecord->CentralDirStartDisk();
            if (!fromSideFile && MultiDiskMode() != mdNone && int64_t(centralDisk) != FCurrentDisk)
                stream = OpenDisk(static_cast<int>(centralDisk + 1));
            // An offset the stream cannot seek to reads as the end of the
            // file, where no header stands.
            if (stream->Seek(fromSideFile ? 0 : FEndRecord->CentralDirOffset(), soBeginning) < 0)
                stream->Seek(0, soEnd);
        }
    }

    if (FEntryList == nullptr || FEntryList->Count() == 0) {
        FreeDirectory();
        FEntryList = new TSortedZip(dupError);
        FEntryList->FSortOrder = ByNone;
        FSortedView = FEntryList;
    }
    FDiskCount = static_cast<int32_t>(FEndRecord->ThisDisk() + 1);

    // Header loop. A header whose extra length claims bytes that are not
    // there makes the next read fail; that read is tried once more from where
    // the claimed extra field began.
    TZipHeaderInfo* pending = nullptr;
    uint16_t pendingExtra = 0;
    int32_t counter = 0;
    // The directory cannot be read as it stands: rebuild it from the local
    // headers (the remaining passes then match central headers against the
    // rebuilt entries), or give the archive up.
    auto rescanOrFail = [&] {
        pending = nullptr;
        if (ScanLocalHeaders(*stream, current)) return;
        current.reset();
        ClearArchiveState();
        throw EBadZipFile(LoadZipString(kMsgNotAZipFile));
    };
    while (int64_t(counter) < FEndRecord->TotalEntries()) {
        if (DoProcessMessages) ProcessMessages();
        current.reset(NewHeaderRecord());
        TNextDiskHandler nextDisk;
        if (!FArchiveDamaged && MultiDiskMode() != mdNone)
            nextDisk = [this](TZipHeaderInfo& record, TStream*& s) { OpenNextDisk(record, s); };
        bool ok = current->ReadCentralHeader(stream, nextDisk);
        if (!ok && pendingExtra > 0) {
            if (pending != nullptr) pending->FCentralExtraLength = 0;
            stream->Seek(-int64_t(pendingExtra), soCurrent);
            pending = nullptr;
            ok = current->ReadCentralHeader(stream, nextDisk);
        }
        pendingExtra = 0;

        if (!ok) {
            if (FArchiveDamaged) {
                current.reset();
                break;
            }
            if (MultiDiskMode() != mdNone) {
                current.reset();
                ClearArchiveState();
                throw EBadZipFile(LoadZipString(kMsgNotAZipFile));
            }
            rescanOrFail();
            counter = 0;
            continue;
        }

        if (FArchiveDamaged) {
            // Matching mode: a central header completes the rebuilt entry at
            // its local-header offset, which the scan found and keeps.
            int index;
            if (FEntryList->Find(current.get(), index)) {
                TZipHeaderInfo* entry = FEntryList->Entry(index);
                const int64_t offset = entry->LocalHeaderOffset();
                entry->Assign(current.get());
                entry->SetLocalHeaderOffset(offset);
                pending = entry;
            }
            stream->Seek(int64_t(current->FCentralExtraLength) + current->FCommentLength, soCurrent);
            current.reset();
            ++counter;
            continue;
        }

        TZipHeaderInfo* record = current.get();
        try {
            FEntryList->Add(record);
            current.release();
        } catch (...) {
            // Two headers naming the same local header: the directory cannot
            // be trusted, so it is rebuilt from the local headers.
            rescanOrFail();
            counter = 0;
            continue;
        }
        // The comment of a spanned directory is taken while its disk is open,
        // and that of a side file's directory while the side file is: both
        // straight from the stream being read, behind the extra field.
        stream->Seek(record->FCentralExtraLength, soCurrent);
        if ((FEndRecord->ThisDisk() > 0 || fromSideFile) && record->HasComment())
            record->SetComment(ReadText(*stream, record->FCommentLength));
        else
            stream->Seek(record->FCommentLength, soCurrent);
        if (record->FCentralExtraLength > 0) {
            pendingExtra = record->FCentralExtraLength;
            pending = record;
        }
        ++counter;
    }

    // The archive comment of a spanned archive or of a side file is loaded
    // now, while the file that holds it is open.
    if ((FEndRecord->ThisDisk() > 0 || fromSideFile) && FEndRecord->HasComment()) {
        if (!fromSideFile) {
            if (int64_t(FCurrentDisk) != int64_t(FEndRecord->ThisDisk()))
                OpenDisk(static_cast<int>(FEndRecord->ThisDisk() + 1));
            ArchiveComment();
        } else {
            sideFile->Seek(FEndRecord->FCommentPosition, soBeginning);
            FEndRecord->SetComment(ReadText(*sideFile, FEndRecord->FCommentLength));
            FEndRecord->FChanged = false;
        }
    }

    FCurrentDisk = fromSideFile ? 0 : static_cast<int32_t>(FEndRecord->ThisDisk());
    ApplySortMode(SortMode);
}

// Search for the first local-header signature, byte by byte from the start
// offset, then walk from header to header by the sizes each one states.
bool TZipReader::ScanLocalHeaders(TStream& Stream, std::unique_ptr<TZipHeaderInfo>& Current) {
    if (FArchiveDamaged) return false;
    FArchiveDamaged = true;
    FreeDirectory();

    const int64_t start = SameText(ExtractFileExt(FZipName), ".EXE") ? kSfxScanStart : 0;
    Stream.Seek(start, soBeginning);

    const uint8_t* sig = LocalSignatureBytes;
    int64_t skipped = 0;
    uint8_t last = 0;
    uint8_t version[2] = {};
    int64_t count = Stream.Read(&last, 1);
    int64_t versionCount = 0;
    for (;;) {
        while (count == 1 && last != sig[0]) {
            ++skipped;
            if (DoProcessMessages && skipped % kScanPumpInterval == 0) ProcessMessages();
            count = Stream.Read(&last, 1);
        }
        if (count == 1) count = Stream.Read(&last, 1);
        if (count == 1 && last != sig[1]) continue;
        count = Stream.Read(&last, 1);
        if (count == 1 && last != sig[2]) continue;
        count = Stream.Read(&last, 1);
        if (count == 1 && last != sig[3]) continue;
        // The version needed to extract follows; a high byte of 10 or more
        // is no version any writer has produced.
        versionCount = Stream.Read(version, 2);
        count = versionCount;
        if (versionCount == 2 && version[1] >= 10) continue;
        break;
    }
    if (versionCount < 2) return false;

    Stream.Seek(-6, soCurrent);
    FEntryList = new TSortedZip(dupError);
    FEntryList->FSortOrder = ByNone;
    FSortedView = FEntryList;

    Current.reset(NewHeaderRecord());
    while (Current->ReadLocalHeader(Stream)) {
        if (DoProcessMessages) ProcessMessages();
        TZipHeaderInfo* record = Current.get();
        FEntryList->Add(record);
        Current.release();
        // The data follows the name and the local extra field. Sizes come
        // from the archive: a negative one, or a sum beyond 64 bits, ends the
        // walk here.
        int64_t skip = record->CompressedSize();
        if (skip < 0 || __builtin_add_overflow(skip, int64_t(record->FLocalExtraLength), &skip) ||
            (record->HasDataDescriptor() && __builtin_add_overflow(skip, int64_t(kDataDescriptorSize), &skip))) {
            Current.reset(NewHeaderRecord());
            break;
        }
        if (Stream.Seek(skip, soCurrent) < 0) Stream.Seek(0, soEnd);
        Current.reset(NewHeaderRecord());
    }
    Current.reset();

    FEndRecord->SetThisDisk(0);
    FCurrentDisk = 0;
    FEndRecord->SetCentralDirOffset(Stream.Position());
    FEndRecord->SetTotalEntries(EntryCount());
    FDiskCount = static_cast<int32_t>(FEndRecord->ThisDisk() + 1);
    return true;
}
