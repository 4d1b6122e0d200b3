// Fuzz target: a whole extraction as the users run it. The input is an
// archive (an ".exe" when it begins with "MZ"); it is extracted twice into a
// fresh destination with a password at hand, first replacing what stands
// there, then with the overwrite question answered no. Before the first run,
// symbolic links are planted in the destination where the archive's own
// output names and folders will be, pointing at a sibling folder outside it.
// The target aborts when anything lands outside the destination (the sibling
// folder changed, a new name beside the destination or above it) or when a
// file is left in the destination that no extracted entry explains: a
// temporary file, an output written and then reported as failed. The
// reader's exceptions are expected; a crash, a hang or a sanitizer report is
// a fault as well.
//
// Layout, on tmpfs (/dev/shm, else TMPDIR), made once and checked per input:
//   ROOT/input.zip        the archive
//   ROOT/box/dest/        the destination, made fresh for every input
//   ROOT/box/outside/     the link targets: victim (a file) and inner/ (a folder)
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop/MessageBox.h"
#include "platform/desktop/MessagePump.h"
#include "zip/ZipReader.h"

namespace {

const char* const kPassword = "PASS";  // the fixtures' password
const char* const kTemporaryPrefix = ".ombrel-";
constexpr rlim_t kFileSizeLimit = 16 << 20;  // a decoder that runs away fails a write instead
constexpr size_t kMostLinks = 64;

struct TLayout {
    std::string Root, Box, Dest, Outside, Scan;
};

TLayout GLayout;

void RemoveTree(const std::string& path);

// The fault is reported and the scratch tree removed (the crash input
// makes it again).
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_extract: %s\n", what.c_str());
    if (!GLayout.Root.empty()) RemoveTree(GLayout.Root);
    std::abort();
}

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

// Folders made read-only by an archive are opened up first, so that their
// content can go.
int OpenUp(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D) ::chmod(path, (st->st_mode & 07777) | S_IRWXU);
    return 0;
}

void RemoveTree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    ::nftw(path.c_str(), OpenUp, 16, FTW_PHYS);
    ::nftw(path.c_str(), RemoveEntry, 16, FTW_PHYS | FTW_DEPTH);
}

void MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0) Fail("cannot make " + path + ": " + std::strerror(errno));
}

void WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) Fail("cannot write " + path);
}

// Names of a folder, "." and ".." left out.
std::set<std::string> FolderNames(const std::string& path) {
    std::set<std::string> names;
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) Fail("cannot read " + path);
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    ::closedir(d);
    return names;
}

// One line per name below path, links as themselves: type, mode, size,
// modification time, and a link's target or a file's bytes.
void Describe(const std::string& path, const std::string& rel, std::ostringstream& out) {
    for (const std::string& name : FolderNames(path)) {
        const std::string full = path + "/" + name;
        struct stat st;
        if (::lstat(full.c_str(), &st) != 0) Fail("cannot stat " + full);
        out << rel << name << ' ' << std::oct << st.st_mode << std::dec << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec
            << '.' << st.st_mtim.tv_nsec;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
            out << " -> " << std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISREG(st.st_mode) && st.st_size > 0) {
            std::ifstream in(full, std::ios::binary);
            out << ' ' << in.rdbuf();
        }
        out << '\n';
        if (S_ISDIR(st.st_mode)) Describe(full, rel + name + "/", out);
    }
}

std::string Snapshot(const std::string& path) {
    std::ostringstream out;
    Describe(path, "", out);
    return out.str();
}

std::string GOutsideSnapshot;

const TLayout& Layout() {
    if (!GLayout.Root.empty()) return GLayout;
    struct stat st;
    std::string base = "/dev/shm";
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(base.c_str(), W_OK) != 0) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string tmpl = base + "/fuzz-extract-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) Fail("cannot make a folder in " + base);
    GLayout.Root = tmpl;
    GLayout.Box = GLayout.Root + "/box";
    GLayout.Dest = GLayout.Box + "/dest";
    GLayout.Outside = GLayout.Box + "/outside";
    GLayout.Scan = GLayout.Root + "/scan";
    MakeFolder(GLayout.Box);
    MakeFolder(GLayout.Outside);
    MakeFolder(GLayout.Outside + "/inner");
    WriteFile(GLayout.Outside + "/victim", "victim\n", 7);
    GOutsideSnapshot = Snapshot(GLayout.Outside);
    std::atexit([] { RemoveTree(GLayout.Root); });
    SetMessagePumpHook([] {});
    // Runaway output stops at the limit with a write error, not a signal.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kFileSizeLimit)) {
        limit.rlim_cur = kFileSizeLimit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    return GLayout;
}

