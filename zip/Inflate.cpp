// Stored and deflated entries. The stored copy reads each block straight into
// the output window; the deflate decoder hands the back-end's raw inflate
// whole input blocks and whole windows.
#include <algorithm>

#include "platform/MessagePump.h"
#include "zip/RawInflate.h"
#include "zip/ZipReader.h"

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

// Ends at the end of the deflate stream: bytes behind it are never read. Once
// the entry's data is used up the decoder is told that no more input comes,
// so a stream cut short is reported rather than waited for.
void TZipReader::InflateEntry(TUnzipState& S) {
    TRawInflate inflater;
    // A call that starts a block leaves the whole block at the start of
    // InBuf, so the decoder gets the byte delivered and the rest behind it.
    auto nextBlock = [&]() {
        S.InCount = 0;
        if (ReadInputBlock(S, S.InByte) != 8) return false;
        inflater.SetInput(S.InBuf.get(), static_cast<size_t>(S.InCount) + 1);
        return true;
    };
    bool finish = !nextBlock();
    inflater.SetOutput(S.OutBuf.get(), kBlockSize);
    for (;;) {
        if (inflater.AvailIn() == 0 && !finish && !nextBlock()) finish = true;
        const bool ended = inflater.Decode(finish);
        if (inflater.AvailOut() == 0 || ended) {
            S.OutCount = static_cast<uint16_t>(kBlockSize - inflater.AvailOut());
            EmitOutput(S);
            inflater.SetOutput(S.OutBuf.get(), kBlockSize);
        }
        if (ended) return;
    }
}
