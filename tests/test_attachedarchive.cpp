#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "player/AttachedArchive.h"
#include "support/TestFiles.h"

namespace {

std::string Trailer(int32_t n) {
    const auto u = static_cast<uint32_t>(n);
    return std::string{char(u & 0xFF), char(u >> 8 & 0xFF), char(u >> 16 & 0xFF), char(u >> 24 & 0xFF)};
}

// Bytes that differ from position to position, so that a shifted or
// reordered copy shows.
std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// Every trailer case, each run with no target and with a target left from an
// earlier run: a copy replaces it, a refusal leaves it as it was, and the
// target's folder never keeps a temporary file.
TEST(AttachedArchive, TrailerLengthsDecideWhatIsCopied) {
    const std::string program = Pattern(300, 1);
    const std::string big = Pattern(2 * 1024 * 1024 + 12345, 2);  // spans several copy buffers
    struct Case {
        const char* name;
        std::string source;
        bool ok;
        std::string copy;
    };
    const std::string noArchive = program + Trailer(0);
    const Case cases[] = {
        {"N = 0 copies the whole file", noArchive, true, noArchive},
        {"only a zero trailer", Trailer(0), true, Trailer(0)},
        {"N = S - 4", big + Trailer(int32_t(big.size())), true, big},
        {"normal N", program + big + Trailer(int32_t(big.size())), true, big},
        {"one-byte archive", program + "Z" + Trailer(1), true, "Z"},
        {"N = S - 3", program + Trailer(int32_t(program.size() + 1)), false, ""},
        {"N = INT32_MAX", program + Trailer(INT32_MAX), false, ""},
        {"N = -1", program + Trailer(-1), false, ""},
        {"N = INT32_MIN", program + Trailer(INT32_MIN), false, ""},
        {"3-byte file", std::string("\0\0\0", 3), false, ""},
        {"empty file", "", false, ""},
    };
    for (const Case& c : cases) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", existing target" : ", no target"));
            TempDir dir;
            WriteFileBytes(dir / "exe/Book", c.source);
            WriteFileBytes(dir / "out/keep", "k");
            if (existing) WriteFileBytes(dir / "out/Book.KVB", "old copy");
            // Windows-style separators, as the shell builds its paths.
            EXPECT_EQ(CopyAttachedArchive(dir / "exe/Book", dir.Path() + "\\out\\Book.KVB"), c.ok);
            const bool present = c.ok || existing;
            const std::set<std::string> expected =
                present ? std::set<std::string>{"Book.KVB", "keep"} : std::set<std::string>{"keep"};
            EXPECT_EQ(Listing(dir / "out"), expected);
            if (present) {
                EXPECT_TRUE(ReadFileBytes(dir / "out/Book.KVB") == (c.ok ? c.copy : "old copy"));
            }
            EXPECT_TRUE(ReadFileBytes(dir / "exe/Book") == c.source);
        }
    }
}

TEST(AttachedArchive, UnreadableSourceGivesFalse) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0777), 0);
    for (const char* source : {"missing", "folder"}) {
        SCOPED_TRACE(source);
        std::string reason;
        EXPECT_FALSE(CopyAttachedArchive(dir / source, dir / "Book.KVB", &reason));
        EXPECT_EQ(Listing(dir.Path()), std::set<std::string>{"folder"});
        // The reason names the source and the system's reason.
        EXPECT_EQ(reason.rfind("cannot read " + dir / source + ": ", 0), 0u) << reason;
    }
}

// Failures on the writing side, from creating the temporary file (no folder,
// a file where the folder should be) to replacing the target (a folder or a
// read-only file at its name): false, the name keeps what it had, and no
// temporary file stays.
TEST(AttachedArchive, TargetThatCannotBeWrittenGivesFalseAndLeavesNothing) {
    TempDir dir;
    const std::string source = Pattern(5000, 3) + Trailer(4000);
    WriteFileBytes(dir / "Book", source);
    WriteFileBytes(dir / "plain", "p");
    WriteFileBytes(dir / "readonly/Book.KVB", "protected");
    ASSERT_EQ(chmod((dir / "readonly/Book.KVB").c_str(), 0444), 0);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir / "folder/Book.KVB").c_str(), 0777), 0);

    const auto before = Listing(dir.Path());
    const std::pair<const char*, const char*> cases[] = {{"missing/Book.KVB", "No such file or directory"},
                                                         {"plain/Book.KVB", "Not a directory"},
                                                         {"readonly/Book.KVB", "Permission denied"},
                                                         {"folder/Book.KVB", "Is a directory"}};
    for (const auto& [target, why] : cases) {
        SCOPED_TRACE(target);
        std::string reason;
        EXPECT_FALSE(CopyAttachedArchive(dir / "Book", dir / target, &reason));
        EXPECT_EQ(reason, "cannot write the archive copy " + dir / target + ": " + why);
    }
    EXPECT_EQ(Listing(dir.Path()), before);
    EXPECT_EQ(Listing(dir / "readonly"), std::set<std::string>{"Book.KVB"});
    EXPECT_EQ(ReadFileBytes(dir / "readonly/Book.KVB"), "protected");
    EXPECT_EQ(Listing(dir / "folder"), std::set<std::string>{"Book.KVB"});
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder/Book.KVB"));
    EXPECT_EQ(ReadFileBytes(dir / "plain"), "p");
}

