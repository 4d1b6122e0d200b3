#include "platform/core/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/core/DateTime.h"
#include "platform/core/DriveType.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"
#include "platform/core/Wildcard.h"

bool ModeIsReadOnlyFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

namespace {

// A file-size limit (RLIMIT_FSIZE) makes a write fail with EFBIG, to be
// reported as a write error like a full disk; the signal the system sends
// with it would end the process instead. Every program that uses the file
// layer therefore ignores SIGXFSZ from its start (and so do the programs it
// starts, which inherit the setting).
const bool kFileSizeSignalIgnored = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}();

// Windows refuses to delete a read-only file; root would not be stopped by
// the permission bits, so the rule is applied here. A folder is refused, a
// link removed as a link.
bool DeleteEntryAt(int dir, const char* name, bool readOnlyToo) {
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return false;
    if (ModeIsReadOnlyFile(st) && !readOnlyToo) {
        errno = EACCES;
        return false;
    }
    return unlinkat(dir, name, 0) == 0;
}
bool StatPath(const std::string& path, struct stat& st) {
    if (path.empty()) return false;
    return stat(ToPosixPath(path).c_str(), &st) == 0;
}

bool LStatPath(const std::string& path, struct stat& st) {
    if (path.empty()) return false;
    return lstat(ToPosixPath(path).c_str(), &st) == 0;
}

// The attribute word of a directory entry: the folder bit from the file type
// (a link is reported as what it is, never followed), read-only from the
// owner's write permission, hidden for a name beginning with ".".
uint32_t AttrOf(const struct stat& st, const std::string& name) {
    uint32_t attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= faDirectory;
    if (ModeIsReadOnlyFile(st)) attr |= faReadOnly;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= faHidden;
    return attr;
}

// The wildcard match; "*.*" matches every name, as on Windows.
bool MaskMatch(const std::string& mask, const std::string& name) { return mask == "*.*" || IsMatch(mask, name); }

struct FindState {
    DIR* Dir = nullptr;
    std::string Mask;
    uint32_t Exclude = 0;
    ~FindState() {
        if (Dir) closedir(Dir);
    }
};

int FindNextIn(FindState& fs, TSearchRec& rec) {
    while (dirent* de = readdir(fs.Dir)) {
        const std::string name = de->d_name;
        if (!MaskMatch(fs.Mask, name)) continue;
        struct stat st;
        if (fstatat(dirfd(fs.Dir), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const uint32_t attr = AttrOf(st, name);
        if (attr & fs.Exclude) continue;
        rec.Name = name;
        rec.Attr = attr;
        rec.Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
        rec.Time = UnixToDosDateTime(st.st_mtime);
        return 0;
    }
    return ENOENT;
}
}  // namespace

std::string ToPosixPath(const std::string& path) {
    if (path.find('\0') != std::string::npos) throw EOSError("Invalid path: embedded NUL character");
    std::string r = MapRemovableDrivePath(path);
    for (char& c : r)
        if (c == '\\') c = '/';
    return r;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& path) {
    return !path.empty() && mkdir(ToPosixPath(path).c_str(), 0777) == 0;
}

bool ForceDirectories(const std::string& path) {
    std::string p = ToPosixPath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) return false;
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            const std::string part = p.substr(0, i);
            struct stat st;
            if (stat(part.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) return false;
                continue;
            }
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    return DirectoryExists(p);
}

bool RemoveDir(const std::string& path) {
    struct stat st;
    if (!LStatPath(path, st)) return false;
    const std::string p = ToPosixPath(path);
    // A link to a folder is removed as a link, never entered.
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        return stat(p.c_str(), &target) == 0 && S_ISDIR(target.st_mode) && unlink(p.c_str()) == 0;
    }
    return S_ISDIR(st.st_mode) && rmdir(p.c_str()) == 0;
}

bool DeleteFile(const std::string& path) {
    return !path.empty() && DeleteEntryAt(AT_FDCWD, ToPosixPath(path).c_str(), false);
}

bool SameFile(const std::string& Path, const std::string& Other) {
    struct stat sa, sb;
    return LStatPath(Path, sa) && StatPath(Other, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat st;
    return StatPath(path, st) && ModeIsReadOnlyFile(st);
}

bool DirectoryTest(const std::string& path) {
    struct stat st;
    if (!StatPath(path, st) || !S_ISDIR(st.st_mode)) return false;
    return access(ToPosixPath(path).c_str(), X_OK) == 0;
}

std::string GetCurrentDir() {
    std::vector<char> buf(PATH_MAX);
    return getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string();
}

int32_t FileGetAttr(const std::string& path) {
    struct stat st;
    if (!LStatPath(path, st)) return -1;
    if (S_ISLNK(st.st_mode)) StatPath(path, st);
    return static_cast<int32_t>(AttrOf(st, ExtractFileName(path)));
}

int FileSetAttr(const std::string& path, uint32_t attr) {
    struct stat st;
    if (!StatPath(path, st)) return errno ? errno : ENOENT;
    // Only files take the read-only bit; a folder is never made read-only.
    if (!S_ISREG(st.st_mode)) return 0;
    const mode_t mode = (attr & faReadOnly) ? (st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH))
                                            : (st.st_mode | S_IWUSR);
    if ((mode & 07777) == (st.st_mode & 07777)) return 0;
    return chmod(ToPosixPath(path).c_str(), mode & 07777) == 0 ? 0 : errno;
}

