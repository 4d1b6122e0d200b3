#include "platform/core/Streams.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"

namespace {

// The framework reports the expanded file name in its open and create errors.
std::string ExpandedName(const std::string& fileName) {
    if (!fileName.empty() && (fileName[0] == '/' || fileName[0] == '\\')) return fileName;
    return GetCurrentDir() + "/" + fileName;
}

[[noreturn]] void RaiseOpenError(bool creating, const std::string& fileName, int err) {
    const std::string text = std::string(creating ? "Cannot create file \"" : "Cannot open file \"") +
                             ExpandedName(fileName) + "\". " + std::strerror(err);
    if (creating) throw EFCreateError(text);
    throw EFOpenError(text);
}

// Opens or creates a file as the framework's file streams do. Share modes have
// no POSIX counterpart and are ignored. Windows refuses to open a read-only
// file for writing and to create over one, and refuses to open a folder as a
// file; root on Linux would do all three, so the checks are made here.
int OpenFileHandle(const std::string& fileName, uint16_t mode) {
    const bool creating = mode == fmCreate;
    const std::string path = ToPosixPath(fileName);
    int flags = O_CLOEXEC;
    if (creating) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        switch (mode & 0x0F) {
            case fmOpenWrite: flags |= O_WRONLY; break;
            case fmOpenReadWrite: flags |= O_RDWR; break;
            default: flags |= O_RDONLY; break;
        }
    }
    const bool writing = (flags & (O_WRONLY | O_RDWR)) != 0;
    if (writing && IsReadOnlyFile(path)) RaiseOpenError(creating, fileName, EACCES);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) RaiseOpenError(creating, fileName, errno);
    // Opening a folder for writing fails by itself; for reading it must be
    // refused here.
    struct stat st;
    if (!writing && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        RaiseOpenError(creating, fileName, EISDIR);
    }
    return fd;
}

// base + offset, or -1 when it overflows or lands before the start.
int64_t SeekTarget(int64_t base, int64_t offset) {
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    return target;
}

}  // namespace

// ---- TStream ----

int64_t TStream::Size() {
    const int64_t pos = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = static_cast<int64_t>(FData.size());
    if (count <= 0 || FPosition >= size) return 0;
    const int64_t n = std::min(count, size - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    int64_t end;
    if (__builtin_add_overflow(FPosition, count, &end)) return 0;
    if (end > static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(end));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition
                                                                         : static_cast<int64_t>(FData.size());
    const int64_t target = SeekTarget(base, offset);
    if (target < 0) return -1;
    FPosition = target;
    return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) newSize = 0;
    FData.resize(static_cast<size_t>(newSize));
    if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = file.Size();
    std::vector<uint8_t> data(static_cast<size_t>(size));
    file.ReadBuffer(data.data(), size);
    FData.swap(data);
    FPosition = 0;
}

void TMemoryStream::Clear() {
    FData.clear();
    FPosition = 0;
}

// ---- THandleStream, TFileStream ----

THandleStream::~THandleStream() {
    if (FHandle >= 0) ::close(FHandle);
}

int64_t THandleStream::Read(void* buffer, int64_t count) {
    return ReadFully(FHandle, buffer, count);
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
    return WriteFully(FHandle, buffer, count);
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    return static_cast<int64_t>(::lseek(FHandle, offset, whence));
}

// As the framework's handle stream: the position moves to the new end.
void THandleStream::SetSize(int64_t newSize) {
    Seek(newSize, soBeginning);
    if (::ftruncate(FHandle, newSize) != 0) throw EOSError(std::strerror(errno));
}

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
    FHandle = OpenFileHandle(fileName, mode);
}

// ---- TLFNFileStream ----
//
// One buffer mirrors the file bytes [FBufStart, FBufStart + FBufLen); the
// logical position is FBufStart + FBufPos, with FBufPos never beyond FBufLen.
// FDirty means the mirrored bytes hold writes not yet in the file. Transfers
// of a whole buffer or more go straight to the file.

TLFNFileStream::TLFNFileStream(const std::string& fileName, uint16_t mode, bool flushOnClose, int bufferSize)
    : FFileName(fileName), FFlushOnClose(flushOnClose) {
    FBuffer.resize(static_cast<size_t>(bufferSize > 0 ? bufferSize : 8192));
    FHandle = OpenFileHandle(fileName, mode);
}

