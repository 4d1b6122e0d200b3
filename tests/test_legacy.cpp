// The legacy methods through whole extractions: shrunk (1), reduced (2 to 5)
// and imploded (6) entries made by the test encoders, hand-assembled streams
// for the corners of each format, damaged streams, the explode decoder's
// allocation failure, and the real archives of the old tools in the shared
// corpus.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "support/ExtractHarness.h"
#include "support/LegacyEncoders.h"
#include "support/ZipBuilder.h"
#include "zip/engine/Explode.h"

namespace {

std::string Text(size_t n, unsigned seed = 1) {
    static const char* const words[] = {"page ", "turns ", "the ", "book ", "viewer\n", "flash ", "of ", "a "};
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) {
        s += words[gen() % 8];
        if (gen() % 40 == 0) s += std::to_string(gen());
    }
    s.resize(n);
    return s;
}

struct Variant {
    const char* name;
    uint16_t method;
    uint16_t flags;
    std::function<std::string(const std::string&)> encode;
};

const std::vector<Variant>& Variants() {
    static const std::vector<Variant> v = {
        {"shrink", 1, 0, [](const std::string& d) { return ShrinkEncode(d); }},
        {"shrink-early-clears", 1, 0, [](const std::string& d) { return ShrinkEncode(d, 300); }},
        {"reduce1", 2, 0, [](const std::string& d) { return ReduceEncode(d, 1); }},
        {"reduce2", 3, 0, [](const std::string& d) { return ReduceEncode(d, 2); }},
        {"reduce3", 4, 0, [](const std::string& d) { return ReduceEncode(d, 3); }},
        {"reduce4", 5, 0, [](const std::string& d) { return ReduceEncode(d, 4); }},
        {"implode-4k-2trees", 6, ImplodeFlags(false, false), [](const std::string& d) { return ImplodeEncode(d, false, false); }},
        {"implode-8k-2trees", 6, ImplodeFlags(true, false), [](const std::string& d) { return ImplodeEncode(d, true, false); }},
        {"implode-4k-3trees", 6, ImplodeFlags(false, true), [](const std::string& d) { return ImplodeEncode(d, false, true); }},
        {"implode-8k-3trees", 6, ImplodeFlags(true, true), [](const std::string& d) { return ImplodeEncode(d, true, true); }},
    };
    return v;
}

ZipEntrySpec& AddCoded(ZipBuilder& b, const std::string& name, const std::string& data, uint16_t method,
                       uint16_t flags, const std::string& stream) {
    ZipEntrySpec& e = b.add(name, data, method);
    e.flags = flags;
    e.payload = stream;
    return e;
}

// One entry whose compressed data is `stream`, stored with the size and
// CRC-32 of `declared`.
struct Outcome {
    bool extracted = false;
    std::string output;       // the file, when extracted
    uint32_t written = 0;     // the CRC-32 of what was written, when it failed
    std::vector<std::string> messages;
};

Outcome ExtractOne(uint16_t method, uint16_t flags, const std::string& stream, const std::string& declared) {
    ZipBuilder b;
    AddCoded(b, "e.bin", declared, method, flags, stream);
    ExtractHarness h(b.build());
    Outcome r;
    r.extracted = h.Run() == 1;
    if (r.extracted) r.output = ReadFileBytes(h.Out("e.bin"));
    for (const auto& line : h.Lines("badcrc")) {
        unsigned calc = 0, stored = 0;
        int index = 0;
        std::sscanf(line.c_str(), "badcrc %d %x %x", &index, &calc, &stored);
        r.written = calc;
    }
    r.messages = h.Lines("message");
    return r;
}

// A decoder that stops early has still written what it decoded: the
// entry fails with the CRC-32 of exactly those bytes.
void ExpectFailsHavingWritten(const Outcome& r, const std::string& decoded) {
    EXPECT_FALSE(r.extracted);
    EXPECT_EQ(r.written, Crc32(decoded));
}

// ------------------------------------------------------------ round trips

