/*
 * Gives tests a scratch folder, whole-file byte access and a few environment helpers. Folder
 * creation, writing and reading throw when they cannot start, while the destructor swallows its
 * errors. The corpus lookup relies on the CI check to decide whether an absent folder is also a
 * test failure.
 */
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "ombrel-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // mkdtemp has replaced the six X in place, so tmpl now holds the folder's real name.
    FPath = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Give every folder write permission back so that removal succeeds.
    for (auto it = fs::recursive_directory_iterator(FPath, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The permission is added before increment opens the folder, so locked folders nested in
        // locked folders are reached too.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(FPath, ec);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    // An empty file sets only the failbit of ss; str() still returns "".
    ss << in.rdbuf();
    return ss.str();
}

bool PathExists(const std::string& path) {
    struct stat st;
    // A dangling link therefore counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

std::string CorpusDir() {
    const std::string dir = OMBREL_CORPUS_DIR;
    if (fs::is_directory(dir)) return dir;
    // ADD_FAILURE is not fatal, so the caller still gets "" back.
    if (InCi()) ADD_FAILURE() << "CI: the corpus folder " << dir << " is missing (OMBREL_CORPUS_DIR)";
    return std::string();
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> r;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, '\t')) r.push_back(f);
    // getline yields nothing after a final tab: "a\t" would give one field instead of two.
    if (!line.empty() && line.back() == '\t') r.push_back("");
    return r;
}
