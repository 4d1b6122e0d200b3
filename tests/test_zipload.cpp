// Opening an archive and loading its central directory: real writers'
// archives, every way loading fails, reloading on change, the side file, damaged
// central directories, multi-disk end records and the comments.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <gtest/gtest.h>

#include "platform/core/DriveType.h"
#include "platform/desktop/MessagePump.h"
#include "support/ExtractHarness.h"
#include "support/ReaderAccess.h"
#include "support/TestFiles.h"
#include "support/ZipBuilder.h"
#include "zip/ZipReader.h"

namespace {

// How many descriptors of this process are open on the file.
int OpenDescriptors(const std::string& path) {
    // Entries under /proc/self/fd link to absolute, resolved paths, so the name is resolved in the
    // same way before comparing. A file that does not exist cannot be resolved and counts as 0,
    // which means the path must still be on disk for a count to show anything.
    char want[PATH_MAX];
    if (realpath(path.c_str(), want) == nullptr) return 0;
    int n = 0;
    // Only descriptors 0 to 1023 are looked at. A number that is not open makes readlink fail and
    // is passed over, so gaps between open descriptors do no harm.
    for (int fd = 0; fd < 1024; ++fd) {
        char link[PATH_MAX];
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t len = readlink(proc.c_str(), link, sizeof link - 1);
        if (len <= 0) continue;
        // readlink writes no terminator. The buffer size passed to it is one less than the array,
        // which keeps room for this byte even when the link fills the rest.
        link[len] = '\0';
        if (std::string(link) == want) ++n;
    }
    return n;
}

// Sets access and modification time to the same value, with nanoseconds. The ASSERT leaves only
// this helper when it fails: the calling test is marked failed but runs on.
void SetMTime(const std::string& path, time_t sec, long nsec) {
    struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

// Being even, it starts a two-second step of a DOS date, so adding half a second changes the full
// time but not the DOS date. The reload test depends on that.
constexpr time_t kWhen = 1623760244;  // 2021-06-15 12:30:44 UTC, an even second

// Fixture with a temporary folder, a reader and a counter of message pumps. The pump hook is set
// outside the fixture and captures this, so TearDown has to remove it before the object goes away.
// The hook samples the activity of the fixture's own reader: a test that loads through a local
// reader can use the pump count, but not activityAtPump. Since reader is declared after dir, it is
// destroyed first.
class LoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessagePumpHook([this] {
            ++pumps;
            activityAtPump = Internals(reader).CurrentActivity();
        });
    }
    void TearDown() override {
        SetMessagePumpHook(nullptr);
        ClearRemovableDrives();
    }
    // Writing the same name again replaces the earlier contents, which the loops over several
    // archives use. The returned path is what SetZipName and OpenDescriptors take.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string p = dir / name;
        WriteFileBytes(p, bytes);
        return p;
    }
    // Catches nothing, so whatever LoadZipDirectory throws reaches the EXPECT_THROW around the
    // call.
    void Load(const std::string& path) {
        reader.SetZipName(path);
        reader.LoadZipDirectory();
    }
    // The index is one into the sorted view, which differs from the archive order of EntryList
    // once a sort mode is set. The reference is good only until the directory is read again,
    // because a reload replaces the records.
    const TZipHeaderInfo& Entry(int i) { return *Internals(reader).SortedView()->Entry(i); }

    TempDir dir;
    TZipReader reader{nullptr};
    int pumps = 0;
    // Starts at -1 so that a hook that never ran can be told from one that saw activity 0.
    int activityAtPump = -1;
};

// ---- Real writers ----

struct WriterCase {
    const char* file;
    std::vector<std::string> comments;  // per entry, then the archive's
    bool zip64;
};

TEST_F(LoadTest, RealWritersArchivesLoadWithTheirEntries) {
    const WriterCase cases[] = {
        {"infozip.zip", {"the folder", "readme comment", "notes comment", "Info-ZIP archive"}, false},
        {"infozip-fz.zip", {"", "", "", ""}, true},
        {"python.zip", {"", "readme comment", "notes comment", "Python archive"}, false},
        {"7zip.zip", {"", "", "", ""}, false},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.file);
        // A new reader for each archive, so no entry, comment or flag from the previous one can
        // satisfy the checks.
        TZipReader r(nullptr);
        r.SetZipName(std::string(OMBREL_TEST_DATA) + "/reader/" + c.file);
        pumps = 0;
        r.LoadZipDirectory();
        EXPECT_EQ(pumps, 3);  // once per central header
        EXPECT_EQ(Internals(r).ArchiveFile(), nullptr);
        ASSERT_EQ(r.EntryCount(), 3);
        EXPECT_FALSE(Internals(r).ArchiveDamaged());
        EXPECT_EQ(Internals(r).DiskCount(), 1);
        EXPECT_EQ(r.MultiDiskMode(), mdNone);
        struct Expect {
            const char* folder;
            const char* name;
            int64_t size;
            uint16_t method;
            uint32_t crc;
        };
        // The same three entries are expected from each writer. The folder entry keeps its whole
        // path in FFolder, with a backslash, and has an empty file name. Method 0 is stored, so
        // there both sizes must agree; method 8 is deflate.
        const Expect want[] = {
            {"docs\\", "", 0, 0, 0},
            {"docs\\", "readme.txt", 8, 0, 0xE5A1A605u},
            {"", "notes.txt", 2000, 8, 0x8026D623u},
        };
        for (int i = 0; i < 3; ++i) {
            const TZipHeaderInfo& e = *Internals(r).SortedView()->Entry(i);
            EXPECT_EQ(e.FFolder, want[i].folder) << i;
            EXPECT_EQ(r.EntryFileName(i), want[i].name) << i;
            EXPECT_EQ(e.UncompressedSize(), want[i].size) << i;
            EXPECT_EQ(e.FMethod, want[i].method) << i;
            EXPECT_EQ(e.FCrc, want[i].crc) << i;
            EXPECT_EQ(e.FDosDateTime, kDefaultDosTime) << i;
            if (want[i].method == 0) {
                EXPECT_EQ(e.CompressedSize(), want[i].size) << i;
            } else {
                // How short the 2000 bytes become depends on the writer's compressor, so only a
                // lower bound is checked.
                EXPECT_GT(e.CompressedSize(), 100) << i;
            }
            EXPECT_EQ(e.HasZip64Block(), c.zip64) << i;
            EXPECT_EQ(r.EntryComment(i), c.comments[i]) << i;
        }
        EXPECT_EQ(r.ArchiveComment(), c.comments[3]);
        EXPECT_EQ(Internals(r).ArchiveFile(), nullptr);  // closed again after each fetch
    }
}

