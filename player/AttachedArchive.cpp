#include "player/AttachedArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "platform/core/Files.h"
#include "platform/core/Streams.h"
#include "platform/core/Strings.h"

namespace {
// The archive is copied through a buffer of this size rather than held whole
// in memory.
constexpr int64_t CopyBufferSize = 1 << 20;

// The trailer's length N, checked before anything else is read: -1 for a
// negative one, or one reaching into the trailer's own bytes, which do not
// fit the file.
int32_t ReadTrailer(TFileStream& source, int64_t size) {
    if (size < 4) return -1;
    uint8_t trailer[4];
    source.Seek(-4, soEnd);
    source.ReadBuffer(trailer, 4);
    const int32_t length = static_cast<int32_t>(uint32_t(trailer[0]) | uint32_t(trailer[1]) << 8 |
                                                uint32_t(trailer[2]) << 16 | uint32_t(trailer[3]) << 24);
    return length < 0 || length > size - 4 ? -1 : length;
}
}  // namespace

int32_t AttachedArchiveLength(const std::string& Source) {
    try {
        TFileStream source(Source, fmOpenRead | fmShareDenyNone);
        return ReadTrailer(source, source.Size());
    } catch (const std::exception&) {
        return -1;
    }
}

bool CopyAttachedArchive(const std::string& Source, const std::string& Target, std::string* Reason) {
    // Each step keeps the errno of its failure before the files are closed
    // and the temporary copy removed on the way out.
    int error = 0;
    bool reading = true;
    const auto step = [&](bool isRead, auto&& run) {
        reading = isRead;
        errno = 0;
        try {
            run();
        } catch (...) {
            if (errno != 0) error = errno;
            throw;
        }
    };
    try {
        std::unique_ptr<TFileStream> source;
        step(true, [&] { source = std::make_unique<TFileStream>(Source, fmOpenRead | fmShareDenyNone); });
        int64_t size = 0;
        int32_t length = -1;
        step(true, [&] {
            size = source->Size();
            length = ReadTrailer(*source, size);
        });
        if (length < 0) return false;
        const int64_t start = length == 0 ? 0 : size - 4 - length;
        int64_t remaining = length == 0 ? size : length;

        // Windows refuses to create a file that the source handle holds open
        // (the same file under another name); the rename would replace it.
        if (SameFile(Target, Source)) return false;

        // A read-only file at Target's name is refused without a system
        // call: its reason is the missing write permission.
        if (IsReadOnlyFile(Target)) error = EACCES;
        std::unique_ptr<TReplacingFile> copy;
        step(false, [&] { copy = std::make_unique<TReplacingFile>(Target); });
        std::vector<uint8_t> buffer(static_cast<size_t>(std::min(remaining, CopyBufferSize)));
        step(true, [&] { source->Seek(start, soBeginning); });
        while (remaining > 0) {
            const int64_t n = std::min(remaining, static_cast<int64_t>(buffer.size()));
            step(true, [&] { source->ReadBuffer(buffer.data(), n); });
            step(false, [&] { copy->Write(buffer.data(), n); });
            remaining -= n;
        }
        step(false, [&] { copy->Commit(); });
        return true;
    } catch (const std::exception& e) {
        if (Reason != nullptr) {
            const std::string why = error != 0 ? std::strerror(error) : e.what();
            *Reason = reading ? "cannot read " + ToPosixPath(Source) + ": " + why
                              : "cannot write the archive copy " + ToPosixPath(Target) + ": " + why;
        }
        return false;
    }
}

std::string ArchiveCopyPath(const std::string& exePath) { return ChangeFileExt(exePath, ".KVB"); }
