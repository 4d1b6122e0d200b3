// Opening the archive and loading its central directory: the end record, the
// side file ".zfc", the walk over the central headers, the comments read on
// demand, and the rebuild of a damaged directory from the local headers.
#include <climits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/DriveType.h"
#include "platform/core/Strings.h"
#include "platform/desktop/MessagePump.h"
#include "zip/DataDescriptor.h"
#include "zip/ScopedValue.h"
#include "zip/ZipObj.h"
#include "zip/ZipReader.h"

namespace {

constexpr int64_t kSfxScanStart = 14000;  // an SFX stub is never shorter
constexpr int kScanPumpInterval = 10240;

// Whether a central header's signature stands at the stream's position,
// which stays where it was.
bool CentralSignatureAt(TStream& Stream) {
    const int64_t position = Stream.Position();
    uint8_t signature[4] = {};
    const int64_t got = Stream.Read(signature, 4);
    Stream.SetPosition(position);
    return got == 4 && GetLE32(signature) == CentralSignature;
}

}  // namespace

std::string ReadText(TStream& stream, int64_t count) {
    std::string text(static_cast<size_t>(count), '\0');
    const int64_t got = count > 0 ? stream.Read(text.data(), count) : 0;
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

void TakeArchiveDate(TStream& stream, TDateTime& date, TFileStamp& stamp) {
    date = 0;
    stamp = TFileStamp();
    auto* file = dynamic_cast<TLFNFileStream*>(&stream);
    if (file == nullptr) return;
    TDateTime value;
    if (TryFileDateToDateTime(file->FileDate(), value)) date = value;
    stamp = FileStampOfHandle(file->Handle());
}

void TZipReader::LoadZipDirectory() {
    CheckNotBusy();
    TScopedValue<bool> busy(FBusy, true);
    TScopedValue<uint8_t> activity(FCurrentActivity, kActivityBusy);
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
                                                        FlushFilesOnClose, kStreamBufferSize);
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

// Moves the archive file back to where it was and closes it unless the disk
// of a spanned archive must stay open.
void TZipReader::EndCommentFetch(bool Moved, int64_t Position) {
    if (FArchiveFile) FArchiveFile->Seek(Moved ? Position : 0, soBeginning);
    if (MultiDiskMode() == mdNone) CloseArchive();
}

std::string TZipReader::EntryComment(int Index) {
    CheckEntryIndex(Index);
    {
        const TZipHeaderInfo* entry = SortedView()->Entry(Index);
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
        TZipHeaderInfo* entry = SortedView()->Entry(Index);
        if (entry->HasComment() && entry->FComment.empty()) {
            position = FArchiveFile->Position();
            moved = true;
            uint8_t header[kCentralHeaderSize] = {};
            FArchiveFile->Seek(entry->FCentralPos, soBeginning);
            FArchiveFile->Read(header, sizeof header);
            const TCentralHeaderFields fields = ParseCentralHeader(header);
            FArchiveFile->Seek(int64_t(fields.Shared.NameLength) + fields.Shared.ExtraLength, soCurrent);
            entry->SetComment(ReadText(*FArchiveFile, fields.CommentLength));
        }
        result = entry->FComment;
    } catch (...) {
        EndCommentFetch(moved, position);
        throw;
    }
    EndCommentFetch(moved, position);
    return result;
}

void TZipReader::SetEntryComment(int Index, const std::string& S) {
    CheckEntryIndex(Index);
    SortedView()->Entry(Index)->SetComment(S);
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
        EndCommentFetch(moved, position);
        throw;
    }
    EndCommentFetch(moved, position);
    return FEndRecord->FComment;
}

void TZipReader::SetArchiveComment(const std::string& S) {
    FEndRecord->SetComment(S);
    FEndRecord->FChanged = true;
}