TEST_F(LoadTest, Zip64BuilderArchiveTakesTheZip64EndRecord) {
    ZipBuilder b;
    b.add("big.bin", std::string(300, 'z')).zip64 = true;
    b.add("small.txt", "abc");
    b.zip64End = true;
    b.comment = "z64";
    Load(Write("z64.zip", b.build()));
    ASSERT_EQ(reader.EntryCount(), 2);
    EXPECT_EQ(Entry(0).UncompressedSize(), 300);
    // The 32-bit field keeps the saturated value as it was read. The real size, 300, comes out of
    // UncompressedSize, so code that reads the field directly would get the wrong number for such
    // an entry.
    EXPECT_EQ(Entry(0).FUncompressedSize32, 0xFFFFFFFFu);
    // The first entry takes 30 bytes of fixed local header, 7 for the name big.bin, 20 for the
    // Zip64 extra field (4 of header and two 8-byte sizes) and 300 of stored data, so the second
    // starts at 357.
    EXPECT_EQ(Entry(1).LocalHeaderOffset(), int64_t(30 + 7 + 20 + 300));
    EXPECT_EQ(reader.ArchiveComment(), "z64");
}

TEST_F(LoadTest, ActivityIsOneWhileLoadingAndRestoredAfter) {
    ZipBuilder b;
    b.add("a", "1");
    ASSERT_EQ(Internals(reader).CurrentActivity(), 0);
    Load(Write("a.zip", b.build()));
    // Taken by the hook in the middle of the load; afterwards the reader is back at 0 and the
    // value could no longer be seen.
    EXPECT_EQ(activityAtPump, 1);
    EXPECT_EQ(Internals(reader).CurrentActivity(), 0);
}

TEST_F(LoadTest, NoPumpWhenDoProcessMessagesIsFalse) {
    ZipBuilder b;
    b.add("a", "1");
    b.add("b", "2");
    reader.DoProcessMessages = false;
    Load(Write("a.zip", b.build()));
    EXPECT_EQ(reader.EntryCount(), 2);
    EXPECT_EQ(pumps, 0);
}

TEST_F(LoadTest, SortModeIsAppliedAtTheEndOfTheRead) {
    ZipBuilder b;
    b.add("b.txt", "1");
    b.add("a.txt", "2");
    reader.SortMode = ByName;
    Load(Write("s.zip", b.build()));
    // Sorting builds a separate view and leaves EntryList in archive order: index 0 is a.txt in
    // the view but still b.txt in the list. With indexes from one, the other gives a different
    // entry.
    EXPECT_NE(Internals(reader).SortedView(), Internals(reader).EntryList());
    EXPECT_EQ(reader.EntryFileName(0), "a.txt");
    EXPECT_EQ(Internals(reader).EntryList()->Entry(0)->FShortName, "b.txt");
}

TEST_F(LoadTest, EmptyFileIsAnEmptyDirectory) {
    Load(Write("empty.zip", ""));
    // A file of zero bytes gives a list with no entries. A file that is merely too short gives no
    // list at all, although EntryCount is 0 in both cases.
    ASSERT_NE(Internals(reader).EntryList(), nullptr);
    EXPECT_EQ(reader.EntryCount(), 0);
    EXPECT_EQ(Internals(reader).DiskCount(), 1);
    EXPECT_EQ(reader.MultiDiskMode(), mdNone);
}

// ---- Reloading ----

TEST_F(LoadTest, UnchangedArchiveIsNotReadAgain) {
    ZipBuilder b;
    b.add("a", "1");
    b.add("b", "2");
    const std::string path = Write("a.zip", b.build());
    // The time is pinned so that the later steps can change time and size one at a time.
    SetMTime(path, kWhen, 0);
    Load(path);
    // The address of the first record is kept as a witness: with no pump and the same address
    // afterwards, the second call cannot have rebuilt the list.
    TZipHeaderInfo* first = Internals(reader).EntryList()->Entry(0);
    pumps = 0;
    reader.LoadZipDirectory();
    EXPECT_EQ(pumps, 0);
    EXPECT_EQ(Internals(reader).EntryList()->Entry(0), first);

    // Within the DOS date's two seconds: noticed by the full-resolution time.
    SetMTime(path, kWhen, 500000000);
    reader.LoadZipDirectory();
    EXPECT_EQ(pumps, 2);
    first = Internals(reader).EntryList()->Entry(0);

    // Same time, another size.
    b.add("c", "3");
    WriteFileBytes(path, b.build());
    // Writing the file moved its time, so it is put back to the value of the last load. Only the
    // size then tells the reader that the archive has changed.
    SetMTime(path, kWhen, 500000000);
    pumps = 0;
    reader.LoadZipDirectory();
    EXPECT_EQ(pumps, 3);
    EXPECT_EQ(reader.EntryCount(), 3);
}

