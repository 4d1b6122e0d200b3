/*
 * Compresses byte strings in the ZIP shrink, reduce and implode formats. Shrink grows its own
 * string table while it walks the input once. Reduce and implode first turn the input into literal
 * and copy tokens through a shared hash-chain match finder, then make two passes: one counts and
 * derives tables, the other writes the data with them, because the tables go ahead of the data in
 * the output. All working state is local to a call.
 */
#include "support/LegacyEncoders.h"

#include <algorithm>
#include <queue>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- matches

// Greedy longest matches through hash chains of three-byte prefixes.
class MatchFinder {
public:
    // FHead has one slot for each of the 32768 values Hash can give, and -1 ends a chain in both
    // tables.
    MatchFinder(const std::string& data, int maxDistance, int maxLength)
        : FData(data), FMaxDistance(maxDistance), FMaxLength(maxLength), FHead(1 << 15, -1), FPrev(data.size(), -1) {}

    // The longest match at pos (length 0 when none of 3 or more); pos is
    // entered in the chains.
    std::pair<int, int> Find(size_t pos) {
        std::pair<int, int> best{0, 0};
        if (pos + 3 <= FData.size()) {
            const int limit = static_cast<int>(std::min<size_t>(FMaxLength, FData.size() - pos));
            // At most 64 candidates are tried for a position, which bounds the time on very
            // repetitive data at the price of sometimes missing a longer match.
            int chain = 64;
            // Chains run from the newest position to the oldest, so distances only grow along the
            // walk and the first one that is too far ends it.
            for (long cand = FHead[Hash(pos)]; cand >= 0 && chain-- > 0; cand = FPrev[static_cast<size_t>(cand)]) {
                const int distance = static_cast<int>(pos - static_cast<size_t>(cand));
                if (distance > FMaxDistance) break;
                // The compared range may run past pos, which gives an overlapping copy: in "aaaa"
                // position 1 matches position 0 with length 3 and distance 1.
                int len = 0;
                while (len < limit && FData[static_cast<size_t>(cand) + len] == FData[pos + len]) ++len;
                // The strict comparison keeps the nearest candidate among equal lengths.
                if (len > best.first) best = {len, distance};
                if (len == limit) break;
            }
        }
        // Entered only after the search, or the position would find itself at distance 0.
        Insert(pos);
        // Different prefixes can share a hash value, so the best candidate may match fewer than
        // three bytes.
        return best.first >= 3 ? best : std::pair<int, int>{0, 0};
    }
    void Insert(size_t pos) {
        if (pos + 3 > FData.size()) return;
        const size_t h = Hash(pos);
        FPrev[pos] = FHead[h];
        FHead[h] = static_cast<long>(pos);
    }

private:
    size_t Hash(size_t pos) const {
        const auto* p = reinterpret_cast<const uint8_t*>(FData.data()) + pos;
        // The mask drops the top three bits of the first byte, so first bytes 0x01 and 0x21
        // collide; Find compares the real bytes, so this costs time and not correctness.
        return ((p[0] << 10) ^ (p[1] << 5) ^ p[2]) & 0x7FFF;
    }
    const std::string& FData;
    int FMaxDistance, FMaxLength;
    std::vector<long> FHead, FPrev;
};

struct Token {
    int length;    // 0: a literal
    int distance;  // or the literal byte
};

// The tokens cover data exactly and in order. "abcabcabc" becomes the literals a, b, c and one
// copy of length 6 at distance 3, if maxLength allows it.
std::vector<Token> Tokenize(const std::string& data, int maxDistance, int maxLength) {
    MatchFinder finder(data, maxDistance, maxLength);
    std::vector<Token> tokens;
    for (size_t pos = 0; pos < data.size();) {
        const auto m = finder.Find(pos);
        if (m.first == 0) {
            // The cast keeps bytes above 127 in the range 0 to 255, as the value later serves as
            // an index.
            tokens.push_back({0, static_cast<uint8_t>(data[pos])});
            ++pos;
            continue;
        }
        tokens.push_back({m.first, m.second});
        // Positions inside the copy are entered too, so that later matches can start there; k
        // begins at 1 because Find has entered pos itself.
        for (size_t k = 1; k < static_cast<size_t>(m.first); ++k) finder.Insert(pos + k);
        pos += static_cast<size_t>(m.first);
    }
    return tokens;
}

}  // namespace

// ---------------------------------------------------------------- shrink