TEST(LegacyRoundTrip, EveryVariantExtractsByteIdentical) {
    std::string boundary = Text(32768, 9);  // exactly one full output window
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"empty", ""},
        {"one", "x"},
        {"run", std::string(70000, 'a')},
        {"escapes", std::string(5000, '\x90') + Text(3000, 2)},
        {"window", boundary},
        {"text", Text(400000, 3)},
        // Incompressible: implode's compressed size passes 200,000 bytes,
        // which gives the distance tree a larger root table.
        {"random", RandomBytes(250000, 4)},
        {"mixed", Text(60000, 5) + RandomBytes(20000, 6) + std::string(50000, '\0') + Text(60000, 7)},
    };
    for (const Variant& v : Variants()) {
        ZipBuilder b;
        for (const auto& in : inputs) AddCoded(b, in.first, in.second, v.method, v.flags, v.encode(in.second));
        ExtractHarness h(b.build());
        EXPECT_EQ(h.Run(), static_cast<int>(inputs.size())) << v.name;
        EXPECT_TRUE(h.Lines("badcrc").empty()) << v.name;
        for (const auto& in : inputs) EXPECT_TRUE(ReadFileBytes(h.Out(in.first)) == in.second) << v.name << " " << in.first;
    }
}

// ------------------------------------------------------------ unshrink

// 9-bit codes unless a width is given: {code, width}.
std::string ShrinkCodes(const std::vector<std::pair<int, int>>& codes) {
    BitWriter w;
    for (const auto& c : codes) w.Put(static_cast<uint32_t>(c.first), c.second);
    return w.Finish();
}

TEST(Unshrink, HandAssembledStreams) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> codes;
        std::string output;
    } cases[] = {
        {"literals", {{'a', 9}, {'b', 9}, {'c', 9}}, "abc"},
        // 256 1 widens from the next code on.
        {"widening", {{'a', 9}, {256, 9}, {1, 9}, {'b', 10}, {257, 10}}, "abab"},
        {"unknown sub-code is skipped", {{'a', 9}, {256, 9}, {3, 9}, {'b', 9}}, "ab"},
        // The code not yet in the table: the previous string and its first byte.
        {"code equal to the next free one", {{'a', 9}, {257, 9}, {258, 9}}, "aaaaaa"},
        // 257 ab, 258 ba, 259 aba, 260 abax; the clear frees the leaves 258
        // and 260; 258 is reused first (xy) and 259 still stands.
        {"partial clear",
         {{'a', 9}, {'b', 9}, {257, 9}, {259, 9}, {'x', 9}, {256, 9}, {2, 9}, {'y', 9}, {258, 9}, {259, 9}},
         "abababaxyxyaba"},
    };
    for (const auto& c : cases) {
        const Outcome r = ExtractOne(1, 0, ShrinkCodes(c.codes), c.output);
        EXPECT_TRUE(r.extracted) << c.name;
        EXPECT_EQ(r.output, c.output) << c.name;
    }
}

