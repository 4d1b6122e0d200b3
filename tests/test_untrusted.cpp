// Archives and destinations that are not to be trusted: links already in the
// destination, sizes and CRCs that lie, streaming writers' entries in a
// rebuilt directory, overlapping entries, names that cannot be files, runs
// that fail or are cut off half-way, and handlers that reach back into the
// reader. Each case is the smallest archive that shows the fault.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/core/Files.h"
#include "support/ExtractHarness.h"
#include "support/ZipBuilder.h"

namespace {

namespace fs = std::filesystem;

// Every name below root, relative; links marked with "@".
std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> r;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string p = e.path().lexically_relative(root).string();
        if (e.is_symlink()) p += "@";
        else if (e.is_directory()) p += "/";
        r.insert(p);
    }
    return r;
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- links in the destination ----

TEST(Links, FileLinksAreReplacedOrKeptNeverWrittenThrough) {
    enum Standing { kLink, kDangling };
    struct Case {
        Standing standing;
        TUZOverwriteMode mode;
        bool replaced;
    } cases[] = {
        {kLink, Always, true},   {kLink, Prompt, true},   {kLink, Never, false},
        {kDangling, Always, true}, {kDangling, Prompt, true}, {kDangling, Never, false},
    };
    for (const Case& c : cases) {
        ZipBuilder b;
        b.add("a.txt", "from archive").externalAttrs = 0x01;  // read-only: set on the file written
        ExtractHarness h(b.build());
        TempDir outside;
        const std::string target = outside / (c.standing == kLink ? "target.txt" : "new.txt");
        if (c.standing == kLink) WriteFileBytes(target, "target");
        fs::create_directories(h.Dest);
        ASSERT_EQ(symlink(target.c_str(), h.Out("a.txt").c_str()), 0);
        h.Reader.OverwriteMode = c.mode;
        EXPECT_EQ(h.Run(), c.replaced ? 1 : 0) << c.standing << " " << c.mode;
        // A dangling link is something at the name: the question is asked.
        EXPECT_EQ(h.Lines("message").size(), c.mode == Prompt ? 1u : 0u) << c.standing;
        EXPECT_EQ(IsRegularFile(h.Out("a.txt")), c.replaced) << c.standing << " " << c.mode;
        if (c.replaced) {
            EXPECT_EQ(ReadFileBytes(h.Out("a.txt")), "from archive");
        }
        if (c.standing == kLink) {
            EXPECT_EQ(ReadFileBytes(target), "target");
            EXPECT_FALSE(IsReadOnlyFile(target));
        } else {
            EXPECT_FALSE(PathExists(target)) << c.mode;
        }
    }
}

TEST(Links, FolderLinkIsNotFollowed) {
    ZipBuilder b;
    b.add("sub/", "");
    b.add("sub/b.txt", "b");
    b.add("sub/deeper/c.txt", "c");
    b.add("ok.txt", "ok");
    ExtractHarness h(b.build());
    TempDir outside;
    fs::create_directories(h.Dest);
    ASSERT_EQ(symlink(outside.Path().c_str(), h.Out("sub").c_str()), 0);
    EXPECT_EQ(h.Run(), 1);
    EXPECT_EQ(h.Lines("skip"), (std::vector<std::string>{"skip 0 srCreateError sub", "skip 1 srCreateError sub/b.txt",
                                                          "skip 2 srCreateError sub/deeper/c.txt"}));
    EXPECT_TRUE(fs::is_empty(outside.Path()));
    EXPECT_EQ(Tree(h.Dest), (std::set<std::string>{"sub@", "ok.txt"}));
}

// ---- sizes and CRCs ----