// The reader's "\" output name as a path below the destination, or empty
// when it is not below it.
std::string BelowDest(const std::string& name, const std::string& dest) {
    if (name.compare(0, dest.size(), dest) != 0 || name.size() <= dest.size() + 1 || name[dest.size()] != '\\')
        return std::string();
    std::string rel = name.substr(dest.size() + 1);
    for (char& c : rel)
        if (c == '\\') c = '/';
    return rel;
}

std::vector<std::string> PathParts(const std::string& rel) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(rel);
    while (std::getline(in, part, '/'))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The answers of a user with the password at hand: it is given once per
// entry (the reader gives up when the same password comes back), the
// overwrite question is answered by Replace, every other question by OK.
void Answer(TZipReader& reader, bool replace) {
    reader.DoAll = true;
    reader.RecreateDirs = true;
    reader.RetainAttributes = true;
    reader.OverwriteMode = replace ? Always : Prompt;
    reader.OnBadPassword = [](TObject*, int, std::string& password) {
        if (password != kPassword) password = kPassword;
    };
    reader.OnHandleMessage = [replace](TObject*, int, const std::string&, const std::string&, uint32_t flags,
                                       int& answer) {
        if ((flags & 0xF) == MB_YESNO)
            answer = replace ? IDYES : IDNO;
        else if ((flags & 0xF) == MB_OKCANCEL)
            answer = IDCANCEL;
        else
            answer = IDOK;
    };
}

