// A file system mounted on an existing folder for the life of the object, to
// see what a full or a read-only one does: a tmpfs of a given size, or the
// folder itself bound again read-only. Mounted is false where mounting is
// not allowed (not root, no tmpfs); tests then skip.
#pragma once

#include <sys/mount.h>

#include <string>

class TestMount {
public:
    static TestMount Tmpfs(const std::string& folder, const std::string& size) {
        TestMount m(folder);
        m.Mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
        return m;
    }
    static TestMount ReadOnly(const std::string& folder) {
        TestMount m(folder);
        m.Mounted = mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (m.Mounted && mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            m.Unmount();
        return m;
    }
    TestMount(TestMount&& o) noexcept : Mounted(o.Mounted), FFolder(o.FFolder) { o.Mounted = false; }
    ~TestMount() { Unmount(); }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    bool Mounted = false;

private:
    explicit TestMount(const std::string& folder) : FFolder(folder) {}
    void Unmount() {
        if (Mounted) umount2(FFolder.c_str(), MNT_DETACH);
        Mounted = false;
    }
    std::string FFolder;
};
