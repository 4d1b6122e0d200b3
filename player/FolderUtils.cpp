#include "player/FolderUtils.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/forms/ShellFolders.h"

std::string AddTrailingBackslash(const std::string& Path) {
    if (Path.empty() || Path.back() == '\\') return Path;
    return Path + "\\";
}

namespace {
// The entries of an open folder, depth first in the order the search gives
// them. Each name is reached relative to the folder that holds it, so that a
// name holding a backslash is one entry and never a path that leads
// elsewhere, and a link is deleted as what it is, never entered.
void DeleteFolderEntries(const TFolderHandle& Folder, bool ReadOnlyToo) {
    TSearchRec rec;
    for (int r = Folder.FindFirst(rec); r == 0; r = FindNext(rec)) {
        if (rec.Name == "." || rec.Name == "..") continue;
        if (rec.Attr & faDirectory) {
            DeleteFolderEntries(TFolderHandle(Folder, rec.Name), ReadOnlyToo);
            Folder.RemoveDir(rec.Name);
        } else {
            Folder.DeleteFile(rec.Name, ReadOnlyToo);
        }
    }
    FindClose(rec);
}
}  // namespace

// A folder given as a link is removed as the link (RemoveDir removes a link
// to a folder as a link, and an empty folder as it is); otherwise it is
// opened without following a link at its name, and emptied through that
// handle.
bool DeleteFolderTree(const std::string& Folder, bool ReadOnlyToo) {
    if (RemoveDir(Folder)) return true;
    DeleteFolderEntries(TFolderHandle(Folder), ReadOnlyToo);
    RemoveDir(Folder);
    return true;
}

std::string GetCommonAppDataFolder() {
    char path[MAX_PATH + 1];
    SHGetFolderPathA(0, CSIDL_COMMON_APPDATA, nullptr, 0, path);
    if (path[0] == '\0')
        throw EOSError("The common application-data folder is not known: set PROGRAMDATA, XDG_DATA_HOME or HOME");
    return path;
}
