// Linux has no drive letters: every root is a fixed drive without a label
// unless it was registered as a removable drive. A registration names the
// root as the reader sees it ("A:\") and the folder that holds its disk.
#include "platform/core/DriveType.h"

#include <vector>

#include "platform/core/Strings.h"

namespace {

struct TRemovableDrive {
    std::string Root;
    std::string Folder;
    std::string Label;
};

std::vector<TRemovableDrive>& Drives() {
    static std::vector<TRemovableDrive> drives;
    return drives;
}

// A drive root compares without regard to ASCII case, a folder exactly (Linux
// names are case-sensitive); both ignore one trailing separator.
std::string Trimmed(const std::string& path) {
    std::string k = path;
    if (k.size() > 1 && IsPathDelimiter(k.back())) k.pop_back();
    return k;
}

bool SameRoot(const std::string& a, const std::string& b) { return SameText(Trimmed(a), Trimmed(b)); }

const TRemovableDrive* Find(const std::string& root) {
    for (const TRemovableDrive& d : Drives())
        if (SameRoot(d.Root, root) || (!d.Folder.empty() && Trimmed(d.Folder) == Trimmed(root))) return &d;
    return nullptr;
}

}  // namespace

bool IsRemovableDrive(const std::string& root) { return Find(root) != nullptr; }

std::string GetVolumeLabel(const std::string& root) {
    const TRemovableDrive* d = Find(root);
    return d != nullptr ? d->Label : std::string();
}

void RegisterRemovableDrive(const std::string& root, const std::string& folder, const std::string& label) {
    for (TRemovableDrive& d : Drives()) {
        if (SameRoot(d.Root, root)) {
            d.Folder = folder;
            d.Label = label;
            return;
        }
    }
    Drives().push_back({root, folder, label});
}

void ClearRemovableDrives() { Drives().clear(); }

std::string MapRemovableDrivePath(const std::string& path) {
    if (Drives().empty() || path.size() < 2 || path[1] != ':' || (path.size() > 2 && !IsPathDelimiter(path[2])))
        return path;
    const std::string root = path.substr(0, 2);
    for (const TRemovableDrive& d : Drives())
        if (SameRoot(d.Root, root) && !d.Folder.empty()) return Trimmed(d.Folder) + "/" + path.substr(path.size() > 2 ? 3 : 2);
    return path;
}
