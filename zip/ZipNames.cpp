// The archive name, the destination folder and the folder parts removed from
// stored folders, with the dialogs that "?" opens; and the entries' stored
// names as paths below the destination.
#include "zip/ZipNames.h"

#include <memory>

#include "platform/core/Files.h"
#include "platform/core/Strings.h"
#include "platform/desktop/Dialogs.h"
#include "zip/ZipReader.h"

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsDots(const std::string& part) { return part == "." || part == ".."; }

// The name up to the first "." of its file-name part. Linux paths split at
// "/" as well as at "\" and ":", so a dotted folder never shortens the stem.
std::string ArchiveStemOf(const std::string& name) {
    const size_t last = LastPathDelimiter(name);
    const size_t start = last == std::string::npos ? 0 : last + 1;
    const size_t dot = name.find('.', start);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// The split appends one backslash to the folder. It stands for the separator
// itself, unless the folder kept its delimiter: a ":", or a "\" that begins
// the name or follows another "\" or ":". Then it was added and goes again.
std::string StoredEntryName(const TZipHeaderInfo& Entry) {
    const std::string& folder = Entry.FFolder;
    const size_t n = folder.size();
    if (n >= 2 && (folder[n - 2] == ':' || folder[n - 2] == '\\')) return folder.substr(0, n - 1) + Entry.FShortName;
    return folder + Entry.FShortName;
}

std::string NamePart(const std::string& Path) {
    const size_t pos = LastPathDelimiter(Path, false);
    return pos == std::string::npos ? Path : Path.substr(pos + 1);
}

std::string StoredFolderPart(const TZipHeaderInfo& Entry) {
    const std::string name = StoredEntryName(Entry);
    const size_t pos = LastPathDelimiter(name, false);
    return pos == std::string::npos ? std::string() : name.substr(0, pos + 1);
}

bool IsUndecodedName(const TZipHeaderInfo& Entry) {
    return Entry.FShortName.empty() && Entry.FFolder.empty() && Entry.FNameLength > 0;
}

// Data is what the entry declares it unpacks to; a directory of a streaming
// writer may still carry the two bytes of an empty deflate stream. An entry
// without a name stands for the destination itself only when it holds no
// bytes at all.
bool IsFolderEntry(const TZipHeaderInfo& Entry) {
    if (IsUndecodedName(Entry) || Entry.UncompressedSize() != 0) return false;
    const std::string name = StoredEntryName(Entry);
    return name.empty() ? Entry.CompressedSize() == 0 : IsPathDelimiter(name.back());
}

std::string ContainedPath(const std::string& Path) {
    size_t i = 0;
    for (;;) {
        if (i < Path.size() && IsPathDelimiter(Path[i])) {
            ++i;
        } else if (i + 1 < Path.size() && IsDriveLetter(Path[i]) && Path[i + 1] == ':') {
            i += 2;
        } else {
            break;
        }
    }
    std::string result;
    while (i < Path.size()) {
        size_t end = i;
        while (end < Path.size() && !IsPathDelimiter(Path[end])) ++end;
        const size_t len = end - i;
        const bool dots = (len == 1 && Path[i] == '.') || (len == 2 && Path[i] == '.' && Path[i + 1] == '.');
        if (len > 0 && !dots) {
            if (!result.empty()) result += '\\';
            result.append(Path, i, len);
        }
        i = end + 1;
    }
    return result;
}

// The name's own last part must be a name: its drive, when it is all that
// stands before it, goes with the containment rule.
std::string OutputFileName(const TZipHeaderInfo& Entry) {
    const std::string name = StoredEntryName(Entry);
    const std::string last = NamePart(name);
    if (last.empty() || IsDots(last)) return std::string();
    const std::string contained = ContainedPath(name);
    return contained.empty() ? std::string() : NamePart(contained);
}

std::string TZipReader::EntryStoredName(int Index) const {
    CheckEntryIndex(Index);
    return StoredEntryName(*SortedView()->Entry(Index));
}

// Names are compared exactly: on Linux "A.zip" and "a.zip" are two files, so
// a name differing only in case is a new archive.
void TZipReader::SetZipName(const std::string& Value) {
    if (ComponentState() & csDesigning) {
        FZipName = Value;
        return;
    }
    if (Value == FZipName) return;
    CheckNotBusy();
    std::string name = Value;
    if (!Value.empty() && Value.back() == '?') {
        // "C:\" as the fallback start has no Linux meaning: the current
        // folder stands in for it.
        std::string folder = ExtractFileDir(Value);
        if (!folder.empty()) folder = IncludeTrailingBackslash(folder);
        const std::string initialDir = !folder.empty() && DirectoryExists(folder) ? folder : GetCurrentDir();
        // Owned by the reader while it is open, and freed here on every path.
        auto dialog = std::make_unique<TOpenDialog>(this);
        dialog->Title = LoadZipString(kMsgOpenZipTitle);
        dialog->Filter = LoadZipString(kMsgOpenZipFilter);
        dialog->InitialDir = initialDir;
        if (!dialog->Execute()) throw EUserCanceled(LoadZipString(kMsgZipNameCanceled));
        name = dialog->FileName;
    }
    FZipName = name;
    FArchiveStem = ArchiveStemOf(name);
    ForgetArchive();  // the file is closed even with KeepZipOpen
}

void TZipReader::SetDestDir(const std::string& Value) {
    if (Value != "?") {
        FDestDir = Value;
    } else {
        // An empty destination is the current folder, so the dialog starts
        // there rather than at the root that "\" would name.
        std::string start = FDestDir;
        if (start.empty() || !DirectoryTest(start + "\\")) start = GetCurrentDir();
        if (!SelectDirectory(start, sdAllowCreate | sdPrompt | sdPerformCreate, 0))
            throw EUserCanceled(LoadZipString(kMsgDestDirCanceled));
        FDestDir = start;
    }
    if (!FDestDir.empty() && FDestDir.back() == '\\') FDestDir.pop_back();
}

void TZipReader::SetRootDir(const std::string& Value) {
    FRootDir = Value.empty() || Value.back() == '\\' ? Value : Value + "\\";
    FRelativePathList->Clear();
    FRelativePathList->Add(FRootDir);
}

// Lines are plain prefixes compared without regard to ASCII case; the first
// line that begins Path is removed from it.
std::string TZipReader::StripRelativePath(std::string& Path) const {
    for (int i = 0; i < FRelativePathList->Count(); ++i) {
        const std::string& line = FRelativePathList->Strings(i);
        if (line.size() <= Path.size() && SameText(Path.substr(0, line.size()), line)) {
            Path.erase(0, line.size());
            break;
        }
    }
    return Path;
}
