// Runs part of a test in a forked child, for what the test process itself
// must not undergo: being killed, a file-size limit, a mount namespace of
// its own (a small full file system, no /proc). The child's assertions are
// reported by the child; its exit status tells the parent how it went.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

// The exit status of a child whose setting could not be made (not root, no
// namespaces): the test is then skipped.
constexpr int kChildSkipped = 77;

// A mount namespace of the child's own, so that what it mounts goes with it.
inline bool OwnMountNamespace() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// /proc hidden under an empty tmpfs: the file layer then finds no
// /proc/self/fd.
inline bool HideProc() { return OwnMountNamespace() && mount("none", "/proc", "tmpfs", 0, nullptr) == 0; }

// A tmpfs of Size bytes at Path (an existing folder).
inline bool MountSmallTmpfs(const std::string& Path, const std::string& Size) {
    return OwnMountNamespace() && mount("none", Path.c_str(), "tmpfs", 0, ("size=" + Size).c_str()) == 0;
}

// Runs Setup and then Body in a child; returns the wait status. The child
// exits with 0 when Body recorded no failure, 1 when it did, kChildSkipped
// when Setup returned false.
inline int RunInChild(const std::function<bool()>& Setup, const std::function<void()>& Body) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!Setup()) _exit(kChildSkipped);
        Body();
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

inline bool ChildSkipped(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == kChildSkipped; }
inline bool ChildPassed(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