TEST(Checks, DecodedSizeMustBeTheDeclaredSize) {
    struct Case {
        const char* what;
        uint16_t method;
        uint32_t declared;  // the real size is 120
        const char* report;
    } cases[] = {
        {"stored, 1 GiB declared", 0, 0x40000000, "badsize 0 short 120 1073741824"},
        {"deflated, 1 GiB declared", 8, 0x40000000, "badsize 0 short 120 1073741824"},
        {"stored, one byte more", 0, 121, "badsize 0 short 120 121"},
        {"stored, one byte less", 0, 119, "badsize 0 long 0 119"},
        {"deflated, one byte less", 8, 119, "badsize 0 long 0 119"},
    };
    for (const Case& c : cases) {
        for (bool crcZero : {false, true}) {
            ZipBuilder b;
            auto& e = b.add("lies.bin", std::string(120, 'x'), c.method);
            e.uncompressedSize = c.declared;
            if (crcZero) e.crc = 0;
            b.add("next.txt", "next");
            ExtractHarness h(b.build());
            EXPECT_EQ(h.Run(), 1) << c.what;
            EXPECT_EQ(h.Lines("badsize"), std::vector<std::string>{c.report}) << c.what;
            EXPECT_EQ(h.Lines("badcrc").size(), 1u) << c.what;  // with the CRC-32 of what was written
            EXPECT_EQ(Tree(h.Dest), std::set<std::string>{"next.txt"}) << c.what;
        }
    }
}

TEST(Checks, StoredCrcOfZeroWaivesNothing) {
    ZipBuilder b;
    b.add("data.txt", "data").crc = 0;
    b.add("empty.txt", "");  // its CRC-32 is 0
    ExtractHarness h(b.build());
    EXPECT_EQ(h.Run(), 1);
    char expect[64];
    snprintf(expect, sizeof expect, "badcrc 0 %08x 00000000", Crc32("data"));
    EXPECT_EQ(h.Lines("badcrc"), std::vector<std::string>{expect});
    EXPECT_EQ(Tree(h.Dest), std::set<std::string>{"empty.txt"});
}

// A streaming writer's entries (sizes and CRC only in the descriptor) in an
// archive whose directory is gone: the descriptors give the values.
TEST(Checks, StreamingEntriesOfARebuiltDirectoryTakeTheirDescriptors) {
    const std::string text(3000, 't');
    struct Case {
        const char* what;
        bool signature, zip64;
    } cases[] = {{"with signature", true, false}, {"without signature", false, false}, {"64-bit sizes", true, true}};
    for (const Case& c : cases) {
        ZipBuilder b;
        for (uint16_t method : {8, 0, 8}) {
            auto& e = b.add("f" + std::to_string(b.entries.size()) + ".txt", text + std::to_string(method), method);
            e.dataDescriptor = true;
            e.descriptorSignature = c.signature;
            e.descriptorZip64 = c.zip64;
        }
        b.writeCentral = false;
        b.writeEnd = false;
        ExtractHarness h(b.build());
        h.Reader.IncompleteZipMode = izAssumeBad;
        EXPECT_EQ(h.Run(), 3) << c.what;
        EXPECT_EQ(ReadFileBytes(h.Out("f0.txt")), text + "8") << c.what;
        EXPECT_EQ(ReadFileBytes(h.Out("f1.txt")), text + "0") << c.what;
        EXPECT_EQ(ReadFileBytes(h.Out("f2.txt")), text + "8") << c.what;
    }
}

TEST(Checks, StreamingEntryWithoutAFittingDescriptorFails) {
    ZipBuilder b;
    auto& bad = b.add("bad.txt", "deflated data", 8);
    bad.dataDescriptor = true;
    b.add("good.txt", "good", 8).dataDescriptor = true;
    b.writeCentral = false;
    b.writeEnd = false;
    ZipLayout lay;
    std::string zip = b.build(&lay);
    // The first descriptor's CRC no longer states the data.
    const size_t descriptor = lay.local[1] - 16;
    zip[descriptor + 4] ^= 0x55;
    ExtractHarness h(zip);
    h.Reader.IncompleteZipMode = izAssumeBad;
    EXPECT_EQ(h.Run(), 1);
    EXPECT_EQ(h.Lines("badcrc").size(), 1u);
    EXPECT_EQ(Tree(h.Dest), std::set<std::string>{"good.txt"});
}