int32_t FileAge(const std::string& path) {
    struct stat st;
    if (!StatPath(path, st)) return -1;
    return UnixToDosDateTime(st.st_mtime);
}

int32_t LinkAge(const std::string& path) {
    struct stat st;
    if (!LStatPath(path, st)) return -1;
    return UnixToDosDateTime(st.st_mtime);
}

int32_t FileGetDate(int handle) {
    struct stat st;
    if (fstat(handle, &st) != 0) return -1;
    return UnixToDosDateTime(st.st_mtime);
}

namespace {
void DosToTimes(int32_t dosDateTime, struct timespec times[2]) {
    times[0].tv_sec = static_cast<time_t>(DosDateTimeToUnix(dosDateTime));
    times[0].tv_nsec = 0;
    times[1] = times[0];
}
}  // namespace

int FileSetDate(const std::string& path, int32_t dosDateTime) {
    struct timespec times[2];
    DosToTimes(dosDateTime, times);
    return utimensat(AT_FDCWD, ToPosixPath(path).c_str(), times, 0) == 0 ? 0 : errno;
}

int FileSetDateHandle(int handle, int32_t dosDateTime) {
    struct timespec times[2];
    DosToTimes(dosDateTime, times);
    return futimens(handle, times) == 0 ? 0 : errno;
}


TFileStamp FileStampOfHandle(int handle) {
    TFileStamp s;
    struct stat st;
    if (fstat(handle, &st) == 0) {
        s.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.Size = static_cast<int64_t>(st.st_size);
    }
    return s;
}

namespace {
int StartSearch(const std::shared_ptr<FindState>& fs, TSearchRec& rec) {
    if (fs->Dir == nullptr) return errno ? errno : ENOENT;
    rec.FindHandle = fs;
    const int r = FindNextIn(*fs, rec);
    if (r != 0) FindClose(rec);
    return r;
}
}  // namespace

int FindFirst(const std::string& mask, uint32_t attr, TSearchRec& rec) {
    FindClose(rec);
    auto fs = std::make_shared<FindState>();
    const std::string m = ToPosixPath(mask);
    const size_t slash = LastPathDelimiter(m, false);
    const std::string folder = slash == std::string::npos ? std::string("./") : m.substr(0, slash + 1);
    fs->Mask = slash == std::string::npos ? m : m.substr(slash + 1);
    // As on Windows, normal files always come back; hidden, system, volume
    // and folder entries only when asked for.
    fs->Exclude = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    fs->Dir = opendir(folder.c_str());
    return StartSearch(fs, rec);
}

int FindNext(TSearchRec& rec) {
    auto fs = std::static_pointer_cast<FindState>(rec.FindHandle);
    if (!fs) return ENOENT;
    return FindNextIn(*fs, rec);
}

void FindClose(TSearchRec& rec) { rec.FindHandle.reset(); }

// --- Full transfers ---

namespace {
// Step(done) moves the next piece behind the done ones and returns what the
// system call returned.
template <typename TStep>
int64_t TransferFully(int64_t count, TStep Step) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t r = Step(done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += r;
    }
    return done;
}
}  // namespace

int64_t ReadFully(int handle, void* buffer, int64_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    return TransferFully(count, [&](int64_t done) { return ::read(handle, p + done, static_cast<size_t>(count - done)); });
}

int64_t WriteFully(int handle, const void* buffer, int64_t count) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    return TransferFully(count, [&](int64_t done) { return ::write(handle, p + done, static_cast<size_t>(count - done)); });
}

int64_t ReadFullyAt(int handle, void* buffer, int64_t count, int64_t offset) {
    auto* p = static_cast<uint8_t*>(buffer);
    return TransferFully(count, [&](int64_t done) {
        return ::pread(handle, p + done, static_cast<size_t>(count - done), offset + done);
    });
}

int64_t WriteFullyAt(int handle, const void* buffer, int64_t count, int64_t offset) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    return TransferFully(count, [&](int64_t done) {
        return ::pwrite(handle, p + done, static_cast<size_t>(count - done), offset + done);
    });
}