// The reading context of one directory load: the stream being read (the
// archive, a disk of it, or the side file), the side file (closed on every
// path), the record being read, and the header loop's counters.
struct TDirectoryRead {
    TStream* Archive = nullptr;  // the stream the load began with
    TStream* Stream = nullptr;
    std::unique_ptr<TFileStream> SideFile;
    std::unique_ptr<TZipHeaderInfo> Current;
    // The last entry added with an extra field, and that field's length: a
    // header whose extra length claims bytes that are not there makes the
    // next read fail, and that read is tried once more from where the claimed
    // extra field began.
    TZipHeaderInfo* Pending = nullptr;
    uint16_t PendingExtra = 0;
    int32_t Counter = 0;
    // Entries whose data cannot be found, in the order read; they join the
    // directory behind the others once every header is read, since their
    // disk and offset are no place to sort them by.
    std::vector<std::unique_ptr<TZipHeaderInfo>> Unreadable;
    // After a rebuild: the rebuilt entries that a central header completed,
    // and the headers that matched none by its offset.
    std::unordered_set<const TZipHeaderInfo*> Claimed;
    std::vector<std::unique_ptr<TZipHeaderInfo>> Unmatched;
    bool FromSideFile() const { return SideFile != nullptr; }
};

// The steps in order: forget the old directory, locate the end record (with
// the side file), handle a missing one or seek to the directory, read the
// central headers, load the comments held by the file being read.
void TZipReader::ReadCentralDirectory(TStream* Stream) {
    TScopedValue<uint8_t> activity(FCurrentActivity, kActivityBusy);
    TDirectoryRead read;
    read.Archive = Stream;
    read.Stream = Stream;
    ForgetDirectory(*Stream);
    if (LocateEndRecord(read))
        SeekToDirectory(read);
    else
        HandleMissingEndRecord(read);
    if (FEntryList == nullptr || FEntryList->Count() == 0) NewEntryList();
    FDiskCount = static_cast<int32_t>(FEndRecord->ThisDisk() + 1);
    ReadCentralHeaders(read);
    LoadHeldComments(read);
    FCurrentDisk = read.FromSideFile() ? 0 : static_cast<int32_t>(FEndRecord->ThisDisk());
    ApplySortMode(SortMode);
}

// The end record is cleared with the old directory, so that a file that
// became empty, or got another comment, is not described by what the
// previous read found. A damaged state belongs to the directory it rebuilt:
// a changed file may be rebuilt again.
void TZipReader::ForgetDirectory(TStream& Stream) {
    TakeArchiveDate(Stream, FArchiveFileDate, FArchiveFileStamp);
    FreeDirectory();
    FEndRecord->Clear();
    FArchiveDamaged = false;
}

// An end record that names a later disk for the directory than its own is
// no end record. Without one in the archive, the side file ".zfc" may hold
// the directory.
bool TZipReader::LocateEndRecord(TDirectoryRead& Read) {
    if (FEndRecord->FindEndRecord(*Read.Stream) && FEndRecord->CentralDirStartDisk() <= FEndRecord->ThisDisk())
        return true;
    const std::string sideName = ChangeFileExt(FZipName, ".zfc");
    if (!FileExists(sideName)) return false;
    Read.SideFile = std::make_unique<TFileStream>(sideName, fmOpenRead);
    if (FEndRecord->FindEndRecord(*Read.SideFile)) {
        Read.Stream = Read.SideFile.get();
        return true;
    }
    Read.SideFile.reset();
    return false;
}

void TZipReader::HandleMissingEndRecord(TDirectoryRead& Read) {
    if (OnInCompleteZip) OnInCompleteZip(this, IncompleteZipMode);
    switch (IncompleteZipMode) {
        case izAssumeNotAZip:
            throw ENotAZipFile(LoadZipString(kMsgNotAZipFile));
        case izAssumeMulti:
            throw EIncompleteZip(LoadZipString(kMsgIncompleteZip));
        case izAssumeBad:
            if (!ScanLocalHeaders(*Read.Stream, Read.Current)) {
                ClearArchiveState();
                throw EBadZipFile(LoadZipString(kMsgNotAZipFile));
            }
            break;
    }
}

