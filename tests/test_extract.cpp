// The extraction run and the extraction of one entry: selection and counts,
// the order of the events, the overwrite rule, the ways an entry fails, the
// output folder and its containment rule, dates and attributes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "platform/core/Files.h"
#include "platform/core/Streams.h"
#include "support/ChildProcess.h"
#include "support/ExtractHarness.h"
#include "support/ReaderAccess.h"
#include "support/ZipBuilder.h"

namespace {

namespace fs = std::filesystem;

// Packs a date the way ZIP headers hold it: years since 1980 from bit 25, month from 21, day from
// 16, hour from 11, minute from 5, and seconds halved in the low five bits. 2021-06-15 12:30:44
// becomes 0x52CF63D6. An odd second loses its one, so dates compared for equality need even
// seconds. Nothing is checked, which lets tests build dates such as 30 February.
constexpr uint32_t Dos(int y, int mo, int d, int h, int mi, int s) {
    return (uint32_t(y - 1980) << 25) | (uint32_t(mo) << 21) | (uint32_t(d) << 16) | (uint32_t(h) << 11) |
           (uint32_t(mi) << 5) | uint32_t(s / 2);
}

// Every path below root, relative, folders with a trailing "/".
std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> r;
    // The root has to exist, because the iterator throws for a missing folder. Links to folders
    // are listed but not entered.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string p = fs::relative(e.path(), root).string();
        // is_directory looks through a symbolic link, so the second test is needed to list a link
        // to a folder as a plain name.
        if (e.is_directory() && !e.is_symlink()) p += "/";
        r.insert(p);
    }
    return r;
}

// Four entries with indexes 0 to 3: two folders, one deflated file and one stored file. Each file
// has 5 bytes, which gives the total of 10 in the info lines.
ZipBuilder Sample() {
    ZipBuilder b;
    b.add("docs/", "");
    b.add("docs/a.txt", "alpha", 8);
    b.add("b.txt", "bravo");
    b.add("empty/", "");
    return b;
}

// Folder entries count in the announced number and in the result, but fire no start or end event.
// That is why the events begin at index 1 and the run still returns 4.
TEST(ExtractRun, EventsInOrderAndFolderEntriesCounted) {
    ExtractHarness h(Sample().build());
    EXPECT_EQ(h.Run(), 4);
    EXPECT_EQ(h.Log, (std::vector<std::string>{"info 4 10", "start 1 docs/a.txt", "end 1 docs/a.txt",
                                               "start 2 b.txt", "end 2 b.txt", "complete 4"}));
    EXPECT_EQ(Tree(h.Dest), (std::set<std::string>{"docs/", "docs/a.txt", "b.txt", "empty/"}));
    EXPECT_EQ(h.Reader.FilesList().Count(), 0);
}

// The two folder entries drop out before the totals are announced, so the count is 2 while the
// bytes stay 10.
TEST(ExtractRun, WithoutRecreateDirsFolderEntriesAreLeftOutAndFilesLandFlat) {
    ExtractHarness h(Sample().build());
    h.Reader.RecreateDirs = false;
    EXPECT_EQ(h.Run(), 2);
    EXPECT_EQ(h.Log.front(), "info 2 10");
    EXPECT_EQ(Tree(h.Dest), (std::set<std::string>{"a.txt", "b.txt"}));
}

// Flattened, both entries become n.txt. The second one meets the file that this same run has just
// written, and Never keeps the first.
TEST(ExtractRun, SameNameInTwoFoldersMeetsTheOverwriteRuleWhenFlat) {
    ZipBuilder b;
    b.add("x/n.txt", "first");
    b.add("y/n.txt", "second");
    ExtractHarness h(b.build());
    h.Reader.RecreateDirs = false;
    h.Reader.OverwriteMode = Never;
    EXPECT_EQ(h.Run(), 1);
    EXPECT_EQ(h.Lines("skip"), std::vector<std::string>{"skip 1 srNoOverwrite n.txt"});
    EXPECT_EQ(ReadFileBytes(h.Out("n.txt")), "first");
}

TEST(ExtractRun, EmptyArchiveStillCreatesTheDestination) {
    ZipBuilder b;
    ExtractHarness h(b.build());
    // Neither folder exists yet, so the run has to create both levels even with nothing to put in
    // them.
    h.Reader.SetDestDir(h.Dir / "new/deeper");
    EXPECT_EQ(h.Run(), 0);
    EXPECT_EQ(h.Log, (std::vector<std::string>{"info 0 0", "complete 0"}));
    EXPECT_TRUE(fs::is_directory(h.Dir / "new/deeper"));
}

TEST(ExtractRun, StopNowExtractsNothing) {
    ExtractHarness h(Sample().build());
    h.Reader.FilesList().Add("*");
    // This handler takes the place of the harness's logging one, so no info line is expected.
    // Stopping here still fires OnUnZipComplete and empties FilesList.
    h.Reader.OnStartUnZipInfo = [](TObject*, int, int64_t, bool& stop) { stop = true; };
    EXPECT_EQ(h.Run(), 0);
    EXPECT_EQ(h.Log, std::vector<std::string>{"complete 0"});
    EXPECT_EQ(h.Reader.FilesList().Count(), 0);
    EXPECT_TRUE(Tree(h.Dest).empty());
}