TEST(Unshrink, CorruptStreamsEndAndFlushWhatWasDecoded) {
    std::vector<std::pair<int, int>> sixWidenings = {{'a', 9}};
    for (int w = 9; w < 13; ++w) sixWidenings.insert(sixWidenings.end(), {{256, w}, {1, w}});
    sixWidenings.insert(sixWidenings.end(), {{'b', 13}, {256, 13}, {1, 13}, {'c', 13}});
    struct Case {
        const char* name;
        std::string stream;
        std::string decoded;
    } cases[] = {
        {"first code is no byte", ShrinkCodes({{300, 9}, {'a', 9}}), ""},
        {"a widening past 13 bits", ShrinkCodes(sixWidenings), "ab"},
        // 300 is no code yet: read as "a" plus its first byte, and it becomes
        // the previous code; 301 then leads to 300 and back for ever.
        {"a prefix chain that loops", ShrinkCodes({{'a', 9}, {300, 9}, {301, 9}, {'b', 9}}), "aaa"},
        // One byte: the first code gets 8 of its 9 bits, and nothing follows
        // to read.
        {"input ends inside the first code", "A", ""},
        {"input ends between codes", ShrinkCodes({{'a', 9}, {'b', 9}, {'c', 9}}), "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectFailsHavingWritten(ExtractOne(1, 0, c.stream, std::string(100000, 'z')), c.decoded);
    }
}

// ------------------------------------------------------------ unreduce

// Follower sets (set x for the byte x; absent ones empty), then the coded
// bytes: {value, bits}.
std::string ReduceStream(const std::map<int, std::string>& sets, const std::vector<std::pair<int, int>>& coded) {
    BitWriter w;
    for (int x = 255; x >= 0; --x) {
        const auto it = sets.find(x);
        const std::string members = it == sets.end() ? "" : it->second;
        w.Put(static_cast<uint32_t>(members.size()), 6);
        for (char m : members) w.Put(static_cast<uint8_t>(m), 8);
    }
    for (const auto& c : coded) w.Put(static_cast<uint32_t>(c.first), c.second);
    return w.Finish();
}

std::vector<std::pair<int, int>> RawBytes(const std::vector<int>& bytes) {
    std::vector<std::pair<int, int>> r;
    for (int b : bytes) r.push_back({b, 8});
    return r;
}

TEST(Unreduce, HandAssembledStreams) {
    struct Case {
        const char* name;
        uint16_t method;
        std::string stream;
        std::string output;
    } cases[] = {
        {"144 0 is the byte 144", 2, ReduceStream({}, RawBytes({'x', 144, 0, 'y'})), "x\x90y"},
        // Length 7 + 3 from distance 1.
        {"distance 1 repeats the last byte", 2, ReduceStream({}, RawBytes({'x', 144, 0x07, 0})), std::string(11, 'x')},
        // V = 0x7F: the length takes the next byte too: 0x7F + 255 + 3.
        {"longest copy of factor 1", 2, ReduceStream({}, RawBytes({'x', 144, 0x7F, 255, 0})), std::string(386, 'x')},
        // Factor 4, V = 0x35: length 5 + 3, distance 3 * 256 + 0xFF + 1.
        {"factor 4 distance", 5, ReduceStream({}, RawBytes({'a', 'b', 'c', 'd', 144, 0x35, 0xFF})),
         std::string("abcd") + std::string(8, '\0')},
        // Distance 4 from position 2: two bytes from before the data, then
        // the data itself, repeating.
        {"copy from before the data", 5, ReduceStream({}, RawBytes({'a', 'b', 144, 0x02, 3})),
         std::string("ab\0\0ab\0", 7)},
        // After 'q' the set {r, s} gives r with the index 0 (one bit); after
        // r the set is empty: raw bytes.
        // After byte 0 the set {q}, after q the set {r, s} (one-bit indices);
        // a 1 bit takes a raw byte instead; bytes without a set are raw.
        {"follower sets", 2,
         ReduceStream({{0, "q"}, {'q', "rs"}}, {{0, 1}, {0, 1}, {0, 1}, {1, 1}, {'t', 8}, {'q', 8}, {1, 1}, {'z', 8}}),
         "qstqz"},
    };
    for (const auto& c : cases) {
        const Outcome r = ExtractOne(c.method, 0, c.stream, c.output);
        EXPECT_TRUE(r.extracted) << c.name;
        EXPECT_EQ(r.output, c.output) << c.name;
    }
}

TEST(Unreduce, IndexBeyondItsSetReadsZeroWhateverCameBefore) {
    // The first entry leaves a full set for byte 0 in the work area; the
    // second has one member there and asks for index 1.
    ZipBuilder b;
    AddCoded(b, "first.bin", "q", 2, 0, ReduceStream({{0, std::string(63, 'q')}}, {{0, 1}, {0, 6}}));
    AddCoded(b, "second.bin", std::string(1, '\0'), 2, 0, ReduceStream({{0, "q"}}, {{0, 1}, {1, 1}}));
    ExtractHarness h(b.build());
    EXPECT_EQ(h.Run(), 2);
    EXPECT_EQ(ReadFileBytes(h.Out("second.bin")), std::string(1, '\0'));
}

// ------------------------------------------------------------ explode

// A tree description: {symbols, length} runs of up to 16.
std::string Description(const std::vector<std::pair<int, int>>& runs) {
    std::string d(1, static_cast<char>(runs.size() - 1));
    for (const auto& r : runs) d.push_back(static_cast<char>(((r.first - 1) << 4) | (r.second - 1)));
    return d;
}

std::string Uniform(int symbols, int length) {
    return Description(std::vector<std::pair<int, int>>(static_cast<size_t>(symbols / 16), {16, length}));
}

// A code of the uniform trees above: the canonical code is the symbol
// itself, sent most significant bit first, inverted.
void PutCode(BitWriter& w, int symbol, int length) {
    for (int b = length - 1; b >= 0; --b) w.Put(((static_cast<uint32_t>(symbol) >> b) & 1u) ^ 1u, 1);
}

TEST(Explode, HandAssembledStreamsWithUniformTrees) {
    // Three trees, 4 KB: 8-bit literals, 6-bit lengths and distances.
    const std::string trees = Uniform(256, 8) + Uniform(64, 6) + Uniform(64, 6);
    auto literal = [](BitWriter& w, int b) {
        w.Put(1, 1);
        PutCode(w, b, 8);
    };
    // distance - 1 = 64 * symbol + low; length = 3 + symbol (+ a byte for 63)
    auto copy = [](BitWriter& w, int distance, int lengthSymbol, int extra = -1) {
        w.Put(0, 1);
        w.Put(static_cast<uint32_t>((distance - 1) & 63), 6);
        PutCode(w, (distance - 1) >> 6, 6);
        PutCode(w, lengthSymbol, 6);
        if (extra >= 0) w.Put(static_cast<uint32_t>(extra), 8);
    };
    struct Case {
        const char* name;
        std::function<void(BitWriter&)> stream;
        std::string output;
    } cases[] = {
        {"literals", [&](BitWriter& w) { literal(w, 'A'); literal(w, 0xFF); literal(w, 0); }, std::string("A\xFF\0", 3)},
        {"distance 1 length 10", [&](BitWriter& w) { literal(w, 'x'); copy(w, 1, 7); }, std::string(11, 'x')},
        {"longest copy", [&](BitWriter& w) { literal(w, 'x'); copy(w, 1, 63, 255); }, std::string(322, 'x')},
        {"farthest distance", [&](BitWriter& w) { literal(w, 'x'); copy(w, 4096, 0); }, std::string("x\0\0\0", 4)},
        {"copy from before the data", [&](BitWriter& w) { literal(w, 'a'); literal(w, 'b'); copy(w, 3, 2); },
         std::string("ab\0ab\0a", 7)},
    };
    for (const auto& c : cases) {
        BitWriter w;
        c.stream(w);
        const Outcome r = ExtractOne(6, ImplodeFlags(false, true), trees + w.Finish(), c.output);
        EXPECT_TRUE(r.extracted) << c.name;
        EXPECT_EQ(r.output, c.output) << c.name;
    }
}

TEST(Explode, BadTreesStopTheEntryWithoutOutput) {
    const std::string good = Uniform(64, 6);
    const std::string lengths[] = {
        Description(std::vector<std::pair<int, int>>(5, {16, 6})),  // 80 symbols of 64
        Description(std::vector<std::pair<int, int>>(3, {16, 6})),  // 48
        Uniform(64, 5),                                            // more codes than 5 bits hold
        Uniform(64, 7),                                            // codes left over
    };
    for (const std::string& bad : lengths) {
        for (const std::string& stream : {bad + good, good + bad}) {
            const Outcome r = ExtractOne(6, 0, stream + std::string(100, '\x55'), "some data");
            ExpectFailsHavingWritten(r, "");
            EXPECT_TRUE(r.messages.empty());
        }
    }
}

// The canonical codes of a tree with these bit lengths: shorter codes
// first, within a length by symbol.
std::vector<int> CanonicalCodes(const std::vector<int>& lengths) {
    std::vector<int> codes(lengths.size());
    int code = 0;
    for (int length = 1; length <= 16; ++length, code <<= 1)
        for (size_t x = 0; x < lengths.size(); ++x)
            if (lengths[x] == length) codes[x] = code++;
    return codes;
}

TEST(Explode, CodesTwoSubTablesDeep) {
    // The length tree: symbols 0-9 of five bits, 10-52 of six, 53 of seven;
    // under the last seven-bit prefix 54-61 of eight to fifteen bits and
    // 62, 63 of sixteen. Its tables are seven bits wide: the codes past 14
    // bits sit two sub-tables deep, and the sub-table between, which those
    // codes leave room in at every length, stays seven bits wide.
    std::vector<int> lengths(64);
    for (int x = 0; x < 64; ++x) lengths[static_cast<size_t>(x)] = x < 10 ? 5 : x < 53 ? 6 : x < 62 ? x - 46 : 16;
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < 64;) {
        int n = 1;
        while (n < 16 && x + n < 64 && lengths[static_cast<size_t>(x + n)] == lengths[static_cast<size_t>(x)]) ++n;
        runs.push_back({n, lengths[static_cast<size_t>(x)]});
        x += n;
    }
    const std::vector<int> codes = CanonicalCodes(lengths);
    // Two trees: 'x' as a raw literal, then from distance 1 a copy of every
    // length, 2 + symbol (symbol 63 with an extra byte 0).
    BitWriter w;
    w.Put(1, 1);
    w.Put('x', 8);
    size_t size = 1;
    for (int symbol = 0; symbol < 64; ++symbol) {
        w.Put(0, 1);
        w.Put(0, 6);
        PutCode(w, 0, 6);
        PutCode(w, codes[static_cast<size_t>(symbol)], lengths[static_cast<size_t>(symbol)]);
        if (symbol == 63) w.Put(0, 8);
        size += static_cast<size_t>(2 + symbol);
    }
    const std::string data(size, 'x');
    const Outcome r = ExtractOne(6, ImplodeFlags(false, false), Description(runs) + Uniform(64, 6) + w.Finish(), data);
    EXPECT_TRUE(r.extracted);
    EXPECT_TRUE(r.output == data);
}

