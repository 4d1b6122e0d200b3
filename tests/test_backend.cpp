// The inflate and CRC-32 back-end chosen at configure time, driven the way
// the engine drives it: one table of deflate streams (every block type, cut
// short, invalid, with data behind the end), each fed in single bytes and in
// large blocks into output windows of 1 byte and of 32 KiB.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "support/ZipBuilder.h"
#include "zip/ZipExceptions.h"
#include "zip/engine/Crc32.h"
#include "zip/engine/RawInflate.h"

namespace {

// zlib's raw deflate of pieces, each with its own level and strategy and
// flushed to a block boundary, so one stream mixes block types.
struct Piece {
    std::string data;
    int level;
    int strategy;
};

std::string DeflatePieces(const std::vector<Piece>& pieces) {
    z_stream z{};
    deflateInit2(&z, pieces[0].level, Z_DEFLATED, -15, 8, pieces[0].strategy);
    std::string out;
    std::vector<uint8_t> buf(1 << 16);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) deflateParams(&z, pieces[i].level, pieces[i].strategy);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pieces[i].data.data()));
        z.avail_in = static_cast<uInt>(pieces[i].data.size());
        const int flush = i + 1 == pieces.size() ? Z_FINISH : Z_SYNC_FLUSH;
        int r;
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            r = deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END));
    }
    deflateEnd(&z);
    return out;
}

// Writes deflate bits least significant first; Huffman codes go most
// significant bit first, as the format has them.
class BitWriter {
public:
    void Bits(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) Push((value >> i) & 1);
    }
    void Code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) Push((code >> i) & 1);
    }
    // Symbols of the fixed Huffman code.
    void Literal(int sym) {
        if (sym < 144) Code(0x30 + sym, 8);
        else if (sym < 256) Code(0x190 + sym - 144, 9);
        else if (sym < 280) Code(sym - 256, 7);
        else Code(0xC0 + sym - 280, 8);
    }
    void Distance(int code, uint32_t extra, int extraBits) {
        Code(code, 5);
        Bits(extra, extraBits);
    }
    std::string Bytes() const { return FOut + (FCount ? std::string(1, static_cast<char>(FByte)) : ""); }

private:
    void Push(uint32_t bit) {
        FByte |= bit << FCount;
        if (++FCount == 8) {
            FOut += static_cast<char>(FByte);
            FByte = 0;
            FCount = 0;
        }
    }
    std::string FOut;
    uint32_t FByte = 0;
    int FCount = 0;
};

// A fixed-Huffman block of the given literals and then a copy of 258 bytes
// from distance back (distance code 29 covers 24,577 to 32,768).
std::string FixedBlockWithFarCopy(const std::string& literals, uint32_t distance) {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    for (unsigned char c : literals) w.Literal(c);
    w.Literal(285);  // length 258
    w.Distance(29, distance - 24577, 13);
    w.Literal(256);
    return w.Bytes();
}

// A final fixed-Huffman block of symbols: literal and length symbols as they
// are, distance codes (without extra bits) as kDist + code.
constexpr int kDist = 1000;
std::string FixedBlockOf(const std::vector<int>& symbols) {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    for (int s : symbols) {
        if (s >= kDist) w.Distance(s - kDist, 0, 0);
        else w.Literal(s);
    }
    return w.Bytes();
}

struct Result {
    std::string out;
    size_t used = 0;  // input bytes delivered less those not consumed
    bool ended = false;
};

// Drives the decoder as the engine does: a new input block once the last is
// used up, Finish once no more input comes, a new window once one is full.
Result Inflate(const std::string& in, size_t inBlock, size_t window) {
    TRawInflate d;
    std::vector<uint8_t> buf(window);
    Result r;
    size_t pos = 0;
    d.SetOutput(buf.data(), window);
    for (;;) {
        if (d.AvailIn() == 0 && pos < in.size()) {
            const size_t n = std::min(inBlock, in.size() - pos);
            d.SetInput(reinterpret_cast<const uint8_t*>(in.data()) + pos, n);
            pos += n;
        }
        const bool finish = pos == in.size();
        const size_t inBefore = d.AvailIn(), outBefore = d.AvailOut();
        r.ended = d.Decode(finish);
        if (r.ended) break;
        if (d.AvailIn() == inBefore && d.AvailOut() == outBefore && (finish || d.AvailIn() > 0)) {
            ADD_FAILURE() << "the decoder neither moved nor failed";
            break;
        }
        if (d.AvailOut() == 0) {
            r.out.append(reinterpret_cast<char*>(buf.data()), window);
            d.SetOutput(buf.data(), window);
        }
    }
    r.out.append(reinterpret_cast<char*>(buf.data()), window - d.AvailOut());
    r.used = pos - d.AvailIn();
    return r;
}

struct Feed {
    size_t inBlock, window;
};
const Feed kFeeds[] = {{1, 1}, {1, 32768}, {32768, 1}, {32768, 32768}, {SIZE_MAX, 32768}};

struct Valid {
    const char* what;
    std::string stream, data;
};

