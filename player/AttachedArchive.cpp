#include "player/AttachedArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace {

// The archive is copied through a buffer of this size rather than held whole
// in memory.
constexpr int64_t CopyBufferSize = 1 << 20;

// The copy in the making: a new file in the target's folder, created
// exclusively so that nothing standing at its name (a file or a link) is ever
// opened. It is removed unless Commit has renamed it over the target.
class TTempCopy {
public:
    explicit TTempCopy(const std::string& targetPosix) {
        const size_t slash = targetPosix.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : targetPosix.substr(0, slash + 1);
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100 && FHandle < 0; ++attempt) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            char name[64];
            std::snprintf(name, sizeof name, ".kvb-%x-%x-%llx.tmp", static_cast<unsigned>(getpid()), ++counter,
                          static_cast<unsigned long long>(now) & 0xFFFFFFFFFFull);
            const std::string path = folder + name;
            do {
                FHandle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            } while (FHandle < 0 && errno == EINTR);
            if (FHandle >= 0) FPath = path;
            else if (errno != EEXIST) break;
        }
        if (FHandle < 0) throw EFCreateError("Cannot create the archive copy");
    }

    ~TTempCopy() {
        if (FHandle >= 0) ::close(FHandle);
        if (!FPath.empty()) ::unlink(FPath.c_str());
    }

    TTempCopy(const TTempCopy&) = delete;
    TTempCopy& operator=(const TTempCopy&) = delete;

    void Write(const uint8_t* data, int64_t count) {
        while (count > 0) {
            const ssize_t r = ::write(FHandle, data, static_cast<size_t>(count));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) throw EWriteError("Stream write error");
            data += r;
            count -= r;
        }
    }

    // rename replaces whatever stands at the target's name, a link included,
    // as one step: the target is either the old file or the whole copy.
    void Commit(const std::string& target) {
        const int handle = FHandle;
        FHandle = -1;
        if (::close(handle) != 0) throw EWriteError("Stream write error");
        if (!RenameFile(FPath, target)) throw EWriteError("Cannot replace the archive copy");
        FPath.clear();
    }

private:
    int FHandle = -1;
    std::string FPath;
};

}  // namespace

bool CopyAttachedArchive(const std::string& Source, const std::string& Target) {
    try {
        const std::string targetPosix = ToPosixPath(Target);
        TFileStream source(Source, fmOpenRead | fmShareDenyNone);
        const int64_t size = source.Size();
        if (size < 4) return false;
        uint8_t trailer[4];
        source.Seek(-4, soEnd);
        source.ReadBuffer(trailer, 4);
        const int32_t length = static_cast<int32_t>(uint32_t(trailer[0]) | uint32_t(trailer[1]) << 8 |
                                                    uint32_t(trailer[2]) << 16 | uint32_t(trailer[3]) << 24);
        // The length is checked before anything is read: a negative one, or
        // one reaching into the trailer's own bytes, does not fit the file.
        if (length < 0 || length > size - 4) return false;
        const int64_t start = length == 0 ? 0 : size - 4 - length;
        int64_t remaining = length == 0 ? size : length;

        struct stat st;
        if (::lstat(targetPosix.c_str(), &st) == 0) {
            // Windows refuses to replace a read-only file, and to create a
            // file that the source handle holds open (the same file under
            // another name); without these checks the rename would do both.
            if (!S_ISLNK(st.st_mode) && IsReadOnlyFile(Target)) return false;
            struct stat sourceSt;
            if (::fstat(source.Handle(), &sourceSt) == 0 && st.st_dev == sourceSt.st_dev &&
                st.st_ino == sourceSt.st_ino)
                return false;
        }

        TTempCopy copy(targetPosix);
        std::vector<uint8_t> buffer(static_cast<size_t>(std::min(remaining, CopyBufferSize)));
        source.Seek(start, soBeginning);
        while (remaining > 0) {
            const int64_t n = std::min(remaining, static_cast<int64_t>(buffer.size()));
            source.ReadBuffer(buffer.data(), n);
            copy.Write(buffer.data(), n);
            remaining -= n;
        }
        copy.Commit(Target);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string ArchiveCopyPath(const std::string& exePath) { return ChangeFileExt(exePath, ".KVB"); }
