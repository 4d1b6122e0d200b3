// The output step that unshrink, unreduce and explode share: a run of
// decoded bytes appended to the engine's output window, the window emitted
// each time it holds 32,768 bytes.
#pragma once

#include <cstring>

#include "zip/UnzipEngine.h"

inline void AppendToOutput(TUnzipEngine& E, const uint8_t* data, int n) {
    while (n > 0) {
        const int room = kBlockSize - E.OutCount;
        const int k = n < room ? n : room;
        std::memcpy(E.OutPtr, data, static_cast<size_t>(k));
        E.OutPtr += k;
        E.OutCount = static_cast<uint16_t>(E.OutCount + k);
        data += k;
        n -= k;
        if (E.OutCount == kBlockSize) E.EmitOutput();
    }
}
