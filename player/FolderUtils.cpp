#include "player/FolderUtils.h"

#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/ShellFolders.h"

std::string AddTrailingBackslash(const std::string& Path) {
    if (Path.empty() || Path.back() == '\\') return Path;
    return Path + "\\";
}

// A symbolic link is never followed: one inside the tree is reported by the
// search as what it is and deleted as a file, and a folder given as a link is
// removed as a link before any search could enter it (RemoveDir removes a
// link to a folder as a link, and an empty folder as it is).
bool DeleteFolderTree(const std::string& Folder) {
    if (RemoveDir(Folder)) return true;
    TSearchRec rec;
    for (int r = FindFirst(AddTrailingBackslash(Folder) + "*.*", faAnyFile, rec); r == 0; r = FindNext(rec)) {
        if (rec.Name == "." || rec.Name == "..") continue;
        const std::string path = Folder + "\\" + rec.Name;
        if (rec.Attr & faDirectory)
            DeleteFolderTree(path);
        else
            DeleteFile(path);
    }
    FindClose(rec);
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