std::vector<Valid> ValidStreams() {
    const std::string text = Text(150000), noise = RandomBytes(40000, 3), literals = RandomBytes(32768, 4);
    // A 20,000-byte pattern repeated: copies reach across every window.
    std::string repeated = RandomBytes(20000, 5);
    repeated += repeated + repeated;
    std::vector<Valid> v = {
        {"empty stream", std::string("\x03\x00", 2), ""},
        {"stored blocks", RawDeflate(noise, 0), noise},
        {"fixed Huffman", DeflatePieces({{text, 6, Z_FIXED}}), text},
        {"dynamic Huffman", RawDeflate(text, 9), text},
        {"copies across windows", RawDeflate(repeated, 9), repeated},
        {"stored, fixed, dynamic and empty stored blocks in one stream",
         DeflatePieces({{text.substr(0, 50000), 6, Z_FIXED},
                        {noise, 6, Z_DEFAULT_STRATEGY},
                        {"", 6, Z_DEFAULT_STRATEGY},
                        {text.substr(50000), 9, Z_DEFAULT_STRATEGY}}),
         text.substr(0, 50000) + noise + text.substr(50000)},
        {"copy from the farthest distance, 32,768", FixedBlockWithFarCopy(literals, 32768),
         literals + literals.substr(0, 258)},
    };
    return v;
}

TEST(InflateBackend, DecodesEveryBlockTypeWhateverTheFeed) {
    SCOPED_TRACE("back-end " OMBREL_INFLATE_BACKEND);
    for (const Valid& c : ValidStreams()) {
        for (const Feed& f : kFeeds) {
            SCOPED_TRACE(std::string(c.what) + ", input blocks of " + std::to_string(f.inBlock) + ", windows of " +
                         std::to_string(f.window));
            const Result r = Inflate(c.stream, f.inBlock, f.window);
            EXPECT_TRUE(r.ended);
            EXPECT_TRUE(r.out == c.data) << r.out.size() << " bytes out of " << c.data.size();
            EXPECT_EQ(r.used, c.stream.size());
        }
    }
}

// What lies behind the stream (the next header, or any data of the entry
// past the stream's end) is never consumed, however far it reaches.
TEST(InflateBackend, StopsAtTheEndWithTheBytesBehindItUnconsumed) {
    const std::string behind = "PK\x07\x08" + RandomBytes(60, 9) + "\x03\x00";
    for (const Valid& c : ValidStreams()) {
        for (const Feed& f : kFeeds) {
            SCOPED_TRACE(std::string(c.what) + ", input blocks of " + std::to_string(f.inBlock) + ", windows of " +
                         std::to_string(f.window));
            const Result r = Inflate(c.stream + behind, f.inBlock, f.window);
            EXPECT_TRUE(r.ended);
            EXPECT_TRUE(r.out == c.data);
            EXPECT_EQ(r.used, c.stream.size());
        }
    }
}

// A stream cut short raises as soon as the decoder is told that no more
// input comes, at any point of the stream, and no input at all is an error.
TEST(InflateBackend, StreamCutShortIsAnError) {
    for (const Valid& c : ValidStreams()) {
        const size_t n = c.stream.size();
        for (size_t cut : {size_t(0), size_t(1), n / 2, n - 1}) {
            if (cut >= n) continue;
            for (const Feed& f : {kFeeds[0], kFeeds[3]}) {
                SCOPED_TRACE(std::string(c.what) + " cut to " + std::to_string(cut) + " bytes, input blocks of " +
                             std::to_string(f.inBlock));
                EXPECT_THROW(Inflate(c.stream.substr(0, cut), f.inBlock, f.window), EZCompressionError);
            }
        }
    }
}

TEST(InflateBackend, InvalidStreamsRaiseTheCompressionError) {
    const std::string text = Text(5000);
    std::string badDynamic = RawDeflate(text, 9);
    badDynamic[1] = static_cast<char>(0xFF);  // HDIST 31: 32 distance codes, two more than there are
    const struct {
        const char* what;
        std::string stream;
    } cases[] = {
        {"block type 3", "\x07"},
        {"stored block whose length and its complement differ", std::string("\x01\x05\x00\x00\x00hello", 10)},
        {"copy from before the start", FixedBlockOf({'a', 257, kDist + 1, 256})},
        {"distance code 30", FixedBlockOf({'a', 'b', 257, kDist + 30, 256})},
        {"length code 286", FixedBlockOf({'a', 286, 256})},
        {"dynamic block with 32 distance codes", badDynamic},
        {"far copy from before the start", FixedBlockWithFarCopy(text.substr(0, 100), 32768)},
    };
    for (const auto& c : cases) {
        for (const Feed& f : {kFeeds[0], kFeeds[1], kFeeds[3]}) {
            SCOPED_TRACE(std::string(c.what) + ", input blocks of " + std::to_string(f.inBlock) + ", windows of " +
                         std::to_string(f.window));
            try {
                Inflate(c.stream, f.inBlock, f.window);
                ADD_FAILURE() << "decoded";
            } catch (const EZCompressionError& e) {
                EXPECT_STREQ(e.what(), "error");
            }
        }
    }
}

// The bulk update agrees with the table step at every length and alignment
// (ISA-L takes other paths for short, unaligned and long runs).
TEST(Crc32Backend, RegisterUpdateMatchesTheTableStep) {
    const std::string data = RandomBytes(1 << 20, 11);
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    for (size_t offset = 0; offset < 16; ++offset) {
        uint32_t stepped = 0xFFFFFFFF;
        for (size_t len = 0; len <= 300; ++len) {
            SCOPED_TRACE("offset " + std::to_string(offset) + ", length " + std::to_string(len));
            ASSERT_EQ(UpdateCrc32Register(0xFFFFFFFF, p + offset, len), stepped);
            stepped = Crc32Step(p[offset + len], stepped);
        }
    }
    uint32_t reg = 0xFFFFFFFF;
    for (size_t pos = 0; pos < data.size(); pos += 32768) reg = UpdateCrc32Register(reg, p + pos, 32768);
    EXPECT_EQ(~reg, static_cast<uint32_t>(crc32_z(0, p, data.size())));
    EXPECT_EQ(UpdateCrc32Register(0x12345678, p, 0), 0x12345678u);
}

}  // namespace
