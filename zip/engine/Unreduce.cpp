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
// The decoding runs until the entry's declared size is produced: past the
// end of the input the bits read as zeros, and a short or corrupt entry
// fails its check.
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

uint8_t NextByte(TUnzipEngine& E, const TReduceState& S, uint8_t previous) {
    if (S.SetLength[previous] == 0 || E.ReadBits8(1) == 1) return E.ReadBits8(8);
    return S.Sets[kSetSize * previous + E.ReadBits8(S.IndexBits[previous])];
}

}  // namespace

void Unreduce(TUnzipEngine& E, int Factor) {
    const int lengthMask = 0xFF >> Factor;
    const int distanceShift = 8 - Factor;
    const int distanceMask = (1 << Factor) - 1;

    TReduceState S;
    TSlidingWindow<kWindowSize> window{E, E.WorkBuf()};
    S.Sets = E.WorkBuf() + kWindowSize;
    // An index beyond its set's length reads a zero, the same on every run.
    std::memset(S.Sets, 0, 256 * kSetSize);
    LoadFollowerSets(E, S);

    int32_t toProduce = static_cast<int32_t>(static_cast<uint32_t>(E.UncompressedSize()));
    uint8_t previous = 0;
    int state = 0;
    int v = 0, length = 0;
    while (toProduce > 0) {
        const uint8_t c = NextByte(E, S, previous);
        switch (state) {
            case 0:
                if (c != kEscape) {
                    --toProduce;
                    window.Put(c);
                } else {
                    state = 1;
                }
                break;
            case 1:
                if (c == 0) {
                    --toProduce;
                    window.Put(kEscape);
                    state = 0;
                } else {
                    v = c;
                    length = v & lengthMask;
                    state = length == lengthMask ? 2 : 3;
                }
                break;
            case 2:
                length += c;
                state = 3;
                break;
            default: {
                const int count = length + 3;
                const int distance = ((v >> distanceShift) & distanceMask) * 256 + c + 1;
                toProduce -= count;  // a copy runs whole, also past the declared size
                window.Copy(distance, count);
                state = 0;
                break;
            }
        }
        previous = c;
    }
    window.Flush();
    E.EmitOutput();
}
