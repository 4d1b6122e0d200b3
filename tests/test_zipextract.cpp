// Archives of real writers through the zipextract program, against what
// Info-ZIP unzip extracts from them; the program's lines and exit codes; and
// the stored and deflated archives of the shared corpus as an extra check.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "support/ChildProcess.h"
#include "support/ExtractHarness.h"
#include "support/TestFiles.h"
#include "support/ZipBuilder.h"

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(OMBREL_TEST_DATA) + "/extract";
const std::string kProgram = std::string(OMBREL_BINARY_DIR) + "/zipextract";

std::string Quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

struct Result {
    int status = -1;
    std::vector<std::string> lines;
};

// Standard error joins the lines unless stderrToo is false (then it is
// dropped).
Result RunProgram(const std::string& args, bool stderrToo = true) {
    Result r;
    FILE* p = popen((kProgram + " " + args + (stderrToo ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) {
        std::string l(buf);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        r.lines.push_back(l);
    }
    const int rc = pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

// One line per path below root: "d PATH" or "f PATH SIZE CRC MTIME".
std::set<std::string> Listing(const std::string& root) {
    std::set<std::string> r;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory()) {
            r.insert("d\t" + rel);
            continue;
        }
        const std::string data = ReadFileBytes(e.path().string());
        struct stat st;
        stat(e.path().c_str(), &st);
        char crc[16];
        snprintf(crc, sizeof crc, "%08x", Crc32(data));
        r.insert("f\t" + rel + "\t" + std::to_string(data.size()) + "\t" + crc + "\t" + std::to_string(st.st_mtime));
    }
    return r;
}

// unzip is installed by scripts/install-deps.sh; in CI its absence fails.
bool HaveUnzip() {
    const bool have = system("unzip -v >/dev/null 2>&1") == 0;
    if (!have && InCi()) ADD_FAILURE() << "CI: unzip is missing (scripts/install-deps.sh installs it)";
    return have;
}

TEST(ZipExtract, RealWritersExtractAsUnzipDoes) {
    std::map<std::string, std::set<std::string>> expected;
    std::ifstream in(kFixtures + "/expected.tsv");
    ASSERT_TRUE(in) << "expected.tsv";
    for (std::string line; std::getline(in, line);) {
        auto f = SplitTabs(line);
        ASSERT_EQ(f.size(), 6u) << line;
        expected[f[0]].insert(f[1] == "d" ? "d\t" + f[2] : "f\t" + f[2] + "\t" + f[3] + "\t" + f[4] + "\t" + f[5]);
    }
    ASSERT_EQ(expected.size(), 10u);
    const bool unzip = HaveUnzip();
    for (const auto& [archive, listing] : expected) {
        TempDir dir;
        const Result r = RunProgram("-q " + Quote(kFixtures + "/" + archive) + " " + Quote(dir / "out"));
        EXPECT_EQ(r.status, 0) << archive;
        ASSERT_EQ(r.lines.size(), 1u) << archive;
        int extracted = -1, selected = -2;
        EXPECT_EQ(sscanf(r.lines[0].c_str(), "extracted %d of %d", &extracted, &selected), 2);
        EXPECT_EQ(extracted, selected) << archive;
        // Info-ZIP on Linux stores UTF-8 names without the UTF-8 flag and
        // names its host Unix: the names come out as unzip writes them.
        const std::set<std::string> ours = Listing(dir / "out");
        EXPECT_EQ(ours.size(), listing.size()) << archive;
        EXPECT_EQ(ours, listing) << archive;
        if (!unzip) continue;
        // Byte for byte and date for date what unzip makes of it here.
        ASSERT_EQ(system(("TZ=UTC unzip -qo " + Quote(kFixtures + "/" + archive) + " -d " + Quote(dir / "unzip")).c_str()), 0);
        EXPECT_EQ(ours, Listing(dir / "unzip")) << archive;
    }
    // Outside CI a missing peer is said as a skip: the comparison with it did not run.
    if (!unzip) GTEST_SKIP() << "no unzip: compared with the expected listing only";
}

TEST(ZipExtract, LinesAndExitCodes) {
    TempDir dir;
    ZipBuilder b;
    b.add("a.txt", "alpha");
    b.add("sub/b.txt", "bravo", 8).crc = 0x01020304;
    b.add("c.bin", "x", 7);
    WriteFileBytes(dir / "t.zip", b.build());
    const std::string zip = Quote(dir / "t.zip");
    const Result r = RunProgram(zip + " " + Quote(dir / "out"));
    EXPECT_EQ(r.status, 1);
    const std::string out = dir / "out";
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "selected 3 entries, 11 bytes",
                           "start 0 " + out + "/a.txt",
                           "end 0 " + out + "/a.txt",
                           "start 1 " + out + "/sub/b.txt",
                           "badcrc 1 computed " + [] {
                               char s[9];
                               snprintf(s, sizeof s, "%08x", Crc32("bravo"));
                               return std::string(s);
                           }() + " stored 01020304",
                           "start 2 " + out + "/c.bin",
                           "message 197 Zip Error: Unknown Compression Method: tokenizing (method 7) in " + out +
                               "/c.bin",
                           "badcrc 2 computed 00000000 stored " + [] {
                               char s[9];
                               snprintf(s, sizeof s, "%08x", Crc32("x"));
                               return std::string(s);
                           }(),
                           "extracted 1 of 3",
                       }));
    // Existing files kept, then a pattern selecting only what extracts.
    const Result kept = RunProgram("-o never " + zip + " " + Quote(out));
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.lines.at(2), "skip 0 srNoOverwrite " + out + "/a.txt: a file of that name exists and is kept");
    // A pattern that matches nothing is named, and the run cannot succeed.
    const Result nothing = RunProgram("-q -o always -i '*.TXT' -i nothing " + zip + " " + Quote(out));
    EXPECT_EQ(nothing.lines, (std::vector<std::string>{"zipextract: no entry matches 'nothing'", "extracted 1 of 2"}));
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(RunProgram("-q -o always -i a.txt " + zip + " " + Quote(out)).status, 0);
    // A pattern with "/" selects as one with "\\" does.
    for (const char* pattern : {"'sub/*'", "'sub\\*'"})
        EXPECT_EQ(RunProgram("-q -o always -i " + std::string(pattern) + " " + zip + " " + Quote(out)).lines,
                  std::vector<std::string>{"extracted 0 of 1"})
            << pattern;  // its one entry fails its CRC check
    // The question, answered No.
    const Result no = RunProgram("-a no -i a.txt " + zip + " " + Quote(out));
    EXPECT_EQ(no.lines.at(2), "message 196 File Exists Alert: Replace existing file a.txt?");
    EXPECT_EQ(no.status, 1);
    // An exception ends the run: its class and message, status 2.
    WriteFileBytes(dir / "junk.zip", "this is no archive");
    const Result bad = RunProgram("-q " + Quote(dir / "junk.zip") + " " + Quote(out));
    EXPECT_EQ(bad.status, 2);
    ASSERT_FALSE(bad.lines.empty());
    EXPECT_EQ(bad.lines.back(), "extracted 0 of 0");
    EXPECT_EQ(bad.lines.front().rfind("zipextract: " + dir / "junk.zip" + " has no end-of-central-directory record", 0),
              0u)
        << bad.lines.front();
}