std::string ShrinkEncode(const std::string& data, int clearEvery) {
    constexpr int kFull = 8192;
    BitWriter out;
    if (data.empty()) return {};
    // The decoder's table, kept exactly as the decoder will have it, and the
    // lookup from (code, next byte) to the code that extends it.
    std::vector<int16_t> prefix(kFull + 1, -1);
    std::vector<uint8_t> suffix(kFull);
    // One slot for each pair, at code * 256 + byte; -1 means that no code extends the string that
    // way.
    std::vector<int16_t> child(kFull * 256, -1);
    for (int c = 0; c < 256; ++c) {
        // Any prefix other than -1 marks a code as used, so the single bytes get 0.
        prefix[c] = 0;
        suffix[c] = static_cast<uint8_t>(c);
    }
    // Code 256 is the control code, so free codes start at 257. Each code from 257 up to just
    // below nextFree is in use, which partialClear relies on: a free entry's -1 would read there
    // as prefix 0x7FFF, beyond the table.
    int nextFree = 257, width = 9;
    auto findFree = [&](int from) {
        while (from < kFull && prefix[from] != -1) ++from;
        return from;
    };
    // Frees the codes below nextFree that no other code in that range has as its prefix: mark all,
    // unmark those named as a prefix, free what is still marked. With 257 = (97, x) and 258 =
    // (257, y), code 257 stays, 258 goes and nextFree becomes 258.
    auto partialClear = [&] {
        for (int c = 257; c < nextFree; ++c) prefix[c] = static_cast<int16_t>(prefix[c] | 0x8000);
        for (int c = 257; c < nextFree; ++c) {
            const int p = prefix[c] & 0x7FFF;
            if (p >= 257 && prefix[p] != -1) prefix[p] = static_cast<int16_t>(prefix[p] & 0x7FFF);
        }
        for (int c = 257; c < nextFree; ++c) {
            if (!(prefix[c] & 0x8000)) continue;
            int16_t& link = child[(prefix[c] & 0x7FFF) * 256 + suffix[c]];
            // The link is removed only while it still names c; a slot that holds another code is
            // left alone.
            if (link == c) link = -1;
            prefix[c] = -1;
        }
        nextFree = findFree(257);
    };
    auto emit = [&](int code) {
        // The widening is announced in the old width: the first code of 512 or more is preceded by
        // 256 and 1 in 9 bits and then goes out in 10. The width never shrinks again, not even
        // after a partial clear.
        while (code >= (1 << width)) {
            out.Put(256, width);
            out.Put(1, width);
            ++width;
        }
        out.Put(static_cast<uint32_t>(code), width);
    };

    int previous = -1, sinceClear = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    for (size_t pos = 0; pos < data.size();) {
        if (previous >= 0) {
            // The decoder enters (previous, this string's first byte) when
            // it reads the next code, after any clear sent in between.
            if ((nextFree == kFull && sinceClear >= 64) || (clearEvery > 0 && sinceClear >= clearEvery)) {
                out.Put(256, width);
                out.Put(2, width);
                partialClear();
                sinceClear = 0;
            }
            // With a full table nothing is entered, and coding goes on with the codes there are.
            if (nextFree < kFull) {
                prefix[nextFree] = static_cast<int16_t>(previous);
                suffix[nextFree] = bytes[pos];
                child[previous * 256 + bytes[pos]] = static_cast<int16_t>(nextFree);
                nextFree = findFree(nextFree + 1);
            }
        }
        int code = bytes[pos];
        size_t len = 1;
        // Follows the child links as far as the input allows. "ababab" gives 97, 98, 257, 257. The
        // entry made just above can be used at once: "aaa" gives 97 and then 257, the code entered
        // in this same round.
        while (pos + len < data.size()) {
            const int c = child[code * 256 + bytes[pos + len]];
            if (c < 0) break;
            code = c;
            ++len;
        }
        emit(code);
        ++sinceClear;
        previous = code;
        pos += len;
    }
    return out.Finish();
}

// ---------------------------------------------------------------- reduce