// Takes the disk values of the end record and moves to the first central
// header. An offset the stream cannot seek to reads as the end of the file,
// where no header stands.
void TZipReader::SeekToDirectory(TDirectoryRead& Read) {
    const uint32_t thisDisk = FEndRecord->ThisDisk();
    if (thisDisk >= uint32_t(INT32_MAX)) {
        // A disk number that no disk can have, negative as a signed number
        // or one whose count of disks overflows: the directory cannot be
        // read, and one file of a set cannot rebuild it.
        FailDirectory(Read);
    }
    FCurrentDisk = Read.FromSideFile() ? 0 : static_cast<int32_t>(thisDisk);
    if (thisDisk == 0) {
        SetMultiDiskMode(mdNone);
    } else if (MultiDiskMode() == mdNone) {
        const std::string root = UpperCase(FZipName.substr(0, 3));
        SetMultiDiskMode(root.size() == 3 && root[1] == ':' && IsRemovableDrive(root) ? mdRemovableDisks
                                                                                      : mdSplitFiles);
    }
    // A count of 0 is an empty archive unless a classic one-disk directory
    // states a size: its count may have wrapped.
    if (FEndRecord->TotalEntries() == 0 && !ClassicDirectoryMayWrap()) return;
    const uint32_t centralDisk = FEndRecord->CentralDirStartDisk();
    if (!Read.FromSideFile() && MultiDiskMode() != mdNone && int64_t(centralDisk) != FCurrentDisk)
        Read.Stream = OpenDisk(static_cast<int>(centralDisk + 1));
    if (Read.Stream->Seek(Read.FromSideFile() ? 0 : FEndRecord->CentralDirOffset(), soBeginning) < 0)
        Read.Stream->Seek(0, soEnd);
}

// One central header after another. In a damaged archive each one completes
// the rebuilt entry it matches, until a header cannot be read: the count of
// the end record no longer holds. Otherwise an unreadable header or a
// duplicate entry makes the directory untrustworthy: it is rebuilt from the
// local headers, or, on more than one disk, given up. The entries whose data
// cannot be found come last.
void TZipReader::ReadCentralHeaders(TDirectoryRead& Read) {
    while (FArchiveDamaged || int64_t(Read.Counter) < FEndRecord->TotalEntries() || MoreHeadersInDirectory(Read)) {
        if (DoProcessMessages) ProcessMessages();
        Read.Current = NewHeaderRecord();
        if (!ReadHeaderWithRetry(Read)) {
            if (FArchiveDamaged) {
                Read.Current.reset();
                break;
            }
            if (MultiDiskMode() != mdNone) FailDirectory(Read);
            RebuildOrFail(Read);
            continue;
        }
        if (FArchiveDamaged) {
            MatchRebuiltEntry(Read);
        } else if (!AddCentralEntry(Read)) {
            RebuildOrFail(Read);
            continue;
        }
        ++Read.Counter;
    }
    ClaimRebuiltEntriesByName(Read);
    for (auto& record : Read.Unreadable) {
        FEntryList->Insert(FEntryList->Count(), record.get());
        record.release();
    }
    Read.Unreadable.clear();
}

// The 16-bit entry count of a classic end record wraps beyond 65,535
// entries: central headers that go on within the directory's stated size are
// read as well. Only for a one-file archive without a Zip64 end record, whose
// count and size are the classic ones.
bool TZipReader::ClassicDirectoryMayWrap() const {
    return FEndRecord->ThisDisk() == 0 && !FEndRecord->HasZip64EndRecord() && FEndRecord->FCentralDirSize != 0 &&
           !TZip64Field32::Defers(FEndRecord->FCentralDirSize);
}

bool TZipReader::MoreHeadersInDirectory(TDirectoryRead& Read) {
    if (FArchiveDamaged || Read.FromSideFile() || !ClassicDirectoryMayWrap()) return false;
    const int64_t position = Read.Stream->Position();
    if (position >= int64_t(FEndRecord->CentralDirOffset()) + int64_t(FEndRecord->FCentralDirSize)) return false;
    return CentralSignatureAt(*Read.Stream);
}

