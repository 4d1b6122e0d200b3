// Explode: compression method 6, PKZIP's imploding.
//
// The entry's data begins with two or three code-tree descriptions, byte
// aligned: the literal tree (256 symbols, only when flag bit 2 is set), the
// length tree and the distance tree (64 symbols each). A description is a
// count byte (bytes that follow, less one), then bytes of two nibbles: the
// number of symbols less one (high) and their bit length less one (low),
// for the symbols in order from 0. The codes follow from the lengths alone,
// by the canonical rule (shorter codes first, within a length by symbol);
// the stream sends each code most significant bit first with every bit
// inverted.
//
// Then one bit stream, lowest bit first, of literals and copies until the
// entry's declared size is produced (or until a step would use bits beyond
// the end of the data, which valid data never does):
//   1, literal: a literal-tree code (three trees) or 8 raw bits (two)
//   0, copy:    6 raw low bits of the distance less one (7 with the 8 KB
//               dictionary, flag bit 1), a distance code for the high bits,
//               a length code; length symbol 63 takes 8 more raw bits.
// Copies are 3 to 321 bytes long with a literal tree, 2 to 320 without.
//
// The output is rebuilt in a 32 KB window at the start of the work buffer;
// the code tables are heap blocks chained per tree (a chain cell in front of
// each table), decoded by lookup: a root table of the tree's table bits, a
// sub-table one more lookup further for each longer code.
#include "zip/engine/Explode.h"

#include <array>
#include <cstdlib>

#include "zip/ZipMessages.h"
#include "zip/engine/DecoderOutput.h"
#include "zip/engine/UnzipEngine.h"

namespace {

constexpr int kWindowSize = 32768;
constexpr int kMaxLength = 16;
constexpr uint8_t kLiteralKind = 16;  // final cell of a literal; above: a link
constexpr uint8_t kUnusedKind = 99;   // a code that no symbol has

// Results of the tree reader and the table builder.
constexpr uint16_t kComplete = 0;
constexpr uint16_t kIncomplete = 1;
constexpr uint16_t kOverSubscribed = 2;
constexpr uint16_t kOutOfMemory = 3;
constexpr uint16_t kBadDescription = 4;

std::function<bool(size_t)>& AllocHook() {
    static std::function<bool(size_t)> hook;
    return hook;
}

struct TCodeCell {
    uint8_t CodeKind;  // 0-15 final (extra bits), 16 literal, 17-32 link to 2^(kind-16) cells, 99 unused
    uint8_t CodeBits;  // bits this cell consumes
    union {
        uint16_t CodeValue;  // final cell: literal, length base or distance base
        TCodeCell* CodeLink; // link cell: the sub-table; chain cell: the next table
    };
};

using TSymbolList = std::array<uint16_t, 64>;

template <typename F>
constexpr TSymbolList MakeList(F f) {
    TSymbolList list{};
    for (uint16_t x = 0; x < 64; ++x) list[x] = f(x);
    return list;
}

constexpr TSymbolList kCopyLengths2 = MakeList([](uint16_t x) { return uint16_t(x + 2); });
constexpr TSymbolList kCopyLengths3 = MakeList([](uint16_t x) { return uint16_t(x + 3); });
constexpr TSymbolList kExtraBits = MakeList([](uint16_t x) { return uint16_t(x == 63 ? 8 : 0); });
constexpr TSymbolList kDistanceBases4 = MakeList([](uint16_t x) { return uint16_t(64 * x + 1); });
constexpr TSymbolList kDistanceBases8 = MakeList([](uint16_t x) { return uint16_t(128 * x + 1); });

constexpr uint32_t Mask(int n) { return (uint32_t(1) << n) - 1; }

// Releases every table of a tree's chain; the handle names the root's first
// cell, the chain cell sits in front of it.
void ReleaseCodeTables(TCodeCell*& handle) {
    TCodeCell* table = handle;
    while (table != nullptr) {
        TCodeCell* block = table - 1;
        table = block->CodeLink;
        std::free(block);
    }
    handle = nullptr;
}

// One tree's tables while they are built: the handle and the chain's end.
class TTableChain {
public:
    explicit TTableChain(TCodeCell*& handle) : FHandle(handle), FTail(&handle) { handle = nullptr; }