// bsdtar comes with libarchive-tools (scripts/install-deps.sh).
bool HaveBsdtar() {
    const bool have = system("bsdtar --version >/dev/null 2>&1") == 0;
    if (!have && InCi()) ADD_FAILURE() << "CI: bsdtar is missing (scripts/install-deps.sh installs it)";
    return have;
}

// A ":" inside a name is an ordinary character: the files come out as unzip
// and bsdtar write them. A name that leaves no file name (a drive alone, a
// folder's name with data) is skipped with its reason; bsdtar fails on it too.
TEST(ZipExtract, ColonNamesAsUnzipAndBsdtarWriteThem) {
    TempDir dir;
    ZipBuilder b;
    b.add("notes:", "hello, notes\n");
    b.add("dir/", "");
    b.add("dir/n:o", "no");
    b.add("empty:", "");
    b.add("1:w", "w", 8);
    WriteFileBytes(dir / "colons.zip", b.build());
    const std::string zip = Quote(dir / "colons.zip");
    const Result r = RunProgram("-q " + zip + " " + Quote(dir / "out"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines, std::vector<std::string>{"extracted 5 of 5"});
    const std::set<std::string> ours = Listing(dir / "out");
    EXPECT_EQ(ours.count("f\tnotes:\t13\t" + [] {
        char s[9];
        snprintf(s, sizeof s, "%08x", Crc32("hello, notes\n"));
        return std::string(s);
    }() + "\t" + std::to_string(1623760244)), 1u);
    EXPECT_EQ(ours.size(), 5u);
    if (HaveUnzip()) {
        ASSERT_EQ(system(("TZ=UTC unzip -qo " + zip + " -d " + Quote(dir / "unzip")).c_str()), 0);
        EXPECT_EQ(ours, Listing(dir / "unzip"));
    }
    if (HaveBsdtar()) {
        fs::create_directories(dir / "bsdtar");
        ASSERT_EQ(system(("TZ=UTC bsdtar -xf " + zip + " -C " + Quote(dir / "bsdtar")).c_str()), 0);
        EXPECT_EQ(ours, Listing(dir / "bsdtar"));
    }

    ZipBuilder nameless;
    nameless.add("c:", "twelve bytes");
    nameless.add("data/", "thirteen byte");
    nameless.add("ok.txt", "ok");
    WriteFileBytes(dir / "nameless.zip", nameless.build());
    const std::string out = dir / "out2";
    const Result n = RunProgram(Quote(dir / "nameless.zip") + " " + Quote(out));
    EXPECT_EQ(n.status, 1);
    EXPECT_EQ(n.lines, (std::vector<std::string>{
                           "selected 3 entries, 27 bytes",
                           "skip 0 srCreateError c:: its name leaves no file name to write it under",
                           "skip 1 srCreateError data/: its name leaves no file name to write it under",
                           "start 2 " + out + "/ok.txt",
                           "end 2 " + out + "/ok.txt",
                           "extracted 1 of 3",
                       }));
    EXPECT_EQ(Listing(out).count("d\tdata"), 1u);
    EXPECT_EQ(Listing(out).size(), 2u);
}

// A destination that cannot take the files is one line with the system's
// reason and status 2; nothing is extracted and nothing is written there.
TEST(ZipExtract, DestinationThatCannotTakeTheFiles) {
    TempDir dir;
    ZipBuilder b;
    b.add("a.txt", "alpha");
    b.add("sub/b.txt", "bravo");
    WriteFileBytes(dir / "t.zip", b.build());
    WriteFileBytes(dir / "file", "a file");
    std::vector<std::pair<std::string, std::string>> cases = {
        {dir / "file", "Not a directory"},
        {dir / "file/below", "Not a directory"},
    };
    if (geteuid() != 0) {  // root writes into any folder
        fs::create_directories(dir / "locked");
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({dir / "locked", "Permission denied"});
        cases.push_back({dir / "locked/new", "Permission denied"});
    }
    for (const auto& [dest, reason] : cases) {
        const Result r = RunProgram(Quote(dir / "t.zip") + " " + Quote(dest));
        EXPECT_EQ(r.status, 2) << dest;
        EXPECT_EQ(r.lines, (std::vector<std::string>{"zipextract: cannot extract into " + dest + ": " + reason,
                                                     "extracted 0 of 2"}))
            << dest;
    }
    EXPECT_EQ(ReadFileBytes(dir / "file"), "a file");
    if (geteuid() != 0) {
        EXPECT_TRUE(fs::is_empty(dir / "locked"));
    }
    // A missing destination is made, with its parents.
    const Result made = RunProgram("-q " + Quote(dir / "t.zip") + " " + Quote(dir / "new/deeper"));
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(ReadFileBytes(dir / "new/deeper/sub/b.txt"), "bravo");
}

// Split parts named .001, .002, ... are reached with -b classic; the
// standard names (.z01, ...) are the default.
TEST(ZipExtract, ClassicPartNames) {
    const std::string disks = std::string(OMBREL_TEST_DATA) + "/disks";
    TempDir dir;
    const Result classic = RunProgram("-q -b classic " + Quote(disks + "/classic/book.003") + " " + Quote(dir / "c"));
    EXPECT_EQ(classic.status, 0);
    EXPECT_EQ(classic.lines, std::vector<std::string>{"extracted 4 of 4"});
    const Result standard = RunProgram("-q -b standard " + Quote(disks + "/standard/book.zip") + " " + Quote(dir / "s"));
    EXPECT_EQ(standard.status, 0);
    EXPECT_EQ(Listing(dir / "c"), Listing(dir / "s"));
    // Without it the next part is looked for under its standard name.
    const Result missing = RunProgram("-q " + Quote(disks + "/classic/book.003") + " " + Quote(dir / "m"));
    EXPECT_EQ(missing.status, 2);
    ASSERT_FALSE(missing.lines.empty());
    EXPECT_NE(missing.lines.front().find("book.z01"), std::string::npos) << missing.lines.front();
}

// Entries the program cannot have are said in words of their own: a split
// part that is missing by its name, an entry whose data was not found, and
// entries that overlap each other's data; none of them counts as extracted.
TEST(ZipExtract, WordsForWhatCannotBeHad) {
    TempDir dir;
    const std::string disks = std::string(OMBREL_TEST_DATA) + "/disks";
    fs::create_directories(dir / "set");
    for (const char* part : {"book.z02", "book.zip"}) fs::copy_file(disks + "/standard/" + part, dir / ("set/" + std::string(part)));
    const Result missing = RunProgram("-q " + Quote(dir / "set/book.zip") + " " + Quote(dir / "out1"));
    EXPECT_EQ(missing.status, 2);
    ASSERT_FALSE(missing.lines.empty());
    EXPECT_EQ(missing.lines.front().rfind("zipextract: cannot open " + dir / "set/book.z01" +
                                              ", part 1 of the split archive " + dir / "set/book.zip" + " (EFOpenError:",
                                          0),
              0u)
        << missing.lines.front();

    const Result cut = RunProgram(Quote(disks + "/damaged/volume.003") + " " + Quote(dir / "out2"));
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.lines.at(5), "skip 2 srFileOpenError f00.bin: the archive's data for it cannot be read");
    EXPECT_EQ(cut.lines.back(), "extracted 2 of 16");

    ZipBuilder inner;
    inner.add("b", "BBBB");
    inner.writeCentral = false;
    inner.writeEnd = false;
    ZipBuilder b;
    b.add("a", inner.build());
    b.add("b", "BBBB").writeLocal = false;
    b.entries[1].localOffset = 31;  // inside the data of "a"
    WriteFileBytes(dir / "overlap.zip", b.build());
    const Result overlap = RunProgram(Quote(dir / "overlap.zip") + " " + Quote(dir / "out3"));
    EXPECT_EQ(overlap.status, 1);
    EXPECT_EQ(overlap.lines.at(2), "skip 0 srOverlappingData " + dir / "out3/a" +
                                       ": its data overlaps another entry's (a damaged or deliberately crafted archive)");
}

