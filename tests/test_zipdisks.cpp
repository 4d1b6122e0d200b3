// Spanned and split archives: Info-ZIP's split sets under both naming
// schemes, sets cut at chosen places (directory and headers across parts, a
// block across several parts), the corpus's split and spanned sets, disk
// numbers that cannot name a disk, and disks swapped in a removable drive
// with the disk prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/core/DriveType.h"
#include "platform/core/Strings.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/MessageBox.h"
#include "platform/desktop/Screen.h"
#include "support/ReaderAccess.h"
#include "support/TestFiles.h"
#include "support/ZipBuilder.h"
#include "zip/ZipReader.h"

namespace {

namespace fs = std::filesystem;

// The tests below take from here book.zip as one file, and the same entries as three-part sets in
// standard and classic.
const std::string kFixtures = std::string(OMBREL_TEST_DATA) + "/disks";

// Any value other than spFirst and spMiddle reads as "last". The words end up in the opened log,
// so the expected lists below depend on their spelling.
const char* TypeName(TSplitPartType t) { return t == spFirst ? "first" : t == spMiddle ? "middle" : "last"; }

// Every file and folder below root: a folder as "dir", a file as its
// modification time and its bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> r;
    // A missing root gives an empty map instead of an exception, so a comparison with a filled
    // tree fails as a plain mismatch. Two missing folders would compare equal, which is why a
    // caller checks the reference's size first.
    if (!fs::is_directory(root)) return r;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory()) {
            r[rel] = "dir";
        } else {
            // With the time in the value, two trees are equal only if extraction also set the same
            // modification times, not just the same bytes.
            const auto t = fs::last_write_time(e.path()).time_since_epoch().count();
            r[rel] = std::to_string(t) + ":" + ReadFileBytes(e.path().string());
        }
    }
    return r;
}

// Cuts a one-file archive into parts at the given offsets as a split writer
// does: every local-header offset, the directory's offset and the disk
// numbers count within the parts. The end record stays in the last part.
std::vector<std::string> SplitArchive(ZipBuilder b, const std::vector<uint64_t>& cuts) {
    // The builder comes in by value, so the disk numbers and offsets patched below stay out of the
    // caller's copy. The first build serves only to learn where each header lies.
    ZipLayout lay;
    b.build(&lay);
    // Turns a position in the whole archive into a zero-based disk and an offset within it. The
    // disk is the number of cuts at or before the position, so a byte right on a cut opens the
    // next part. With cuts 100 and 250, position 249 gives disk 1, offset 149, and position 250
    // gives disk 2, offset 0.
    auto where = [&](uint64_t pos) {
        uint16_t disk = 0;
        while (disk < cuts.size() && cuts[disk] <= pos) ++disk;
        return std::make_pair(disk, uint32_t(pos - (disk > 0 ? cuts[disk - 1] : 0)));
    };
    for (size_t i = 0; i < b.entries.size(); ++i) {
        const auto [disk, offset] = where(lay.local[i]);
        b.entries[i].diskStart = disk;
        b.entries[i].localOffset = offset;
    }
    const auto [centralDisk, centralOffset] = where(lay.centralStart);
    b.endCentralDisk = centralDisk;
    b.endCentralOffset = centralOffset;
    // Disks count from zero, so the last disk's number equals the number of cuts: two cuts make
    // three parts, 0 to 2.
    b.endThisDisk = uint16_t(cuts.size());
    // The second build writes the patched numbers. The cuts were measured on the first layout, so
    // this works only while the patched fields leave every record's length unchanged.
    const std::string bytes = b.build();
    std::vector<std::string> parts;
    uint64_t from = 0;
    // The cuts must be in ascending order: the length is an unsigned difference, and a cut below
    // the previous one would wrap round to a huge value.
    for (uint64_t cut : cuts) {
        parts.push_back(bytes.substr(from, cut - from));
        from = cut;
    }
    parts.push_back(bytes.substr(from));
    return parts;
}

class DiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        reader.DoAll = true;
        reader.RecreateDirs = true;
        reader.OverwriteMode = Always;
        // Wraps the default naming, so parts get their usual names while each request is logged.
        // The entry is made when the name is asked for, before the file is opened, so a part that
        // turns out to be missing is logged too.
        reader.OnFileNameForSplitPart = [this](TObject* sender, std::string& name, int part, TSplitPartType type) {
            reader.DefaultFileNameForSplitPart(sender, name, part, type);
            opened.push_back(ExtractFileName(name) + " " + TypeName(type));
        };
        // No box is expected in tests that keep this hook. Answering Cancel ends whatever asked,
        // so the test fails instead of waiting or asking again for ever.
        SetMessageBoxHook([this](const std::string& text, const std::string&, uint32_t) {
            ++boxes;
            ADD_FAILURE() << "unexpected box: " << text;
            return IDCANCEL;
        });
    }
    void TearDown() override {
        // The hook holds a pointer to this fixture and must be gone before the fixture is
        // destroyed. The drives registered by a removable-drive test are likewise dropped, so the
        // next test starts with none.
        SetMessageBoxHook(nullptr);
        ClearRemovableDrives();
    }
    // Drops the count that ExtractFiles returns; tests that care about it call the three steps
    // themselves.
    void Extract(const std::string& zip, const std::string& dest) {
        reader.SetZipName(zip);
        reader.SetDestDir(dest);
        reader.ExtractFiles();
    }
    // The unsplit fixture's entries, extracted by a reader of their own.
    std::map<std::string, std::string> Reference() {
        // A separate reader keeps the settings, open part and opened log of the reader under test
        // as they were, so this may be called before or after the extraction it is compared with.
        TZipReader one(nullptr);
        one.DoAll = true;
        one.RecreateDirs = true;
        one.SetZipName(kFixtures + "/book.zip");
        one.SetDestDir(dir / "reference");
        EXPECT_EQ(one.ExtractFiles(), 4);
        return Tree(dir / "reference");
    }

    // Members are built in this order and destroyed in reverse, so the desktop and the temporary
    // folder exist before the reader and outlive it.
    TDesktop desktop;
    TempDir dir;
    TZipReader reader{nullptr};
    // Names asked of OnFileNameForSplitPart, in order, as "book.z01 first". The file given to
    // SetZipName is opened without such a request, so it appears only if the reader comes back to
    // it.
    std::vector<std::string> opened;
    int boxes = 0;
};

// ---- Names of split parts ----

TEST(SplitNames, DefaultNamesFollowTheBlockMode) {
    struct Case {
        TBlockMode mode;
        int part;
        TSplitPartType type;
        const char* name;
    };
    // In standard mode the last part is .zip whatever its number, and the others get .z with at
    // least two digits, so part 100 becomes .z100. Classic mode numbers the last part like the
    // rest, with at least three digits, so part 1000 becomes .1000.
    const Case cases[] = {
        {bmStandard, 1, spFirst, "C:\\pub\\book.z01"},   {bmStandard, 2, spMiddle, "C:\\pub\\book.z02"},
        {bmStandard, 3, spLast, "C:\\pub\\book.zip"},    {bmStandard, 100, spMiddle, "C:\\pub\\book.z100"},
        {bmStandard, 100, spLast, "C:\\pub\\book.zip"},  {bmClassic, 1, spFirst, "C:\\pub\\book.001"},
        {bmClassic, 3, spLast, "C:\\pub\\book.003"},     {bmClassic, 1000, spMiddle, "C:\\pub\\book.1000"},
    };
    TZipReader r(nullptr);
    for (const Case& c : cases) {
        r.BlockMode = c.mode;
        // The function takes the stem without an extension and completes it in place, so the name
        // has to be set afresh for each case.
        std::string name = "C:\\pub\\book";
        Internals(r).DoFileNameForSplitPart(name, c.part, c.type);
        EXPECT_EQ(name, c.name) << c.part;
    }
}

// ---- Info-ZIP split sets ----