TEST_F(LoadTest, KeepZipOpenLeavesTheFileOpenOnlyAfterSuccess) {
    ZipBuilder b;
    b.add("a", "1");
    const std::string good = Write("good.zip", b.build());
    reader.KeepZipOpen = true;
    Load(good);
    EXPECT_NE(Internals(reader).ArchiveFile(), nullptr);
    // Exactly one: the load must not leave a second handle on the archive behind the one that is
    // kept.
    EXPECT_EQ(OpenDescriptors(good), 1);

    Load(Write("short.zip", "PK"));  // absorbed EIncompleteZip
    EXPECT_EQ(Internals(reader).ArchiveFile(), nullptr);
    // The failure closes the file but does not touch the caller's setting, so a later good archive
    // would be kept open again.
    EXPECT_TRUE(reader.KeepZipOpen);
    EXPECT_EQ(OpenDescriptors(good), 0);

    reader.IncompleteZipMode = izAssumeNotAZip;
    EXPECT_THROW(Load(Write("bad.zip", "nothing")), ENotAZipFile);
    EXPECT_EQ(Internals(reader).ArchiveFile(), nullptr);
}

// ---- every way loading can fail ----

struct FailureCase {
    const char* what;
    // Runs before the name is set and receives the reader of its case, so it can also choose the
    // mode or install a handler. The cases share one folder, and x.zip is overwritten from case to
    // case.
    std::function<std::string(TempDir&, TZipReader&)> prepare;  // the archive's path
    const char* exception;                                      // class name
    const char* message;                                        // beginning of the message
};

ZipBuilder TwoEntries() {
    ZipBuilder b;
    b.add("a.txt", "alpha");
    b.add("b.txt", "beta");
    return b;
}

// Does the work of LoadTest::Write for the case lambdas, which capture nothing and so cannot call
// a method of the fixture.
std::string Put(TempDir& d, const std::string& name, const std::string& bytes) {
    WriteFileBytes(d / name, bytes);
    return d / name;
}

TEST_F(LoadTest, FailuresClearTheArchiveState) {
    const FailureCase cases[] = {
        {"archive file missing", [](TempDir& d, TZipReader&) { return d / "missing.zip"; }, "EFOpenError",
         "Cannot open file \""},
        {"no end record, izAssumeNotAZip",
         [](TempDir& d, TZipReader& r) {
             r.IncompleteZipMode = izAssumeNotAZip;
             return Put(d, "x.zip", "no archive here");
         },
         "ENotAZipFile", "Not a valid zip file!"},
        {"no end record, handler answers izAssumeNotAZip",
         [](TempDir& d, TZipReader& r) {
             r.OnInCompleteZip = [](TObject*, TIncompleteZipMode& m) { m = izAssumeNotAZip; };
             return Put(d, "x.zip", "no archive here");
         },
         "ENotAZipFile", "Not a valid zip file!"},
        {"no end record, izAssumeBad, no local header",
         [](TempDir& d, TZipReader& r) {
             // Under izAssumeBad a missing end record leads to a search for local headers. These
             // 5000 bytes contain none, so the load ends in EBadZipFile and not in an empty list.
             r.IncompleteZipMode = izAssumeBad;
             return Put(d, "x.zip", std::string(5000, 'q'));
         },
         "EBadZipFile", "Not a valid zip file!"},
        {"unreadable central header, multi-disk",
         [](TempDir& d, TZipReader&) {
             // The local headers are all present here, yet the load fails: with disk number 1 the
             // archive counts as multi-disk and is not rebuilt. The same kind of wrong offset in a
             // single file is repaired, as DamagedDirectoryIsRebuiltFromTheLocalHeaders shows.
             ZipBuilder b = TwoEntries();
             b.endThisDisk = 1;
             b.endCentralDisk = 1;
             b.endCentralOffset = 3;
             return Put(d, "x.zip", b.build());
         },
         "EBadZipFile", "Not a valid zip file!"},
        {"unreadable central header, single file, no local header",
         [](TempDir& d, TZipReader&) {
             ZipBuilder b = TwoEntries();
             for (auto& e : b.entries) e.writeLocal = false;
             b.endCentralOffset = 7;
             return Put(d, "x.zip", b.build());
         },
         "EBadZipFile", "Not a valid zip file!"},
        {"duplicate central header, single file, no local header",
         [](TempDir& d, TZipReader&) {
             // The second central header names offset 0, the place of the first entry. Two headers
             // for one place make the directory untrustworthy, and the rebuild that follows has no
             // local header to work from.
             ZipBuilder b = TwoEntries();
             for (auto& e : b.entries) e.writeLocal = false;
             b.entries[1].localOffset = 0;
             return Put(d, "x.zip", b.build());
         },
         "EBadZipFile", "Not a valid zip file!"},
        {"directory on a missing part",
         [](TempDir& d, TZipReader&) {
             // The end record is on disk 1 and the directory on disk 0, which is a different part.
             // No such file is in the folder, so opening it fails. A directory on a later disk
             // than the end record is treated differently, as an incomplete archive.
             ZipBuilder b = TwoEntries();
             b.endThisDisk = 1;
             b.endCentralDisk = 0;
             return Put(d, "x.zip", b.build());
         },
         "EFOpenError", "Cannot open file"},
        {"the incomplete-archive handler raises",
         [](TempDir& d, TZipReader& r) {
             r.OnInCompleteZip = [](TObject*, TIncompleteZipMode&) { throw EConvertError("handler"); };
             return Put(d, "x.zip", "short");
         },
         "EConvertError", "handler"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        TZipReader r(nullptr);
        // With this set, a successful load would leave the file open, so the closed file checked
        // below is due to the failure path alone.
        r.KeepZipOpen = true;
        const std::string path = c.prepare(dir, r);
        r.SetZipName(path);
        try {
            r.LoadZipDirectory();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.ClassName(), c.exception);
            // rfind with start position 0 can match only at the beginning, so this tests for a
            // prefix. Messages that go on with a file name still pass.
            EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
        }
        EXPECT_EQ(Internals(r).ArchiveFile(), nullptr);
        EXPECT_EQ(Internals(r).EntryList(), nullptr);
        EXPECT_EQ(Internals(r).SortedView(), nullptr);
        EXPECT_FALSE(Internals(r).ArchiveDamaged());
        EXPECT_EQ(Internals(r).ArchiveFileDate(), 0);
        EXPECT_EQ(Internals(r).DiskCount(), 1);
        EXPECT_EQ(r.MultiDiskMode(), mdNone);
        // The name is cleared along with the rest, which is why the path is kept in a local for
        // the descriptor count. An incomplete archive that is absorbed keeps its name.
        EXPECT_EQ(r.ZipName(), "");
        EXPECT_EQ(Internals(r).EndRecord()->FCommentLength, 0);
        EXPECT_EQ(Internals(r).CurrentActivity(), 0);
        EXPECT_EQ(OpenDescriptors(path), 0);
    }
}

