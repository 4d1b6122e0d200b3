// ombrel-pack never loses what stood at OUTPUT or one of its inputs: it
// refuses an OUTPUT that is an input, writes the book under a temporary name
// beside OUTPUT and renames it over OUTPUT only when the book is whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/Publication.h"
#include "support/TestFiles.h"
#include "support/TestMount.h"

namespace {
// The smallest ZIP archive: an end record alone.
const std::string kZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');

struct PackRun {
    int status = -1;
    std::string output;  // standard output and error
};

PackRun Pack(const std::vector<std::string>& args) {
    std::string cmd = "'" + kPackProgram + "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    PackRun r;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string Book(const std::string& viewer, const std::string& zip) {
    return viewer + zip + std::string(1, char(zip.size())) + std::string(3, '\0');
}

}  // namespace

// An OUTPUT that names one of the inputs, itself or through a hard link, is
// refused with the reason and status 1, and the input is as it was.
TEST(OmbrelPack, RefusesAnOutputThatIsAnInput) {
    TempDir dir;
    WriteFileBytes(dir / "viewer", "VIEWER");
    WriteFileBytes(dir / "a.zip", kZip);
    ASSERT_EQ(link((dir / "viewer").c_str(), (dir / "viewer-link").c_str()), 0);
    struct Case {
        std::string output, input;
    };
    for (const Case& c : {Case{dir / "a.zip", dir / "a.zip"}, Case{dir / "viewer", dir / "viewer"},
                          Case{dir / "viewer-link", dir / "viewer"}}) {
        SCOPED_TRACE(c.output);
        const PackRun r = Pack({dir / "viewer", dir / "a.zip", c.output});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "ombrel-pack: the output " + c.output + " is the same file as the input " + c.input +
                                ": give another OUTPUT\n");
        EXPECT_EQ(ReadFileBytes(dir / "viewer"), "VIEWER");
        EXPECT_EQ(ReadFileBytes(dir / "a.zip"), kZip);
    }
    EXPECT_EQ(TreeEntries(dir.Path()), (std::vector<std::string>{"/a.zip", "/viewer", "/viewer-link"}));
}

// Packing over an old book replaces it whole and keeps its permissions with
// the execute bits; a symbolic link at OUTPUT is replaced, and what it
// pointed to is untouched. No temporary file is left behind.
TEST(OmbrelPack, ReplacesAnExistingOutputWhole) {
    TempDir dir;
    WriteFileBytes(dir / "viewer", "VIEWER");
    WriteFileBytes(dir / "a.zip", kZip);
    WriteFileBytes(dir / "Book", "OLD BOOK");
    ASSERT_EQ(chmod((dir / "Book").c_str(), 0640), 0);
    ASSERT_EQ(symlink("a.zip", (dir / "Linked").c_str()), 0);
    for (const std::string name : {"Book", "Linked"}) {
        SCOPED_TRACE(name);
        const PackRun r = Pack({dir / "viewer", dir / "a.zip", dir / name});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(ReadFileBytes(dir / name), Book("VIEWER", kZip));
        struct stat st;
        ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        if (name == "Book") {
            EXPECT_EQ(st.st_mode & 07777, 0751u);
        }
    }
    EXPECT_EQ(ReadFileBytes(dir / "a.zip"), kZip);
    EXPECT_EQ(TreeEntries(dir.Path()), (std::vector<std::string>{"/Book", "/Linked", "/a.zip", "/viewer"}));
}

// A write that fails half way (the file system is full) says the system's
// reason, and the old book at OUTPUT stays as it was, with nothing beside it.
TEST(OmbrelPack, AFailedWriteLeavesTheOutputAsItWas) {
    TempDir dir, small;
    const TestMount full = TestMount::Tmpfs(small.Path(), "64k");
    if (!full.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    WriteFileBytes(dir / "viewer", "VIEWER" + std::string(100000, 'v'));
    WriteFileBytes(dir / "a.zip", kZip);
    const std::string output = small / "Book";
    WriteFileBytes(output, "OLD BOOK");
    const PackRun r = Pack({dir / "viewer", dir / "a.zip", output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "ombrel-pack: cannot write " + output + ": No space left on device\n");
    EXPECT_EQ(ReadFileBytes(output), "OLD BOOK");
    EXPECT_EQ(TreeEntries(small.Path()), std::vector<std::string>{"/Book"});
}

// Options are named when unknown; "--" lets a name begin with "-".
TEST(OmbrelPack, CommandLine) {
    TempDir dir;
    WriteFileBytes(dir / "viewer", "VIEWER");
    WriteFileBytes(dir / "-a.zip", kZip);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string firstLine;
    };
    const Case cases[] = {
        {{"--bogus", "a", "b", "c"}, 64, "ombrel-pack: unknown option '--bogus'"},
        {{"a", "b", "-x"}, 64, "ombrel-pack: unknown option '-x'"},
        {{"a", "b"}, 64, "ombrel-pack: VIEWER, ARCHIVE and OUTPUT are needed"},
        {{"a", "b", "c", "d"}, 64, "ombrel-pack: too many arguments"},
        {{"--", dir / "viewer", dir / "-a.zip", dir / "-Book"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstLine);
        const PackRun r = Pack(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.firstLine);
    }
    EXPECT_EQ(ReadFileBytes(dir / "-Book"), Book("VIEWER", kZip));
}