TLFNFileStream::TLFNFileStream(THandleTag, const std::string& fileName, int handle, bool flushOnClose,
                               int bufferSize)
    : FFileName(fileName), FHandle(handle), FFlushOnClose(flushOnClose) {
    FBuffer.resize(static_cast<size_t>(bufferSize > 0 ? bufferSize : 8192));
}

TLFNFileStream::~TLFNFileStream() {
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; Close() reports write failures.
    }
}

void TLFNFileStream::Flush() {
    if (FHandle < 0) return;
    FlushWrite();
    // A file that cannot be synced (EINVAL: a device, a pipe) has nothing
    // to lose.
    if (FFlushOnClose && FWritten) {
        if (::fsync(FHandle) != 0 && errno != EINVAL) {
            FError = errno;
            throw EWriteError("Stream write error");
        }
        FWritten = false;
    }
}

void TLFNFileStream::Close() {
    if (FHandle < 0) return;
    try {
        Flush();
    } catch (...) {
        FBufLen = FBufPos = 0;
        ::close(FHandle);
        FHandle = -1;
        throw;
    }
    FBufStart += FBufPos;
    FBufLen = FBufPos = 0;
    const int rc = ::close(FHandle);
    FHandle = -1;
    if (rc != 0 && errno != EINTR) {
        FError = errno;
        throw EWriteError("Stream write error");
    }
}

int64_t TLFNFileStream::WriteAt(const void* buffer, int64_t count, int64_t offset) {
    errno = 0;
    const int64_t written = WriteFullyAt(FHandle, buffer, count, offset);
    if (written != count) FError = errno != 0 ? errno : EIO;
    return written;
}

void TLFNFileStream::FlushWrite() {
    if (!FDirty) return;
    FDirty = false;
    FWritten = true;
    if (WriteAt(FBuffer.data(), FBufLen, FBufStart) != FBufLen) throw EWriteError("Stream write error");
}

int64_t TLFNFileStream::Read(void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    // The damaged-archive scan reads one byte at a time, header reads a few
    // dozen: served from the buffer without further ado.
    if (count > 0 && count <= FBufLen - FBufPos) {
        if (count == 1)
            *out = FBuffer[static_cast<size_t>(FBufPos)];
        else
            std::memcpy(out, FBuffer.data() + FBufPos, static_cast<size_t>(count));
        FBufPos += count;
        return count;
    }
    if (FHandle < 0 || count <= 0) return 0;
    const int64_t capacity = static_cast<int64_t>(FBuffer.size());
    int64_t done = 0;
    while (count > 0) {
        if (FBufPos < FBufLen) {
            const int64_t n = std::min(count, FBufLen - FBufPos);
            std::memcpy(out + done, FBuffer.data() + FBufPos, static_cast<size_t>(n));
            FBufPos += n;
            done += n;
            count -= n;
            continue;
        }
        FlushWrite();
        const int64_t pos = FBufStart + FBufPos;
        if (count >= capacity) {
            const int64_t r = ReadFullyAt(FHandle, out + done, count, pos);
            done += r;
            FBufStart = pos + r;
            FBufLen = FBufPos = 0;
            break;
        }
        const int64_t r = ReadFullyAt(FHandle, FBuffer.data(), capacity, pos);
        FBufStart = pos;
        FBufLen = r;
        FBufPos = 0;
        if (r == 0) break;
    }
    return done;
}

int64_t TLFNFileStream::Write(const void* buffer, int64_t count) {
    if (FHandle < 0 || count <= 0) return 0;
    const int64_t capacity = static_cast<int64_t>(FBuffer.size());
    const int64_t pos = FBufStart + FBufPos;
    if (count >= capacity) {
        FlushWrite();
        FWritten = true;
        const int64_t w = WriteAt(buffer, count, pos);
        FBufStart = pos + w;
        FBufLen = FBufPos = 0;
        return w;
    }
    if (capacity - FBufPos < count) {
        FlushWrite();
        FBufStart = pos;
        FBufLen = FBufPos = 0;
    }
    std::memcpy(FBuffer.data() + FBufPos, buffer, static_cast<size_t>(count));
    FBufPos += count;
    FBufLen = std::max(FBufLen, FBufPos);
    FDirty = true;
    return count;
}

