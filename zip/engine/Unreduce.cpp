// Unreduce: compression methods 2 to 5, PKZIP's reducing with factors 1 to 4.
//
// The stream, lowest bit first, starts with 256 follower sets, from byte 255
// down to byte 0: a 6-bit length n, then n bytes, the bytes that most often
// follow that byte. Then come the coded bytes, each coded against the byte
// coded before it (p, 0 at the start): when p's set is empty the byte is 8
// raw bits; otherwise a 1 bit and 8 raw bits, or a 0 bit and an index into
// p's set of as few bits as its length needs.
//
// The coded bytes are literals, except after the escape 144: 144 0 is the
// literal 144; 144 V [L] D copies earlier output. The low bits of V (by the
// factor: 7, 6, 5 or 4 of them) are the copy length less 3, with a further
// byte L added when they are all ones; the high bits of V and D give the
// distance less 1. The output is rebuilt in a 16 KB window, the first 16 KB
// of the work buffer; the follower sets fill the next 16 KB.
//
// The decoding runs until the entry's declared size is produced, or stops
// at the first byte whose bits are not all in the entry's data: valid data
// never needs more, so a short or corrupt entry fails its check having
// written no more than its data can yield.
#include <cstring>

#include "zip/engine/DecoderOutput.h"
#include "zip/engine/UnzipEngine.h"

namespace {

constexpr int kWindowSize = 16384;
constexpr int kSetSize = 64;
constexpr uint8_t kEscape = 144;

struct TReduceState {
    uint8_t* Sets;         // set x at Sets + 64 * x
    uint8_t SetLength[256];
    uint8_t IndexBits[256];
};

// Bits of an index into a set of n members: the least b >= 1 with 2^b >= n.
uint8_t IndexWidth(int n) {
    uint8_t b = 1;
    while ((1 << b) < n) ++b;
    return b;
}

void LoadFollowerSets(TUnzipEngine& E, TReduceState& S) {
    for (int x = 255; x >= 0; --x) {
        const int n = E.ReadBits8(6);
        S.SetLength[x] = static_cast<uint8_t>(n);
        S.IndexBits[x] = IndexWidth(n);
        for (int i = 0; i < n; ++i) S.Sets[kSetSize * x + i] = E.ReadBits8(8);
    }
}

// The next coded byte, read through the engine's inline bit reader (the
// hot path of the decoder).
uint8_t NextByte(TUnzipEngine& E, const TReduceState& S, uint8_t previous) {
    if (S.SetLength[previous] == 0 || E.ReadBits16(1) == 1) return static_cast<uint8_t>(E.ReadBits16(8));
    return S.Sets[kSetSize * previous + E.ReadBits16(S.IndexBits[previous])];
}

// The expansion of the coded bytes into the window: literals, 144 0 for
// 144 itself, 144 V [L] D for a copy.
class TExpander {
public:
    TExpander(TSlidingWindow<kWindowSize>& window, int factor)
        : FWindow(window), FLengthMask(0xFF >> factor), FDistanceShift(8 - factor), FDistanceMask((1 << factor) - 1) {}

    // Takes the next coded byte; returns the count of bytes it adds to the
    // output (a copy runs whole, also past the declared size).
    int Take(uint8_t c) {
        switch (FState) {
            case kLiteral:
                if (c == kEscape) {
                    FState = kAfterEscape;
                    return 0;
                }
                FWindow.Put(c);
                return 1;
            case kAfterEscape:
                if (c == 0) {
                    FState = kLiteral;
                    FWindow.Put(kEscape);
                    return 1;
                }
                FV = c;
                FLength = c & FLengthMask;
                FState = FLength == FLengthMask ? kLengthByte : kDistanceByte;
                return 0;
            case kLengthByte:
                FLength += c;
                FState = kDistanceByte;
                return 0;
            default: {
                const int count = FLength + 3;
                FWindow.Copy(((FV >> FDistanceShift) & FDistanceMask) * 256 + c + 1, count);
                FState = kLiteral;
                return count;
            }
        }
    }

private:
    enum TState { kLiteral, kAfterEscape, kLengthByte, kDistanceByte };
    TSlidingWindow<kWindowSize>& FWindow;
    const int FLengthMask, FDistanceShift, FDistanceMask;
    TState FState = kLiteral;
    int FV = 0, FLength = 0;
};

}  // namespace

void Unreduce(TUnzipEngine& E, int Factor) {
    TReduceState S;
    TSlidingWindow<kWindowSize> window{E, E.WorkBuf()};
    S.Sets = E.WorkBuf() + kWindowSize;
    // An index beyond its set's length reads a zero, the same on every run.
    std::memset(S.Sets, 0, 256 * kSetSize);
    LoadFollowerSets(E, S);
    // Sets that ran past the end of the data leave the bit count wrapped
    // (past the end they read as empty, a few bits each), so the first
    // coded byte finds the input gone.
    TExpander expander(window, Factor);
    int32_t toProduce = static_cast<int32_t>(static_cast<uint32_t>(E.UncompressedSize()));
    uint8_t previous = 0;
    while (toProduce > 0) {
        const uint8_t c = NextByte(E, S, previous);
        if (InputGone(E)) break;
        toProduce -= expander.Take(c);
        previous = c;
    }
    window.Flush();
    E.EmitOutput();
}