// ---- output files appear only when complete ----

TEST(Commit, AFailedEntryLeavesTheExistingFileAndNoTemporaryFile) {
    const std::string data(100000, 'd');
    const std::string full = RawDeflate(data);
    struct Case {
        const char* what;
        std::string payload;
        uint32_t crc;
    } cases[] = {
        {"bad CRC", full, 0x12345678},
        {"broken deflate stream", full.substr(0, full.size() / 2) + std::string(64, '\xFF'), Crc32(data)},
    };
    for (const Case& c : cases) {
        ZipBuilder b;
        auto& e = b.add("a.txt", data, 8);
        e.payload = c.payload;
        e.crc = c.crc;
        ExtractHarness h(b.build());
        h.Reader.OverwriteMode = Always;
        WriteFileBytes(h.Out("a.txt"), "old");
        h.Run();
        EXPECT_EQ(ReadFileBytes(h.Out("a.txt")), "old") << c.what;
        EXPECT_EQ(Tree(h.Dest), std::set<std::string>{"a.txt"}) << c.what;
    }
}

// A run killed half-way through an entry leaves nothing at its name.
TEST(Commit, AKilledRunLeavesNoFileAtTheOutputName) {
    ZipBuilder b;
    b.add("big.bin", std::string(200000, 'b'));
    ExtractHarness h(b.build());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        h.Reader.OnFilePercentDone = [](TObject*, int p) {
            if (p > 30) _exit(0);
        };
        h.Run();
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(PathExists(h.Out("big.bin")));
}

// ---- names and folders ----

TEST(Names, EntriesCountOnlyWhenWhatTheyStandForExists) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        std::string fileInTheWay;
        int extracted;
        std::vector<std::string> skips;
    } cases[] = {
        {"folder name with a NUL", {{std::string("d\0x/", 4), ""}, {"next.txt", "n"}}, "", 1,
         {std::string("skip 0 srCreateError d\0x", 24)}},
        {"folder where a file stands", {{"docs/", ""}, {"next.txt", "n"}}, "docs", 1, {"skip 0 srCreateError docs"}},
        {"empty name with data", {{"", "data"}, {"next.txt", "n"}}, "", 1, {"skip 0 srCreateError "}},
        {"empty name without data", {{"", ""}, {"next.txt", "n"}}, "", 2, {}},
        {"undecodable after decodable", {{"ok.txt", "o"}, {"\xFF\xFE.txt", "x"}}, "", 1,
         {"skip 1 srCreateError \xFF\xFE.txt"}},
    };
    for (const Case& c : cases) {
        ZipBuilder b;
        for (const auto& [name, data] : c.entries) b.add(name, data).flags = 0x0800;
        ExtractHarness h(b.build());
        h.Reader.RecreateDirs = true;
        if (!c.fileInTheWay.empty()) WriteFileBytes(h.Out(c.fileInTheWay), "in the way");
        EXPECT_EQ(h.Run(), c.extracted) << c.what;
        EXPECT_EQ(h.Lines("skip"), c.skips) << c.what;
    }
}

// The cache of the last output folder: a folder removed behind the run's
// back is made again.
TEST(Names, AFolderThatHasGoneIsMadeAgain) {
    ZipBuilder b;
    b.add("sub/a.txt", "a");
    b.add("sub/b.txt", "b");
    ExtractHarness h(b.build());
    h.Reader.OnStartUnZip = [&](TObject*, int i, std::string&, bool&) {
        if (i == 1) fs::remove_all(h.Out("sub"));
    };
    EXPECT_EQ(h.Run(), 2);
    EXPECT_EQ(ReadFileBytes(h.Out("sub/b.txt")), "b");
}

