// Helpers for tests: a fresh temporary folder removed with everything in it
// (read-only files included), and small file read/write helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return FPath; }
    // Path() + "/" + relative
    std::string operator/(const std::string& relative) const { return FPath + "/" + relative; }

private:
    std::string FPath;
};

void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);  // without following a final link
// True in CI (CI=true): what a test would skip for lack of a tool or of the
// corpus is a failure there.
bool InCi();
// The shared corpus folder (the build's OMBREL_CORPUS_DIR), or "" when it is
// absent; in CI its absence also fails the calling test.
std::string CorpusDir();
// The fields of one line of a tab-separated listing (a trailing tab gives a
// last empty field).
std::vector<std::string> SplitTabs(const std::string& line);