// --- TFolderHandle ---

namespace {
int OpenFolderAt(int at, const char* path) {
    int fd;
    do {
        fd = openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
}  // namespace

TFolderHandle::TFolderHandle(const std::string& path) {
    std::string p = ToPosixPath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (!p.empty()) FHandle = OpenFolderAt(AT_FDCWD, p.c_str());
}

TFolderHandle::TFolderHandle(const TFolderHandle& Parent, const std::string& Name) {
    if (Parent.Valid() && !Name.empty() && Name.find('/') == std::string::npos &&
        Name.find('\0') == std::string::npos)
        FHandle = OpenFolderAt(Parent.FHandle, Name.c_str());
}

TFolderHandle::~TFolderHandle() { Close(); }

void TFolderHandle::Close() {
    if (FHandle >= 0) close(FHandle);
    FHandle = -1;
}

bool TFolderHandle::Open(const std::string& root, const std::string& relative, bool create) {
    Close();
    const std::string r = ToPosixPath(relative);
    const std::string base = root.empty() ? std::string(".") : ToPosixPath(root);
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && create && errno == ENOENT && ForceDirectories(root))
        fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t i = 0;
    while (i < r.size()) {
        size_t end = r.find('/', i);
        if (end == std::string::npos) end = r.size();
        const std::string part = r.substr(i, end - i);
        i = end + 1;
        if (part.empty() || part == ".") continue;
        int next = OpenFolderAt(fd, part.c_str());
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd, part.c_str(), 0777) == 0 || errno == EEXIST) next = OpenFolderAt(fd, part.c_str());
        }
        if (next < 0) {
            // O_NOFOLLOW|O_DIRECTORY reports a link as ELOOP or ENOTDIR:
            // tell the two apart for the caller.
            const int err = errno;
            struct stat st;
            const bool link = fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            ::close(fd);
            errno = link ? ELOOP : err;
            return false;
        }
        ::close(fd);
        fd = next;
    }
    FHandle = fd;
    return true;
}

// The search reads through a descriptor of its own, so that its position is
// not shared with this handle.
int TFolderHandle::FindFirst(TSearchRec& rec) const {
    FindClose(rec);
    if (!Valid()) return ENOENT;
    auto fs = std::make_shared<FindState>();
    fs->Mask = "*";
    const int fd = OpenFolderAt(FHandle, ".");
    if (fd >= 0 && (fs->Dir = fdopendir(fd)) == nullptr) close(fd);
    return StartSearch(fs, rec);
}

bool TFolderHandle::DeleteFile(const std::string& Name, bool ReadOnlyToo) const {
    return Valid() && DeleteEntryAt(FHandle, Name.c_str(), ReadOnlyToo);
}

bool TFolderHandle::RemoveDir(const std::string& Name) const {
    return Valid() && unlinkat(FHandle, Name.c_str(), AT_REMOVEDIR) == 0;
}

// --- TReplacingFile ---

TReplacingFile::TReplacingFile(const std::string& Target)
    : FTarget(ToPosixPath(Target)), FTemp(TempName(FTarget)) {
    struct stat st;
    if (lstat(FTarget.c_str(), &st) == 0 && ModeIsReadOnlyFile(st))
        throw EFCreateError("Cannot create file \"" + Target + "\". Access is denied");
    // The fixed name may hold a file of a killed run or a link; it is
    // removed, and the new file is created exclusively, so that nothing
    // standing at the name is ever opened.
    unlink(FTemp.c_str());
    do {
        FHandle = open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0) throw EFCreateError("Cannot create file \"" + TempName(Target) + "\". " + std::strerror(errno));
}

TReplacingFile::~TReplacingFile() {
    if (FHandle >= 0) close(FHandle);
    if (!FTemp.empty()) unlink(FTemp.c_str());
}

void TReplacingFile::Write(const void* Buffer, int64_t Count) {
    if (WriteFully(FHandle, Buffer, Count) != Count) throw EWriteError("Stream write error");
}

void TReplacingFile::Commit() {
    const int handle = FHandle;
    FHandle = -1;
    if (close(handle) != 0) throw EWriteError("Stream write error");
    if (rename(FTemp.c_str(), FTarget.c_str()) != 0) throw EWriteError("Stream write error");
    FTemp.clear();
}

// --- The module's file name ---

namespace {
// Constructed on first use: the application object, made during static
// start-up, asks for the module's name before this file's globals exist.
std::string& ModuleFileNameOverride() {
    static std::string path;
    return path;
}
}  // namespace

void SetModuleFileNameOverride(const std::string& path) { ModuleFileNameOverride() = path; }

std::string GetModuleFileName() {
    if (!ModuleFileNameOverride().empty()) return ModuleFileNameOverride();
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), PATH_MAX);
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}