// Help and version on standard output with status 0; a bad command line
// names what is wrong on standard error, with status 64 (EX_USAGE).
TEST(ZipExtract, CommandLine) {
    struct Case {
        const char* args;
        int status;
        const char* first;  // the first line, standard error after standard output
    };
    const Case cases[] = {
        {"-h", 0, "usage: zipextract [options] ARCHIVE DESTDIR"},
        {"--help", 0, "usage: zipextract [options] ARCHIVE DESTDIR"},
        {"--version", 0, "zipextract (Ombrel) "},
        {"-x a.zip out", 64, "zipextract: unknown option '-x'"},
        {"--frobnicate a.zip out", 64, "zipextract: unknown option '--frobnicate'"},
        {"-o sometimes a.zip out", 64, "zipextract: bad value 'sometimes' for -o (one of: prompt, always,"},
        {"a.zip out -i", 64, "zipextract: option -i needs a value"},
        {"-b split a.zip out", 64, "zipextract: bad value 'split' for -b (one of: standard, classic)"},
        {"a.zip", 64, "zipextract: ARCHIVE and DESTDIR are needed"},
        {"a.zip out more", 64, "zipextract: too many arguments"},
    };
    for (const Case& c : cases) {
        const Result r = RunProgram(c.args, false);
        const Result all = RunProgram(c.args);
        EXPECT_EQ(all.status, c.status) << c.args;
        ASSERT_FALSE(all.lines.empty()) << c.args;
        EXPECT_EQ(all.lines[0].rfind(c.first, 0), 0u) << c.args << ": " << all.lines[0];
        EXPECT_EQ(r.lines.empty(), c.status != 0) << c.args << ": what goes to standard output";
    }
}

