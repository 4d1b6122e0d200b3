#include "platform/forms/ShellFolders.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// An environment value that names an absolute folder, without trailing "/"
// (the root keeps its own).
bool AbsoluteFolder(const char* value, std::string& out) {
    if (!value || value[0] != '/') return false;
    out = value;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return true;
}
}  // namespace

HRESULT SHGetFolderPathA(HWND, int folder, void*, uint32_t, char* path) {
    path[0] = '\0';
    if (folder != CSIDL_COMMON_APPDATA) return E_INVALIDARG;
    std::string dir;
    if (!AbsoluteFolder(std::getenv("PROGRAMDATA"), dir) && !AbsoluteFolder(std::getenv("XDG_DATA_HOME"), dir)) {
        if (!AbsoluteFolder(std::getenv("HOME"), dir)) return E_FAIL;
        dir = (dir == "/" ? "" : dir) + "/.local/share";
    }
    if (dir.size() >= MAX_PATH) return E_FAIL;
    std::memcpy(path, dir.c_str(), dir.size() + 1);
    return S_OK;
}