// Patterns are matched against the whole stored path with backslashes as separators, although the
// archive stores slashes. "*" crosses folders, so "*.txt" also finds Docs/sub/deep.txt, and
// "DOCS\*" finds Docs through the ignored case. With DoAll off, an empty list selects nothing.
TEST(ExtractRun, FilesListSelectsByWildcardIgnoringCase) {
    ZipBuilder b;
    b.add("Docs/", "");
    b.add("Docs/Read.TXT", "1");
    b.add("Docs/sub/deep.txt", "2");
    b.add("top.txt", "3");
    b.add("img/p1.png", "4");
    b.add("img/q2.png", "5");
    struct Case {
        std::vector<std::string> patterns;
        bool recreate;
        std::set<std::string> expect;
    } cases[] = {
        {{}, true, {}},
        {{"*"}, true, {"Docs/", "Docs/Read.TXT", "Docs/sub/", "Docs/sub/deep.txt", "top.txt", "img/", "img/p1.png", "img/q2.png"}},
        {{"*"}, false, {"Read.TXT", "deep.txt", "top.txt", "p1.png", "q2.png"}},
        {{"*.txt"}, true, {"Docs/", "Docs/Read.TXT", "Docs/sub/", "Docs/sub/deep.txt", "top.txt"}},
        {{"DOCS\\*"}, true, {"Docs/", "Docs/Read.TXT", "Docs/sub/", "Docs/sub/deep.txt"}},
        {{"img\\<p-q>?.png", "nothing"}, true, {"img/", "img/p1.png", "img/q2.png"}},
        {{"img\\<!p>*"}, true, {"img/", "img/q2.png"}},
        {{"top.txt", "*.png"}, true, {"top.txt", "img/", "img/p1.png", "img/q2.png"}},
    };
    for (const auto& c : cases) {
        // Each case needs its own harness, with an empty destination and a list without the
        // patterns of the case before.
        ExtractHarness h(b.build());
        h.Reader.DoAll = false;
        h.Reader.RecreateDirs = c.recreate;
        for (const auto& p : c.patterns) h.Reader.FilesList().Add(p);
        h.Run();
        // The folders of the files selected appear with them.
        EXPECT_EQ(Tree(h.Dest), c.expect) << (c.patterns.empty() ? "" : c.patterns[0]);
        EXPECT_EQ(h.Reader.FilesList().Count(), 0);
    }
}

// The archive order is c, a, b. The indexes in the events are positions in the sorted directory,
// not in the archive, so a.txt is reported as 0.
TEST(ExtractRun, SortModeOrdersTheEntries) {
    ZipBuilder b;
    b.add("c.txt", "c");
    b.add("a.txt", "a");
    b.add("b.txt", "b");
    ExtractHarness h(b.build());
    h.Reader.SortMode = ByName;
    EXPECT_EQ(h.Run(), 3);
    EXPECT_EQ(h.Lines("start"), (std::vector<std::string>{"start 0 a.txt", "start 1 b.txt", "start 2 c.txt"}));
    EXPECT_EQ(h.Reader.SortMode, ByName);
}

// An exception that leaves an entry ends the run: OnUnZipComplete still
// reports what was extracted, FilesList is emptied, the settings return.
TEST(ExtractRun, ExceptionFromAHandlerEndsTheRunAfterItsCleanUp) {
    ExtractHarness h(Sample().build());
    h.Reader.DoAll = false;
    h.Reader.FilesList().Add("*");
    // The first end event belongs to docs/a.txt at index 1. The folder at index 0 is already
    // counted by then, but the file whose handler raises is not, which gives "complete 1" although
    // the file is on disk.
    h.Reader.OnEndUnZip = [](TObject*, int, const std::string&) { throw EZipException("stop here"); };
    // The harness turns an exception into -1 and a last log line with its class and message, so
    // the state after the run can still be checked.
    EXPECT_EQ(h.Run(), -1);
    EXPECT_EQ(h.Log.back(), "raise EZipException stop here");
    EXPECT_EQ(h.Lines("complete"), std::vector<std::string>{"complete 1"});  // the folder entry
    EXPECT_EQ(h.Reader.FilesList().Count(), 0);
    EXPECT_FALSE(h.Reader.KeepZipOpen);
    EXPECT_EQ(Internals(h.Reader).CurrentActivity(), 0);
    EXPECT_FALSE(Internals(h.Reader).ArchiveFile());  // closed again
    EXPECT_EQ(ReadFileBytes(h.Out("docs/a.txt")), "alpha");  // it had passed its check
}

// An exception while the data is written (here from a progress handler)
// does not leave the half-written file behind.
TEST(ExtractRun, ExceptionWhileDecodingDeletesThePartlyWrittenFile) {
    ZipBuilder b;
    // The data fills more than three windows of 32,768 bytes, so the handler raises at the first
    // one with about two thirds still to come.
    b.add("big.txt", std::string(100000, 'x'), 8);
    ExtractHarness h(b.build());
    h.Reader.OnFilePercentDone = [](TObject*, int) { throw EZipException("cancel"); };
    EXPECT_EQ(h.Run(), -1);
    EXPECT_FALSE(PathExists(h.Out("big.txt")));
}