// The corpus archives whose entries are all stored or deflated, unencrypted,
// with plain unique names, and that unzip extracts without complaint: every
// entry comes out with its size and CRC-32.
TEST(ZipExtract, CorpusArchivesOfStoredAndDeflatedEntries) {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    struct Row {
        std::string entry, size, crc;
    };
    std::map<std::string, std::vector<Row>> archives;
    std::set<std::string> rejected;
    for (const auto& folder : fs::directory_iterator(corpus)) {
        std::ifstream in(folder.path() / "MANIFEST.tsv");
        if (!in) continue;
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            const auto f = SplitTabs(line);
            const std::string file = (folder.path() / (f.empty() ? "" : f[0])).string();
            if (f.size() < 11) {
                rejected.insert(file);
                continue;
            }
            const std::string& name = f[1];
            const bool plain = !name.empty() && name != "." && std::all_of(name.begin(), name.end(), [](char c) {
                return c > 0x20 && c < 0x7F && c != '\\' && c != ':';
            }) && name.find("..") == std::string::npos && name[0] != '/';
            const unsigned long flags = std::strtoul(f[6].c_str(), nullptr, 16);
            const bool ok = (f[2] == "0" || f[2] == "8") && (flags & 1) == 0 && f[8].empty() &&
                            f[10].compare(0, 2, "OK") == 0 && f[5].size() == 8 && plain &&
                            std::strtoll(f[3].c_str(), nullptr, 10) < (64 << 20);
            if (!ok) rejected.insert(file);
            archives[file].push_back({name, f[3], f[5]});
        }
    }
    // Archives whose origin expects an entry to fail, though unzip is content.
    const char* const expectedFailures[] = {
        "size_exceeds_declared",  // data longer than its declared size
        "libzip/incons-",         // local and central headers disagree; the central ones decide
        "null-character",         // a name with a NUL byte: no file can have it
        "directory-with-payload", // a folder's name with data: the folder is made, the data reported
    };
    int checked = 0;
    for (const auto& [file, rows] : archives) {
        if (rejected.count(file)) continue;
        if (std::any_of(std::begin(expectedFailures), std::end(expectedFailures),
                        [&name = file](const char* f) { return name.find(f) != std::string::npos; }))
            continue;
        std::set<std::string> names;
        bool unique = true;
        for (const auto& r : rows) {
            // "a/b" and "a/b/" clash as well: a file and a folder of one name.
            const std::string key = r.entry.back() == '/' ? r.entry.substr(0, r.entry.size() - 1) : r.entry;
            unique = names.insert(key).second && unique;
        }
        for (const auto& r : rows) {
            // A file where another entry needs a folder ("def" and "def/foo").
            if (r.entry.back() == '/') continue;
            for (const auto& other : rows)
                if (other.entry.size() > r.entry.size() && other.entry.compare(0, r.entry.size() + 1, r.entry + "/") == 0)
                    unique = false;
        }
        if (!unique) continue;
        ExtractHarness h(ReadFileBytes(file));
        h.Reader.OverwriteMode = Always;
        EXPECT_EQ(h.Run(), static_cast<int>(rows.size())) << file;
        for (const auto& r : rows) {
            if (r.entry.back() == '/') {
                EXPECT_TRUE(fs::is_directory(h.Out(r.entry))) << file << " " << r.entry;
                continue;
            }
            const std::string path = h.Out(r.entry);
            ASSERT_TRUE(PathExists(path)) << file << " " << r.entry;
            const std::string data = ReadFileBytes(path);
            char crc[16];
            snprintf(crc, sizeof crc, "%08x", Crc32(data));
            EXPECT_EQ(std::to_string(data.size()), r.size) << file << " " << r.entry;
            EXPECT_EQ(crc, r.crc) << file << " " << r.entry;
        }
        ++checked;
    }
    EXPECT_GT(checked, 20);
    std::cout << "corpus archives checked: " << checked << "\n";
}