    // A table of 2^bits cells, all unused until filled, appended to the
    // chain; null when the heap (or the test hook) refuses it.
    TCodeCell* Allocate(int bits) {
        const size_t cells = (size_t(1) << bits) + 1;
        const size_t bytes = cells * sizeof(TCodeCell);
        if (AllocHook() && !AllocHook()(bytes)) return nullptr;
        auto* block = static_cast<TCodeCell*>(std::malloc(bytes));
        if (block == nullptr) return nullptr;
        for (size_t c = 1; c < cells; ++c) {
            block[c].CodeKind = kUnusedKind;
            block[c].CodeBits = 0;
            block[c].CodeValue = 0;
        }
        block[0].CodeLink = nullptr;
        *FTail = block + 1;
        FTail = &block[0].CodeLink;
        return block + 1;
    }

    void ReleaseAll() { ReleaseCodeTables(FHandle); }

private:
    TCodeCell*& FHandle;
    TCodeCell** FTail;
};

// Reads one tree description into lengths: 0 when it gives exactly count
// lengths, 4 otherwise (stopping at the byte that would pass count).
uint16_t ReadTreeLengths(TUnzipEngine& E, uint16_t* lengths, int count) {
    E.ReadInputBlock(E.InByte);
    const int bytes = (E.InByte & 0xFF) + 1;
    int filled = 0;
    for (int b = 0; b < bytes; ++b) {
        E.ReadInputBlock(E.InByte);
        const uint16_t length = static_cast<uint16_t>((E.InByte & 0x0F) + 1);
        const int symbols = ((E.InByte >> 4) & 0x0F) + 1;
        if (filled + symbols > count) return kBadDescription;
        for (int s = 0; s < symbols; ++s) lengths[filled++] = length;
    }
    return filled == count ? kComplete : kBadDescription;
}

// The bit lengths of one tree, counted, and its symbols in code order.
struct TCodeLengths {
    int Count[kMaxLength + 1] = {};  // codes of each length
    int Shortest = 1, Longest = kMaxLength;
    uint16_t Order[256];             // by length, within a length by symbol
    int Symbols = 0;                 // symbols with a code
};

// False when no symbol has a code.
bool CountLengths(const uint16_t* lengths, int n, TCodeLengths& tree) {
    for (int x = 0; x < n; ++x) ++tree.Count[lengths[x]];
    while (tree.Shortest <= kMaxLength && tree.Count[tree.Shortest] == 0) ++tree.Shortest;
    while (tree.Longest >= 1 && tree.Count[tree.Longest] == 0) --tree.Longest;
    if (tree.Shortest > tree.Longest) return false;
    int next[kMaxLength + 1];
    next[1] = 0;
    for (int k = 1; k < kMaxLength; ++k) next[k + 1] = next[k] + tree.Count[k];
    for (int x = 0; x < n; ++x)
        if (lengths[x] != 0) tree.Order[next[lengths[x]]++] = static_cast<uint16_t>(x);
    tree.Symbols = n - tree.Count[0];
    return true;
}

// The lengths against the code space: the codes left over, which become
// unused codes of the longest length, last in code order; -1 when the
// lengths ask for more codes than there are.
int FitCodeSpace(TCodeLengths& tree) {
    int free = 1 << tree.Shortest;
    for (int k = tree.Shortest; k < tree.Longest; ++k) {
        free -= tree.Count[k];
        if (free < 0) return -1;
        free *= 2;
    }
    free -= tree.Count[tree.Longest];
    if (free < 0) return -1;
    tree.Count[tree.Longest] += free;
    return free;
}

// What the symbols of a tree decode to: symbols below Literals are literals
// (kind 16, value the symbol); symbol x >= Literals takes its value from
// Bases[x - Literals] and its kind from Extras[x - Literals].
struct TSymbolValues {
    int Literals;
    const uint16_t* Bases;
    const uint16_t* Extras;
};

// Fills a tree's tables: walks the codes in code order with Code the
// current code in stream bit order (its first bit lowest), opening tables
// as the codes grow longer than the tables above them cover.
class TTableWalk {
public:
    TTableWalk(TTableChain& chain, const TCodeLengths& lengths, TSymbolValues values, int rootBits)
        : FChain(chain), FLengths(lengths), FValues(values), FRootBits(rootBits), FBits(-rootBits) {}

