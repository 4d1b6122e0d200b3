// The steps that unshrink, unreduce and explode share: the test for input
// used up, a run of decoded bytes appended to the engine's output window,
// the window emitted each time it holds 32,768 bytes; and the sliding
// window in which unreduce and explode rebuild their output.
#pragma once

#include <cstring>

#include "zip/engine/UnzipEngine.h"

// True when the last read of the engine's bit reader had no input behind
// it: the refill got nothing, or got too few bits and the count wrapped
// below zero. The bits read then lie beyond the end of the entry's data.
inline bool InputGone(const TUnzipEngine& E) { return E.InputEnded || E.BitCount > 32; }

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

// A sliding window of Size bytes (a power of two) over the entry's output,
// moved into the output window each time it is full and once more, in part,
// by Flush at the end.
template <int Size>
struct TSlidingWindow {
    TUnzipEngine& E;
    uint8_t* Data;
    int Pos = 0;
    bool Wrapped = false;  // the window has been full once

    void Advance(int n) {
        Pos += n;
        if (Pos == Size) {
            AppendToOutput(E, Data, Size);
            Pos = 0;
            Wrapped = true;
        }
    }
    void Put(uint8_t b) {
        Data[Pos] = b;
        Advance(1);
    }
    // Copies count bytes from distance (1 to Size - 1) back. Before the first
    // wrap a source ahead of the write position lies before the entry's first
    // byte and reads as zeros; a source close behind it repeats the last bytes.
    void Copy(int distance, int count) {
        int source = (Pos - distance) & (Size - 1);
        while (count > 0) {
            int chunk = Size - (source > Pos ? source : Pos);
            if (chunk > count) chunk = count;
            count -= chunk;
            uint8_t* to = Data + Pos;
            if (!Wrapped && source > Pos) {
                std::memset(to, 0, static_cast<size_t>(chunk));
            } else if (source > Pos || Pos - source >= chunk) {
                std::memcpy(to, Data + source, static_cast<size_t>(chunk));
            } else {
                const uint8_t* from = Data + source;
                for (int i = 0; i < chunk; ++i) to[i] = from[i];
            }
            source = (source + chunk) & (Size - 1);
            Advance(chunk);
        }
    }
    void Flush() { AppendToOutput(E, Data, Pos); }
};