int64_t TLFNFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (FHandle < 0) return -1;
    const int64_t current = FBufStart + FBufPos;
    if (origin == soCurrent && offset == 0) return current;
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? current : Size();
    const int64_t target = SeekTarget(base, offset);
    if (target < 0) return -1;
    if (target >= FBufStart && target <= FBufStart + FBufLen) {
        FBufPos = target - FBufStart;
    } else {
        FlushWrite();
        FBufStart = target;
        FBufLen = FBufPos = 0;
    }
    return target;
}

int64_t TLFNFileStream::Size() {
    if (FHandle < 0) return 0;
    struct stat st;
    int64_t size = fstat(FHandle, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    if (FDirty) size = std::max(size, FBufStart + FBufLen);
    return size;
}

// As the framework's handle stream: the position moves to the new end.
void TLFNFileStream::SetSize(int64_t newSize) {
    if (newSize < 0) throw EOSError(std::strerror(EINVAL));
    FlushWrite();
    FBufStart = newSize;
    FBufLen = FBufPos = 0;
    if (::ftruncate(FHandle, newSize) != 0) {
        FError = errno;
        throw EOSError(std::strerror(errno));
    }
    FWritten = true;
}

int32_t TLFNFileStream::FileDate() const { return FHandle >= 0 ? FileGetDate(FHandle) : -1; }

// ---- TOutputFileStream ----

namespace {

constexpr int kNameTries = 100;

// A hidden name of 64 random bits. False with errno set when the random
// source fails.
bool RandomName(std::string& name) {
    uint64_t value = 0;
    ssize_t got;
    do {
        got = ::getrandom(&value, sizeof value, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof value)) {
        if (got >= 0) errno = EIO;
        return false;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, ".ombrel-%016llx", static_cast<unsigned long long>(value));
    name = buf;
    return true;
}

// Make(name) with fresh random names until it does not find the name taken;
// its result, or -1 with EEXIST when every name tried was taken.
template <typename TMake>
int WithRandomName(std::string& name, TMake Make) {
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        if (!RandomName(name)) return -1;
        const int r = Make(name.c_str());
        if (r >= 0 || errno != EEXIST) return r;
    }
    errno = EEXIST;
    return -1;
}

int CreateNamed(int folder, std::string& tempName) {
    return WithRandomName(tempName, [folder](const char* name) {
        int fd;
        do {
            fd = ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        return fd;
    });
}

// What the process found out about naming unnamed files; a forked child
// finds out again, since it may stand in a mount namespace of its own.
struct TLinkState {
    bool Checked = false;
    bool ProcFd = false;          // /proc/self/fd is there
    bool LinkByHandle = true;     // linkat takes the handle itself
};
TLinkState gLinkState;

void ForgetLinkState() { gLinkState = TLinkState(); }

// An unnamed file can always be named through /proc/self/fd; whether it is
// there is looked at once.
bool ProcFdAvailable() {
    if (!gLinkState.Checked) {
        static const bool registered = ::pthread_atfork(nullptr, nullptr, ForgetLinkState) == 0;
        (void)registered;
        gLinkState.ProcFd = ::access("/proc/self/fd", X_OK) == 0;
        gLinkState.Checked = true;
    }
    return gLinkState.ProcFd;
}

// An unnamed file in the folder (O_TMPFILE), or -1 where the file system
// or the machine cannot give one.
int CreateUnnamed(int folder) {
    if (!ProcFdAvailable()) return -1;
    int fd;
    do {
        fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Gives an unnamed file a name; fails with EEXIST where anything stands
// there, a link included (linkat never replaces). The handle is linked
// itself (AT_EMPTY_PATH, which kernels since 6.10 allow the file's opener
// and older ones root) until that is refused once: it spares the walk
// through /proc that costs a tmpfs more than a rename.
int LinkUnnamed(int handle, int folder, const char* name) {
    if (gLinkState.LinkByHandle) {
        if (::linkat(handle, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
        gLinkState.LinkByHandle = false;
    }
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", handle);
    return ::linkat(AT_FDCWD, path, folder, name, AT_SYMLINK_FOLLOW);
}

// rename without replacing: renameat2 where the file system has it, else a
// hard link (which never replaces) and the removal of the old name.
int RenameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::linkat(fromDir, from, toDir, to, 0) != 0) return -1;
    ::unlinkat(fromDir, from, 0);
    return 0;
}

}  // namespace

// O_TMPFILE is tried first; whatever it fails with (no support, no /proc,
// a folder gone, no permission), the named file is tried, which reports the
// real reason where there is one.
std::unique_ptr<TOutputFileStream> TOutputFileStream::Create(int folder, const std::string& name,
                                                             const std::string& outputName, bool flushOnClose,
                                                             int bufferSize, int& error) {
    std::string tempName;
    int fd = CreateUnnamed(folder);
    if (fd < 0) fd = CreateNamed(folder, tempName);
    error = fd < 0 ? errno : 0;
    if (fd < 0) return nullptr;
    return std::unique_ptr<TOutputFileStream>(
        new TOutputFileStream(folder, name, outputName, fd, tempName, flushOnClose, bufferSize));
}

TOutputFileStream::TOutputFileStream(int folder, const std::string& name, const std::string& outputName,
                                     int handle, const std::string& tempName, bool flushOnClose, int bufferSize)
    : TLFNFileStream(THandleTag{}, outputName, handle, flushOnClose, bufferSize),
      FFolder(folder),
      FName(name),
      FTempName(tempName),
      FUnnamed(tempName.empty()) {}

TOutputFileStream::~TOutputFileStream() { Discard(); }

int TOutputFileStream::SetDate(int32_t dosDateTime) {
    FlushWrite();
    return FileSetDateHandle(Handle(), dosDateTime);
}

TCommitResult TOutputFileStream::Commit(bool replace, bool replaceReadOnly) {
    return CommitTo(FFolder, FName, replace, replaceReadOnly);
}

int TOutputFileStream::PlaceNoReplace(int folder, const std::string& name) {
    if (FUnnamed) return LinkUnnamed(Handle(), folder, name.c_str());
    return RenameNoReplace(FFolder, FTempName.c_str(), folder, name.c_str());
}

// An unnamed file is linked at a random name beside the old file first, so
// that rename can replace in one step.
int TOutputFileStream::PlaceReplacing(int folder, const std::string& name) {
    if (!FUnnamed) return ::renameat(FFolder, FTempName.c_str(), folder, name.c_str());
    std::string temp;
    if (WithRandomName(temp, [&](const char* n) { return LinkUnnamed(Handle(), folder, n); }) != 0) return -1;
    if (::renameat(folder, temp.c_str(), folder, name.c_str()) == 0) return 0;
    const int err = errno;
    ::unlinkat(folder, temp.c_str(), 0);
    errno = err;
    return -1;
}

TCommitResult TOutputFileStream::CommitTo(int folder, const std::string& name, bool replace, bool replaceReadOnly) {
    if (!FPending || Handle() < 0) return crFailed;
    Flush();
    // A name found taken by the last call is not tried without replacing again.
    if (!(FNameTaken && replace && folder == FTakenFolder && name == FTakenName)) {
        if (PlaceNoReplace(folder, name) != 0) {
            FError = errno;
            if (FError != EEXIST) return crFailed;
        } else {
            FPending = false;
            FName = name;
            return crDone;
        }
    }
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {  // gone meanwhile: caller may retry
        FError = errno;
        return crFailed;
    }
    if (S_ISDIR(st.st_mode)) {
        FError = EISDIR;
        return crFailed;
    }
    if (!replace) {
        FNameTaken = true;
        FTakenFolder = folder;
        FTakenName = name;
        return crExists;
    }
    // Windows does not replace a read-only file; rename would.
    if (ModeIsReadOnlyFile(st) && !replaceReadOnly) {
        FError = EACCES;
        return crReadOnly;
    }
    if (PlaceReplacing(folder, name) != 0) {
        FError = errno;
        return crFailed;
    }
    FPending = false;
    FName = name;
    return crDone;
}

// On the handle, so that the file committed is the one changed, whatever
// stands at its name by now.
int TOutputFileStream::MakeReadOnly() {
    if (FPending || Handle() < 0) return EBADF;
    struct stat st;
    if (fstat(Handle(), &st) != 0) return errno;
    const mode_t mode = st.st_mode & 07777 & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    return fchmod(Handle(), mode) == 0 ? 0 : errno;
}

void TOutputFileStream::Discard() {
    const bool named = FPending && !FUnnamed;
    try {
        TLFNFileStream::Close();
    } catch (...) {
        // The file goes in any case.
    }
    if (named) ::unlinkat(FFolder, FTempName.c_str(), 0);
    FPending = false;
}
