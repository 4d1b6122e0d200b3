// Stored and deflated entries. The stored copy reads each block straight into
// the output window; inflate hands the raw inflate back-end whole input
// blocks and whole windows.
#include "zip/engine/RawInflate.h"
#include "zip/engine/UnzipEngine.h"

// The entry's data size alone decides how much is read: exactly the entry's
// data, behind any encryption header.
void TUnzipEngine::CopyStoredEntry() {
    while (FBlockLeft > 0) {
        OutCount = ReadNextBlock(OutBuf());
        CompressedLeft -= OutCount;
        EmitOutput();
    }
}

// Ends at the end of the deflate stream: bytes behind it are never read. Once
// the entry's data is used up the finish flag goes with no input, so a stream
// cut short is reported rather than waited for.
void TUnzipEngine::InflateEntry() {
    TRawInflate inflater;
    auto feed = [&]() {
        const TInputSpan block = NextBlock();
        inflater.SetInput(block.Data, static_cast<size_t>(block.Length));
        return block.Length > 0;
    };
    inflater.SetOutput(OutBuf(), kBlockSize);
    feed();
    bool finish = false;
    bool ended;
    do {
        if (inflater.AvailIn() == 0 && !finish && !feed()) finish = true;
        ended = inflater.Decode(finish);
        if (inflater.AvailOut() == 0 || ended) {
            OutCount = static_cast<uint16_t>(kBlockSize - inflater.AvailOut());
            EmitOutput();
            inflater.SetOutput(OutBuf(), kBlockSize);
        }
    } while (!ended);
}
