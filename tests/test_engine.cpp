// The unzip engine and its two decoders, seen through whole extractions:
// blocks and windows, the CRC-32, the progress events, the message pump, and
// how stored and deflated data that is short, long or broken ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>


#include "platform/core/Wildcard.h"
#include "platform/desktop/MessagePump.h"
#include "support/ExtractHarness.h"
#include "support/ReaderAccess.h"
#include "support/ZipBuilder.h"
#include "zip/engine/Crc32.h"

namespace {

class PumpCounter {
public:
    PumpCounter() { SetMessagePumpHook([this] { ++Count; }); }
    ~PumpCounter() { SetMessagePumpHook(nullptr); }
    int Count = 0;
};

TEST(Wildcard, MatchesTheZipPackRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "", true},
        {"*", "a\\b\\c.txt", true},
        {"*.txt", "a\\b\\c.txt", true},  // "*" crosses backslashes
        {"*.txt", "c.txt.bak", false},
        {"a\\*", "a\\b\\c", true},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"?", "", false},
        {"<abc>x", "bx", true},
        {"<abc>x", "dx", false},
        {"<a-c>x", "bx", true},
        {"<a-cx-z>", "y", true},
        {"<!a-c>x", "bx", false},
        {"<^a-c>x", "dx", true},
        {"<a->", "-", true},
        {"<ab", "<ab", true},  // an unclosed set is plain text
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"**", "anything", true},
        {"abc", "abcd", false},
        {"abc", "ABC", false},  // exact: callers fold case
    };
    for (const auto& c : cases) EXPECT_EQ(IsMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(Crc32, TableStepAndZlibRegisterAgree) {
    const std::string data = RandomBytes(100000);
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    uint32_t stepped = 0xFFFFFFFF;
    for (uint8_t b : data) stepped = Crc32Step(b, stepped);
    const uint32_t zlibCrc = crc32(0, p, static_cast<uInt>(data.size()));
    EXPECT_EQ(~stepped, zlibCrc);
    // In pieces, as the engine runs it over its windows.
    uint32_t reg = 0xFFFFFFFF;
    reg = UpdateCrc32Register(reg, p, 1);
    reg = UpdateCrc32Register(reg, p + 1, 32768);
    reg = UpdateCrc32Register(reg, p + 32769, 0);
    reg = UpdateCrc32Register(reg, p + 32769, static_cast<int64_t>(data.size()) - 32769);
    EXPECT_EQ(reg, stepped);
    EXPECT_EQ(Crc32Step(0, 0), 0u);
    EXPECT_EQ(Crc32Step(1, 0), 0x77073096u);  // second table entry
}

TEST(Engine, StoredEntryIsWrittenInWindowsOf32K) {
    ZipBuilder b;
    const std::string data = RandomBytes(70000);
    b.add("big.bin", data);
    b.add("empty.bin", "");
    ExtractHarness h(b.build());
    std::vector<int> percents;
    h.Reader.OnFilePercentDone = [&](TObject*, int p) { percents.push_back(p); };
    h.Reader.LoadZipDirectory();  // its own pump points are not counted here
    PumpCounter pump;
    EXPECT_EQ(h.Run(), 2);
    EXPECT_EQ(ReadFileBytes(h.Out("big.bin")), data);
    EXPECT_EQ(ReadFileBytes(h.Out("empty.bin")), "");
    // 32,768, 32,768 and 4,464 bytes; the empty entry makes no window.
    EXPECT_EQ(percents, (std::vector<int>{47, 94, 100}));
    // Once per entry while selecting, once before each of the three blocks.
    EXPECT_EQ(pump.Count, 2 + 3);
}

TEST(Engine, NoMessagePumpWhenDisabled) {
    ZipBuilder b;
    b.add("a.txt", Text(100000), 8);
    b.add("b.txt", Text(100000));
    ExtractHarness h(b.build());
    h.Reader.DoProcessMessages = false;
    PumpCounter pump;
    EXPECT_EQ(h.Run(), 2);
    EXPECT_EQ(pump.Count, 0);
}

// The percentages of every window: the file's from 0 for each entry, the
// total's over the whole run, rounded half to even.
TEST(Engine, PercentagesOfEveryWindow) {
    ZipBuilder b;
    b.add("a.bin", RandomBytes(70000));
    b.add("b.bin", RandomBytes(70000, 2));
    ExtractHarness h(b.build());
    std::vector<int> files;
    h.Reader.OnFilePercentDone = [&](TObject*, int p) { files.push_back(p); };
    EXPECT_EQ(h.Run(), 2);
    EXPECT_EQ(files, (std::vector<int>{47, 94, 100, 47, 94, 100}));

    ZipBuilder small;  // 5, 7 and 200 of 200 bytes: 2.5 %, 3.5 %, 100 %
    small.add("a", std::string(5, 'a'));
    small.add("b", std::string(2, 'b'));
    small.add("c", std::string(193, 'c'));
    ExtractHarness t(small.build());
    std::vector<int> totals;
    t.Reader.OnTotalPercentDone = [&](TObject*, int p) { totals.push_back(p); };
    EXPECT_EQ(t.Run(), 3);
    EXPECT_EQ(totals, (std::vector<int>{2, 4, 100}));
}

// The message pump runs before each input block of deflated data as well.
TEST(Engine, MessagePumpBeforeEachDeflateBlock) {
    ZipBuilder b;
    const std::string data = RandomBytes(100000);  // deflates to a little more: four blocks
    b.add("r.bin", data, 8);
    const size_t blocks = (RawDeflate(data).size() + 32767) / 32768;
    ExtractHarness h(b.build());
    h.Reader.LoadZipDirectory();
    PumpCounter pump;
    EXPECT_EQ(h.Run(), 1);
    EXPECT_EQ(pump.Count, static_cast<int>(1 + blocks));
}

// An output file that takes fewer bytes than written ends the run with
// ECantWriteUCF, and leaves nothing at the name. The file-size limit makes
// the disk "full".
TEST(Engine, ShortWriteEndsTheRun) {
    ZipBuilder b;
    b.add("big.bin", RandomBytes(100000));
    ExtractHarness h(b.build());
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    limit.rlim_cur = 40000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int n = h.Run();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(h.Log.back(), "raise ECantWriteUCF Cant write uncompressed file");
    EXPECT_FALSE(PathExists(h.Out("big.bin")));
}

TEST(Engine, TotalPercentReachesAHundred) {
    ZipBuilder b;
    b.add("a.txt", Text(50000), 8);
    b.add("b.bin", RandomBytes(50000));
    ExtractHarness h(b.build());
    std::vector<int> totals;
    h.Reader.OnTotalPercentDone = [&](TObject*, int p) { totals.push_back(p); };
    EXPECT_EQ(h.Run(), 2);
    ASSERT_FALSE(totals.empty());
    EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
    EXPECT_EQ(totals.back(), 100);
}

// Deflated data that spans many input blocks and output windows, with window
// boundaries falling exactly on the end of the data.
TEST(Engine, DeflatedEntriesOfEveryShape) {
    const std::vector<std::string> datas = {
        Text(1), Text(32768), Text(65536), Text(1000000), RandomBytes(200000), std::string(300000, 'z'),
    };
    ZipBuilder b;
    for (size_t i = 0; i < datas.size(); ++i) b.add("f" + std::to_string(i), datas[i], 8);
    ExtractHarness h(b.build());
    EXPECT_EQ(h.Run(), static_cast<int>(datas.size()));
    for (size_t i = 0; i < datas.size(); ++i) EXPECT_EQ(ReadFileBytes(h.Out("f" + std::to_string(i))), datas[i]);
    EXPECT_TRUE(h.Lines("badcrc").empty());
}

// The CRC-32 of no bytes is 0: with the stored 0 the entry passes; under
// another stored value OnBadCRC reports 0 as the computed one.
TEST(Engine, DeflatedEmptyFileHasNoWindowAndCrcZero) {
    ZipBuilder b;
    auto& e = b.add("empty.txt", "", 8);
    e.payload = std::string("\x03\x00", 2);
    auto& wrong = b.add("wrong.txt", "", 8);
    wrong.payload = e.payload;
    wrong.crc = 0x12345678;
    ExtractHarness h(b.build());
    int windows = 0;
    h.Reader.OnFilePercentDone = [&](TObject*, int) { ++windows; };
    EXPECT_EQ(h.Run(), 1);
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(ReadFileBytes(h.Out("empty.txt")), "");
    EXPECT_EQ(h.Lines("badcrc"), std::vector<std::string>{"badcrc 1 00000000 12345678"});
}

// The decoder stops at the end of the deflate stream; what follows inside the
// compressed size is not read.
TEST(Engine, DeflateStreamEndingBeforeItsCompressedSize) {
    const std::string data = Text(5000);
    ZipBuilder b;
    auto& e = b.add("a.txt", data, 8);
    e.payload = RawDeflate(data) + std::string(100, '\xFF');
    ExtractHarness h(b.build());
    EXPECT_EQ(h.Run(), 1);
    EXPECT_EQ(ReadFileBytes(h.Out("a.txt")), data);
}

// A broken deflate stream ends the run with EZCompressionError "error"; the
// entry's file is not left behind, the entries before it stay.
TEST(Engine, BrokenDeflateStreamsEndTheRunAndLeaveNoFile) {
    const std::string data = Text(300000);
    const std::string full = RawDeflate(data);
    struct Case {
        const char* what;
        std::string payload;
    } cases[] = {
        {"cut short", full.substr(0, full.size() / 2)},
        {"invalid", std::string("\xFF\xFF\xFF\xFF", 4) + full},
        {"invalid after some windows", full.substr(0, full.size() / 2) + std::string(64, '\xFF')},
        {"no data", ""},
    };
    for (const auto& c : cases) {
        ZipBuilder b;
        b.add("first.txt", "kept");
        b.add("broken.txt", data, 8).payload = c.payload;
        b.add("later.txt", "never reached");
        ExtractHarness h(b.build());
        EXPECT_EQ(h.Run(), -1) << c.what;
        EXPECT_EQ(h.Log.back(), "raise EZCompressionError error") << c.what;
        EXPECT_EQ(h.Lines("complete"), std::vector<std::string>{"complete 1"}) << c.what;
        EXPECT_EQ(ReadFileBytes(h.Out("first.txt")), "kept") << c.what;
        EXPECT_FALSE(PathExists(h.Out("broken.txt"))) << c.what;
        EXPECT_FALSE(PathExists(h.Out("later.txt"))) << c.what;
    }
}

TEST(Engine, TruncatedArchiveIsAPrematureEnd) {
    for (uint16_t method : {0, 8}) {
        const std::string data = RandomBytes(100000);
        ZipBuilder b;
        auto& e = b.add("a.bin", data, method);
        e.compressedSize = 5000000;  // far past the end of the file
        e.uncompressedSize = 5000000;
        ExtractHarness h(b.build());
        EXPECT_EQ(h.Run(), -1);
        EXPECT_EQ(h.Log.back(), "raise EFatalUnzipError Premature end of file reached") << method;
        EXPECT_FALSE(PathExists(h.Out("a.bin")));
    }
}

// Data longer than its declared size stops at the window that would pass it;
// the entry fails (whatever its stored CRC-32), reported as too long, and the
// run goes on.
TEST(Engine, DataLongerThanDeclaredFailsTheEntry) {
    const std::string data = Text(40000);
    for (uint16_t method : {0, 8}) {
        for (bool crcZero : {false, true}) {
            ZipBuilder b;
            auto& e = b.add("long.txt", data, method);
            e.uncompressedSize = 39999;
            if (crcZero) e.crc = 0;
            b.add("next.txt", "next");
            ExtractHarness h(b.build());
            EXPECT_EQ(h.Run(), 1);
            EXPECT_EQ(h.Lines("badsize"), std::vector<std::string>{"badsize 0 long 32768 39999"});
            EXPECT_EQ(h.Lines("badcrc").size(), 1u);
            EXPECT_FALSE(PathExists(h.Out("long.txt")));
            EXPECT_EQ(ReadFileBytes(h.Out("next.txt")), "next");
        }
    }
    // A window that ends exactly at the declared size is written.
    ZipBuilder b;
    b.add("exact.txt", Text(32768));
    ExtractHarness h(b.build());
    EXPECT_EQ(h.Run(), 1);
}

TEST(Engine, FlippedByteFiresBadCrcAndTheRunGoesOn) {
    const std::string data = Text(50000);
    std::string other = data;
    other[1234] ^= 0x01;
    for (uint16_t method : {0, 8}) {
        ZipBuilder b;
        std::string zip;
        if (method == 0) {
            b.add("bad.txt", data);
            b.add("good.txt", "good");
            ZipLayout lay;
            zip = b.build(&lay);
            zip[lay.data[0] + 1234] ^= 0x01;
        } else {
            // A valid deflate stream of other content under the original CRC.
            b.add("bad.txt", other, 8).crc = Crc32(data);
            b.add("good.txt", "good");
            zip = b.build();
        }
        ExtractHarness h(zip);
        EXPECT_EQ(h.Run(), 1);
        char expect[64];
        snprintf(expect, sizeof expect, "badcrc 0 %08x %08x", Crc32(other), Crc32(data));
        EXPECT_EQ(h.Lines("badcrc"), std::vector<std::string>{expect}) << method;
        EXPECT_FALSE(PathExists(h.Out("bad.txt")));
        EXPECT_EQ(ReadFileBytes(h.Out("good.txt")), "good");
    }
}

}  // namespace