TEST_F(LoadTest, NotAZipAnswerStaysInTheSetting) {
    reader.OnInCompleteZip = [](TObject*, TIncompleteZipMode& m) { m = izAssumeNotAZip; };
    EXPECT_THROW(Load(Write("x.zip", "abc")), ENotAZipFile);
    // The handler gets the mode by reference, and its answer remains in the reader's property.
    // Later loads with this reader start from izAssumeNotAZip and not from the earlier mode.
    EXPECT_EQ(reader.IncompleteZipMode, izAssumeNotAZip);
}

TEST_F(LoadTest, MissingEndRecordIsAbsorbedUnderAssumeMulti) {
    // An end record has at least 22 bytes. Lengths 1 and 21 are too short to hold one; 3000 is
    // long enough but has no signature in it.
    for (const std::string& bytes : {std::string("P"), std::string(21, 'x'), std::string(3000, 'y')}) {
        SCOPED_TRACE(bytes.size());
        TZipReader r(nullptr);
        r.KeepZipOpen = true;
        const std::string path = Write("short.zip", bytes);
        r.SetZipName(path);
        r.LoadZipDirectory();
        EXPECT_EQ(Internals(r).ArchiveFile(), nullptr);
        EXPECT_EQ(Internals(r).EntryList(), nullptr);
        EXPECT_EQ(r.EntryCount(), 0);
        EXPECT_EQ(r.ZipName(), path);
        EXPECT_NE(Internals(r).ArchiveFileDate(), 0);
        try {
            // LoadZipDirectory swallows EIncompleteZip, while OpenArchive lets it out. Calling it
            // directly shows the reason behind the missing list.
            Internals(r).OpenArchive();
            ADD_FAILURE() << "no exception";
        } catch (const EIncompleteZip& e) {
            EXPECT_STREQ(e.what(), "Incomplete Zip File");
        }
        EXPECT_EQ(r.ZipName(), path);  // OpenArchive alone clears nothing
    }
}

TEST_F(LoadTest, IncompleteHandlerIsAskedUntilItChangesTheMode) {
    ZipBuilder b = TwoEntries();
    b.writeEnd = false;
    int calls = 0;
    reader.OnInCompleteZip = [&](TObject* sender, TIncompleteZipMode& m) {
        EXPECT_EQ(sender, &reader);
        EXPECT_EQ(Internals(reader).CurrentActivity(), 1);
        // The first two calls leave the mode as it was, so the reader asks again. The third
        // answer, izAssumeBad, ends the asking and starts the rebuild from local headers, hence
        // two entries and the damaged flag.
        if (++calls == 3) m = izAssumeBad;
    };
    Load(Write("x.zip", b.build()));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(reader.EntryCount(), 2);
    EXPECT_TRUE(Internals(reader).ArchiveDamaged());
    EXPECT_EQ(reader.IncompleteZipMode, izAssumeBad);
}

TEST_F(LoadTest, EndRecordNamingALaterDirectoryDiskCountsAsMissing) {
    ZipBuilder b = TwoEntries();
    // The end record comes last in an archive, so its directory cannot lie on a later disk. A
    // record with disk 0 and directory disk 1 is therefore passed over as if there were none.
    b.endThisDisk = 0;
    b.endCentralDisk = 1;
    Load(Write("x.zip", b.build()));  // absorbed as an incomplete archive
    EXPECT_EQ(Internals(reader).EntryList(), nullptr);
    EXPECT_THROW(Internals(reader).OpenArchive(), EIncompleteZip);
}

// ---- Side file ----

TEST_F(LoadTest, SideFileSuppliesTheDirectory) {
    ZipBuilder b = TwoEntries();
    b.entries[0].comment = "first";
    b.comment = "side comment";
    ZipLayout lay;
    const std::string whole = b.build(&lay);
    // One archive is cut in two at the start of the central directory: local headers and data stay
    // in book.zip, central headers and end record go to book.zfc. The end record still holds the
    // offset from the uncut archive, although the directory now begins at byte 0 of its file.
    const std::string archive = Write("book.zip", whole.substr(0, lay.centralStart));
    const std::string side = Write("book.zfc", whole.substr(lay.centralStart));
    reader.IncompleteZipMode = izAssumeNotAZip;  // not consulted: the side file has an end record
    Load(archive);
    ASSERT_EQ(reader.EntryCount(), 2);
    EXPECT_EQ(Internals(reader).CurrentDisk(), 0);
    EXPECT_FALSE(Internals(reader).ArchiveDamaged());
    EXPECT_EQ(Entry(1).FShortName, "b.txt");
    // Local offsets still count from the start of book.zip, whose bytes did not move in the cut.
    EXPECT_EQ(Entry(1).LocalHeaderOffset(), int64_t(lay.local[1]));
    EXPECT_EQ(OpenDescriptors(side), 0);
    // The comments live in the side file: they are taken while it is open.
    EXPECT_EQ(Entry(0).FComment, "first");
    // The field is read directly, because ArchiveComment could fetch the text itself and hide that
    // the load had not stored it.
    EXPECT_EQ(Internals(reader).EndRecord()->FComment, "side comment");
    EXPECT_FALSE(Internals(reader).EndRecord()->FChanged);
    EXPECT_EQ(reader.EntryComment(0), "first");
    EXPECT_EQ(reader.ArchiveComment(), "side comment");
}