void AddFolders(const std::string& path, const std::string& rel, std::set<std::string>& folders) {
    for (const std::string& name : FolderNames(path)) {
        struct stat st;
        const std::string full = path + "/" + name;
        if (::lstat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        folders.insert(rel + name);
        ::chmod(full.c_str(), (st.st_mode & 07777) | S_IRWXU);
        AddFolders(full, rel + name + "/", folders);
    }
}

// The output names the archive's file entries take below the destination,
// and the folders its folder entries make: one run into a scratch folder
// that skips every file entry at its start.
void OutputPaths(TZipReader& reader, std::vector<std::string>& files, std::set<std::string>& folders) {
    const TLayout& l = Layout();
    RemoveTree(l.Scan);
    reader.SetDestDir(l.Scan);
    reader.OnStartUnZip = [&](TObject*, int, std::string& name, bool& skip) {
        // A name with a NUL is refused by the reader; its link goes where a
        // writer that stops at the NUL would write.
        const std::string rel = BelowDest(name.substr(0, name.find('\0')), l.Scan);
        if (!rel.empty()) files.push_back(rel);
        skip = true;
    };
    try {
        reader.ExtractFiles();
    } catch (const Exception&) {
    }
    reader.OnStartUnZip = nullptr;
    struct stat st;
    if (::lstat(l.Scan.c_str(), &st) == 0) {
        AddFolders(l.Scan, "", folders);
        RemoveTree(l.Scan);
    }
}

// Links where the archive will write: at a file's name (to the victim file,
// or to a missing name in the outside folder) or at one of its folders (to
// the outside folder by a relative path, or to its inner folder). The
// folders above a link are made real.
std::map<std::string, std::string> PlantLinks(const std::vector<std::string>& files,
                                              const std::set<std::string>& folders) {
    const TLayout& l = Layout();
    std::map<std::string, std::string> links;  // path below the destination -> target
    std::vector<std::string> paths(files.begin(), files.end());
    paths.insert(paths.end(), folders.begin(), folders.end());
    for (size_t i = 0; i < paths.size() && links.size() < kMostLinks; ++i) {
        const std::vector<std::string> parts = PathParts(paths[i]);
        if (parts.empty()) continue;
        const bool isFile = i < files.size();
        // Which part becomes the link: the last one of a file's name every
        // other time, else a folder part.
        size_t at = parts.size() - 1;
        if (!isFile)
            at = (i / 2) % parts.size();
        else if (i % 2 == 1 && parts.size() > 1)
            at = (i / 2) % (parts.size() - 1);
        const bool fileLink = isFile && at == parts.size() - 1;
        std::string path = l.Dest;
        std::string rel;
        bool blocked = false;
        for (size_t p = 0; p < at && !blocked; ++p) {
            path += "/" + parts[p];
            rel += parts[p] + "/";
            struct stat st;
            if (::lstat(path.c_str(), &st) == 0)
                blocked = !S_ISDIR(st.st_mode);
            else
                blocked = ::mkdir(path.c_str(), 0755) != 0;
        }
        if (blocked) continue;
        path += "/" + parts[at];
        rel += parts[at];
        std::string to;
        if (fileLink) {
            to = i % 4 == 0 ? l.Outside + "/victim" : l.Outside + "/absent-" + std::to_string(i);
        } else if (i % 4 == 1) {
            to = l.Outside + "/inner";
        } else {
            for (size_t up = 0; up <= at; ++up) to += "../";  // from the link's folder to the box
            to += "outside";
        }
        if (::symlink(to.c_str(), path.c_str()) == 0) links[rel] = to;
    }
    // A link also where no entry goes, to see that it stays as it was.
    if (::symlink(l.Outside.c_str(), (l.Dest + "/.planted").c_str()) == 0) links[".planted"] = l.Outside;
    return links;
}

// What the destination may hold after a run: folders; files at the names of
// entries reported extracted; the planted links, unchanged, where no entry
// replaced them. Nothing else: a file of the reader's temporary names that no
// entry is named is a temporary file left behind.
void CheckDestination(const std::string& path, const std::string& rel, const std::set<std::string>& extracted,
                      const std::map<std::string, std::string>& links, const std::string& context) {
    for (const std::string& name : FolderNames(path)) {
        const std::string full = path + "/" + name;
        const std::string r = rel + name;
        struct stat st;
        if (::lstat(full.c_str(), &st) != 0) Fail("cannot stat " + full);
        if (S_ISDIR(st.st_mode)) {
            ::chmod(full.c_str(), (st.st_mode & 07777) | S_IRWXU);
            CheckDestination(full, r + "/", extracted, links, context);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
            const auto it = links.find(r);
            if (it == links.end() || n < 0 || it->second != std::string(target, static_cast<size_t>(n)))
                Fail("a link not planted, or changed: " + r + context);
        } else if (!S_ISREG(st.st_mode)) {
            Fail("neither file, folder nor link: " + r + context);
        } else if (extracted.count(r) == 0) {
            if (name.compare(0, std::strlen(kTemporaryPrefix), kTemporaryPrefix) == 0)
                Fail("temporary file left: " + r + context);
            Fail("a file that no extracted entry explains: " + r + context);
        }
    }
}

void CheckAfterRun(const char* run, const std::string& inputName, const std::set<std::string>& extracted,
                   const std::map<std::string, std::string>& links) {
    const TLayout& l = Layout();
    const std::string context = std::string(" (after the ") + run + " run)";
    if (Snapshot(l.Outside) != GOutsideSnapshot) Fail("the folder outside the destination changed" + context);
    if (FolderNames(l.Box) != std::set<std::string>{"dest", "outside"})
        Fail("a name beside the destination" + context);
    if (FolderNames(l.Root) != std::set<std::string>{"box", inputName})
        Fail("a name above the destination" + context);
    CheckDestination(l.Dest, "", extracted, links, context);
}

void Extract(TZipReader& reader, std::set<std::string>& extracted) {
    const std::string& dest = Layout().Dest;
    reader.SetDestDir(dest);
    reader.OnEndUnZip = [&](TObject*, int, const std::string& name) { extracted.insert(BelowDest(name, dest)); };
    try {
        reader.ExtractFiles();
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TLayout& l = Layout();
    const bool exe = size >= 2 && data[0] == 'M' && data[1] == 'Z';
    const std::string inputName = exe ? "input.exe" : "input.zip";
    const std::string archive = l.Root + "/" + inputName;
    WriteFile(archive, data, size);
    RemoveTree(l.Dest);
    MakeFolder(l.Dest);

    std::set<std::string> extracted;
    std::map<std::string, std::string> links;
    {
        TZipReader reader(nullptr);
        Answer(reader, true);
        std::vector<std::string> files;
        std::set<std::string> folders;
        try {
            reader.SetZipName(archive);
            reader.LoadZipDirectory();
            OutputPaths(reader, files, folders);
        } catch (const Exception&) {
        }
        links = PlantLinks(files, folders);
        Extract(reader, extracted);
    }
    CheckAfterRun("first", inputName, extracted, links);
    {
        TZipReader reader(nullptr);
        Answer(reader, false);
        try {
            reader.SetZipName(archive);
        } catch (const Exception&) {
        }
        Extract(reader, extracted);
    }
    CheckAfterRun("second", inputName, extracted, links);

    RemoveTree(l.Dest);
    ::unlink(archive.c_str());
    return 0;
}