class AllocHookGuard {
public:
    explicit AllocHookGuard(std::function<bool(size_t)> hook) { SetExplodeAllocHook(std::move(hook)); }
    ~AllocHookGuard() { SetExplodeAllocHook(nullptr); }
};

TEST(Explode, TableAllocationFailureShowsMessage193AndStops) {
    // Long literal codes need sub-tables: several allocations per tree.
    const std::string data = Text(20000, 11) + RandomBytes(3000, 12);
    const std::string stream = ImplodeEncode(data, true, true);
    int allocations = 0;
    {
        AllocHookGuard guard([&](size_t) { return ++allocations, true; });
        EXPECT_TRUE(ExtractOne(6, 6, stream, data).extracted);
    }
    ASSERT_GT(allocations, 3);
    for (int failing : {1, 2, allocations}) {
        int n = 0;
        AllocHookGuard guard([&](size_t) { return ++n != failing; });
        const Outcome r = ExtractOne(6, 6, stream, data);
        ExpectFailsHavingWritten(r, "");
        EXPECT_EQ(r.messages, std::vector<std::string>{"message 193 *** inflate out of memory ***|Error|0"}) << failing;
    }
}

// ------------------------------------------------------------ damage

TEST(LegacyDamage, CorruptStreamsEndAndFailTheirCheck) {
    const std::string data = Text(30000, 21) + RandomBytes(2000, 22);
    for (const Variant& v : Variants()) {
        const std::string good = v.encode(data);
        std::mt19937 gen(7);
        ZipBuilder b;
        std::vector<std::string> names;
        for (int k = 0; k < 40; ++k) {
            std::string bad = good;
            if (k % 4 == 0) {
                bad.resize(gen() % bad.size());  // cut short
            } else {
                for (int flips = 1 + k % 3; flips > 0; --flips) bad[gen() % bad.size()] ^= static_cast<char>(1 + gen() % 255);
            }
            names.push_back("e" + std::to_string(k));
            AddCoded(b, names.back(), data, v.method, v.flags, bad);
        }
        ExtractHarness h(b.build());
        const int extracted = h.Run();
        EXPECT_GE(extracted, 0) << v.name;
        EXPECT_EQ(static_cast<int>(h.Lines("badcrc").size()) + extracted, 40) << v.name;
        for (const auto& name : names) {
            const std::string out = h.Out(name);
            if (PathExists(out)) {
                EXPECT_TRUE(ReadFileBytes(out) == data) << v.name << " " << name;
            }
        }
    }
}