// A link at the target's name is replaced by the copy; the file it points
// to, or the name a dangling link points to, is never written.
TEST(AttachedArchive, LinkAtTargetIsReplacedNotFollowed) {
    const std::string archive = Pattern(1000, 4);
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        TempDir dir, outside;
        WriteFileBytes(dir / "Book", Pattern(50, 5) + archive + Trailer(int32_t(archive.size())));
        if (!dangling) WriteFileBytes(outside / "victim", "victim");
        ASSERT_EQ(symlink((outside / "victim").c_str(), (dir / "Book.KVB").c_str()), 0);

        EXPECT_TRUE(CopyAttachedArchive(dir / "Book", dir / "Book.KVB"));
        EXPECT_FALSE(IsLink(dir / "Book.KVB"));
        EXPECT_TRUE(ReadFileBytes(dir / "Book.KVB") == archive);
        if (dangling) {
            EXPECT_TRUE(Listing(outside.Path()).empty());
        } else {
            EXPECT_EQ(ReadFileBytes(outside / "victim"), "victim");
        }
        EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"Book", "Book.KVB"}));
    }
}

// As on Windows, where the open source handle keeps the file from being
// created anew: a target that is the source itself (or a hard link to it) is
// refused, and the executable is not lost.
TEST(AttachedArchive, TargetThatIsTheSourceIsRefused) {
    TempDir dir;
    const std::string source = Pattern(100, 6) + Trailer(50);
    WriteFileBytes(dir / "Book.KVB", source);
    ASSERT_EQ(link((dir / "Book.KVB").c_str(), (dir / "hard.KVB").c_str()), 0);
    EXPECT_FALSE(CopyAttachedArchive(dir / "Book.KVB", dir / "Book.KVB"));
    EXPECT_FALSE(CopyAttachedArchive(dir / "Book.KVB", dir / "hard.KVB"));
    EXPECT_TRUE(ReadFileBytes(dir / "Book.KVB") == source);
    EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"Book.KVB", "hard.KVB"}));
}

// The copy is made under the fixed name "Book.KVB.tmp": what a killed run
// left there, a file (read-only even) or a link, is replaced, never written
// through, and nothing of it stays.
TEST(AttachedArchive, LeftoverTemporaryFileIsReplaced) {
    const std::string archive = Pattern(3000, 7);
    for (const char* leftover : {"file", "read-only file", "link"}) {
        SCOPED_TRACE(leftover);
        TempDir dir, outside;
        WriteFileBytes(dir / "Book", Pattern(40, 8) + archive + Trailer(int32_t(archive.size())));
        WriteFileBytes(outside / "victim", "victim");
        if (std::string(leftover) == "link") {
            ASSERT_EQ(symlink((outside / "victim").c_str(), (dir / "Book.KVB.tmp").c_str()), 0);
        } else {
            WriteFileBytes(dir / "Book.KVB.tmp", "cut short");
            if (std::string(leftover) == "read-only file") {
                ASSERT_EQ(chmod((dir / "Book.KVB.tmp").c_str(), 0444), 0);
            }
        }
        EXPECT_TRUE(CopyAttachedArchive(dir / "Book", dir / "Book.KVB"));
        EXPECT_TRUE(ReadFileBytes(dir / "Book.KVB") == archive);
        EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"Book", "Book.KVB"}));
        EXPECT_EQ(ReadFileBytes(outside / "victim"), "victim");
    }
}

TEST(AttachedArchive, ArchiveCopyPathReplacesOnlyTheFileNamesExtension) {
    struct Case { const char* exe; const char* copy; };
    for (const Case& c : {
             Case{"C:\\x\\a.exe", "C:\\x\\a.KVB"},
             Case{"/opt/pub.d/ombrel", "/opt/pub.d/ombrel.KVB"},
             Case{"C:\\pub.d\\Book", "C:\\pub.d\\Book.KVB"},
             Case{"/opt/Book.v1.exe", "/opt/Book.v1.KVB"},
             Case{"/opt/Book.", "/opt/Book.KVB"},
             Case{"/opt/.book", "/opt/.KVB"},
             Case{"C:Book", "C:Book.KVB"},
             Case{"a.b:c", "a.b:c.KVB"},
             Case{"Book", "Book.KVB"},
         })
        EXPECT_EQ(ArchiveCopyPath(c.exe), c.copy) << c.exe;
}