    // False when a table cannot be allocated.
    bool Run() {
        for (int k = FLengths.Shortest; k <= FLengths.Longest; ++k) {
            for (int left = FLengths.Count[k]; left > 0; --left) {
                while (k > FBits + FRootBits)
                    if (!OpenTable(k, left)) return false;
                PlaceCode(k);
                NextCode(k);
            }
        }
        return true;
    }

private:
    // The smallest table, up to the root's bits, that the codes from length
    // k on fill (left of them of length k): grow while the slots left exceed
    // the next length's codes.
    int TableBits(int k, int left) const {
        const int limit = FRootBits < FLengths.Longest - FBits ? FRootBits : FLengths.Longest - FBits;
        int j = k - FBits;
        int f = (1 << j) - left;
        if (f > 0) {
            int next = k;
            while (++j < limit) {
                f *= 2;
                if (f <= FLengths.Count[++next]) break;
                f -= FLengths.Count[next];
            }
        }
        return j;
    }

    // Opens the table of the next level down, linked from the current one.
    bool OpenTable(int k, int left) {
        ++FLevel;
        FBits += FRootBits;
        const int j = TableBits(k, left);
        TCodeCell* t = FChain.Allocate(j);
        if (t == nullptr) return false;
        FTable[FLevel] = t;
        FSize[FLevel] = j;
        FOpener[FLevel] = FCode & Mask(FBits);
        if (FLevel > 0) {
            TCodeCell& link = FTable[FLevel - 1][(FCode >> (FBits - FRootBits)) & Mask(FSize[FLevel - 1])];
            link.CodeKind = static_cast<uint8_t>(kLiteralKind + j);
            link.CodeBits = static_cast<uint8_t>(FRootBits);
            link.CodeLink = t;
        }
        return true;
    }

    // The final cell of the next symbol in code order (an unused code once
    // the symbols are used up), in every slot of the current table that the
    // code's bits select.
    void PlaceCode(int k) {
        TCodeCell cell;
        cell.CodeBits = static_cast<uint8_t>(k - FBits);
        if (FNext >= FLengths.Symbols) {
            cell.CodeKind = kUnusedKind;
            cell.CodeValue = 0;
        } else if (const uint16_t x = FLengths.Order[FNext]; x < FValues.Literals) {
            cell.CodeKind = kLiteralKind;
            cell.CodeValue = x;
        } else {
            cell.CodeKind = static_cast<uint8_t>(FValues.Extras[x - FValues.Literals]);
            cell.CodeValue = FValues.Bases[x - FValues.Literals];
        }
        ++FNext;
        for (uint32_t c = FCode >> FBits; c < (uint32_t(1) << FSize[FLevel]); c += uint32_t(1) << (k - FBits))
            FTable[FLevel][c] = cell;
    }

    // Steps to the next code of length k (counting in stream bit order) and
    // back up to the table whose opening code it still shares.
    void NextCode(int k) {
        uint32_t bit = uint32_t(1) << (k - 1);
        while (FCode & bit) {
            FCode ^= bit;
            bit >>= 1;
        }
        FCode ^= bit;
        while (FLevel > 0 && (FCode & Mask(FBits)) != FOpener[FLevel]) {
            --FLevel;
            FBits -= FRootBits;
        }
    }