// The password option answers the reader's question once; the badpassword
// line names the entry.
TEST(ZipExtract, PasswordOption) {
    TempDir dir;
    const std::string zip = Quote(std::string(OMBREL_TEST_DATA) + "/crypt/7z-aes256.zip");
    const Result right = RunProgram("-p PASS -i small.txt " + zip + " " + Quote(dir / "out"));
    EXPECT_EQ(right.status, 0);
    EXPECT_EQ(right.lines.at(2), "badpassword 3 small.txt");
    EXPECT_EQ(right.lines.back(), "extracted 1 of 1");
    EXPECT_EQ(ReadFileBytes(dir / "out/small.txt"), "secret\n");
    const Result wrong = RunProgram("-p WRONG -i notes.txt " + zip + " " + Quote(dir / "wrong"));
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(std::vector<std::string>(wrong.lines.begin() + 2, wrong.lines.end()),
              (std::vector<std::string>{"badpassword 2 notes.txt", "badpassword 2 notes.txt",
                                        "skip 2 srBadPassword notes.txt: the password is wrong", "extracted 0 of 1"}));
    EXPECT_FALSE(PathExists(dir / "wrong/notes.txt"));
}

// ---- failures in the system's words ----

// Runs the program in a child that Setup prepares first (a file-size limit,
// a mount namespace), with SIGXFSZ as a new process has it, so that only the
// program's own setting counts. Standard output and error both become the
// lines; status kChildSkipped when Setup failed.
Result RunPrepared(const std::function<bool()>& Setup, const std::vector<std::string>& args) {
    Result r;
    int out[2];
    if (pipe(out) != 0) return r;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], 1);
        dup2(out[1], 2);
        if (!Setup()) _exit(kChildSkipped);
        std::signal(SIGXFSZ, SIG_DFL);
        std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char buf[4096];
    while (fgets(buf, sizeof buf, f)) {
        std::string l(buf);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        r.lines.push_back(l);
    }
    fclose(f);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A write that fails ends the run with status 2 and says the system's