bool TZipReader::ReadHeaderWithRetry(TDirectoryRead& Read) {
    TNextDiskHandler nextDisk;
    if (!FArchiveDamaged && MultiDiskMode() != mdNone)
        nextDisk = [this](TZipHeaderInfo& record, TStream*& s) { OpenNextDisk(record, s); };
    bool ok = Read.Current->ReadCentralHeader(Read.Stream, nextDisk);
    if (!ok && Read.PendingExtra > 0) {
        if (Read.Pending != nullptr) Read.Pending->FCentralExtraLength = 0;
        Read.Stream->Seek(-int64_t(Read.PendingExtra), soCurrent);
        Read.Pending = nullptr;
        ok = Read.Current->ReadCentralHeader(Read.Stream, nextDisk);
    }
    Read.PendingExtra = 0;
    return ok;
}

void TZipReader::FailDirectory(TDirectoryRead& Read) {
    Read.Current.reset();
    ClearArchiveState();
    throw EBadZipFile(LoadZipString(kMsgNotAZipFile));
}

// The directory cannot be read as it stands: rebuild it from the local
// headers of the one file (the loop then starts over, matching central
// headers against the rebuilt entries), or give the archive up. An archive
// whose end record says it spans disks is never rebuilt from one of them.
void TZipReader::RebuildOrFail(TDirectoryRead& Read) {
    if (IsMultiDisk()) FailDirectory(Read);
    // Headers were read where the end record puts the directory: it is
    // there, even when the walk stops short of it at a local header it
    // cannot pass; the central headers are then read from there.
    const int64_t directory = Read.Counter > 0 && !Read.FromSideFile() ? FEndRecord->CentralDirOffset() : -1;
    Read.Pending = nullptr;
    Read.Counter = 0;
    Read.Unreadable.clear();
    Read.Unmatched.clear();
    Read.Claimed.clear();
    if (!ScanLocalHeaders(*Read.Stream, Read.Current)) FailDirectory(Read);
    if (directory >= 0 && !CentralSignatureAt(*Read.Stream)) Read.Stream->Seek(directory, soBeginning);
}

// A central header completes the rebuilt entry at its local-header offset,
// which the scan found and keeps; a second copy of the header that completed
// it adds nothing. One that names no such entry waits for the end of the
// directory.
void TZipReader::MatchRebuiltEntry(TDirectoryRead& Read) {
    TZipHeaderInfo* header = Read.Current.get();
    Read.Stream->Seek(int64_t(header->FCentralExtraLength) + header->FCommentLength, soCurrent);
    int index;
    if (header->Unreadable() || !FEntryList->Find(header, index)) {
        Read.Unmatched.push_back(std::move(Read.Current));
        return;
    }
    TZipHeaderInfo* entry = FEntryList->Entry(index);
    if (Read.Claimed.insert(entry).second) {
        const int64_t offset = entry->LocalHeaderOffset();
        entry->Assign(header);
        entry->SetLocalHeaderOffset(offset);
        Read.Pending = entry;
    } else if (entry->FFolder != header->FFolder || entry->FShortName != header->FShortName) {
        Read.Unmatched.push_back(std::move(Read.Current));
        return;
    }
    Read.Current.reset();
}