TEST_F(LoadTest, SideFileIsClosedWhenItsDirectoryFails) {
    ZipBuilder b = TwoEntries();
    b.writeEnd = false;
    for (auto& e : b.entries) e.writeLocal = false;  // nothing for the scan to find
    const std::string archive = Write("book.zip", b.build());
    // An end record announcing two headers that are not there.
    const std::string side = Write("book.zfc", std::string(50, 'x') + LE32(0x06054b50) + LE16(0) + LE16(0) +
                                                   LE16(2) + LE16(2) + LE32(50) + LE32(0) + LE16(0));
    reader.SetZipName(archive);
    // The side file's end record is accepted, its two headers cannot be read, and the search of
    // the archive finds no local header either. By then both files have been in use, so both are
    // checked for open descriptors.
    EXPECT_THROW(reader.LoadZipDirectory(), EBadZipFile);
    EXPECT_EQ(OpenDescriptors(side), 0);
    EXPECT_EQ(OpenDescriptors(archive), 0);
    EXPECT_EQ(reader.ZipName(), "");
}

TEST_F(LoadTest, SideFileWithoutEndRecordIsIgnored) {
    ZipBuilder b = TwoEntries();
    b.writeEnd = false;
    const std::string archive = Write("book.zip", b.build());
    // With no end record in it, the side file does not count, and the archive has none of its own.
    // The result is the ordinary incomplete archive.
    const std::string side = Write("book.zfc", "not a directory");
    Load(archive);  // izAssumeMulti: absorbed
    EXPECT_EQ(Internals(reader).EntryList(), nullptr);
    EXPECT_EQ(OpenDescriptors(side), 0);
}

// ---- Damaged central directories ----