// ------------------------------------------------------------ window

// A copy that reaches before the entry's first byte reads zeros, also when
// an earlier entry of the run has filled the window with other bytes.
TEST(LegacyWindow, CopyFromBeforeTheFirstByteReadsZerosAfterAnEarlierEntry) {
    const std::string earlier(40000, 'q');  // more than either window
    BitWriter imploded;                     // 'a' 'b', then 5 bytes from distance 3
    for (int b : {'a', 'b'}) {
        imploded.Put(1, 1);
        PutCode(imploded, b, 8);
    }
    imploded.Put(0, 1);
    imploded.Put(2, 6);
    PutCode(imploded, 0, 6);
    PutCode(imploded, 2, 6);
    struct Case {
        const char* name;
        uint16_t method, flags;
        std::string earlierStream, stream, output;
    } cases[] = {
        // Distance 4 from position 2, factor 4.
        {"unreduce", 5, 0, ReduceEncode(earlier, 4), ReduceStream({}, RawBytes({'a', 'b', 144, 0x02, 3})),
         std::string("ab\0\0ab\0", 7)},
        {"explode", 6, ImplodeFlags(false, true), ImplodeEncode(earlier, false, true),
         Uniform(256, 8) + Uniform(64, 6) + Uniform(64, 6) + imploded.Finish(), std::string("ab\0ab\0a", 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZipBuilder b;
        AddCoded(b, "earlier.bin", earlier, c.method, c.flags, c.earlierStream);
        AddCoded(b, "copy.bin", c.output, c.method, c.flags, c.stream);
        ExtractHarness h(b.build());
        EXPECT_EQ(h.Run(), 2);
        EXPECT_EQ(ReadFileBytes(h.Out("copy.bin")), c.output);
    }
}

// ------------------------------------------------------------ huge sizes

// The names in a folder (not below it).
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> r;
    for (const auto& e : std::filesystem::directory_iterator(folder)) r.insert(e.path().filename().string());
    return r;
}

// An entry of a few bytes that declares 1 GiB: the decoder stops where its
// data ends, having written only what the data codes, and the entry fails
// as too short with nothing left behind; the next entry still extracts.
TEST(LegacyHugeSize, FewBytesDeclaringAGibibyteStopAtTheirEnd) {
    // Three trees: uniform 8-bit literal and 6-bit length and distance codes.
    const std::string trees = Uniform(256, 8) + Uniform(64, 6) + Uniform(64, 6);
    BitWriter copy;  // 'x', then 321 bytes from distance 1
    copy.Put(1, 1);
    PutCode(copy, 'x', 8);
    copy.Put(0, 1);
    copy.Put(0, 6);
    PutCode(copy, 0, 6);
    PutCode(copy, 63, 6);
    copy.Put(255, 8);
    BitWriter raw;  // two trees: raw literals 'a' 'b' 'c'
    for (char c : std::string("abc")) {
        raw.Put(1, 1);
        raw.Put(static_cast<uint8_t>(c), 8);
    }
    struct Case {
        const char* name;
        uint16_t method, flags;
        std::string stream;
        std::string decoded;
    } cases[] = {
        {"shrunk, three codes", 1, 0, ShrinkCodes({{'a', 9}, {'b', 9}, {'c', 9}}), "abc"},
        {"reduced, data ending in the follower sets", 2, 0, std::string(20, '\0'), ""},
        {"reduced, a long copy", 2, 0, ReduceStream({}, RawBytes({'x', 144, 0x7F, 255, 0})), std::string(386, 'x')},
        {"reduced, factor 4, literals", 5, 0, ReduceStream({}, RawBytes({'a', 'b'})), "ab"},
        {"imploded, data ending in the trees", 6, ImplodeFlags(false, true), trees.substr(0, trees.size() - 2), ""},
        {"imploded, a long copy", 6, ImplodeFlags(false, true), trees + copy.Finish(), std::string(322, 'x')},
        {"imploded, raw literals", 6, ImplodeFlags(true, false), Uniform(64, 6) + Uniform(64, 6) + raw.Finish(),
         "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZipBuilder b;
        AddCoded(b, "huge.bin", "", c.method, c.flags, c.stream).uncompressedSize = 0x40000000;
        b.add("next.txt", "next");
        ExtractHarness h(b.build());
        EXPECT_EQ(h.Run(), 1);
        EXPECT_EQ(h.Lines("badsize"),
                  std::vector<std::string>{"badsize 0 short " + std::to_string(c.decoded.size()) + " 1073741824"});
        char badcrc[64];
        std::snprintf(badcrc, sizeof badcrc, "badcrc 0 %08x %08x", Crc32(c.decoded), Crc32(""));
        EXPECT_EQ(h.Lines("badcrc"), std::vector<std::string>{badcrc});
        EXPECT_EQ(Names(h.Dest), std::set<std::string>{"next.txt"});
    }
}

// ------------------------------------------------------------ corpus

// The corpus's archives of the old tools: every entry of an archive that
// holds a legacy method extracts with the CRC-32 its manifest states.
TEST(LegacyCorpus, OldToolsArchivesExtractWithTheirStatedCrcs) {
    if (CorpusDir().empty()) GTEST_SKIP() << "no corpus beside the project";
    int legacyEntries = 0;
    for (const char* folder : {"defacto2", "commons-compress", "rust-zip2"}) {
        const std::string dir = CorpusDir() + "/" + folder;
        std::ifstream manifest(dir + "/MANIFEST.tsv");
        if (!manifest) continue;
        // file -> entry -> crc, for archives with a method from 1 to 6.
        std::map<std::string, std::map<std::string, uint32_t>> entries;
        std::set<std::string> legacy;
        std::string line;
        std::getline(manifest, line);
        while (std::getline(manifest, line)) {
            std::vector<std::string> f;
            std::stringstream ss(line);
            for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
            if (f.size() < 6 || f[1].empty() || f[1].back() == '/' || f[5].size() != 8) continue;
            const int method = std::atoi(f[2].c_str());
            if (method >= 1 && method <= 6) {
                legacy.insert(f[0]);
                ++legacyEntries;
            }
            entries[f[0]][f[1]] = static_cast<uint32_t>(std::stoul(f[5], nullptr, 16));
        }
        for (const std::string& file : legacy) {
            SCOPED_TRACE(file);
            ExtractHarness h(ReadFileBytes(dir + "/" + file));
            EXPECT_EQ(h.Run(), static_cast<int>(entries[file].size()));
            EXPECT_TRUE(h.Lines("badcrc").empty());
            for (const auto& e : entries[file]) EXPECT_EQ(Crc32(ReadFileBytes(h.Out(e.first))), e.second) << e.first;
        }
    }
    EXPECT_GT(legacyEntries, 200);
}

}  // namespace