    TTableChain& FChain;
    const TCodeLengths& FLengths;
    const TSymbolValues FValues;
    const int FRootBits;
    TCodeCell* FTable[kMaxLength + 1];
    int FSize[kMaxLength + 1];          // bits of the table at each level
    uint32_t FOpener[kMaxLength + 1];   // first FBits bits of the code that opened it
    int FLevel = -1;
    int FBits;                          // code bits that the tables above the current one take
    uint32_t FCode = 0;
    int FNext = 0;                      // the next symbol in code order
};

// Builds the lookup tables of a tree of n symbols from their bit lengths.
// tableBits: in, the wanted root size; out, the size used.
uint16_t BuildCodeTables(TUnzipEngine& E, const uint16_t* lengths, int n, TSymbolValues values, TCodeCell*& handle,
                         int& tableBits) {
    TCodeLengths tree;
    handle = nullptr;
    if (!CountLengths(lengths, n, tree)) return kIncomplete;  // no code at all
    tableBits = tableBits < tree.Shortest ? tree.Shortest : tableBits > tree.Longest ? tree.Longest : tableBits;
    const int free = FitCodeSpace(tree);
    if (free < 0) return kOverSubscribed;
    TTableChain chain(handle);
    if (!TTableWalk(chain, tree, values, tableBits).Run()) {
        chain.ReleaseAll();
        E.Host().HandleMessage(kMsgInflateOutOfMemory, LoadZipString(kMsgInflateOutOfMemory), "Error", 0);
        return kOutOfMemory;
    }
    return free > 0 && tree.Longest > 1 ? kIncomplete : kComplete;
}

// Reads one tree's description and builds its tables; false unless both
// are complete.
bool ReadTree(TUnzipEngine& E, int n, TSymbolValues values, TCodeCell*& handle, int& tableBits) {
    uint16_t lengths[256];
    return ReadTreeLengths(E, lengths, n) == kComplete &&
           BuildCodeTables(E, lengths, n, values, handle, tableBits) == kComplete;
}

// The bit reader of the decoding loop: bytes go in at the top only when
// fewer bits are held than the next step needs. Past the end of the data
// the slot keeps the last byte delivered, and that byte fills in; the
// engine still counts such a byte off CompressedLeft, so the loop can tell
// when it has used any of their bits (a code's lookup reads up to two bytes
// ahead of its bits, which valid data ends within).
struct TBitReader {
    TUnzipEngine& E;
    uint32_t Buf = 0;
    unsigned Count = 0;