TEST_F(DiskTest, InfoZipSplitSetExtractsLikeItsOneFileArchive) {
    const auto reference = Reference();
    // Stops here if the reference is incomplete; otherwise an empty reference would match an
    // extraction that produced nothing.
    ASSERT_EQ(reference.size(), 4u);
    struct Case {
        const char* last;
        TBlockMode mode;
        std::vector<std::string> opened;
    };
    // The reader starts from the last part, which holds the directory, then goes to the first part
    // for the data. That is why the last part is listed once, at the end, when the reader returns
    // to it.
    const Case cases[] = {
        {"standard/book.zip", bmStandard, {"book.z01 first", "book.z02 middle", "book.zip last"}},
        {"classic/book.003", bmClassic, {"book.001 first", "book.002 middle", "book.003 last"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        opened.clear();
        // The block mode decides the names asked for, so it has to be set before the extraction:
        // the classic set has no .z01 to find.
        reader.BlockMode = c.mode;
        const std::string dest = dir / fs::path(c.last).parent_path().string();
        Extract(kFixtures + "/" + c.last, dest);
        EXPECT_EQ(reader.MultiDiskMode(), mdSplitFiles);
        EXPECT_EQ(Internals(reader).DiskCount(), 3);
        EXPECT_EQ(reader.ArchiveComment(), "split set");
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(Tree(dest), reference);
    }
}

TEST_F(DiskTest, DiskOpenedLastServesTheNextLoadWithoutReread) {
    // Only readme.txt, on the first part: the run ends with that part open
    // and named, and the next load takes it for the unchanged archive.
    reader.DoAll = false;
    reader.FilesList().Add("docs\\readme.txt");
    Extract(kFixtures + "/standard/book.zip", dir / "out");
    // The last part was opened under its given name to read the directory, so the one request is
    // for the part with the data.
    EXPECT_EQ(opened, (std::vector<std::string>{"book.z01 first"}));
    EXPECT_EQ(ExtractFileName(reader.ZipName()), "book.z01");
    // The stem still leads to the whole set although ZipName now names one part of it; the later
    // run needs it to find the other parts.
    EXPECT_EQ(Internals(reader).ArchiveStem(), kFixtures + "/standard/book");
    EXPECT_EQ(Internals(reader).CurrentDisk(), 0);
    // The entry's address serves as the mark of the list: if the next load rebuilt the list, the
    // entry would normally be a different object.
    const TZipHeaderInfo* first = Internals(reader).EntryList()->Entry(0);
    reader.LoadZipDirectory();
    EXPECT_EQ(Internals(reader).EntryList()->Entry(0), first);
    EXPECT_EQ(reader.EntryCount(), 4);
    // The whole set once more, from the part that is named now.
    reader.DoAll = true;
    opened.clear();
    reader.SetDestDir(dir / "all");
    EXPECT_EQ(reader.ExtractFiles(), 4);
    // The first part is still open, so no name is asked for it, and the run goes straight on to
    // the second.
    EXPECT_EQ(opened, (std::vector<std::string>{"book.z02 middle", "book.zip last"}));
    EXPECT_EQ(Tree(dir / "all"), Reference());
}

TEST_F(DiskTest, MissingMiddlePartFailsAtOnceWithTheOpenError) {
    fs::create_directories(dir / "set");
    // The second part, book.z02, is left out on purpose.
    for (const char* part : {"book.z01", "book.zip"})
        fs::copy_file(kFixtures + "/standard/" + part, dir / ("set/" + std::string(part)));
    try {
        Extract(dir / "set/book.zip", dir / "out");
        ADD_FAILURE() << "no exception";
    } catch (const EFOpenError& e) {
        // Compares the start of the message only, because what follows the file name is the reason
        // for the failure and may differ between systems.
        EXPECT_EQ(e.Message().rfind("Cannot open file \"" + (dir / "set/book.z02") + "\". ", 0), 0u) << e.Message();
    }
    // The missing part's name was asked for once, so there was no second attempt.
    EXPECT_EQ(opened, (std::vector<std::string>{"book.z01 first", "book.z02 middle"}));
    EXPECT_EQ(boxes, 0);
    // After the failure no stream is open, but the disk number and the name still tell of the
    // first part, the last one that did open.
    EXPECT_EQ(Internals(reader).ArchiveFile(), nullptr);
    EXPECT_EQ(Internals(reader).CurrentDisk(), 0);
    EXPECT_EQ(ExtractFileName(reader.ZipName()), "book.z01");
    // Files finished before the failure stay on disk; the run does not undo them.
    EXPECT_TRUE(fs::exists(dir / "out/docs/readme.txt"));
}

TEST_F(DiskTest, SplitPartNamedByTheHandlerIsOpenedUnchanged) {
    // The handler gets the stem and may name the parts as it likes.
    fs::create_directories(dir / "set");
    fs::copy_file(kFixtures + "/standard/book.z01", dir / "set/first-part");
    fs::copy_file(kFixtures + "/standard/book.z02", dir / "set/second-part");
    fs::copy_file(kFixtures + "/standard/book.zip", dir / "set/book.zip");
    std::vector<std::string> stems;
    reader.OnFileNameForSplitPart = [&](TObject*, std::string& name, int part, TSplitPartType) {
        // The name arrives as the bare stem on each of the three calls, so what the handler wrote
        // for one part does not carry over to the next.
        stems.push_back(name);
        name = dir / (std::string("set/") + (part == 1 ? "first-part" : part == 2 ? "second-part" : "book.zip"));
    };
    Extract(dir / "set/book.zip", dir / "out");
    EXPECT_EQ(stems, std::vector<std::string>(3, dir / "set/book"));
    EXPECT_EQ(Tree(dir / "out"), Reference());
}

// ---- Sets cut at chosen places ----

TEST_F(DiskTest, SetsCutAcrossHeadersAndBlocks) {
    ZipBuilder b;
    std::string text;
    // Gives 3,490 bytes of text. Its deflated form must still be longer than 200 bytes, or the
    // cuts in the second case would not be ascending.
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\n";
    b.add("a.txt", std::string(300, 'a'));
    b.add("b.txt", text, 8);
    b.add("c.txt", "the last entry").comment = "c's comment";
    b.comment = "cut set";
    ZipLayout lay;
    b.build(&lay);
    struct Case {
        const char* what;
        std::vector<uint64_t> cuts;
        std::vector<std::string> opened;
    };
    // The first case reads the directory through all three parts and then goes back, since all the
    // local headers and data lie in the first; hence x.z01 twice. In the second case the directory
    // lies wholly in the last part, so the five parts are passed once. There a.txt's 300 bytes
    // split 150 and 150, and c.txt's local header has offset 0 on disk 4.
    const Case cases[] = {
        // The directory begins in the first part; the second begins with a
        // central header and ends 20 bytes into the next one.
        {"directory from the first part on",
         {lay.central[1], lay.central[2] + 20},
         {"x.z01 first", "x.z02 middle", "x.zip last", "x.z01 first"}},
        // Stored a.txt goes on in the second part; deflated b.txt's only
        // block runs over two parts of 100 bytes; c.txt's local header opens
        // the last part.
        {"blocks over several parts",
         {lay.data[0] + 150, lay.data[1] + 100, lay.data[1] + 200, lay.local[2]},
         {"x.z01 first", "x.z02 middle", "x.z03 middle", "x.z04 middle", "x.zip last"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps parts of the previous set from being found, and gives
        // the reader a new path to load.
        TempDir set;
        const std::vector<std::string> parts = SplitArchive(b, c.cuts);
        // All parts but the last get a number, from 1. The fixed zero in the name holds for up to
        // nine such parts.
        for (size_t i = 0; i + 1 < parts.size(); ++i) WriteFileBytes(set / ("x.z0" + std::to_string(i + 1)), parts[i]);
        WriteFileBytes(set / "x.zip", parts.back());
        opened.clear();
        Extract(set / "x.zip", set / "out");
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(Internals(reader).DiskCount(), int(parts.size()));
        EXPECT_EQ(ReadFileBytes(set / "out/a.txt"), std::string(300, 'a'));
        EXPECT_EQ(ReadFileBytes(set / "out/b.txt"), text);
        EXPECT_EQ(ReadFileBytes(set / "out/c.txt"), "the last entry");
        EXPECT_EQ(reader.EntryComment(2), "c's comment");
        EXPECT_EQ(reader.ArchiveComment(), "cut set");
    }
}

// An end record that says the archive spans disks is never rebuilt from the
// one file at hand: a disk number that no disk can have is a directory that
// cannot be read.
TEST_F(DiskTest, DiskNumbersThatCannotNameADiskMakeTheArchiveInvalid) {
    // Zip64 end records claiming these disk numbers for a one-file archive.
    struct Case {
        uint32_t thisDisk;
        bool invalid;
    };
    const Case cases[] = {{0x7FFFFFFF, true}, {0x80000000, true}, {0xFFFFFFFF, true}, {0x7FFFFFFE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thisDisk);
        ZipBuilder b;
        b.add("a.txt", "alpha");
        b.add("b.txt", "beta");
        b.zip64End = true;
        b.endThisDisk = 0xFFFF;
        b.endCentralDisk = 0xFFFF;
        b.z64ThisDisk = c.thisDisk;
        b.z64CentralDisk = c.thisDisk;
        b.locatorDisk = c.thisDisk;
        const std::string path = dir / "x.zip";
        WriteFileBytes(path, b.build());
        TZipReader r(nullptr);
        r.OnFileNameForSplitPart = reader.OnFileNameForSplitPart;
        r.SetZipName(path);
        if (c.invalid) {
            EXPECT_THROW(r.LoadZipDirectory(), EBadZipFile);
            EXPECT_EQ(r.ZipName(), "");
            EXPECT_EQ(Internals(r).EntryList(), nullptr);
            EXPECT_FALSE(Internals(r).ArchiveDamaged());
            EXPECT_TRUE(opened.empty());
            continue;
        }
        r.LoadZipDirectory();
        EXPECT_EQ(Internals(r).EndRecord()->ThisDisk(), c.thisDisk);
        EXPECT_FALSE(Internals(r).ArchiveDamaged());
        EXPECT_EQ(r.MultiDiskMode(), mdSplitFiles);
        EXPECT_EQ(Internals(r).DiskCount(), 0x7FFFFFFF);
        EXPECT_EQ(r.EntryCount(), 2);
        EXPECT_TRUE(opened.empty());
    }
}

// ---- Sets whose directory is damaged ----

// The damaged sets of the fixture script: the first part of a two-part set
// of sixteen files beside a damaged last part, and the last volume of a
// one-file archive cut into plain byte volumes. Nothing is taken from one
// part as if it were the whole set: the set is refused, or every entry that
// cannot be had is reported by its name.
TEST_F(DiskTest, DamagedSetsLoseNoEntrySilently) {
    struct Case {
        const char* last;
        bool invalid;                  // EBadZipFile, nothing extracted
        std::vector<int> missing;      // entries reported as not readable
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"duplicate.zip", true, {}, {}},
        {"zip64-disk.zip", true, {}, {}},
        // Read as disk 0 it would overlap f01 and f02 there.
        {"disk-ffff.zip", false, {15}, {"x.z01 first", "x.zip last"}},
        {"volume.003", false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        TempDir set;
        const bool split = std::string(c.last) != "volume.003";
        const std::string last = set / (split ? "x.zip" : "volume.003");
        if (split) fs::copy_file(kFixtures + "/damaged/many.z01", set / "x.z01");
        fs::copy_file(kFixtures + "/damaged/" + c.last, last);
        opened.clear();
        std::vector<std::string> skipped;
        reader.OnSkippingFile = [&](TObject*, TSkipReason r, const std::string& name, int, bool&) {
            skipped.push_back(std::string(SkipReasonName(r)) + " " + name);
        };
        if (c.invalid) {
            EXPECT_THROW(Extract(last, set / "out"), EBadZipFile);
            EXPECT_FALSE(fs::exists(set / "out/f14.bin"));
            EXPECT_EQ(reader.ZipName(), "");
            EXPECT_EQ(opened, c.opened);
            continue;
        }
        reader.SetZipName(last);
        reader.SetDestDir(set / "out");
        EXPECT_EQ(reader.ExtractFiles(), 16 - int(c.missing.size()));
        EXPECT_EQ(opened, c.opened);
        ASSERT_EQ(reader.EntryCount(), 16);
        auto name = [](int i) { return (i < 10 ? "f0" : "f") + std::to_string(i) + ".bin"; };
        std::vector<std::string> expected;
        for (int i : c.missing) expected.push_back("srFileOpenError " + name(i));
        std::sort(skipped.begin(), skipped.end());
        EXPECT_EQ(skipped, expected);
        for (int i = 0; i < 16; ++i) {
            const bool lost = std::count(c.missing.begin(), c.missing.end(), i) > 0;
            EXPECT_EQ(fs::exists(set / ("out/" + name(i))), !lost) << name(i);
            if (!lost) {
                EXPECT_EQ(fs::file_size(set / ("out/" + name(i))), 5000u) << name(i);
            }
        }
    }
}

// ---- The corpus's split and spanned sets ----

TEST_F(DiskTest, CorpusSplitAndSpannedSetsExtractWithTheirListedCrcs) {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    // archive -> (entry, size, CRC-32); a folder has no CRC.
    std::map<std::string, std::vector<std::vector<std::string>>> sets;
    // Adds the rows of one tab-separated listing, keyed by the archive's full path. The first line
    // is the heading. The arguments size and crc are column numbers; as crc is the higher one in
    // both calls, a row long enough for it has the other columns too.
    auto read = [&](const std::string& listing, const std::string& base, size_t size, size_t crc, auto wanted) {
        std::ifstream in(listing);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            const auto f = SplitTabs(line);
            if (f.size() > crc && wanted(f[0])) sets[base + f[0]].push_back({f[1], f[size], f[crc]});
        }
    };
    read(corpus + "/commons-compress/COMPRESS-477/split-listing.tsv", corpus + "/commons-compress/COMPRESS-477/", 2,
         3, [](const std::string&) { return true; });
    read(corpus + "/zipdetails/MANIFEST.tsv", corpus + "/zipdetails/", 3, 5, [](const std::string& f) {
        return f.find("pkzip-span-multi-segment") != std::string::npos || f.find("ys-split/multiple") != std::string::npos;
    });
    // A listing that cannot be read adds no rows, and without this check the loop below would pass
    // having tested nothing.
    ASSERT_EQ(sets.size(), 5u);
    int n = 0;
    for (const auto& [archive, rows] : sets) {
        SCOPED_TRACE(archive);
        const std::string dest = dir / ("out" + std::to_string(++n));
        opened.clear();
        reader.SetZipName(archive);
        reader.SetDestDir(dest);
        // The listings have rows for folders as well, and the returned count includes them.
        EXPECT_EQ(reader.ExtractFiles(), int(rows.size()));
        EXPECT_EQ(reader.MultiDiskMode(), mdSplitFiles);
        EXPECT_GE(opened.size(), 2u);
        for (const auto& row : rows) {
            const std::string path = dest + "/" + row[0];
            // An empty CRC column marks a folder, which has no bytes to compare.
            if (row[2].empty()) {
                EXPECT_TRUE(fs::is_directory(path)) << row[0];
                continue;
            }
            ASSERT_TRUE(fs::is_regular_file(path)) << row[0];
            const std::string data = ReadFileBytes(path);
            char crc[16];
            // Eight lower-case digits with leading zeroes, as the listings write them, because the
            // comparison is between strings.
            snprintf(crc, sizeof crc, "%08x", Crc32(data));
            EXPECT_EQ(std::to_string(data.size()), row[1]) << row[0];
            EXPECT_EQ(crc, row[2]) << row[0];
        }
    }
}

// ---- A removable drive ----

// The disks of the Info-ZIP set, each in a folder of its own as book.zip,
// and drive A: holding the last one.
class RemovableTest : public DiskTest {
protected:
    void SetUp() override {
        // Has to come first: it installs the hook that fails on any box, which the one below then
        // replaces.
        DiskTest::SetUp();
        // In a removable drive the disks of a set share one file name, so each part is copied as
        // book.zip and needs a folder of its own.
        const char* const parts[] = {"book.z01", "book.z02", "book.zip"};
        for (int i = 0; i < 3; ++i) {
            fs::create_directories(Disk(i + 1));
            fs::copy_file(kFixtures + "/standard/" + parts[i], Disk(i + 1) + "/book.zip");
        }
        // The last disk has to be in the drive before the load, since the directory is read from
        // it.
        Insert(3, "BOOK 003");
        reader.SetZipName("A:\\book.zip");
        reader.LoadZipDirectory();
        ASSERT_EQ(reader.MultiDiskMode(), mdRemovableDisks);
        // Each prompt takes the next step: the disk put in and the button.
        SetMessageBoxHook([this](const std::string& text, const std::string& caption, uint32_t flags) -> int {
            // Recorded before the step is taken, so the entry shows the cursor as it was while the
            // box was up.
            prompts.push_back(text + "|" + caption + "|" + std::to_string(flags) + "|cursor " +
                              std::to_string(Screen->Cursor()));
            // Once the script has run out the answer is Cancel, so an unplanned prompt ends the
            // run and shows up as an extra entry in prompts.
            if (steps.empty()) return IDCANCEL;
            const auto [disk, label, answer] = steps.front();
            steps.erase(steps.begin());
            if (disk > 0) Insert(disk, label);
            return answer;
        });
        // Starting from a cursor other than the default makes both changes visible: to the default
        // for a prompt, and back afterwards.
        Screen->SetCursor(crHourGlass);
        // Discards the trace so far, including the change just made, so that CursorTrace begins
        // with the test's own run.
        desktop.TakeTrace();
    }
    std::string Disk(int n) { return dir / ("disk" + std::to_string(n)); }
    // Registering A: again with another folder stands for changing the disk in the drive.
    void Insert(int disk, const std::string& label) { RegisterRemovableDrive("A:\\", Disk(disk), label); }
    // What the hook records for one prompt: text, empty caption, flags, and the default cursor, 0.
    static std::string Prompt(int n) {
        return "Please insert disk " + std::to_string(n) + " of the multi-disk set.||1|cursor 0";
    }
    // The cursor's changes as the desktop saw them.
    std::vector<std::string> CursorTrace() {
        std::vector<std::string> r;
        // The prefix is 14 characters long, so what is kept is the cursor's number alone.
        for (const auto& l : desktop.TraceLines())
            if (l.rfind("screen cursor=", 0) == 0) r.push_back(l.substr(14));
        return r;
    }

    // One step for each prompt: the disk to put in, its label and the button pressed. Disk 0
    // leaves the drive as it is.
    std::vector<std::tuple<int, std::string, int>> steps;
    std::vector<std::string> prompts;
};

TEST_F(RemovableTest, PromptAsksAgainForAWrongLabelAndCancelEndsTheRun) {
    // The first OK leaves disk 2 in the drive while disk 1 is wanted, so the prompt for 1 comes
    // again. Disks 1 and 2 are then taken in turn, and the prompt for 3 is cancelled: four prompts
    // in all.
    steps = {{2, "BOOK 002", IDOK},  // the wrong disk
             {1, "BOOK 001", IDOK},
             {2, "BOOK 002", IDOK},
             {0, "", IDCANCEL}};
    reader.SetDestDir(dir / "out");
    try {
        reader.ExtractFiles();
        ADD_FAILURE() << "no exception";
    } catch (const EUserCanceled& e) {
        EXPECT_EQ(e.Message(), "User canceled loading new disk.");
    }
    EXPECT_EQ(prompts, (std::vector<std::string>{Prompt(1), Prompt(1), Prompt(2), Prompt(3)}));
    // One pair for each of the four prompts: 0 while it is shown, then -11, the hourglass, again.
    // The cancelled prompt restores the cursor as well.
    EXPECT_EQ(CursorTrace(), (std::vector<std::string>{"0", "-11", "0", "-11", "0", "-11", "0", "-11"}));
    EXPECT_EQ(Screen->Cursor(), crHourGlass);
    EXPECT_EQ(Internals(reader).ArchiveFile(), nullptr);
    // Disks count from zero here, so 1 is the second disk, the last one opened before the cancel.
    EXPECT_EQ(Internals(reader).CurrentDisk(), 1);
    EXPECT_EQ(reader.ZipName(), "A:\\book.zip");
    EXPECT_TRUE(fs::exists(dir / "out/noise.bin"));
}

TEST_F(RemovableTest, OkWithTheRightDisksExtractsTheWholeSet) {
    steps = {{1, "BOOK 001", IDOK}, {2, "BOOK 002", IDOK}, {3, "BOOK 003", IDOK}};
    reader.SetDestDir(dir / "out");
    EXPECT_EQ(reader.ExtractFiles(), 4);
    // Disk 3 was in the drive at the start but had to make way for the others, so it is asked for
    // again at the end.
    EXPECT_EQ(prompts, (std::vector<std::string>{Prompt(1), Prompt(2), Prompt(3)}));
    EXPECT_EQ(Screen->Cursor(), crHourGlass);
    EXPECT_EQ(Tree(dir / "out"), Reference());
}

TEST_F(RemovableTest, HandlersAndLabelsDecideWhichDiskIsTaken) {
    // OpenDisk(1) with disk 1 or 2 in the drive, a handler or the prompt.
    struct Case {
        const char* what;
        int disk;
        const char* label;
        bool verify;
        int handlerAnswer;        // -1: no OnHandleMessage; -2: one that answers nothing; -3: one that raises
        const char* nextDiskName; // OnGetNextDisk's answer, or null for none
        bool opens;
    };
    const Case cases[] = {
        {"label ends in 001", 1, "BOOK 001", true, IDOK, nullptr, true},
        {"label of another disk", 2, "BOOK 002", true, IDOK, nullptr, false},
        {"no label", 1, "", true, IDOK, nullptr, false},
        {"label not verified", 2, "", false, IDOK, nullptr, true},
        {"the handler answers nothing", 1, "BOOK 001", true, -2, nullptr, false},
        {"the handler raises", 1, "BOOK 001", true, -3, nullptr, false},
        {"OnGetNextDisk names the file", 1, "BOOK 001", true, -1, "A:\\book.zip", true},
        {"OnGetNextDisk gives no name", 1, "BOOK 001", true, -1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Insert(c.disk, c.label);
        reader.SetVerifyVolumeLabels(c.verify);
        int asked = 0;
        reader.OnHandleMessage = nullptr;
        if (c.handlerAnswer != -1)
            reader.OnHandleMessage = [&](TObject*, int id, const std::string&, const std::string&, uint32_t, int& r) {
                EXPECT_EQ(id, 184);
                EXPECT_EQ(Screen->Cursor(), crDefault);
                if (c.handlerAnswer == -3) throw EConvertError("handler");
                // The second time round, the test gives up.
                if (++asked == 1 && c.handlerAnswer >= 0) r = c.handlerAnswer;
                else if (c.handlerAnswer >= 0) r = IDCANCEL;
            };
        reader.OnGetNextDisk = nullptr;
        if (c.nextDiskName != nullptr)
            reader.OnGetNextDisk = [&](TObject*, int n, std::string& name) {
                EXPECT_EQ(n, 1);
                EXPECT_EQ(name, "A:\\book.zip");
                name = c.nextDiskName;
            };
        const int32_t diskBefore = Internals(reader).CurrentDisk();
        try {
            TStream* s = Internals(reader).OpenDisk(1);
            EXPECT_TRUE(c.opens);
            EXPECT_EQ(s, Internals(reader).ArchiveFile());
            EXPECT_EQ(Internals(reader).CurrentDisk(), 0);
            EXPECT_EQ(uint64_t(s->Size()), fs::file_size(Disk(c.disk) + "/book.zip"));
        } catch (const Exception& e) {
            EXPECT_FALSE(c.opens);
            EXPECT_EQ(e.Message(), c.handlerAnswer == -3 ? "handler" : "User canceled loading new disk.");
            EXPECT_EQ(Internals(reader).ArchiveFile(), nullptr);
            EXPECT_EQ(Internals(reader).CurrentDisk(), diskBefore);
        }
        EXPECT_EQ(Screen->Cursor(), crHourGlass);
        EXPECT_TRUE(prompts.empty());
    }
}

TEST_F(DiskTest, SingleFileModeRaisesTheOpenErrorForAMissingFile) {
    // mdNone has no other disk to wait for, with or without OnGetNextDisk.
    for (bool handler : {false, true}) {
        int asked = 0;
        reader.OnGetNextDisk = nullptr;
        // This handler leaves the name as it is. It is asked once, and the failure to open then
        // comes out as the error instead of another question.
        if (handler) reader.OnGetNextDisk = [&](TObject*, int, std::string&) { ++asked; };
        reader.SetZipName(dir / "gone.zip");
        EXPECT_THROW(Internals(reader).OpenDisk(1), EFOpenError);
        EXPECT_EQ(asked, handler ? 1 : 0);
        EXPECT_EQ(Internals(reader).ArchiveFile(), nullptr);
    }
}

}  // namespace
