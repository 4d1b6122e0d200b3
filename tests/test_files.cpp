/*
 * Checks the file, drive and date routines of platform/core against the host's own file system and
 * clock rules. The file tests work in temporary folders, hand in paths with backslashes or drive
 * letters, and look at the outcome through plain paths or POSIX calls, so path translation is
 * tested along with each operation. Two tests change state of the whole process, the table of
 * removable drives and the TZ variable, and put it back at their end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <set>

#include "platform/core/DateTime.h"
#include "platform/core/DriveType.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

TEST(Files, ReadOnlyFileCannotBeDeletedEvenByRoot) {
    TempDir dir;
    const std::string f = dir / "a.txt";
    WriteFileBytes(f, "x");
    ASSERT_EQ(FileSetAttr(f, faReadOnly), 0);
    EXPECT_TRUE(IsReadOnlyFile(f));
    EXPECT_EQ(FileGetAttr(f) & faReadOnly, faReadOnly);
    // The refusal has to come from DeleteFile itself: unlink looks at the permissions of the
    // folder, not of the file, so a bare unlink would succeed here, for root as for others.
    EXPECT_FALSE(DeleteFile(f));
    EXPECT_TRUE(FileExists(f));
    ASSERT_EQ(FileSetAttr(f, 0), 0);
    EXPECT_TRUE(DeleteFile(f));
    EXPECT_FALSE(FileExists(f));
}

TEST(Files, FoldersNeverBecomeReadOnly) {
    TempDir dir;
    const std::string d = dir / "sub";
    ASSERT_TRUE(ForceDirectories(d + "\\x\\y"));
    EXPECT_EQ(FileSetAttr(d, faReadOnly | faDirectory), 0);
    struct stat st;
    ASSERT_EQ(stat(d.c_str(), &st), 0);
    // The call above reports success yet must leave the write bit alone. On POSIX a folder without
    // it takes no new entries and lets none be removed.
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(FileGetAttr(d), int32_t(faDirectory));
}

TEST(Files, BackslashPathsReachRealFiles) {
    TempDir dir;
    ASSERT_TRUE(ForceDirectories(dir.Path() + "\\a\\b"));
    EXPECT_TRUE(DirectoryExists(dir / "a/b"));
    WriteFileBytes(dir / "a/b/c.txt", "c");
    EXPECT_TRUE(FileExists(dir.Path() + "\\a\\b\\c.txt"));
    EXPECT_FALSE(FileExists(dir.Path() + "\\a\\b"));
    // The length 3 keeps the zero byte in the string. A system call would stop at it and reach "a"
    // instead, so such a path throws.
    EXPECT_THROW(ToPosixPath(std::string("a\0b", 3)), EOSError);
}

TEST(Files, RemovableDriveStandsForTheFolderOfItsDisk) {
    TempDir dir;
    WriteFileBytes(dir / "disk1/book.zip", "one");
    WriteFileBytes(dir / "disk2/book.zip", "two");
    RegisterRemovableDrive("A:\\", dir / "disk1", "DISK001");
    // The letter matches in either case: the drive was registered as "A:" and is asked for as
    // "a:".
    EXPECT_TRUE(FileExists("a:\\book.zip"));
    EXPECT_TRUE(DirectoryExists("A:"));
    EXPECT_EQ(ToPosixPath("A:/sub\\x"), dir / "disk1/sub/x");
    // Not on the drive: a drive-relative name and another letter.
    EXPECT_EQ(ToPosixPath("A:book.zip"), "A:book.zip");
    EXPECT_EQ(ToPosixPath("B:\\book.zip"), "B:/book.zip");
    RegisterRemovableDrive("A:\\", dir / "disk2", "DISK002");  // the next disk put in
    EXPECT_EQ(ReadFileBytes(ToPosixPath("A:\\book.zip")), "two");
    // The registration does not end with the TempDir, so it is dropped here, or later tests would
    // still see drive A.
    ClearRemovableDrives();
    EXPECT_FALSE(FileExists("A:\\book.zip"));
}

TEST(Files, SearchReturnsEveryEntryAndReportsLinksAsLinks) {
    TempDir dir;
    TempDir outside;
    WriteFileBytes(dir / "plain.txt", "p");
    WriteFileBytes(dir / ".hidden", "h");
    ASSERT_TRUE(CreateDir(dir / "sub"));
    ASSERT_EQ(symlink(outside.Path().c_str(), (dir / "link").c_str()), 0);
    std::set<std::string> names;
    TSearchRec rec;
    // The starting values make a missing entry fail its check: linkAttr begins with the folder bit
    // set, which must be clear later, and the other two begin without the bits they must show.
    uint32_t linkAttr = 0xFF, hiddenAttr = 0, subAttr = 0;
    // The pattern "*.*" also has to match names without a dot, such as "sub" and "link". A result
    // of 0 means rec holds an entry; any other value ends the loop.
    for (int r = FindFirst(dir.Path() + "\\*.*", faAnyFile, rec); r == 0; r = FindNext(rec)) {
        names.insert(rec.Name);
        if (rec.Name == "link") linkAttr = rec.Attr;
        if (rec.Name == ".hidden") hiddenAttr = rec.Attr;
        if (rec.Name == "sub") subAttr = rec.Attr;
    }
    FindClose(rec);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "plain.txt", ".hidden", "sub", "link"}));
    // The link leads to a folder but must not carry the folder bit, or a caller walking the tree
    // would descend into the target.
    EXPECT_EQ(linkAttr & faDirectory, 0u);
    EXPECT_EQ(hiddenAttr & faHidden, faHidden);
    EXPECT_EQ(subAttr & faDirectory, faDirectory);
    // Normal files come back without asking for hidden or folder entries.
    names.clear();
    for (int r = FindFirst(dir / "*.*", 0, rec); r == 0; r = FindNext(rec)) names.insert(rec.Name);
    FindClose(rec);
    EXPECT_EQ(names, (std::set<std::string>{"plain.txt", "link"}));
    // Deleting the link removes the link, not its target.
    EXPECT_TRUE(DeleteFile(dir / "link"));
    EXPECT_TRUE(DirectoryExists(outside.Path()));
}

TEST(Files, DosDatesRoundTripThroughTheFileSystem) {
    TempDir dir;
    const std::string f = dir / "d.txt";
    WriteFileBytes(f, "d");
    // Year since 1980, month, day, hour, minute and halved seconds, from the high bits down: 41 is
    // 2021, so this is 15 June 2021, 12:30:44. Seconds count in twos, so an even value comes back
    // exactly.
    const int32_t dos = int32_t((uint32_t(41) << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (30u << 5) | 22u);
    ASSERT_EQ(FileSetDate(f, dos), 0);
    EXPECT_EQ(FileAge(f), dos);
    EXPECT_EQ(FileAge(dir / "missing"), -1);
}

TEST(DateTime, DosDatesConvertToFrameworkDays) {
    // 1 January 1980 is day 29221 of the framework's calendar.
    EXPECT_DOUBLE_EQ(FileDateToDateTime(int32_t(0x00210000)), 29221.0);
    EXPECT_DOUBLE_EQ(FileDateToDateTime(int32_t(0x00210000 | (12u << 11))), 29221.5);
    EXPECT_EQ(DateTimeToFileDate(29221.5), int32_t(0x00210000 | (12u << 11)));
    struct Bad { uint32_t dos; const char* what; };
    // Each value breaks one field only. The seconds field holds 30, which doubles to 60. The Try
    // form answers false where the other one throws.
    for (const Bad& b : {Bad{0x00000000, "month 0"}, Bad{(4u << 21) | (31u << 16), "31 April"},
                         Bad{(2u << 21) | (30u << 16), "30 February"}, Bad{0x00210000 | 30u, "60 seconds"}}) {
        TDateTime out;
        EXPECT_FALSE(TryFileDateToDateTime(int32_t(b.dos), out)) << b.what;
        EXPECT_THROW(FileDateToDateTime(int32_t(b.dos)), EConvertError) << b.what;
    }
}

// Local time under zones with daylight saving: the repeated hour is taken at
// its first occurrence, the skipped hour moved forward past the change.
TEST(DateTime, LocalTimeAroundChangesOfOffset) {
    // backH differs from h in the skipped rows only: Berlin 02:30 on 28 March, taken at the winter
    // offset of one hour, is 01:30 UTC, which reads as 03:30 in summer time.
    struct Row {
        const char* zone;
        int y, mo, d, h, mi;
        const char* utc;   // the instant expected
        int backH;         // the hour it reads as in local time again
    } rows[] = {
        {"Europe/Berlin", 2021, 1, 15, 12, 0, "2021-01-15 11:00", 12},
        {"Europe/Berlin", 2021, 7, 1, 12, 0, "2021-07-01 10:00", 12},
        {"Europe/Berlin", 2021, 3, 28, 2, 30, "2021-03-28 01:30", 3},    // skipped
        {"Europe/Berlin", 2021, 3, 28, 3, 30, "2021-03-28 01:30", 3},
        {"Europe/Berlin", 2021, 10, 31, 2, 30, "2021-10-31 00:30", 2},   // repeated: first
        {"Europe/Berlin", 2021, 10, 31, 3, 30, "2021-10-31 02:30", 3},
        {"America/New_York", 2021, 3, 14, 2, 30, "2021-03-14 07:30", 3},  // skipped
        {"America/New_York", 2021, 3, 14, 1, 30, "2021-03-14 06:30", 1},
        {"America/New_York", 2021, 11, 7, 1, 30, "2021-11-07 05:30", 1},  // repeated: first
        {"America/New_York", 2021, 11, 7, 2, 30, "2021-11-07 07:30", 2},
        {"America/New_York", 2021, 11, 7, 0, 30, "2021-11-07 04:30", 0},
    };
    const char* saved = getenv("TZ");
    // Copied before the loop, because setenv may invalidate the pointer getenv returned.
    // Afterwards saved only tells whether TZ was set at all.
    const std::string previous = saved ? saved : "";
    for (const Row& r : rows) {
        setenv("TZ", r.zone, 1);
        // The reentrant local time functions need not look at TZ again by themselves, so each new
        // zone is made current here.
        tzset();
        const int32_t dos = int32_t((uint32_t(r.y - 1980) << 25) | (uint32_t(r.mo) << 21) | (uint32_t(r.d) << 16) |
                                    (uint32_t(r.h) << 11) | (uint32_t(r.mi) << 5));
        const time_t t = static_cast<time_t>(DosDateTimeToUnix(dos));
        struct tm g {};
        gmtime_r(&t, &g);
        char buf[32];
        strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &g);
        EXPECT_STREQ(buf, r.utc) << r.zone << " " << r.mo << "-" << r.d << " " << r.h << ":" << r.mi;
        const int32_t back = UnixToDosDateTime(t);
        EXPECT_EQ((uint32_t(back) >> 11) & 0x1F, uint32_t(r.backH)) << r.zone << " " << r.h << ":" << r.mi;
        // The low 11 bits are minutes and seconds. They survive even in a skipped hour, as these
        // zones shift by whole hours.
        EXPECT_EQ(uint32_t(back) & 0x7FF, uint32_t(dos) & 0x7FF);
    }
    // An unset TZ is removed again, not set to "", since an empty value selects UTC instead of the
    // system's zone.
    if (saved) setenv("TZ", previous.c_str(), 1); else unsetenv("TZ");
    tzset();
}

// Output folders are reached without following a link below the root; a
// file in the way or a link stops the walk.
TEST(Files, FolderHandleRefusesLinksBelowTheRoot) {
    TempDir dir, outside;
    ASSERT_EQ(mkdir((dir / "root").c_str(), 0777), 0);
    ASSERT_EQ(symlink(outside.Path().c_str(), (dir / "root/link").c_str()), 0);
    ASSERT_EQ(symlink((dir / "root").c_str(), (dir / "rootlink").c_str()), 0);
    WriteFileBytes(dir / "root/file", "f");
    TFolderHandle folder;
    EXPECT_TRUE(folder.Open(dir / "root", "a\\b/c", true));
    EXPECT_TRUE(DirectoryExists(dir / "root/a/b/c"));
    EXPECT_TRUE(folder.Open(dir / "rootlink", "a", false));  // the root is the caller's
    EXPECT_FALSE(folder.Open(dir / "root", "link", true));
    EXPECT_EQ(errno, ELOOP);
    // The same handle was open after the calls above, so a failed Open must also let go of the
    // earlier folder.
    EXPECT_FALSE(folder.Valid());
    EXPECT_FALSE(folder.Open(dir / "root", "link/x", true));
    EXPECT_FALSE(folder.Open(dir / "root", "file/x", true));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(folder.Open(dir / "root", "missing", false));
    EXPECT_EQ(errno, ENOENT);
    // The two refused calls through the link were allowed to create folders. Had one followed it,
    // "x" would now stand in the outside folder.
    EXPECT_TRUE(fs::is_empty(outside.Path()));
    EXPECT_TRUE(folder.Open(dir / "new/root", "x", true));  // a missing root is made as well
    EXPECT_TRUE(DirectoryExists(dir / "new/root/x"));
}