TEST(Names, QuestionIsCutAtACharacterBoundary) {
    ZipBuilder b;
    std::string longName = "x";
    for (int i = 0; i < 300; ++i) longName += "\xC3\xA9";  // 301 characters, 601 bytes
    b.add(longName, "x").flags = 0x0800;
    ExtractHarness h(b.build());
    WriteFileBytes(h.Out("short.txt"), "");
    h.Reader.OnStartUnZip = [&](TObject*, int, std::string& name, bool&) { name = h.Dest + "\\short.txt"; };
    std::string asked;
    h.Reader.OnHandleMessage = [&](TObject*, int, const std::string& m1, const std::string&, uint32_t, int& a) {
        asked = m1;
        a = 7;
    };
    h.Run();
    // "Replace existing file ", "x" and 277 whole characters of the name.
    size_t chars = 0;
    for (unsigned char ch : asked) chars += (ch & 0xC0) != 0x80;
    EXPECT_EQ(chars, 300u);
    EXPECT_EQ(asked.size(), 23u + 2 * 277u);
    EXPECT_EQ(DecodeUtf8Name(asked), asked);  // valid UTF-8
}

// ---- the directory ----

// 65,536 entries wrap the 16-bit count to 0, which must not read as empty.
TEST(Directory, WrappedEntryCountIsReadByTheDirectorySize) {
    for (int count : {70000, 65536}) {
        ZipBuilder b;
        for (int i = 0; i < count; ++i) b.add("e" + std::to_string(i), "");
        ExtractHarness h(b.build());
        h.Reader.LoadZipDirectory();
        EXPECT_EQ(h.Reader.EntryCount(), count);
    }
}

// An entry whose header and data lie inside another entry's data (the
// overlapped-quoting bomb) is refused, and so is the one that holds it.
TEST(Directory, OverlappingEntriesAreRefused) {
    ZipBuilder inner;
    inner.add("b", "BBBB");
    inner.writeCentral = false;
    inner.writeEnd = false;
    const std::string quoted = inner.build();  // the local header of "b" and its data
    ZipBuilder b;
    b.add("a", quoted + "tail");
    auto& q = b.add("b", "BBBB");
    q.writeLocal = false;
    q.localOffset = 30 + 1;  // inside the data of "a"
    b.add("c", "separate");
    ExtractHarness h(b.build());
    EXPECT_EQ(h.Run(), 1);
    EXPECT_EQ(h.Lines("skip"), (std::vector<std::string>{"skip 0 srOverlappingData a", "skip 1 srOverlappingData b"}));
    EXPECT_EQ(Tree(h.Dest), std::set<std::string>{"c"});
}

// ---- events and handlers ----

// A handler that names another archive, or loads a directory, while the run
// goes on gets an exception; the run keeps its archive.
TEST(Events, HandlersCannotChangeTheArchiveDuringARun) {
    ZipBuilder b;
    b.add("a.txt", "a");
    b.add("b.txt", std::string(100000, 'b'));
    for (int what : {0, 1, 2}) {
        ExtractHarness h(b.build());
        const std::string name = h.Reader.ZipName();
        std::vector<std::string> raised;
        h.Reader.OnEndUnZip = [&](TObject*, int i, const std::string&) {
            if (i != 0) return;
            try {
                if (what == 0) h.Reader.SetZipName(h.Dir / "other.zip");
                if (what == 1) h.Reader.LoadZipDirectory();
                if (what == 2) h.Reader.ExtractFiles();
            } catch (const EZipException& e) {
                raised.push_back(e.ClassName());
            }
        };
        EXPECT_EQ(h.Run(), 2) << what;
        EXPECT_EQ(raised.size(), 1u) << what;
        EXPECT_EQ(h.Reader.ZipName(), name);
        EXPECT_EQ(ReadFileBytes(h.Out("b.txt")), std::string(100000, 'b'));
    }
}

}  // namespace
