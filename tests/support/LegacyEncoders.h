// Test-only encoders of the legacy ZIP methods, written from the format
// alone so that the reader's decoders can be checked by round trips. No
// packaged tool writes these methods any more. Each returns the entry's
// compressed data (what goes between the local header and the next record).
// Standard library only: the benchmark links this file too.
#pragma once

#include <cstdint>
#include <string>

// Method 1. Codes widen from 9 to 13 bits as the table grows; a partial
// clear (256, 2) is sent whenever the table is full, and also after every
// clearEvery codes when that is not 0.
std::string ShrinkEncode(const std::string& data, int clearEvery = 0);

// Methods 2 to 5 (factor 1 to 4): copies of 3 or more bytes within the
// factor's distance, follower sets chosen from the coded bytes' statistics.
std::string ReduceEncode(const std::string& data, int factor);

// Method 6. The general-purpose flags that go with it: bit 1 (2) for the
// 8 KB dictionary, bit 2 (4) for the literal tree.
std::string ImplodeEncode(const std::string& data, bool dictionary8k, bool literalTree);
inline uint16_t ImplodeFlags(bool dictionary8k, bool literalTree) {
    return static_cast<uint16_t>((dictionary8k ? 2 : 0) | (literalTree ? 4 : 0));
}

// Writes bits lowest first, as all three methods read them.
class BitWriter {
public:
    void Put(uint32_t value, int bits) {
        for (int b = 0; b < bits; ++b) {
            if (FCount == 8) Flush();
            FAcc = static_cast<uint8_t>(FAcc | (((value >> b) & 1u) << FCount));
            ++FCount;
        }
    }
    // The bytes so far, the last one padded with zero bits.
    std::string Finish() {
        if (FCount > 0) Flush();
        return FOut;
    }
    std::string& Bytes() { return FOut; }

private:
    void Flush() {
        FOut.push_back(static_cast<char>(FAcc));
        FAcc = 0;
        FCount = 0;
    }
    std::string FOut;
    uint8_t FAcc = 0;
    int FCount = 0;
};