// reason; a process file-size limit is such a failure, not a kill.
TEST(ZipExtract, AFailedWriteSaysTheSystemsReason) {
    const struct {
        const char* what;
        bool limit;  // a file-size limit, else a full file system
        const char* reason;
    } cases[] = {{"file-size limit", true, "File too large"}, {"full file system", false, "No space left on device"}};
    for (const auto& c : cases) {
        TempDir dir;
        ZipBuilder b;
        b.add("small.txt", "ok");
        b.add("big.bin", std::string(200000, 'w'), 8);
        WriteFileBytes(dir / "t.zip", b.build());
        const std::string out = dir / "out";
        fs::create_directories(out);
        auto setup = [&] {
            if (!c.limit) return MountSmallTmpfs(out, "64k");
            const struct rlimit limit = {65536, 65536};
            return setrlimit(RLIMIT_FSIZE, &limit) == 0;
        };
        const Result r = RunPrepared(setup, {"-q", dir / "t.zip", out});
        if (r.status == kChildSkipped) {
            std::printf("skipped (%s): no small file system could be mounted\n", c.what);
            continue;
        }
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.lines, (std::vector<std::string>{"zipextract: cannot write " + out + "/big.bin: " + c.reason +
                                                         " (ECantWriteUCF: Cant write uncompressed file)",
                                                     "extracted 1 of 2"}))
            << c.what;
        if (c.limit) {
            EXPECT_EQ(Listing(out).size(), 1u);  // small.txt alone
        }
    }
}

// The sanitizers of a sanitizer build need /proc in the program they watch.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kProgramNeedsProc = true;
#else
constexpr bool kProgramNeedsProc = false;
#endif

