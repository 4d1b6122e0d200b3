// Stored and deflated entries. The stored copy reads each block straight into
// the output window; the deflate decoder hands zlib's raw inflate (no zlib
// header or trailer, 32 KiB history) whole input blocks and whole windows.
#include <zlib.h>

#include <algorithm>

#include "platform/MessagePump.h"
#include "zip/ZipReader.h"

int CheckZlibResult(int result) {
    if (result < 0) throw EZCompressionError("error");
    return result;
}

// The compressed size of the scratch copy alone decides how much is read:
// exactly the entry's data, behind any encryption header.
void TZipReader::CopyStoredEntry(TUnzipState& S) {
    while (FScratchHeader->CompressedSize() > 0) {
        if (DoProcessMessages) ProcessMessages();
        const int64_t left = FScratchHeader->CompressedSize();
        const int64_t n = std::min<int64_t>(kBlockSize, left);
        FScratchHeader->SetCompressedSize(left - n);
        S.InCount = static_cast<uint16_t>(ReadEntryBlock(S, S.OutBuf.get(), n));
        S.OutCount = static_cast<uint16_t>(n);
        EmitOutput(S);
    }
}

// Ends at zlib's end of stream: bytes behind it are never read. Once the
// entry's data is used up the finish flag goes with no input, so a stream
// cut short is reported by zlib rather than waited for.
void TZipReader::InflateEntry(TUnzipState& S) {
    z_stream zs{};  // zeroed: zlib's own allocation routines
    zs.next_out = S.OutBuf.get();
    zs.avail_out = kBlockSize;
    // A call that starts a block leaves the whole block at the start of
    // InBuf, so zlib gets the byte delivered and the rest behind it.
    auto nextBlock = [&]() {
        S.InCount = 0;
        if (ReadInputBlock(S, S.InByte) != 8) return false;
        zs.next_in = S.InBuf.get();
        zs.avail_in = static_cast<uInt>(S.InCount) + 1;
        return true;
    };
    nextBlock();
    CheckZlibResult(inflateInit2(&zs, -15));
    int flush = Z_NO_FLUSH;
    try {
        int r;
        do {
            if (zs.avail_in == 0 && flush == Z_NO_FLUSH && !nextBlock()) flush = Z_FINISH;
            r = CheckZlibResult(inflate(&zs, flush));
            if (zs.avail_out == 0 || r == Z_STREAM_END) {
                S.OutCount = static_cast<uint16_t>(kBlockSize - zs.avail_out);
                EmitOutput(S);
                zs.next_out = S.OutBuf.get();
                zs.avail_out = kBlockSize;
            }
        } while (r != Z_STREAM_END);
    } catch (...) {
        inflateEnd(&zs);  // its result cannot replace the exception on its way out
        throw;
    }
    CheckZlibResult(inflateEnd(&zs));
}