// The central headers that matched no rebuilt entry by its offset (a file
// cut out of a longer one, or one behind data that its offsets do not
// count) each claim a rebuilt entry of their name that no header completed;
// that entry keeps what its local header said. A header that claims none
// is an entry whose data was not found.
void TZipReader::ClaimRebuiltEntriesByName(TDirectoryRead& Read) {
    if (Read.Unmatched.empty()) return;
    std::unordered_multimap<std::string, const TZipHeaderInfo*> byName;
    for (int i = 0; i < FEntryList->Count(); ++i) {
        const TZipHeaderInfo* entry = FEntryList->Entry(i);
        if (Read.Claimed.count(entry) == 0) byName.emplace(entry->FFolder + entry->FShortName, entry);
    }
    std::unordered_set<std::string> reported;
    for (auto& header : Read.Unmatched) {
        const auto found = byName.find(header->FFolder + header->FShortName);
        if (found != byName.end()) {
            byName.erase(found);
            continue;
        }
        // A copy of a header reported already adds nothing.
        const std::string key = header->FFolder + header->FShortName + '\0' + std::to_string(header->StartDisk()) +
                                ':' + std::to_string(header->LocalHeaderOffset());
        if (!reported.insert(key).second) continue;
        header->FDataMissing = true;
        Read.Unreadable.push_back(std::move(header));
    }
    Read.Unmatched.clear();
}

// False for a second header naming the same local header. The comment of a
// spanned directory is taken while its disk is open, and that of a side
// file's directory while the side file is: both straight from the stream
// being read, behind the extra field. An entry whose disk or offset is not
// known is held apart, and is no duplicate of any.
bool TZipReader::AddCentralEntry(TDirectoryRead& Read) {
    TZipHeaderInfo* record = Read.Current.get();
    if (record->Unreadable()) {
        Read.Unreadable.push_back(std::move(Read.Current));
    } else {
        try {
            FEntryList->Add(record);
            Read.Current.release();
        } catch (...) {
            return false;
        }
    }
    Read.Stream->Seek(record->FCentralExtraLength, soCurrent);
    if ((FEndRecord->ThisDisk() > 0 || Read.FromSideFile()) && record->HasComment())
        record->SetComment(ReadText(*Read.Stream, record->FCommentLength));
    else
        Read.Stream->Seek(record->FCommentLength, soCurrent);
    if (record->FCentralExtraLength > 0) {
        Read.PendingExtra = record->FCentralExtraLength;
        Read.Pending = record;
    }
    return true;
}

// The archive comment of a spanned archive or of a side file is loaded now,
// while the file that holds it is open.
void TZipReader::LoadHeldComments(TDirectoryRead& Read) {
    if (!(FEndRecord->ThisDisk() > 0 || Read.FromSideFile()) || !FEndRecord->HasComment()) return;
    if (!Read.FromSideFile()) {
        if (int64_t(FCurrentDisk) != int64_t(FEndRecord->ThisDisk()))
            OpenDisk(static_cast<int>(FEndRecord->ThisDisk() + 1));
        ArchiveComment();
        return;
    }
    Read.SideFile->Seek(FEndRecord->FCommentPosition, soBeginning);
    FEndRecord->SetComment(ReadText(*Read.SideFile, FEndRecord->FCommentLength));
    FEndRecord->FChanged = false;
}

// Search for the first local-header signature, byte by byte from the start
// offset, then walk from header to header by the sizes each one states.
bool TZipReader::ScanLocalHeaders(TStream& Stream, std::unique_ptr<TZipHeaderInfo>& Current) {
    if (FArchiveDamaged) return false;
    FArchiveDamaged = true;
    FreeDirectory();

    const int64_t start = SameText(ExtractFileExt(FZipName), ".EXE") ? kSfxScanStart : 0;
    Stream.Seek(start, soBeginning);
    if (!FindFirstLocalHeader(Stream)) return false;

    Stream.Seek(-6, soCurrent);
    NewEntryList();
    WalkLocalHeaders(Stream, Current);

    FEndRecord->SetThisDisk(0);
    FCurrentDisk = 0;
    FEndRecord->SetCentralDirOffset(Stream.Position());
    FEndRecord->SetTotalEntries(EntryCount());
    FDiskCount = static_cast<int32_t>(FEndRecord->ThisDisk() + 1);
    return true;
}

// True with the stream behind a local-header signature and the two bytes of
// the version that follow it. A version whose high byte is 10 or more is no
// version any writer has produced: the search goes on.
bool TZipReader::FindFirstLocalHeader(TStream& Stream) {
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
        versionCount = Stream.Read(version, 2);
        count = versionCount;
        if (versionCount == 2 && version[1] >= 10) continue;
        break;
    }
    return versionCount == 2;
}

