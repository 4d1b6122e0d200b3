// The archive name, the destination folder and the folder parts removed from
// stored folders, with the dialogs that "?" opens.
#include <memory>

#include "platform/desktop/Dialogs.h"
#include "platform/core/Files.h"
#include "platform/core/Strings.h"
#include "zip/ZipReader.h"

namespace {

// The name up to the first "." of its file-name part. Linux paths split at
// "/" as well as at "\" and ":", so a dotted folder never shortens the stem.
std::string ArchiveStemOf(const std::string& name) {
    const size_t last = LastPathDelimiter(name);
    const size_t start = last == std::string::npos ? 0 : last + 1;
    const size_t dot = name.find('.', start);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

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