std::string ReduceEncode(const std::string& data, int factor) {
    // V holds the length in its low 8 - factor bits and the high part of the distance in the
    // factor bits above. Factor 1 gives mask 127 and distance 512, factor 4 gives mask 15 and
    // distance 4096.
    const int lengthMask = 0xFF >> factor;
    const int maxDistance = 256 << factor;
    const int maxLength = lengthMask + 255 + 3;

    // The coded bytes: literals, 144 0 for the literal 144, 144 V [L] D for
    // a copy. V may not be 0 (that is the literal 144), so a 3-byte copy
    // within 256 bytes goes as literals.
    std::vector<uint8_t> codes;
    auto literal = [&](uint8_t b) {
        codes.push_back(b);
        if (b == 144) codes.push_back(0);
    };
    // Follows the tokens through data, because a copy token has no bytes of its own to send as
    // literals.
    size_t pos = 0;
    for (const Token& t : Tokenize(data, maxDistance, maxLength)) {
        if (t.length == 0 || (t.length == 3 && t.distance <= 256)) {
            const size_t count = t.length == 0 ? 1 : 3;
            for (size_t k = 0; k < count; ++k) literal(static_cast<uint8_t>(data[pos + k]));
            pos += count;
            continue;
        }
        pos += static_cast<size_t>(t.length);
        const int field = t.length - 3;
        const int low = std::min(field, lengthMask);
        // With factor 1, a copy of length 10 at distance 300 has field 7 and distance - 1 = 299,
        // so V is 128 + 7 = 135 and D is 43.
        const int v = (((t.distance - 1) >> 8) << (8 - factor)) | low;
        codes.push_back(144);
        codes.push_back(static_cast<uint8_t>(v));
        // L follows whenever the length bits are all ones, even if it is 0, since the decoder then
        // expects it.
        if (low == lengthMask) codes.push_back(static_cast<uint8_t>(field - lengthMask));
        codes.push_back(static_cast<uint8_t>((t.distance - 1) & 0xFF));
    }

    // Follower sets: for each byte, the followers that pay for their index.
    std::vector<std::vector<long>> freq(256, std::vector<long>(256, 0));
    // The first byte counts as a follower of 0; the writing pass below has to start from the same
    // value.
    uint8_t p = 0;
    for (uint8_t c : codes) {
        ++freq[p][c];
        p = c;
    }
    // Bits for an index into a set of n, at least one: 1 for n = 1, 2 for n = 3, 6 for n = 63.
    auto indexBits = [](int n) {
        int b = 1;
        while ((1 << b) < n) ++b;
        return b;
    };
    std::vector<std::vector<uint8_t>> sets(256);
    std::vector<std::vector<int>> indexOf(256, std::vector<int>(256, -1));
    for (int x = 0; x < 256; ++x) {
        std::vector<int> byFreq(256);
        for (int c = 0; c < 256; ++c) byFreq[c] = c;
        std::stable_sort(byFreq.begin(), byFreq.end(), [&](int a, int b) { return freq[x][a] > freq[x][b]; });
        long total = 0;
        for (int c = 0; c < 256; ++c) total += freq[x][c];
        // The cost to beat is that of an empty set, 8 bits for each follower.
        long bestCost = total * 8;
        int bestN = 0;
        long inSet = 0;
        // A set holds at most 63 followers, because its size is written in 6 bits.
        for (int n = 1; n <= 63 && freq[x][byFreq[n - 1]] > 0; ++n) {
            inSet += freq[x][byFreq[n - 1]];
            // Each member costs 8 bits in the table; a hit costs a flag and an index, a miss a
            // flag and 8 bits. One follower seen 20 times costs 8 + 20 * 2 = 48 bits instead of
            // 160.
            const long cost = 8L * n + inSet * (1 + indexBits(n)) + (total - inSet) * 9;
            if (cost < bestCost) {
                bestCost = cost;
                bestN = n;
            }
        }
        for (int i = 0; i < bestN; ++i) {
            sets[x].push_back(static_cast<uint8_t>(byFreq[i]));
            indexOf[x][byFreq[i]] = i;
        }
    }

    BitWriter out;
    for (int x = 255; x >= 0; --x) {
        out.Put(static_cast<uint32_t>(sets[x].size()), 6);
        for (uint8_t m : sets[x]) out.Put(m, 8);
    }
    p = 0;
    for (uint8_t c : codes) {
        // After a byte with an empty set there is no flag bit, just the plain byte.
        if (sets[p].empty()) {
            out.Put(c, 8);
        } else if (indexOf[p][c] >= 0) {
            out.Put(0, 1);
            out.Put(static_cast<uint32_t>(indexOf[p][c]), indexBits(static_cast<int>(sets[p].size())));
        } else {
            out.Put(1, 1);
            out.Put(c, 8);
        }
        p = c;
    }
    return out.Finish();
}

// ---------------------------------------------------------------- implode