// A streaming writer's entry (bit 3) has its CRC-32 and sizes in the data
// descriptor behind its data. With a descriptor that fits, the entry takes
// its values and the walk goes on behind it: true. Otherwise the entry's
// CRC-32 stays unknown, and it fails when extracted; the walk goes on
// behind a deflate stream that ended where a header follows (true), or as the
// local header's sizes say (false, the stream back behind the name).
bool TZipReader::TakeDataDescriptor(TStream& Stream, TZipHeaderInfo& Record) {
    const int64_t afterName = Stream.Position();
    const int64_t dataStart = afterName + Record.FLocalExtraLength;
    TDataDescriptor descriptor;
    Stream.SetPosition(dataStart);
    if (!Record.IsEncrypted() && FindDataDescriptor(Stream, Record.ActualMethod(), descriptor)) {
        Record.FCrc = descriptor.Crc;
        Record.SetCompressedSize(descriptor.CompressedSize);
        Record.SetUncompressedSize(descriptor.UncompressedSize);
        Stream.SetPosition(dataStart + descriptor.CompressedSize + descriptor.Length);
        return true;
    }
    // Encrypted data cannot be searched; where the local header states the
    // CRC-32 and sizes (writers that could seek back), a descriptor behind the
    // data that states the same confirms them.
    int64_t behind;
    if (Record.IsEncrypted() && Record.CompressedSize() > 0 &&
        !__builtin_add_overflow(dataStart, Record.CompressedSize(), &behind)) {
        Stream.SetPosition(behind);
        if (DescriptorConfirms(Stream, Record.FCrc, Record.CompressedSize(), Record.UncompressedSize(), descriptor)) {
            Stream.SetPosition(behind + descriptor.Length);
            return true;
        }
    }
    Record.FCrcUnknown = true;
    if (!Record.IsEncrypted() && Record.ActualMethod() == kMethodDeflated && descriptor.CompressedSize > 0) {
        // The four forms of a descriptor, with and without the signature.
        for (int length : {kDataDescriptorSize, kDataDescriptorSize - 4, kZip64DataDescriptorSize,
                           kZip64DataDescriptorSize - 4}) {
            uint8_t signature[4] = {};
            Stream.SetPosition(dataStart + descriptor.CompressedSize + length);
            const uint32_t found = Stream.Read(signature, 4) == 4 ? GetLE32(signature) : 0;
            if (found == LocalSignature || found == CentralSignature) {
                Stream.SetPosition(dataStart + descriptor.CompressedSize + length);
                return true;
            }
        }
    }
    Stream.SetPosition(afterName);
    return false;
}

// The data follows the name and the local extra field. Sizes come from the
// archive: a negative one, or a sum beyond 64 bits, ends the walk there.
void TZipReader::WalkLocalHeaders(TStream& Stream, std::unique_ptr<TZipHeaderInfo>& Current) {
    Current = NewHeaderRecord();
    while (Current->ReadLocalHeader(Stream)) {
        if (DoProcessMessages) ProcessMessages();
        TZipHeaderInfo* record = Current.get();
        FEntryList->Add(record);
        Current.release();
        if (record->HasDataDescriptor() && TakeDataDescriptor(Stream, *record)) {
            Current = NewHeaderRecord();
            continue;
        }
        int64_t skip = record->CompressedSize();
        if (skip < 0 || __builtin_add_overflow(skip, int64_t(record->FLocalExtraLength), &skip) ||
            (record->HasDataDescriptor() && __builtin_add_overflow(skip, int64_t(kDataDescriptorSize), &skip))) {
            Current = NewHeaderRecord();
            break;
        }
        if (Stream.Seek(skip, soCurrent) < 0) Stream.Seek(0, soEnd);
        Current = NewHeaderRecord();
    }
    Current.reset();
}