TEST_F(LoadTest, DamagedDirectoryIsRebuiltFromTheLocalHeaders) {
    struct Case {
        const char* what;
        std::function<void(ZipBuilder&)> damage;
    };
    const Case cases[] = {
        {"duplicate central header", [](ZipBuilder& b) { b.entries[1].centralCopies = 2; }},
        {"wrong directory offset", [](ZipBuilder& b) { b.endCentralOffset = 5; }},
        {"directory offset beyond the file", [](ZipBuilder& b) { b.endCentralOffset = 0xFFFFFF00u; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipBuilder b = TwoEntries();
        // Attributes, the made-by field and the comment exist only in central headers. Finding
        // them after a rebuild shows that it does not stop at the local headers.
        b.entries[0].externalAttrs = 0x21;
        b.entries[0].madeBy = 0x031E;
        b.entries[1].comment = "bee";
        c.damage(b);
        TZipReader r(nullptr);
        r.SetZipName(Write("d.zip", b.build()));
        r.LoadZipDirectory();
        ASSERT_EQ(r.EntryCount(), 2);
        EXPECT_TRUE(Internals(r).ArchiveDamaged());
        EXPECT_EQ(Internals(r).CurrentDisk(), 0);
        EXPECT_EQ(Internals(r).DiskCount(), 1);
        EXPECT_EQ(r.EntryFileName(0), "a.txt");
        EXPECT_EQ(r.EntryFileName(1), "b.txt");
        // a.txt takes 30 bytes of fixed header, 5 of name and 5 of stored data, so b.txt must
        // begin at 40.
        EXPECT_EQ(Internals(r).SortedView()->Entry(1)->LocalHeaderOffset(), 30 + 5 + 5);
        // The central headers behind the local entries complete them.
        EXPECT_EQ(Internals(r).SortedView()->Entry(0)->FExternalAttrs, 0x21u);
        EXPECT_EQ(Internals(r).SortedView()->Entry(0)->FMadeBy, 0x031E);
        EXPECT_EQ(r.EntryComment(1), "bee");
    }
}

// After a rebuild every central header is accounted for: one that names
// another entry's local header claims its own by its name, an exact copy
// adds nothing, and one whose local header is not there is an entry that
// fails by its name, behind the others.
TEST(RebuiltDirectory, EveryCentralHeaderIsAnEntryOrReported) {
    ZipBuilder b;
    b.add("a.txt", "alpha");
    b.add("b.txt", "beta").localOffset = 0;  // a's local header
    b.add("c.txt", "gamma").centralCopies = 2;
    auto& gone = b.add("gone.txt", "lost");
    gone.writeLocal = false;
    gone.localOffset = 7;
    ExtractHarness h(b.build());
    // Run gives the number of files extracted. Of the four entries, gone.txt has nothing to
    // extract, and the second copy of c.txt is not counted as a fifth.
    EXPECT_EQ(h.Run(), 3);
    EXPECT_TRUE(Internals(h.Reader).ArchiveDamaged());
    ASSERT_EQ(h.Reader.EntryCount(), 4);
    EXPECT_EQ(h.Reader.EntryFileName(3), "gone.txt");
    EXPECT_EQ(h.Lines("skip"), std::vector<std::string>{"skip 3 srFileOpenError gone.txt"});
    EXPECT_EQ(ReadFileBytes(h.Out("a.txt")), "alpha");
    EXPECT_EQ(ReadFileBytes(h.Out("b.txt")), "beta");
    EXPECT_EQ(ReadFileBytes(h.Out("c.txt")), "gamma");
}

// A walk that stops short of the directory, at a local header whose size
// it cannot pass, still meets every central header where the end record put
// them: the entries it did not reach are reported, each once, not lost.
TEST(RebuiltDirectory, AWalkStoppedShortStillMeetsTheDirectory) {
    ZipBuilder b;
    b.add("a.txt", "alpha").localCompressedSize = 0x7FFFFFF0u;  // the walk ends behind a
    b.add("b.txt", "beta").centralCopies = 2;                   // makes the directory untrustworthy
    b.add("c.txt", "gamma");
    ExtractHarness h(b.build());
    // Only a.txt has a local header the walk could reach. b.txt and c.txt are listed from their
    // central headers but skipped, with the entry index 1 and 2 in the report, and the duplicate
    // of b.txt adds no line.
    EXPECT_EQ(h.Run(), 1);
    EXPECT_EQ(ReadFileBytes(h.Out("a.txt")), "alpha");  // completed by its central header
    EXPECT_TRUE(Internals(h.Reader).ArchiveDamaged());
    EXPECT_EQ(h.Reader.EntryCount(), 3);
    EXPECT_EQ(h.Lines("skip"),
              (std::vector<std::string>{"skip 1 srFileOpenError b.txt", "skip 2 srFileOpenError c.txt"}));
}

// A saturated offset or disk without its Zip64 value is no place: that
// entry is reported and fails, the others are no duplicates of it and are
// extracted from the directory as it stands.
TEST(Zip64Values, AnEntryWithoutItsZip64ValueFailsAlone) {
    for (bool disk : {false, true}) {
        ZipBuilder b;
        b.add("a.txt", "alpha");
        auto& lost = b.add("lost.txt", "lost");
        // In the Zip format 0xFFFF and 0xFFFFFFFF in these fields mean that the real value is in
        // the Zip64 extra field, and this entry carries none. Each round saturates one of the two.
        if (disk)
            lost.diskStart = 0xFFFF;
        else
            lost.localOffset = 0xFFFFFFFFu;  // read as 0 it would be a's
        b.add("c.txt", "gamma");
        ExtractHarness h(b.build());
        EXPECT_EQ(h.Run(), 2) << disk;
        EXPECT_FALSE(Internals(h.Reader).ArchiveDamaged()) << disk;
        // Added second but listed last: an entry without a known place goes behind those that have
        // one, so c.txt moves up to index 1.
        EXPECT_EQ(h.Reader.EntryFileName(2), "lost.txt") << disk;
        EXPECT_EQ(h.Lines("skip"), std::vector<std::string>{"skip 2 srFileOpenError lost.txt"}) << disk;
        EXPECT_EQ(ReadFileBytes(h.Out("a.txt")), "alpha");
        EXPECT_EQ(ReadFileBytes(h.Out("c.txt")), "gamma");
    }
}

TEST_F(LoadTest, FalseExtraLengthIsRecoveredByOneRetry) {
    ZipBuilder b;
    b.add("a.txt", "alpha").centralExtraLength = 24;  // claims bytes that are not there
    b.add("b.txt", "beta");
    b.add("c.txt", "gamma").comment = "cee";
    Load(Write("x.zip", b.build()));
    ASSERT_EQ(reader.EntryCount(), 3);
    EXPECT_FALSE(Internals(reader).ArchiveDamaged());
    // Skipping 24 bytes that do not exist would land inside the header of b.txt, where no
    // signature is found. The retry takes the extra length as 0, and the record keeps that
    // corrected value.
    EXPECT_EQ(Entry(0).FCentralExtraLength, 0);
    EXPECT_EQ(reader.EntryFileName(1), "b.txt");
    // The comment is found by its position in the file, so this also shows that the places behind
    // the corrected header are right.
    EXPECT_EQ(reader.EntryComment(2), "cee");
}

// ---- Multi-disk end records ----

// A directory wholly on the last disk reads without another disk.
std::string LastDiskOf(uint16_t thisDisk, const char* comment = "") {
    ZipBuilder b;
    b.add("a.txt", "alpha").comment = "ca";
    b.add("b.txt", "beta").comment = "cb";
    // Disks are numbered from 0: with thisDisk 2 there are three disks, and the entries, the
    // directory and the end record all name the last one.
    for (auto& e : b.entries) e.diskStart = thisDisk;
    b.endThisDisk = thisDisk;
    b.endCentralDisk = thisDisk;
    b.comment = comment;
    return b.build();
}

class CwdGuard {
public:
    // The old folder is stored before the body changes to the new one, so the destructor can
    // return to it however the test ends. ASSERT macros cannot be used in a constructor, hence
    // EXPECT.
    explicit CwdGuard(const std::string& to) : FOld(GetCurrentDir()) { EXPECT_EQ(chdir(to.c_str()), 0); }
    ~CwdGuard() { EXPECT_EQ(chdir(FOld.c_str()), 0); }

private:
    std::string FOld;
};

TEST_F(LoadTest, DiskModeFollowsTheDriveOfTheName) {
    // "A:\x.zip" is the file x.zip in the folder "A:" here; the drive test
    // sees the name's first three characters upper-cased.
    CwdGuard cwd(dir.Path());
    WriteFileBytes(dir / "A:/x.zip", LastDiskOf(2));
    // On a case-sensitive file system this is a second folder beside A:. The reader opens the file
    // under the name as given, a:, while the drive test looks for A:\, so both have to exist.
    WriteFileBytes(dir / "a:/x.zip", LastDiskOf(2));
    WriteFileBytes(dir / "B:/x.zip", LastDiskOf(2));
    WriteFileBytes(dir / "x.zip", LastDiskOf(2));
    // Only this drive is registered as removable, so the name on B: and the one without a drive
    // give split files. TearDown drops the registration again.
    RegisterRemovableDrive("A:\\", dir / "A:", "DISK3");
    const std::pair<const char*, TMultiDiskMode> cases[] = {
        {"a:\\x.zip", mdRemovableDisks},
        {"B:\\x.zip", mdSplitFiles},
        {"x.zip", mdSplitFiles},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        TZipReader r(nullptr);
        r.SetZipName(c.first);
        r.LoadZipDirectory();
        EXPECT_EQ(r.MultiDiskMode(), c.second);
        EXPECT_EQ(Internals(r).DiskCount(), 3);
        EXPECT_EQ(Internals(r).CurrentDisk(), 2);
        EXPECT_EQ(r.EntryCount(), 2);
    }
}

TEST_F(LoadTest, SpannedDirectoryLoadsCommentsWhileItsDiskIsOpen) {
    // The local headers of first.txt and second.txt, then central headers in
    // the other order: each comment must still reach the record it belongs to.
    ZipBuilder locals;
    // This builder serves only for its local headers. Its bytes up to the central directory become
    // the prefix of the second builder, which writes just the central headers, in reverse order.
    locals.add("first.txt", "11111");
    locals.add("second.txt", "2222");
    ZipLayout lay;
    const std::string localBytes = locals.build(&lay);
    ZipBuilder b;
    b.prefix = localBytes.substr(0, lay.centralStart);
    b.add("second.txt", "2222").comment = "of second";
    b.add("first.txt", "11111").comment = "of first";
    // Entry 0 of the second builder is second.txt, whose local header is the second one in the
    // prefix, so the indexes cross over.
    b.entries[0].localOffset = uint32_t(lay.local[1]);
    b.entries[1].localOffset = uint32_t(lay.local[0]);
    for (auto& e : b.entries) {
        e.writeLocal = false;
        e.diskStart = 1;
    }
    b.endThisDisk = 1;
    b.endCentralDisk = 1;
    b.comment = "spanned";
    const std::string path = Write("span.zip", b.build());
    Load(path);
    ASSERT_EQ(reader.EntryCount(), 2);
    EXPECT_EQ(reader.MultiDiskMode(), mdSplitFiles);
    EXPECT_EQ(reader.EntryFileName(0), "first.txt");  // archive order
    ASSERT_EQ(unlink(path.c_str()), 0);  // nothing more is read from the archive
    EXPECT_EQ(reader.EntryComment(0), "of first");
    EXPECT_EQ(reader.EntryComment(1), "of second");
    EXPECT_EQ(reader.ArchiveComment(), "spanned");
}

// ---- Comments ----

TEST_F(LoadTest, EntryCommentIsFetchedOnceAndTheFileLeftAsItWas) {
    ZipBuilder b;
    b.add("a.txt", "alpha").comment = "comment of a";
    b.add("b.txt", "beta");
    b.comment = "the archive";
    const std::string path = Write("c.zip", b.build());
    reader.KeepZipOpen = true;
    Load(path);
    // An extraction leaves the kept file behind the last entry's data.
    reader.DoAll = true;
    reader.SetDestDir(dir / "out");
    ASSERT_EQ(reader.ExtractFiles(), 2);
    // The position must be above 0 for the comparisons below to mean anything; at 0, a fetch that
    // simply rewound the file would pass as well.
    const int64_t at = Internals(reader).ArchivePosition();
    ASSERT_GT(at, 0);
    EXPECT_EQ(reader.EntryComment(0), "comment of a");
    EXPECT_EQ(Internals(reader).ArchivePosition(), at);
    EXPECT_EQ(reader.ArchiveComment(), "the archive");
    EXPECT_EQ(Internals(reader).ArchivePosition(), at);
    EXPECT_FALSE(Internals(reader).EndRecord()->FChanged);

    // Fetched texts, and entries without a comment, need no file.
    reader.KeepZipOpen = false;
    Internals(reader).CloseArchive();
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(reader.EntryComment(0), "comment of a");
    EXPECT_EQ(reader.EntryComment(1), "");
    EXPECT_EQ(reader.ArchiveComment(), "the archive");
    EXPECT_EQ(Internals(reader).ArchiveFile(), nullptr);
}

TEST_F(LoadTest, CommentFetchClosesTheFileUnlessMultiDisk) {
    ZipBuilder b;
    b.add("a.txt", "alpha").comment = "ca";
    b.add("b.txt", "beta").comment = "cb";
    const std::string path = Write("c.zip", b.build());
    Load(path);
    EXPECT_EQ(reader.EntryComment(0), "ca");
    EXPECT_EQ(Internals(reader).ArchiveFile(), nullptr);
    // Set by hand after loading a single-file archive, this changes only what happens after the
    // fetch: the file stays open, back at position 0, where it stood when the fetch opened it.
    reader.SetMultiDiskMode(mdSplitFiles);
    EXPECT_EQ(reader.EntryComment(1), "cb");
    EXPECT_EQ(Internals(reader).ArchivePosition(), 0);
}

TEST_F(LoadTest, CommentOfAChangedArchiveComesFromTheNewDirectory) {
    ZipBuilder b;
    b.add("a.txt", "alpha").comment = "old";
    const std::string path = Write("c.zip", b.build());
    SetMTime(path, kWhen, 0);
    Load(path);
    b.entries[0].comment = "new!";
    b.comment = "now commented";
    // The file gets the current time and also grows by 14 bytes, 1 for the longer entry comment
    // and 13 for the archive comment. The comment request notices the change and reloads before it
    // reads any text.
    WriteFileBytes(path, b.build());
    pumps = 0;
    EXPECT_EQ(reader.EntryComment(0), "new!");  // the old record is freed (ASan)
    EXPECT_EQ(pumps, 1);                         // the directory was read again
    EXPECT_EQ(reader.ArchiveComment(), "now commented");
}

TEST_F(LoadTest, WritingCommentsMarksTheEndRecordChanged) {
    ZipBuilder b;
    b.add("a.txt", "alpha");
    const std::string path = Write("c.zip", b.build());
    Load(path);
    // Each setter on a directory just read.
    TZipReader other(nullptr);
    other.SetZipName(path);
    other.LoadZipDirectory();
    EXPECT_FALSE(Internals(other).EndRecord()->FChanged);
    other.SetArchiveComment("arc");
    EXPECT_TRUE(Internals(other).EndRecord()->FChanged);
    // The mark belongs to one reader: two readers on the same file have separate end records, and
    // a change in one does not show in the other.
    EXPECT_FALSE(Internals(reader).EndRecord()->FChanged);
    reader.SetEntryComment(0, "set");
    EXPECT_TRUE(Internals(reader).EndRecord()->FChanged);
    reader.SetArchiveComment("arc");
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(reader.EntryComment(0), "set");
    EXPECT_EQ(reader.ArchiveComment(), "arc");
}

TEST_F(LoadTest, CommentFetchPassesOpenFailuresOn) {
    ZipBuilder b;
    b.add("a.txt", "alpha").comment = "ca";
    const std::string path = Write("c.zip", b.build());
    // For a single file the load does not read the entry comments, so the text is still on disk
    // here. Once the file is deleted, the first request for it has to fail.
    Load(path);
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_THROW(reader.EntryComment(0), EFOpenError);
    EXPECT_EQ(Internals(reader).ArchiveFile(), nullptr);
    EXPECT_EQ(reader.EntryCount(), 1);  // only LoadZipDirectory clears
}

}  // namespace

// ---- Public corpus ----

// Every archive of the corpus loads or fails with one of the reader's
// exceptions, under both incomplete-archive modes; where 7-Zip reads it and
// it is one file, the directory has the entries the manifest lists.
TEST(CorpusLoad, ArchivesLoadWithTheManifestsEntries) {
    namespace fs = std::filesystem;
    const std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    // This test has no fixture to remove the hook, so it does that itself at the end. The skip
    // comes earlier, before a hook is set.
    SetMessagePumpHook([] {});
    std::map<std::string, std::vector<std::vector<std::string>>> manifest;
    for (const auto& folder : fs::directory_iterator(corpus)) {
        // A folder without a manifest gives a stream that failed to open. Each getline then fails
        // at once and the folder adds nothing.
        std::ifstream in(folder.path() / "MANIFEST.tsv");
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            const auto f = SplitTabs(line);
            // The later code reads columns up to index 9, so shorter lines are dropped here. Rows
            // with the same file name collect under one key, one row per entry.
            if (f.size() >= 10) manifest[(folder.path() / f[0]).string()].push_back(f);
        }
    }
    int compared = 0;
    for (const auto& [file, rows] : manifest) {
        for (TIncompleteZipMode mode : {izAssumeMulti, izAssumeBad}) {
            TZipReader r(nullptr);
            r.IncompleteZipMode = mode;
            r.SetZipName(file);
            try {
                r.LoadZipDirectory();
                // The texts are not compared; the calls are there to exercise the fetch. Only the
                // reader's Exception family is caught, so another kind of exception leaves the
                // loop and fails the test.
                for (int i = 0; i < r.EntryCount(); ++i) r.EntryComment(i);
                r.ArchiveComment();
            } catch (const Exception&) {
                continue;
            }
            const bool peerOk = std::all_of(rows.begin(), rows.end(), [](const auto& f) { return f[9] == "OK"; });
            // An end record inside the archive comment is nearer the end than
            // the archive's own, so it is the one taken.
            const bool endInComment = file.find("-in-archive-comment.zip") != std::string::npos;
            // Both modes must load or fail in an orderly way, but entries are compared only under
            // izAssumeMulti, and only for a single-disk archive whose rows all read OK in the
            // manifest.
            if (mode != izAssumeMulti || !peerOk || Internals(r).DiskCount() != 1 || rows[0][2].empty() || endInComment)
                continue;
            ++compared;
            // The manifest is in central-directory order, the list in archive
            // order: compare the sizes and CRC-32 values as sets.
            std::vector<std::string> want, got;
            for (const auto& f : rows) want.push_back(f[3] + " " + f[5]);
            for (int i = 0; i < r.EntryCount(); ++i) {
                const TZipHeaderInfo& e = *Internals(r).EntryList()->Entry(i);
                // Eight hexadecimal digits and the terminator. The padding matters because the
                // values are compared as text: 0x1F has to appear as 0000001f.
                char crc[9];
                std::snprintf(crc, sizeof crc, "%08x", e.FCrc);
                got.push_back(std::to_string(e.UncompressedSize()) + " " + crc);
            }
            // Sorting removes the difference in order but keeps repeats, so two entries with equal
            // size and CRC-32 must also appear twice on the other side.
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            if (want != got) {
                ADD_FAILURE() << file << ": " << got.size() << " entries, manifest " << want.size()
                              << (Internals(r).ArchiveDamaged() ? " (rebuilt)" : "");
            }
        }
    }
    SetMessagePumpHook(nullptr);
    // Guards against a run that passes because the filters above let nothing through, for example
    // when the manifests cannot be read.
    EXPECT_GT(compared, 300);
}