// Names that anyone can foresee for the program (its process id and a
// counter, in a short hidden name) taken ahead in the destination block
// nothing, whether its output files are unnamed or, without /proc, named.
TEST(ZipExtract, TemporaryNamesTakenAheadBlockNothing) {
    for (bool withoutProc : {false, true}) {
        if (withoutProc && kProgramNeedsProc) continue;
        TempDir dir;
        ZipBuilder b;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) b.add(name, name, 8);
        WriteFileBytes(dir / "t.zip", b.build());
        const std::string out = dir / "out";
        fs::create_directories(out);
        auto setup = [&] {
            const unsigned long pid = static_cast<unsigned long>(getpid());  // the program's, after exec
            // Three files of 100 tries each, the counter going on from try to try.
            for (unsigned counter = 1; counter <= 300; ++counter) {
                const unsigned attempt = (counter - 1) % 100;
                char name[32];
                snprintf(name, sizeof name, ".ombrel-%08lx",
                         ((pid << 20) ^ static_cast<unsigned long>(counter * 2654435761u) ^ attempt) & 0xFFFFFFFFul);
                WriteFileBytes(out + "/" + name, "taken");
            }
            return !withoutProc || HideProc();
        };
        const Result r = RunPrepared(setup, {"-q", dir / "t.zip", out});
        if (r.status == kChildSkipped) continue;  // no mount namespace to hide /proc in
        EXPECT_EQ(r.status, 0) << withoutProc;
        EXPECT_EQ(r.lines, std::vector<std::string>{"extracted 3 of 3"}) << withoutProc;
        EXPECT_EQ(ReadFileBytes(out + "/b.txt"), "b.txt");
        EXPECT_EQ(Listing(out).size(), 303u);  // the three files and the names taken
    }
}

// What ends the run or skips an entry is said as it is: the entry whose
// data cannot be decoded, the system's reason for an output that cannot be
// made, and after a size that does not fit, that the CRC-32 is the one of
// the bytes written.
TEST(ZipExtract, FailuresSayTheirReason) {
    TempDir dir;
    const std::string out = dir / "out";
    struct Case {
        const char* what;
        std::function<void(ZipBuilder&)> build;
        std::function<void()> prepare;
        int status;
        std::vector<std::string> lines;  // after "selected" and "start"
    } cases[] = {
        {"broken deflate data",
         [](ZipBuilder& b) { b.add("sub/b.txt", "bravo", 8).payload = std::string(64, '\xFF'); }, [] {}, 2,
         {"zipextract: the data of sub/b.txt cannot be decoded (EZCompressionError: error)", "extracted 0 of 1"}},
        {"a file where its folder goes", [](ZipBuilder& b) { b.add("docs/a.txt", "alpha"); },
         [&] { WriteFileBytes(out + "/docs", "in the way"); }, 1,
         {"skip 0 srCreateError " + out + "/docs/a.txt: it cannot be created: Not a directory", "extracted 0 of 1"}},
        {"a folder at its name", [](ZipBuilder& b) { b.add("a.txt", "alpha"); },
         [&] { fs::create_directories(out + "/a.txt"); }, 1,
         {"skip 0 srCreateError " + out + "/a.txt: it cannot be created: Is a directory", "extracted 0 of 1"}},
        {"too short", [](ZipBuilder& b) { b.add("a.txt", "alpha").uncompressedSize = 9; }, [] {}, 1,
         {"badsize 0 too short: 5 of the 9 bytes declared",
          [] {
              char s[96];
              snprintf(s, sizeof s, "badcrc 0 computed %08x stored %08x (of the 5 bytes written)", Crc32("alpha"),
                       Crc32("alpha"));
              return std::string(s);
          }(),
          "extracted 0 of 1"}},
    };
    for (const Case& c : cases) {
        fs::remove_all(out);
        fs::create_directories(out);
        c.prepare();
        ZipBuilder b;
        c.build(b);
        WriteFileBytes(dir / "t.zip", b.build());
        const Result r = RunProgram(Quote(dir / "t.zip") + " " + Quote(out));
        EXPECT_EQ(r.status, c.status) << c.what;
        ASSERT_GE(r.lines.size(), 2u) << c.what;
        EXPECT_EQ(std::vector<std::string>(r.lines.begin() + 2, r.lines.end()), c.lines) << c.what;
    }
}

}  // namespace