    void Fill(unsigned n) {
        while (Count < n) {
            E.ReadInputBlock(E.InByte);
            Buf |= uint32_t(E.InByte) << Count;
            Count += 8;
        }
    }
    // True once a bit beyond the end of the data has been used: fewer bits
    // are held than were filled in past the end (-CompressedLeft bytes).
    bool Overrun() const { return E.CompressedLeft * 8 + Count < 0; }
    void Drop(unsigned n) {
        Buf >>= n;
        Count -= n;
    }
    unsigned Raw(unsigned n) {
        Fill(n);
        const unsigned v = Buf & Mask(n);
        Drop(n);
        return v;
    }
    // The final cell of the next code; null for an unused code, which ends
    // the decoding.
    const TCodeCell* Decode(const TCodeCell* root, int bits) {
        Fill(bits);
        const TCodeCell* cell = root + (~Buf & Mask(bits));
        while (cell->CodeKind > kLiteralKind) {
            if (cell->CodeKind == kUnusedKind) return nullptr;
            Drop(cell->CodeBits);
            const int j = cell->CodeKind - kLiteralKind;
            Fill(j);
            cell = cell->CodeLink + (~Buf & Mask(j));
        }
        Drop(cell->CodeBits);
        return cell;
    }
};

struct TTree {
    const TCodeCell* Root;
    int Bits;
};

// The decoding loop of both variants (ExplodeCodedLiterals with a literal
// tree, ExplodeRawLiterals without).
template <bool CodedLiterals>
void ExplodeLiteralsAndCopies(TUnzipEngine& E, int dictionary, TTree literals, TTree lengths, TTree distances) {
    const unsigned lowBits = dictionary == 8 ? 7 : 6;
    TSlidingWindow<kWindowSize> window{E, E.WorkBuf()};
    TBitReader bits{E};
    int32_t toProduce = static_cast<int32_t>(static_cast<uint32_t>(E.UncompressedSize()));

    while (toProduce > 0) {
        if (bits.Raw(1)) {
            --toProduce;
            uint8_t literal;
            if constexpr (CodedLiterals) {
                const TCodeCell* cell = bits.Decode(literals.Root, literals.Bits);
                if (cell == nullptr) break;
                literal = static_cast<uint8_t>(cell->CodeValue);
            } else {
                literal = static_cast<uint8_t>(bits.Raw(8));
            }
            if (bits.Overrun()) break;
            window.Put(literal);
            continue;
        }
        unsigned distance = bits.Raw(lowBits);
        const TCodeCell* cell = bits.Decode(distances.Root, distances.Bits);
        if (cell == nullptr) break;
        distance += cell->CodeValue;
        cell = bits.Decode(lengths.Root, lengths.Bits);
        if (cell == nullptr) break;
        unsigned length = cell->CodeValue;
        if (cell->CodeKind != 0) length += bits.Raw(8);
        if (bits.Overrun()) break;
        toProduce -= static_cast<int32_t>(length);  // a copy runs whole, also past the declared size
        window.Copy(static_cast<int>(distance), static_cast<int>(length));  // distance 1 to 8,192
    }
    window.Flush();
}

// The trees of one entry, released on every way out.
struct TCodeTrees {
    TCodeCell* Literal = nullptr;
    TCodeCell* Length = nullptr;
    TCodeCell* Distance = nullptr;
    void Release() {
        ReleaseCodeTables(Distance);
        ReleaseCodeTables(Length);
        ReleaseCodeTables(Literal);
    }
    ~TCodeTrees() { Release(); }
};

}  // namespace

void SetExplodeAllocHook(std::function<bool(size_t)> Hook) { AllocHook() = std::move(Hook); }

void ExplodeEntry(TUnzipEngine& E) {
    // The distance table size changes only the tables' shape.
    int literalBits = 9, lengthBits = 7, distanceBits = E.CompressedLeft > 200000 ? 8 : 7;
    const uint16_t flags = E.GeneralFlags();
    const int dictionary = (flags & 2) ? 8 : 4;
    const bool threeTrees = (flags & 4) != 0;

    const TSymbolValues literalValues{256, nullptr, nullptr};
    const TSymbolValues lengthValues{0, (threeTrees ? kCopyLengths3 : kCopyLengths2).data(), kExtraBits.data()};
    const TSymbolValues distanceValues{0, (dictionary == 8 ? kDistanceBases8 : kDistanceBases4).data(),
                                       kExtraBits.data()};
    TCodeTrees trees;
    if (threeTrees && !ReadTree(E, 256, literalValues, trees.Literal, literalBits)) return;
    if (!ReadTree(E, 64, lengthValues, trees.Length, lengthBits)) return;
    if (!ReadTree(E, 64, distanceValues, trees.Distance, distanceBits)) return;

    const TTree length{trees.Length, lengthBits}, distance{trees.Distance, distanceBits};
    if (threeTrees)
        ExplodeLiteralsAndCopies<true>(E, dictionary, {trees.Literal, literalBits}, length, distance);
    else
        ExplodeLiteralsAndCopies<false>(E, dictionary, {nullptr, 0}, length, distance);
    trees.Release();
    E.EmitOutput();
}