namespace {

// Code lengths of a complete prefix code over every symbol (each counted at
// least once), none longer than 16 bits: Huffman's, on flattened counts
// until it fits.
std::vector<int> CodeLengths(std::vector<long> freq) {
    for (long& f : freq) ++f;
    const size_t n = freq.size();
    for (;;) {
        // Leaves take the numbers 0 to n - 1 and joined nodes those from n on; the root alone
        // keeps parent -1, which ends the depth count below.
        std::vector<int> parent(2 * n, -1);
        using Node = std::pair<long, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
        for (size_t s = 0; s < n; ++s) q.push({freq[s], static_cast<int>(s)});
        int next = static_cast<int>(n);
        while (q.size() > 1) {
            const Node a = q.top();
            q.pop();
            const Node b = q.top();
            q.pop();
            parent[static_cast<size_t>(a.second)] = parent[static_cast<size_t>(b.second)] = next;
            q.push({a.first + b.first, next++});
        }
        std::vector<int> lengths(n);
        int longest = 0;
        for (size_t s = 0; s < n; ++s) {
            int d = 0;
            for (int v = static_cast<int>(s); parent[static_cast<size_t>(v)] >= 0; v = parent[static_cast<size_t>(v)]) ++d;
            lengths[s] = d;
            longest = std::max(longest, d);
        }
        if (longest <= 16) return lengths;
        // Halving rounds up, so no count falls to 0. Repeated, it drives all counts to 1, where
        // 256 symbols get 8 bits each, so the loop ends.
        for (long& f : freq) f = (f + 1) / 2;
    }
}

struct CodeTree {
    std::vector<int> length;
    std::vector<uint32_t> code;

    explicit CodeTree(const std::vector<long>& freq) : length(CodeLengths(freq)), code(freq.size()) {
        // Canonical: by length, within a length by symbol.
        uint32_t next = 0;
        int previousLength = 0;
        for (int len = 1; len <= 16; ++len)
            for (size_t s = 0; s < length.size(); ++s) {
                if (length[s] != len) continue;
                // Moving to a longer length appends zero bits: lengths 1, 2, 2 give the codes 0,
                // 10, 11, which Put writes as 1, 01, 00.
                next <<= (len - previousLength);
                previousLength = len;
                code[s] = next++;
            }
    }
    // Most significant bit first, every bit inverted.
    void Put(BitWriter& out, int symbol) const {
        for (int b = length[static_cast<size_t>(symbol)] - 1; b >= 0; --b)
            out.Put(((code[static_cast<size_t>(symbol)] >> b) & 1u) ^ 1u, 1);
    }
    // The description: runs of up to 16 symbols of one length.
    void Describe(std::string& out) const {
        std::string runs;
        for (size_t s = 0; s < length.size();) {
            size_t run = 1;
            while (run < 16 && s + run < length.size() && length[s + run] == length[s]) ++run;
            // High half run - 1, low half length - 1: sixteen symbols of length 8 give 0xF7.
            runs.push_back(static_cast<char>(((run - 1) << 4) | static_cast<size_t>(length[s] - 1)));
            s += run;
        }
        // Stored less one, so that even 256 runs fit in a byte.
        out.push_back(static_cast<char>(runs.size() - 1));
        out += runs;
    }
};

}  // namespace

std::string ImplodeEncode(const std::string& data, bool dictionary8k, bool literalTree) {
    // The low bits are chosen so that the rest of the distance has 64 values in both sizes: 8192
    // >> 7 and 4096 >> 6.
    const int lowBits = dictionary8k ? 7 : 6;
    // The finder returns no copies of 2, so without a literal tree length symbol 0 goes unused.
    const int minLength = literalTree ? 3 : 2;
    const int maxLength = minLength + 63 + 255;
    const std::vector<Token> tokens = Tokenize(data, dictionary8k ? 8192 : 4096, maxLength);

    std::vector<long> literalFreq(256, 0), lengthFreq(64, 0), distanceFreq(64, 0);
    for (const Token& t : tokens) {
        if (t.length == 0) {
            ++literalFreq[static_cast<size_t>(t.distance)];
        } else {
            ++lengthFreq[static_cast<size_t>(std::min(t.length - minLength, 63))];
            ++distanceFreq[static_cast<size_t>((t.distance - 1) >> lowBits)];
        }
    }
    const CodeTree literals(literalFreq), lengths(lengthFreq), distances(distanceFreq);

    std::string result;
    if (literalTree) literals.Describe(result);
    lengths.Describe(result);
    distances.Describe(result);
    BitWriter out;
    for (const Token& t : tokens) {
        if (t.length == 0) {
            out.Put(1, 1);
            if (literalTree)
                literals.Put(out, t.distance);
            else
                out.Put(static_cast<uint32_t>(t.distance), 8);
            continue;
        }
        out.Put(0, 1);
        out.Put(static_cast<uint32_t>(t.distance - 1) & ((1u << lowBits) - 1), lowBits);
        distances.Put(out, (t.distance - 1) >> lowBits);
        const int symbol = std::min(t.length - minLength, 63);
        lengths.Put(out, symbol);
        // Symbol 63 means 63 or more, with the excess in 8 bits: with a literal tree, length 100
        // gives symbol 63 and the extra value 34.
        if (symbol == 63) out.Put(static_cast<uint32_t>(t.length - minLength - 63), 8);
    }
    // The tree descriptions are whole bytes, so the bit stream starts on a byte boundary after
    // them.
    return result + out.Finish();
}