TEST(ExtractRun, EmptyDestDirIsTheCurrentFolder) {
    ExtractHarness h(Sample().build());
    h.Reader.SetDestDir("");
    // The current folder belongs to the whole process, so it has to be remembered before the
    // switch and set back before any result is compared.
    const std::string previous = GetCurrentDir();
    // chdir needs the folder to exist, and the run that could create it comes only afterwards.
    fs::create_directories(h.Dest);
    // A failed switch must end the test here, or the run would extract into whatever folder the
    // tests were started from.
    ASSERT_EQ(chdir(h.Dest.c_str()), 0);
    const int n = h.Run();
    ASSERT_EQ(chdir(previous.c_str()), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(Tree(h.Dest), (std::set<std::string>{"docs/", "docs/a.txt", "b.txt", "empty/"}));
    EXPECT_EQ(h.Lines("end"), (std::vector<std::string>{"end 1 docs/a.txt", "end 2 b.txt"}));
}

// The run restores what it switched, also when OnUnZipComplete raises or
// the set-up fails: the keep-open setting, the activity, the sort mode.
TEST(ExtractRun, SettingsComeBackOnEveryWayOut) {
    for (const char* way : {"complete raises", "set-up fails"}) {
        // Each way out gets its own harness, because the handler or the destination set for one
        // would disturb the other. The set-up case passes an explicit length, since a literal
        // holding a NUL would otherwise end at it.
        ExtractHarness h(Sample().build());
        if (way[0] == 'c')
            h.Reader.OnUnZipComplete = [](TObject*, int) { throw EZipException("late"); };
        else
            h.Reader.SetDestDir(h.Dest + std::string("\0x", 2));  // no folder can have this name
        EXPECT_EQ(h.Run(), -1) << way;
        EXPECT_FALSE(h.Reader.KeepZipOpen) << way;
        EXPECT_EQ(Internals(h.Reader).CurrentActivity(), 0) << way;
        EXPECT_FALSE(Internals(h.Reader).ArchiveFile()) << way;
    }
}

// An archive that is one disk of a set is read in archive order, whatever the
// sort mode, which is back in force afterwards.
TEST(ExtractRun, SpannedArchiveIsExtractedInArchiveOrder) {
    // Disk numbers count from 0. The entries, the central directory and the end record all name
    // disk 1, so the archive declares itself the second of a set while this one file holds
    // everything the run reads.
    ZipBuilder b;
    b.add("c.txt", "c").diskStart = 1;
    b.add("a.txt", "a").diskStart = 1;
    b.endThisDisk = 1;
    b.endCentralDisk = 1;
    ExtractHarness h(b.build());
    h.Reader.SortMode = ByName;
    EXPECT_EQ(h.Run(), 2);
    EXPECT_EQ(h.Lines("start"), (std::vector<std::string>{"start 0 c.txt", "start 1 a.txt"}));
    // In archive order index 0 would be c.txt; a.txt shows that the directory is sorted by name
    // again after the run.
    EXPECT_EQ(h.Reader.EntryFileName(0), "a.txt");
}

// Entries given up after the totals were announced leave the total; an entry
// skipped by OnStartUnZip stays in it. The last total percentage shows it.
TEST(ExtractRun, SkippedEntriesLeaveTheTotal) {
    // Both files have 1,000 bytes and only the second is extracted. If the first stays in the
    // total, the last figure is 1,000 of 2,000, or 50; if it leaves, it is 1,000 of 1,000, or 100.
    struct Case {
        const char* way;
        int lastTotal;
    } cases[] = {
        {"skipped by OnStartUnZip", 50}, {"kept by the overwrite rule", 100}, {"wrong password", 100},
        {"cannot be created", 100},      {"no decoder", 100},
    };
    for (const Case& c : cases) {
        ZipBuilder b;
        const std::string way = c.way;
        auto& first = b.add("first.txt", std::string(1000, 'f'), way == "no decoder" ? 7 : 0);
        // Bit 0 of the general purpose flags marks an entry as encrypted.
        if (way == "wrong password") first.flags = 0x0001;
        b.add("second.txt", std::string(1000, 's'));
        ExtractHarness h(b.build());
        h.Reader.OverwriteMode = Never;
        if (way == "skipped by OnStartUnZip")
            h.Reader.OnStartUnZip = [](TObject*, int i, std::string&, bool& skip) { skip = i == 0; };
        if (way == "kept by the overwrite rule") WriteFileBytes(h.Out("first.txt"), "old");
        if (way == "cannot be created") fs::create_directories(h.Out("first.txt"));
        // No percentage is -1, so a run without a single total event cannot pass.
        int last = -1;
        h.Reader.OnTotalPercentDone = [&](TObject*, int p) { last = p; };
        EXPECT_EQ(h.Run(), 1) << c.way;
        EXPECT_EQ(last, c.lastTotal) << c.way;
    }
}

// A wrong password names the entry by its stored path, a file that cannot be
// created by its output name: here the two differ by the stripped root.
TEST(EntryFailures, SkipReportsNameTheStoredPathOrTheOutputName) {
    ZipBuilder b;
    b.add("base/secret.txt", "s").flags = 0x0001;
    b.add("base/blocked.txt", "b");
    ExtractHarness h(b.build());
    h.Reader.SetRootDir("base\\");
    h.Reader.OverwriteMode = Always;
    // A folder standing at the output name keeps the file from being created. Always is set so
    // that no overwrite question comes into it.
    fs::create_directories(h.Out("blocked.txt"));
    EXPECT_EQ(h.Run(), 0);
    EXPECT_EQ(h.Lines("skip"), (std::vector<std::string>{"skip 0 srBadPassword base/secret.txt",
                                                          "skip 1 srCreateError blocked.txt"}));
}

TEST(EntryFailures, NameWithANulIsSkippedAndTheRunGoesOn) {
    ZipBuilder b;
    // The length is given because a plain literal would stop at the NUL and store just "a".
    b.add(std::string("a\0b.txt", 7), "x");
    b.add("next.txt", "next");
    ExtractHarness h(b.build());
    EXPECT_EQ(h.Run(), 1);
    // The 28 characters are the 21 of "skip 0 srCreateError " and the 7 of the name, NUL included.
    // The report must carry the whole name, not the part before the NUL.
    EXPECT_EQ(h.Lines("skip"), std::vector<std::string>{std::string("skip 0 srCreateError a\0b.txt", 28)});
    EXPECT_EQ(ReadFileBytes(h.Out("next.txt")), "next");
}

// ---- the overwrite rule ----

TEST(Overwrite, EveryModeAgainstOlderEqualAndNewerFiles) {
    // The seconds are even because DOS times move in steps of two; an odd value would not come
    // back equal in the rows that compare equal dates.
    const uint32_t entryDate = Dos(2021, 6, 15, 12, 30, 44);
    const uint32_t older = Dos(2021, 6, 14, 12, 30, 44), newer = Dos(2021, 6, 16, 12, 30, 44);
    struct Case {
        TUZOverwriteMode mode;
        uint32_t existing;
        bool replaced;
    } cases[] = {
        {Always, older, true},   {Always, entryDate, true},   {Always, newer, true},
        {Never, older, false},   {Never, entryDate, false},   {Never, newer, false},
        {ifNewer, older, true},  {ifNewer, entryDate, false}, {ifNewer, newer, false},
        {ifOlder, older, false}, {ifOlder, entryDate, false}, {ifOlder, newer, true},
    };
    for (const auto& c : cases) {
        ZipBuilder b;
        b.add("a.txt", "from archive").dosTime = entryDate;
        ExtractHarness h(b.build());
        h.Reader.OverwriteMode = c.mode;
        WriteFileBytes(h.Out("a.txt"), "existing");
        // The date has to be set after the content, because writing the file gives it the current
        // time.
        ASSERT_EQ(FileSetDate(h.Out("a.txt"), static_cast<int32_t>(c.existing)), 0);
        EXPECT_EQ(h.Run(), c.replaced ? 1 : 0) << c.mode << " " << c.existing;
        EXPECT_EQ(ReadFileBytes(h.Out("a.txt")), c.replaced ? "from archive" : "existing");
        EXPECT_EQ(h.Lines("skip"),
                  c.replaced ? std::vector<std::string>{} : std::vector<std::string>{"skip 0 srNoOverwrite a.txt"});
        // None of these four modes asks the user anything.
        EXPECT_TRUE(h.Lines("message").empty());
    }
}

// Modes that decide by the existing file alone skip it before decoding: a
// damaged entry that may not replace the file is not even checked.
TEST(Overwrite, ModesDecidedByTheExistingFileSkipBeforeDecoding) {
    const uint32_t entryDate = Dos(2021, 6, 15, 12, 30, 44), newer = Dos(2021, 6, 16, 12, 30, 44);
    for (TUZOverwriteMode mode : {Never, ifNewer}) {
        ZipBuilder b;
        auto& e = b.add("a.txt", "from archive");
        e.dosTime = entryDate;
        // This does not match the data, so decoding the entry would leave a badcrc line. That the
        // log has none shows the data was never checked.
        e.crc = 0x12345678;
        ExtractHarness h(b.build());
        h.Reader.OverwriteMode = mode;
        WriteFileBytes(h.Out("a.txt"), "existing");
        ASSERT_EQ(FileSetDate(h.Out("a.txt"), static_cast<int32_t>(newer)), 0);
        EXPECT_EQ(h.Run(), 0) << mode;
        EXPECT_EQ(h.Lines("skip"), std::vector<std::string>{"skip 0 srNoOverwrite a.txt"}) << mode;
        EXPECT_TRUE(h.Lines("badcrc").empty()) << mode;
        EXPECT_EQ(ReadFileBytes(h.Out("a.txt")), "existing");
    }
}

TEST(Overwrite, PromptAsksTheHandlerOrTheQuestion) {
    ZipBuilder b;
    b.add("docs/a.txt", "new");
    for (bool withHandler : {true, false}) {
        for (bool yes : {true, false}) {
            // OverwriteMode is left at its default here, which is the mode that asks.
            ExtractHarness h(b.build());
            WriteFileBytes(h.Out("docs/a.txt"), "old");
            if (withHandler)
                h.Reader.OnPromptForOverwrite = [&](TObject*, bool& ow, int i, std::string& name) {
                    // The flag is logged before it is changed, and the expected 0 shows that the
                    // handler starts from "do not replace". Keeping the file is therefore what a
                    // handler that does nothing gets.
                    h.Log.push_back("prompt " + std::to_string(i) + " " + h.Rel(name) + " " + std::to_string(ow));
                    ow = yes;
                };
            // 6 and 7 are the Yes and No results of a Windows message box. With a handler set they
            // play no part, as the question is then not shown.
            h.MessageAnswer = yes ? 6 : 7;
            EXPECT_EQ(h.Run(), yes ? 1 : 0);
            EXPECT_EQ(ReadFileBytes(h.Out("docs/a.txt")), yes ? "new" : "old");
            // The handler is given the output path, while the question names only the file without
            // its folder.
            const std::string asked = withHandler ? "prompt 0 docs/a.txt 0"
                                                  : "message 196 Replace existing file a.txt?|File Exists Alert|4";
            std::vector<std::string> expect = {"info 1 3", "start 0 docs/a.txt", asked};
            // The start event comes before the decision, so a kept file has a start line and then
            // a skip line in place of the end line.
            expect.push_back(yes ? "end 0 docs/a.txt" : "skip 0 srNoOverwrite docs/a.txt");
            expect.push_back(yes ? "complete 1" : "complete 0");
            EXPECT_EQ(h.Log, expect);
        }
    }
}

// Only the answer Yes replaces: No, Cancel, OK and no answer at all keep the
// file.
TEST(Overwrite, OnlyYesToTheQuestionReplaces) {
    ZipBuilder b;
    b.add("a.txt", "new");
    // In this order: no answer, OK, Cancel, Yes and No.
    for (int answer : {0, 1, 2, 6, 7}) {
        ExtractHarness h(b.build());
        WriteFileBytes(h.Out("a.txt"), "old");
        h.MessageAnswer = answer;
        EXPECT_EQ(h.Run(), answer == 6 ? 1 : 0) << answer;
        EXPECT_EQ(ReadFileBytes(h.Out("a.txt")), answer == 6 ? "new" : "old") << answer;
    }
}

TEST(Overwrite, LongQuestionIsCutAt300Characters) {
    ZipBuilder b;
    // The full question would be 22 characters of text, the 400 of the name and a question mark,
    // 423 in all. Cut at 300, it keeps 278 characters of the name.
    const std::string longName(400, 'n');
    b.add(longName, "x");
    ExtractHarness h(b.build());
    // The stored name is too long for a Linux file name: the entry is renamed
    // to one that exists, and the question still names the stored name.
    WriteFileBytes(h.Out(longName.substr(0, 200)), "");
    std::string asked;
    h.Reader.OverwriteMode = Prompt;
    // The new name given here is the one looked up for an existing file, so the rename has to
    // happen in this event to reach the question at all.
    h.Reader.OnStartUnZip = [&](TObject*, int, std::string& name, bool&) { name = h.Dest + "\\" + longName.substr(0, 200); };
    h.Reader.OnHandleMessage = [&](TObject*, int, const std::string& m1, const std::string&, uint32_t, int& a) {
        asked = m1;
        // Answering No keeps the run from writing anything; the test is only about the text.
        a = 7;
    };
    h.Run();
    EXPECT_EQ(asked.size(), 300u);
    EXPECT_EQ(asked.substr(0, 22), "Replace existing file ");
}

TEST(Overwrite, RenameFromThePromptIsTheOutputName) {
    ZipBuilder b;
    b.add("a.txt", "new");
    ExtractHarness h(b.build());
    WriteFileBytes(h.Out("a.txt"), "old");
    // The handler may agree and rename at once. The agreement then applies to the new name, and
    // the file that caused the prompt stays as it was.
    h.Reader.OnPromptForOverwrite = [&](TObject*, bool& ow, int, std::string& name) {
        ow = true;
        name = h.Dest + "\\renamed.txt";
    };
    EXPECT_EQ(h.Run(), 1);
    EXPECT_EQ(ReadFileBytes(h.Out("a.txt")), "old");
    EXPECT_EQ(ReadFileBytes(h.Out("renamed.txt")), "new");
    EXPECT_EQ(h.Lines("end"), std::vector<std::string>{"end 0 renamed.txt"});
}

TEST(Overwrite, EntryDateThatIsNoCalendarDateEndsTheRun) {
    ZipBuilder b;
    // 30 February fits the bit fields but is no date. ifNewer has to convert the entry's date to
    // compare it with the existing file, and that conversion raises.
    b.add("a.txt", "new").dosTime = Dos(2021, 2, 30, 10, 0, 0);
    ExtractHarness h(b.build());
    h.Reader.OverwriteMode = ifNewer;
    WriteFileBytes(h.Out("a.txt"), "old");
    EXPECT_EQ(h.Run(), -1);
    // The 19 characters cover "raise EConvertError"; the wording of the message after it is left
    // open.
    EXPECT_EQ(h.Log.back().substr(0, 19), "raise EConvertError");
    EXPECT_EQ(ReadFileBytes(h.Out("a.txt")), "old");
}

// ---- each way an entry can fail, one test each ----

TEST(EntryFailures, SkipFromOnStartUnZipCreatesNothing) {
    ZipBuilder b;
    b.add("sub/a.txt", "a");
    ExtractHarness h(b.build());
    h.Reader.OnStartUnZip = [](TObject*, int, std::string&, bool& skip) { skip = true; };
    EXPECT_EQ(h.Run(), 0);
    // A skip asked for by the handler is not reported as a skip event, and the start line is
    // missing because this handler replaced the logging one. The empty destination shows that the
    // event comes before the folder "sub" is created.
    EXPECT_EQ(h.Log, (std::vector<std::string>{"info 1 1", "complete 0"}));
    EXPECT_TRUE(Tree(h.Dest).empty());
}

TEST(EntryFailures, EncryptedEntryIsSkippedWithItsStoredName) {
    ZipBuilder b;
    b.add("docs/secret.txt", "secret").flags = 0x0001;
    b.add("plain.txt", "plain");
    ExtractHarness h(b.build());
    // The existing file would bring up the overwrite question in the default mode. The log has
    // none, so encryption is found before the overwrite rule is applied.
    WriteFileBytes(h.Out("docs/secret.txt"), "existing");
    EXPECT_EQ(h.Run(), 1);
    EXPECT_EQ(h.Log, (std::vector<std::string>{"info 2 11", "start 0 docs/secret.txt", "skip 0 srBadPassword docs/secret.txt",
                                               "start 1 plain.txt", "end 1 plain.txt", "complete 1"}));
    EXPECT_EQ(ReadFileBytes(h.Out("docs/secret.txt")), "existing");
}

TEST(EntryFailures, OutputFileThatCannotBeCreated) {
    ZipBuilder b;
    b.add("a.txt", "new");
    // A folder where the file should go.
    {
        ExtractHarness h(b.build());
        h.Reader.OverwriteMode = Always;
        fs::create_directories(h.Out("a.txt"));
        EXPECT_EQ(h.Run(), 0);
        EXPECT_EQ(h.Lines("skip"), std::vector<std::string>{"skip 0 srCreateError a.txt"});
        EXPECT_EQ(h.Reader.OutputErrorCode(), EISDIR);
    }
    // A read-only file: replaced only with ReplaceReadOnly.
    for (bool replace : {false, true}) {
        ExtractHarness h(b.build());
        h.Reader.OverwriteMode = Always;
        h.Reader.ReplaceReadOnly = replace;
        WriteFileBytes(h.Out("a.txt"), "old");
        ASSERT_EQ(FileSetAttr(h.Out("a.txt"), faReadOnly), 0);
        EXPECT_EQ(h.Run(), replace ? 1 : 0);
        EXPECT_EQ(ReadFileBytes(h.Out("a.txt")), replace ? "new" : "old");
        EXPECT_EQ(h.Lines("skip").size(), replace ? 0u : 1u);
        EXPECT_EQ(h.Reader.OutputErrorCode(), replace ? 0 : EACCES);
    }
    // A file where its folder should be.
    {
        ZipBuilder nested;
        nested.add("docs/a.txt", "new");
        ExtractHarness h(nested.build());
        WriteFileBytes(h.Out("docs"), "in the way");
        EXPECT_EQ(h.Run(), 0);
        EXPECT_EQ(h.Lines("skip"), std::vector<std::string>{"skip 0 srCreateError docs/a.txt"});
        EXPECT_EQ(h.Reader.OutputErrorCode(), ENOTDIR);
    }
}

// After a size that does not fit, OnBadCRC gives the CRC-32 of the bytes
// written: the windows before the one that would pass the declared size, or
// all of a short entry's data.
TEST(EntryFailures, BadCrcAfterABadSizeIsThatOfTheBytesWritten) {
    std::string data;
    for (int i = 0; i < 40000; ++i) data += static_cast<char>('a' + (i * 7 + i / 13) % 26);
    const struct {
        const char* what;
        uint32_t declared;
        size_t written;
    } cases[] = {{"too long", 35000, 32768}, {"too short", 50000, 40000}};
    for (const auto& c : cases) {
        for (uint16_t method : {0, 8}) {
            ZipBuilder b;
            b.add("lies.txt", data, method).uncompressedSize = c.declared;
            ExtractHarness h(b.build());
            EXPECT_EQ(h.Run(), 0) << c.what;
            char line[64];
            snprintf(line, sizeof line, "badcrc 0 %08x %08x", Crc32(data.substr(0, c.written)), Crc32(data));
            EXPECT_EQ(h.Lines("badcrc"), std::vector<std::string>{line}) << c.what << method;
        }
    }
}

// Methods without a decoder (here: all but stored and deflated) are reported
// and not extracted, whatever their stored CRC-32; an existing file stays.
// A stored CRC-32 other than 0 also fires OnBadCRC, for callers that count
// failures by events.
TEST(EntryFailures, MethodWithoutDecoderIsReportedAndNotExtracted) {
    for (uint16_t method : {7, 9, 12, 14}) {
        for (bool crcZero : {false, true}) {
            ZipBuilder b;
            auto& e = b.add("m.bin", "some data", method);
            if (crcZero) e.crc = 0;
            b.add("next.txt", "next");
            ExtractHarness h(b.build());
            WriteFileBytes(h.Out("m.bin"), "existing");
            // With Always the overwrite rule would let the file go, so its survival shows that a
            // missing decoder is noticed before the output file is opened.
            h.Reader.OverwriteMode = Always;
            EXPECT_EQ(h.Run(), 1) << method;
            EXPECT_EQ(h.Lines("message"), std::vector<std::string>{"message 197 Unknown Compression Method|Zip Error|0"})
                << method;
            // A known CRC-32 makes the failure an event too, with nothing computed.
            char badcrc[64];
            // The computed half is eight zeros because nothing was decoded. With a stored CRC-32
            // of 0 no such line is expected, and the message alone reports the failure.
            snprintf(badcrc, sizeof badcrc, "badcrc 0 00000000 %08x", Crc32("some data"));
            EXPECT_EQ(h.Lines("badcrc"), crcZero ? std::vector<std::string>{} : std::vector<std::string>{badcrc})
                << method;
            EXPECT_EQ(ReadFileBytes(h.Out("m.bin")), "existing");
            EXPECT_EQ(ReadFileBytes(h.Out("next.txt")), "next");
        }
    }
}

TEST(EntryFailures, NameThatDecodesToNothingIsReportedByItsStoredBytes) {
    ZipBuilder b;
    // The byte FF occurs nowhere in valid UTF-8, so the flagged name decodes to an empty one.
    b.add("\xFF\xFE.txt", "x").flags = 0x0800;  // flagged UTF-8, but it is not
    ExtractHarness h(b.build());
    h.Reader.RecreateDirs = false;  // it is no folder entry, so it is selected all the same
    EXPECT_EQ(h.Run(), 0);
    // There is no start event: without a name there is no output path to offer, and the entry
    // fails before OnStartUnZip. It still counts in the announced total.
    EXPECT_EQ(h.Log, (std::vector<std::string>{"info 1 1", "skip 0 srCreateError \xFF\xFE.txt", "complete 0"}));
    EXPECT_TRUE(Tree(h.Dest).empty());
}

TEST(EntryFailures, NegativeDeclaredSizeFailsTheEntry) {
    ZipBuilder b;
    auto& e = b.add("neg.bin", "abc");
    // All ones in the 32-bit field refers the reader to the Zip64 extra field. The value there has
    // only its top bit set, which is negative as a signed 64-bit size.
    e.uncompressedSize = 0xFFFFFFFF;
    e.localUncompressedSize = 3;
    e.centralExtra = Zip64Extra(0x8000000000000000ull);
    b.add("ok.txt", "ok");
    ExtractHarness h(b.build());
    EXPECT_EQ(h.Run(), 1);
    EXPECT_EQ(h.Lines("skip"), std::vector<std::string>{"skip 0 srCreateError neg.bin"});
    EXPECT_FALSE(PathExists(h.Out("neg.bin")));
}

// ---- the output folder ----

TEST(OutputFolder, HostileNamesStayInsideTheDestination) {
    // Parts that are "." or ".." are dropped, not resolved, so "a/../../x4" lands in a/x4. A drive
    // prefix goes as well, and the server and share of a network path become ordinary folders. A
    // name whose last part is ".." leaves no file name and is skipped.
    struct Case {
        const char* stored;
        const char* lands;  // nullptr: skipped
    } cases[] = {
        {"../x1", "x1"},           {"/abs", "abs"},          {"C:\\x2", "x2"},     {"C:x3", "x3"},
        {"a/../../x4", "a/x4"},    {"..", nullptr},          {"a/..", nullptr},    {"./x5", "x5"},
        {"\\\\srv\\share\\x6", "srv/share/x6"},              {"a/./b/x7", "a/b/x7"},
        {"..\\..\\x8", "x8"},
    };
    for (bool recreate : {true, false}) {
        for (const auto& c : cases) {
            ZipBuilder b;
            b.add(c.stored, "data");
            ExtractHarness h(b.build());
            h.Reader.RecreateDirs = recreate;
            h.Run();
            // Nothing beside the archive and the destination.
            EXPECT_EQ(Tree(h.Dir.Path()).count("a.zip"), 1u);
            // The scan starts one level above the destination, so a file that climbed out of it by
            // one step would be listed here.
            for (const auto& p : Tree(h.Dir.Path()))
                EXPECT_TRUE(p == "a.zip" || p.compare(0, 4, "out/") == 0) << c.stored << " wrote " << p;
            if (c.lands == nullptr) {
                EXPECT_TRUE(Tree(h.Dest).empty()) << c.stored;
                EXPECT_EQ(h.Lines("skip").size(), 1u) << c.stored;
                continue;
            }
            std::string expect = c.lands;
            // Without a slash rfind gives npos, and npos + 1 wraps to 0, so "x1" stays whole while
            // "a/x4" becomes "x4".
            if (!recreate) expect = expect.substr(expect.rfind('/') + 1);
            EXPECT_EQ(ReadFileBytes(h.Out(expect)), "data") << c.stored << " recreate " << recreate;
        }
    }
}

TEST(OutputFolder, RootDirIsStrippedFromStoredFolders) {
    ZipBuilder b;
    b.add("base/sub/a.txt", "a");
    b.add("other/b.txt", "b");
    ExtractHarness h(b.build());
    // The root is given with a backslash and still matches stored slashes. An entry outside it,
    // such as other/b.txt, keeps its folders.
    h.Reader.SetRootDir("base\\");
    EXPECT_EQ(h.Run(), 2);
    EXPECT_EQ(Tree(h.Dest), (std::set<std::string>{"sub/", "sub/a.txt", "other/", "other/b.txt"}));
}

// A ":" is an ordinary character of a file name; only a drive letter at the
// start of a name is a drive. A name with data is a file whatever it looks
// like, and a name that leaves no file name is skipped and not counted.
TEST(OutputFolder, ColonsDrivesAndFolderNamesWithData) {
    const std::string notes = "hello, notes\n", twelve = "twelve bytes";
    struct Case {
        std::string stored, data;
        std::set<std::string> tree;  // below the destination
        std::string file;            // the file written, "" for none
        std::string flat;            // where it lands without RecreateDirs ("" skipped or left out)
    } cases[] = {
        {"notes:", notes, {"notes:"}, "notes:", "notes:"},
        {"c:", twelve, {}, "", ""},
        {"c:x", "x", {"x"}, "x", "x"},
        {"c:/y", "y", {"y"}, "y", "y"},
        {"c:\\z", "z", {"z"}, "z", "z"},
        {"/f:q", "q", {"q"}, "q", "q"},
        {"1:w", "w", {"1:w"}, "1:w", "1:w"},
        {"a:b/c:", "abc", {"b/", "b/c:"}, "b/c:", "c:"},
        {"dir/c:x", "dcx", {"dir/", "dir/c:x"}, "dir/c:x", "c:x"},
        {"dir/n:o/p", "p", {"dir/", "dir/n:o/", "dir/n:o/p"}, "dir/n:o/p", "p"},
        {"empty:", "", {"empty:"}, "empty:", "empty:"},
        {"h:", "", {}, "", ""},
        {"dir/", "", {"dir/"}, "", ""},
        {"g:/", "", {}, "", ""},   // the destination itself
        {"data/", notes, {"data/"}, "", ""},
        {"sub/data/", notes, {"sub/", "sub/data/"}, "", ""},
    };
    for (bool recreate : {true, false}) {
        for (const auto& c : cases) {
            ZipBuilder b;
            b.add(c.stored, c.data);
            ExtractHarness h(b.build());
            h.Reader.RecreateDirs = recreate;
            const int count = h.Run();
            const bool folder = !c.stored.empty() && c.stored.back() == '/' && c.data.empty();
            const std::string lands = recreate ? c.file : c.flat;
            const std::string what = c.stored + (recreate ? "" : " flat");
            if (!lands.empty()) {
                EXPECT_EQ(count, 1) << what;
                EXPECT_EQ(ReadFileBytes(h.Out(lands)), c.data) << what;
                EXPECT_TRUE(h.Lines("skip").empty()) << what;
            } else if (folder) {
                EXPECT_EQ(count, recreate ? 1 : 0) << what;
                EXPECT_TRUE(h.Lines("skip").empty()) << what;
            } else {
                EXPECT_EQ(count, 0) << what;
                EXPECT_EQ(h.Lines("skip"), std::vector<std::string>{"skip 0 srCreateError " + c.stored}) << what;
                EXPECT_TRUE(h.Lines("start").empty()) << what;
            }
            if (recreate) {
                EXPECT_EQ(Tree(h.Dest), c.tree) << what;
            }
        }
    }
}

// A directory entry of a streaming writer that deflates everything holds the
// two bytes of an empty stream: it declares no data, so it is a folder.
TEST(OutputFolder, FolderEntryWithAnEmptyDeflateStreamIsAFolder) {
    ZipBuilder b;
    b.add("META-INF/", "", 8);
    b.add("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n", 8);
    ExtractHarness h(b.build());
    EXPECT_EQ(h.Run(), 2);
    EXPECT_EQ(Tree(h.Dest), (std::set<std::string>{"META-INF/", "META-INF/MANIFEST.MF"}));
}

// Patterns match the stored name as it is, colons and all.
TEST(ExtractRun, FilesListMatchesTheStoredNameWithItsColons) {
    ZipBuilder b;
    b.add("notes:", "n");
    b.add("dir/n:o", "o");
    b.add("c:x", "x");
    for (const char* pattern : {"notes:", "dir\\n:o", "c:x"}) {
        ExtractHarness h(b.build());
        h.Reader.DoAll = false;
        h.Reader.FilesList().Add(pattern);
        EXPECT_EQ(h.Run(), 1) << pattern;
        EXPECT_EQ(h.Log.front(), "info 1 1") << pattern;
    }
}

// ---- dates and attributes ----

TEST(Attributes, DateFirstThenOnlyTheReadOnlyBitOnFiles) {
    ZipBuilder b;
    // In the low byte 0x01 is the read-only bit and 0x10 the folder bit. The folder entry comes
    // before ro/a.txt, so taking its read-only bit literally would keep that file from being
    // created in it.
    b.add("ro/", "").externalAttrs = 0x11;     // a read-only folder
    b.add("ro/a.txt", "a").externalAttrs = 0x01;
    // The upper 16 bits hold a Unix mode, which must be ignored: the entry becomes a regular file
    // and not a link.
    b.add("link", "target").externalAttrs = 0xA1FF0000u;  // a Unix symlink's mode
    b.add("world.txt", "w").externalAttrs = 0x81FF0000u;  // rwxrwxrwx
    b.add("d.txt", "d").dosTime = Dos(2001, 2, 3, 4, 5, 6);
    for (bool retain : {true, false}) {
        ExtractHarness h(b.build());
        h.Reader.RetainAttributes = retain;
        EXPECT_EQ(h.Run(), 5);
        EXPECT_EQ(IsReadOnlyFile(h.Out("ro/a.txt")), retain);
        struct stat st;
        ASSERT_EQ(stat(h.Out("ro").c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IWUSR);
        // lstat looks at the name itself; stat would follow a link and could report its target as
        // a regular file.
        ASSERT_EQ(lstat(h.Out("link").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        ASSERT_EQ(stat(h.Out("world.txt").c_str(), &st), 0);
        // The mask leaves the write bits of group and others together with the set-id and sticky
        // bits, and every one of them has to be 0.
        EXPECT_EQ(st.st_mode & 07777 & ~0755u, 0u) << std::oct << st.st_mode;  // no world write, no x bits added
        EXPECT_EQ(FileAge(h.Out("d.txt")), static_cast<int32_t>(Dos(2001, 2, 3, 4, 5, 6)));
        // The read-only file got its date before it became read-only.
        EXPECT_EQ(FileAge(h.Out("ro/a.txt")), static_cast<int32_t>(kDefaultDosTime));
    }
}

// A stored date outside what the calendar has is clamped before it is set.
TEST(Attributes, DateOutOfRangeIsClamped) {
    // Each field is brought into range by itself: year 2107 to 2099, month 15 to 12, day 0 to 1,
    // hour 31 to 23, minute 63 to 59 and second 62 to 58.
    ZipBuilder b;
    // 2107, month 15, day 0, 31:63:62.
    b.add("late.txt", "l").dosTime = (127u << 25) | (15u << 21) | (0u << 16) | (31u << 11) | (63u << 5) | 31u;
    ExtractHarness h(b.build());
    EXPECT_EQ(h.Run(), 1);
    // Years from 2044 on set bit 31, so the date is negative as a signed number and the expected
    // value needs the same cast as FileAge's result.
    EXPECT_EQ(FileAge(h.Out("late.txt")), static_cast<int32_t>(Dos(2099, 12, 1, 23, 59, 58)));
}

// The read-only bit and the failing CRC-32 meet in one entry: the attribute must not keep the bad
// file from being removed, whichever of the two is dealt with first.
TEST(Attributes, ReadOnlyFileThatFailsItsCheckIsDeletedAllTheSame) {
    ZipBuilder b;
    auto& e = b.add("ro.txt", "data");
    e.externalAttrs = 0x01;
    e.crc = 0x12345678;
    ExtractHarness h(b.build());
    EXPECT_EQ(h.Run(), 0);
    EXPECT_EQ(h.Lines("badcrc").size(), 1u);
    EXPECT_FALSE(PathExists(h.Out("ro.txt")));
}

// Two layouts that keep sizes away from the usual header fields: Zip64 puts them in an extra
// field, and a data descriptor puts them after the compressed data. Both entries are deflated, and
// the archive also ends with a Zip64 end record.
TEST(Extract, Zip64EntriesAndDataDescriptors) {
    ZipBuilder b;
    b.add("z64.txt", std::string(70000, 'q'), 8).zip64 = true;
    b.add("dd.txt", "described", 8).dataDescriptor = true;
    b.zip64End = true;
    ExtractHarness h(b.build());
    EXPECT_EQ(h.Run(), 2);
    EXPECT_EQ(ReadFileBytes(h.Out("z64.txt")), std::string(70000, 'q'));
    EXPECT_EQ(ReadFileBytes(h.Out("dd.txt")), "described");
}

// ---- output files and the system ----

// Whether output files in Folder are written unnamed (O_TMPFILE) here; on
// the file systems known to have it they must be.
bool UnnamedFilesIn(const std::string& Folder) {
    TFolderHandle folder(Folder);
    int error = 0;
    const auto probe = TOutputFileStream::Create(folder.Handle(), "probe", Folder + "/probe", false, 8192, error);
    const bool unnamed = probe && probe->Unnamed();
    struct statfs fs;
    const long kExt4 = 0xEF53, kTmpfs = 0x01021994, kXfs = 0x58465342, kBtrfs = 0x9123683E;
    if (statfs(Folder.c_str(), &fs) == 0 &&
        (fs.f_type == kExt4 || fs.f_type == kTmpfs || fs.f_type == kXfs || fs.f_type == kBtrfs)) {
        EXPECT_TRUE(unnamed) << "no unnamed output file on a file system that has O_TMPFILE";
    }
    return unnamed;
}

bool AsTheMachineIs() { return true; }

// A run killed in the middle of an entry leaves the existing file of its
// name as it was and nothing else: no temporary file where the file system
// has unnamed files, one where it has not (here: without /proc).
TEST(OutputFiles, AKilledRunLeavesNothingAtTheName) {
    for (bool withoutProc : {false, true}) {
        ZipBuilder b;
        b.add("big.bin", std::string(300000, 'b'), 8);
        ExtractHarness h(b.build());
        h.Reader.OverwriteMode = Always;
        fs::create_directories(h.Dest);
        WriteFileBytes(h.Out("big.bin"), "old");
        const bool unnamed = !withoutProc && UnnamedFilesIn(h.Dest);
        const int status = RunInChild(withoutProc ? HideProc : AsTheMachineIs, [&] {
            h.Reader.OnFilePercentDone = [](TObject*, int percent) {
                if (percent > 30) raise(SIGKILL);
            };
            h.Run();
        });
        if (ChildSkipped(status)) continue;  // no mount namespace to hide /proc in
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << withoutProc << " " << status;
        EXPECT_EQ(ReadFileBytes(h.Out("big.bin")), "old") << withoutProc;
        std::set<std::string> left = Tree(h.Dest);
        left.erase("big.bin");
        EXPECT_EQ(left.size(), unnamed ? 0u : 1u) << withoutProc;
        for (const std::string& name : left) EXPECT_EQ(name.rfind(".ombrel-", 0), 0u) << name;
    }
}

// A full file system and a file-size limit are write errors: the run ends
// with ECantWriteUCF (the process is not killed: SIGXFSZ is ignored), the
// system's reason is kept, and nothing is left of the entry. A write fails
// in a whole window, or when the buffer of a small entry is written out.
TEST(OutputFiles, WriteFailuresEndTheRunWithTheSystemsReason) {
    const struct {
        const char* what;
        uint32_t fill;  // an entry written before, filling the file system
        uint32_t size;  // the entry that fails
        bool limit;     // a file-size limit instead of a small file system
        int error;
    } cases[] = {
        {"full, in a window", 0, 200000, false, ENOSPC},
        {"full, in the buffer", 60000, 6000, false, ENOSPC},
        {"file-size limit", 0, 200000, true, EFBIG},
    };
    for (const auto& c : cases) {
        ZipBuilder b;
        b.add("small.txt", "ok");
        if (c.fill) b.add("fill.bin", std::string(c.fill, 'f'));
        b.add("big.bin", std::string(c.size, 'w'), 8);
        b.add("after.txt", "after");
        ExtractHarness h(b.build());
        fs::create_directories(h.Dest);
        const std::string dest = h.Dest;
        auto setup = [&] {
            if (!c.limit) return MountSmallTmpfs(dest, "64k");
            const struct rlimit limit = {65536, 65536};
            return setrlimit(RLIMIT_FSIZE, &limit) == 0;
        };
        const int status = RunInChild(setup, [&] {
            EXPECT_EQ(h.Run(), -1) << c.what;
            EXPECT_EQ(h.Lines("raise"), std::vector<std::string>{"raise ECantWriteUCF Cant write uncompressed file"})
                << c.what;
            EXPECT_EQ(h.Reader.OutputErrorCode(), c.error) << c.what << " " << h.Reader.OutputErrorCode();
            std::set<std::string> expected = {"small.txt"};
            if (c.fill) expected.insert("fill.bin");
            EXPECT_EQ(Tree(h.Dest), expected) << c.what;
        });
        if (ChildSkipped(status)) {
            std::printf("skipped (%s): no small file system could be mounted\n", c.what);
            continue;
        }
        EXPECT_TRUE(ChildPassed(status)) << c.what << " " << status;
    }
}

}  // namespace
