#include "player/AttachedArchive.h"

#include <algorithm>
#include <cstdint>
#include <exception>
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

bool CopyAttachedArchive(const std::string& Source, const std::string& Target) {
    try {
        TFileStream source(Source, fmOpenRead | fmShareDenyNone);
        const int64_t size = source.Size();
        const int32_t length = ReadTrailer(source, size);
        if (length < 0) return false;
        const int64_t start = length == 0 ? 0 : size - 4 - length;
        int64_t remaining = length == 0 ? size : length;

        // Windows refuses to create a file that the source handle holds open
        // (the same file under another name); the rename would replace it.
        if (SameFile(Target, Source)) return false;

        TReplacingFile copy(Target);
        std::vector<uint8_t> buffer(static_cast<size_t>(std::min(remaining, CopyBufferSize)));
        source.Seek(start, soBeginning);
        while (remaining > 0) {
            const int64_t n = std::min(remaining, static_cast<int64_t>(buffer.size()));
            source.ReadBuffer(buffer.data(), n);
            copy.Write(buffer.data(), n);
            remaining -= n;
        }
        copy.Commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string ArchiveCopyPath(const std::string& exePath) { return ChangeFileExt(exePath, ".KVB"); }
