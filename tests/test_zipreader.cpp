// The reader component: defaults, copying, the index checks, the message
// hook and texts, the archive name and destination setters with their
// dialogs, and the drive-type test.
#include <gtest/gtest.h>

#include "platform/core/DriveType.h"
#include "platform/core/Files.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/MessageBox.h"
#include "support/ReaderAccess.h"
#include "support/TestFiles.h"
#include "support/ZipBuilder.h"
#include "zip/ZipReader.h"

namespace {

// Every test leaves the platform hooks as it found them.
class ReaderTest : public ::testing::Test {
protected:
    // The hooks are lambdas that capture locals of a test by reference, so one left installed
    // would write to variables that no longer exist.
    void TearDown() override {
        SetOpenDialogHook(nullptr);
        SetSelectDirectoryHook(nullptr);
        SetMessageBoxHook(nullptr);
        ClearRemovableDrives();
    }
    // An archive of two stored entries on disk, its directory loaded.
    void LoadSample(TZipReader& r) {
        // The ASSERT here ends only this helper, not the calling test. The path is kept in the
        // fixture so that a test can set the same name again.
        ZipBuilder b;
        b.add("a.txt", "alpha");
        b.add("docs/b.txt", "beta");
        path = dir / "sample.zip";
        WriteFileBytes(path, b.build());
        r.SetZipName(path);
        r.LoadZipDirectory();
        ASSERT_EQ(r.EntryCount(), 2);
    }
    // A directory rebuilt from the local headers: the archive has no end
    // record.
    void LoadDamaged(TZipReader& r) {
        // The reader keeps izAssumeBad afterwards, so a later load on the same reader also runs in
        // that mode.
        ZipBuilder b;
        b.add("a.txt", "alpha");
        b.writeEnd = false;
        const std::string damaged = dir / "damaged.zip";
        WriteFileBytes(damaged, b.build());
        r.IncompleteZipMode = izAssumeBad;
        r.SetZipName(damaged);
        r.LoadZipDirectory();
        ASSERT_TRUE(Internals(r).ArchiveDamaged());
    }
    // The three parts of an Info-ZIP split set.
    static void LoadSplitSet(TZipReader& r) {
        // Reads fixed test data, not the temporary folder, so it needs no fixture state and can be
        // static.
        r.SetZipName(std::string(OMBREL_TEST_DATA) + "/disks/standard/book.zip");
        r.LoadZipDirectory();
        ASSERT_EQ(Internals(r).DiskCount(), 3);
    }
    TempDir dir;
    // Empty until LoadSample has run.
    std::string path;
};

TEST_F(ReaderTest, NewComponentHasTheDefaults) {
    TZipReader r(nullptr);
    EXPECT_EQ(r.ThisVersion(), 451);
    EXPECT_EQ(r.ThisBuild(), 1);
    EXPECT_EQ(r.ThisReleaseLevel(), "Release");
    EXPECT_EQ(r.ZipName(), "");
    EXPECT_EQ(r.DestDir(), "");
    EXPECT_EQ(r.RootDir(), "");
    EXPECT_EQ(r.SortMode, ByNone);
    EXPECT_FALSE(r.RecreateDirs);
    EXPECT_EQ(r.OverwriteMode, Prompt);
    EXPECT_FALSE(r.DoAll);
    EXPECT_EQ(r.IncompleteZipMode, izAssumeMulti);
    EXPECT_FALSE(r.KeepZipOpen);
    EXPECT_TRUE(r.DoProcessMessages);
    EXPECT_TRUE(r.RetainAttributes);
    EXPECT_FALSE(r.ReplaceReadOnly);
    EXPECT_FALSE(r.FlushFilesOnClose);
    EXPECT_EQ(r.BlockMode, bmStandard);
    EXPECT_EQ(r.OEMConvert, oemAlways);
    EXPECT_TRUE(r.VerifyVolumeLabels());
    EXPECT_EQ(r.MultiDiskMode(), mdNone);
    EXPECT_EQ(Internals(r).DiskCount(), 1);
    EXPECT_EQ(Internals(r).CurrentDisk(), 0);
    EXPECT_EQ(Internals(r).CurrentActivity(), 0);
    EXPECT_EQ(Internals(r).StreamBufferSize(), 8192);
    EXPECT_EQ(Internals(r).ArchiveFileDate(), 0);
    EXPECT_EQ(Internals(r).EntryList(), nullptr);
    EXPECT_EQ(Internals(r).SortedView(), nullptr);
    EXPECT_EQ(Internals(r).ArchiveFile(), nullptr);
    // The scratch record exists before any archive is loaded. ASSERT stops the test here because
    // the next line dereferences the pointer.
    ASSERT_NE(Internals(r).ScratchHeader(), nullptr);
    EXPECT_EQ(Internals(r).ScratchHeader()->FOemMode, oemAlways);
    EXPECT_EQ(r.FilesList().Count(), 0);
    EXPECT_EQ(r.RelativePathList().Count(), 0);
    EXPECT_EQ(r.EntryCount(), 0);
    EXPECT_EQ(r.ArchiveComment(), "");  // no file touched: there is no name
}

TEST_F(ReaderTest, VersionSettersIgnoreTheValue) {
    TZipReader r(nullptr);
    r.SetThisVersion(5);
    r.SetThisBuild(7);
    r.SetThisReleaseLevel("Beta");
    EXPECT_EQ(r.ThisVersion(), 451);
    EXPECT_EQ(r.ThisBuild(), 1);
    EXPECT_EQ(r.ThisReleaseLevel(), "Release");
}

TEST_F(ReaderTest, OwnerFreesTheComponent) {
    auto owner = std::make_unique<TComponent>(nullptr);
    // The owner deletes the reader, so it must be created with new and not be deleted or used
    // after owner.reset().
    auto* r = new TZipReader(owner.get());
    EXPECT_EQ(r->Owner(), owner.get());
    LoadSample(*r);
    r->KeepZipOpen = true;
    // This second load runs with KeepZipOpen set, so the reader still holds its file when the
    // owner deletes it.
    r->LoadZipDirectory();
    owner.reset();  // frees the reader with its open file and records (ASan checks)
}

TEST_F(ReaderTest, LoadedCopiesOemConvertIntoTheScratchRecord) {
    TZipReader r(nullptr);
    r.OEMConvert = oemFlexible;
    // OEMConvert is a plain field, and assigning it does not reach the scratch record, which was
    // filled with oemAlways at construction. Loaded carries the value over, and records made later
    // start with it too.
    r.Loaded();
    EXPECT_EQ(Internals(r).ScratchHeader()->FOemMode, oemFlexible);
    // The caller owns the record that NewHeaderRecord returns, hence the unique_ptr.
    EXPECT_EQ(std::unique_ptr<TZipHeaderInfo>(Internals(r).NewHeaderRecord())->FOemMode, oemFlexible);
}

TEST_F(ReaderTest, IndexedAccessorsCheckTheIndex) {
    // A new reader has no entry list at all, so the index must be refused before the list is used;
    // even 0 is out of range.
    TZipReader fresh(nullptr);
    try {
        fresh.EntryFileName(0);
        FAIL() << "no exception";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "Index 0 is out of range");
    }
    TZipReader r(nullptr);
    LoadSample(r);
    // The entry was added as docs/b.txt; the accessor gives the name without its folder.
    EXPECT_EQ(r.EntryFileName(1), "b.txt");
    // With two entries the valid indexes are 0 and 1, so these are the nearest bad values on
    // either side.
    for (int bad : {-1, 2}) {
        EXPECT_THROW(r.EntryFileName(bad), EListError) << bad;
        EXPECT_THROW(r.EntryComment(bad), EListError) << bad;
        try {
            r.SetEntryComment(bad, "x");
            FAIL() << "no exception";
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), "Index " + std::to_string(bad) + " is out of range");
        }
    }
    EXPECT_FALSE(Internals(r).EndRecord()->FChanged);  // a refused write changes nothing
}

// The source gets a value other than the default in each setting, so that a copied setting can be
// told from one left alone. The target has an archive loaded, to show that Assign touches the
// settings and not the directory.
TEST_F(ReaderTest, AssignCopiesSettingsAsPlainValues) {
    TZipReader src(nullptr);
    src.SetComponentState(csDesigning);  // the name is stored without a dialog
    src.SetZipName("pick?");
    // Design state is switched off again so that the setters below run as they do in a running
    // program.
    src.SetComponentState(0);
    src.SetDestDir("out\\");
    src.SetRootDir("Docs");
    src.SortMode = ByName;
    src.RecreateDirs = true;
    src.OverwriteMode = Always;
    src.FilesList().Add("*.txt");
    src.DoAll = true;
    src.IncompleteZipMode = izAssumeBad;
    src.KeepZipOpen = true;
    src.DoProcessMessages = false;
    src.RetainAttributes = false;
    src.ReplaceReadOnly = true;
    src.FlushFilesOnClose = true;
    src.BlockMode = bmClassic;
    src.OEMConvert = oemNever;
    int fired = 0;
    src.OnUnZipComplete = [&](TObject*, int) { ++fired; };
    src.OnHandleMessage = [&](TObject*, int, const std::string&, const std::string&, uint32_t, int&) {};

    TZipReader r(nullptr);
    LoadSample(r);
    bool dialog = false;
    // The assignment inside the return both records the call and accepts the dialog.
    SetOpenDialogHook([&](TOpenDialog&) { return dialog = true; });
    r.Assign(&src);
    // Passing "pick?" through SetZipName would have opened the dialog and dropped the loaded
    // entries. Assign stores the name directly, which is also why the stem below still belongs to
    // sample.zip.
    EXPECT_FALSE(dialog);
    EXPECT_EQ(r.ZipName(), "pick?");
    EXPECT_EQ(r.EntryCount(), 2);  // the loaded directory stays
    EXPECT_EQ(Internals(r).ArchiveStem(), dir / "sample");  // not recomputed
    EXPECT_EQ(r.DestDir(), "out");
    // SetRootDir added the backslash in the source, and the copy receives the finished line.
    EXPECT_EQ(r.RootDir(), "Docs\\");
    ASSERT_EQ(r.RelativePathList().Count(), 1);
    EXPECT_EQ(r.SortMode, ByName);
    EXPECT_TRUE(r.RecreateDirs);
    EXPECT_EQ(r.OverwriteMode, Always);
    ASSERT_EQ(r.FilesList().Count(), 1);
    EXPECT_TRUE(r.DoAll);
    EXPECT_EQ(r.IncompleteZipMode, izAssumeBad);
    EXPECT_TRUE(r.KeepZipOpen);
    EXPECT_FALSE(r.DoProcessMessages);
    EXPECT_FALSE(r.RetainAttributes);
    EXPECT_TRUE(r.ReplaceReadOnly);
    // Not copied.
    EXPECT_FALSE(r.FlushFilesOnClose);
    EXPECT_EQ(r.BlockMode, bmStandard);
    EXPECT_EQ(r.OEMConvert, oemAlways);
    EXPECT_FALSE(r.OnHandleMessage);
    ASSERT_TRUE(r.OnUnZipComplete);
    // The handler is copied as a callable, so calling it through the target counts in the variable
    // captured for the source.
    r.OnUnZipComplete(&r, 0);
    EXPECT_EQ(fired, 1);

    // The copy is of the lines: later changes to the source stay there.
    src.FilesList().Add("*.bin");
    EXPECT_EQ(r.FilesList().Count(), 1);
    TStringList list;
    list.Add("one");
    // SetFilesList copies the lines as well, so the caller's list may change or go away
    // afterwards.
    r.SetFilesList(list);
    list.Add("two");
    EXPECT_EQ(r.FilesList().Count(), 1);
}

TEST_F(ReaderTest, AssignFromAnotherClassIsAConversionError) {
    TZipReader r(nullptr);
    // The destination set here must survive both failures: an object of the wrong class, or null,
    // is refused before any setting is overwritten.
    r.SetDestDir("keep");
    TStringList other;
    EXPECT_THROW(r.Assign(&other), EConvertError);
    EXPECT_THROW(r.Assign(nullptr), EConvertError);
    EXPECT_EQ(r.DestDir(), "keep");
}

TEST_F(ReaderTest, ClearArchiveStateForgetsTheArchive) {
    TZipReader r(nullptr);
    // A split set kept open, with a changed comment.
    LoadSplitSet(r);
    r.KeepZipOpen = true;
    r.LoadZipDirectory();
    ASSERT_NE(Internals(r).ArchiveFile(), nullptr);
    ASSERT_EQ(r.MultiDiskMode(), mdSplitFiles);
    // Marks the end record as changed and gives it a comment length, and the clear has to undo
    // both.
    r.SetArchiveComment("changed");
    Internals(r).ClearArchiveState();
    EXPECT_EQ(Internals(r).ArchiveFile(), nullptr);
    EXPECT_EQ(Internals(r).EntryList(), nullptr);
    EXPECT_EQ(Internals(r).SortedView(), nullptr);
    EXPECT_EQ(r.EntryCount(), 0);
    EXPECT_FALSE(Internals(r).EndRecord()->FChanged);
    EXPECT_EQ(Internals(r).EndRecord()->FCommentLength, 0);
    EXPECT_FALSE(Internals(r).ArchiveDamaged());
    EXPECT_EQ(Internals(r).ArchiveFileDate(), 0);
    EXPECT_EQ(Internals(r).DiskCount(), 1);
    EXPECT_EQ(r.MultiDiskMode(), mdNone);
    EXPECT_EQ(r.ZipName(), "");
    EXPECT_TRUE(r.KeepZipOpen);  // settings stay

    // A directory rebuilt from the local headers.
    LoadDamaged(r);
    // The same reader was loaded again after the first clear, so clearing leaves it usable for
    // another archive.
    Internals(r).ClearArchiveState();
    EXPECT_FALSE(Internals(r).ArchiveDamaged());
    EXPECT_EQ(Internals(r).EntryList(), nullptr);
}

TEST_F(ReaderTest, ClearArchiveStateFreesASeparateSortedView) {
    TZipReader r(nullptr);
    LoadSample(r);
    r.ApplySortMode(ByName);
    // Makes sure that the sorted view is a list object of its own, so that the clear has two lists
    // to free and not one list under two names.
    ASSERT_NE(Internals(r).SortedView(), Internals(r).EntryList());
    Internals(r).ClearArchiveState();  // ASan reports a leak or a double free
    EXPECT_EQ(Internals(r).SortedView(), nullptr);
}

TEST_F(ReaderTest, MessageHookAnswersInPlaceOfTheMessageBox) {
    TZipReader r(nullptr);
    int boxes = 0;
    std::string boxText, boxTitle;
    uint32_t boxFlags = 0;
    // Answers with IDNO while the handler below answers IDYES, so the returned value alone tells
    // which of the two was asked.
    SetMessageBoxHook([&](const std::string& text, const std::string& caption, uint32_t flags) {
        ++boxes;
        boxText = text;
        boxTitle = caption;
        boxFlags = flags;
        return IDNO;
    });
    // No handler: the box, with an empty title kept empty.
    EXPECT_EQ(r.DoHandleMessage(184, "Please insert disk 2 of the multi-disk set.", "", MB_OKCANCEL), IDNO);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(boxText, "Please insert disk 2 of the multi-disk set.");
    EXPECT_EQ(boxTitle, "");
    EXPECT_EQ(boxFlags, uint32_t(MB_OKCANCEL));

    TObject* sender = nullptr;
    int id = 0;
    std::string m1, m2;
    uint32_t flags = 0;
    // The handler answers through its last parameter, a reference, and has no return value of its
    // own.
    r.OnHandleMessage = [&](TObject* s, int i, const std::string& a, const std::string& b, uint32_t f, int& ret) {
        sender = s, id = i, m1 = a, m2 = b, flags = f;
        ret = IDYES;
    };
    EXPECT_EQ(r.DoHandleMessage(196, "Replace existing file a.txt?", "File Exists Alert", MB_YESNO), IDYES);
    // Still 1 from the first call: once a handler is set, the message box is not reached.
    EXPECT_EQ(boxes, 1);  // no box
    EXPECT_EQ(sender, &r);
    EXPECT_EQ(id, 196);
    EXPECT_EQ(m1, "Replace existing file a.txt?");
    EXPECT_EQ(m2, "File Exists Alert");
    EXPECT_EQ(flags, uint32_t(MB_YESNO));
}

TEST(ZipStrings, TextsByNumber) {
    // Some texts are pieces joined at run time: 184, a disk number and 185 make "Please insert
    // disk 2 of the multi-disk set.", and 195 takes a file name and a question mark. Their leading
    // and trailing spaces therefore matter. Text 177 alternates labels and patterns, separated by
    // bars.
    const std::pair<int, const char*> texts[] = {
        {176, "Open a Zip File"},
        {177, "Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|All Files (*.*)|*.*"},
        {178, "User canceled Set Desination Directory"},
        {179, "Index %d is out of range"},
        {182, "Incomplete Zip File"},
        {183, "Not a valid zip file!"},
        {184, "Please insert disk "},
        {185, " of the multi-disk set."},
        {186, "User canceled setting zip file name."},
        {193, "*** inflate out of memory ***"},
        {194, "Premature end of file reached"},
        {195, "Replace existing file "},
        {196, "File Exists Alert"},
        {197, "Unknown Compression Method"},
        {198, "Zip Error"},
        {199, "File is larger than uncompressed size!"},
        {207, "Cant write uncompressed file"},
    };
    for (const auto& t : texts) EXPECT_EQ(LoadZipString(t.first), t.second) << t.first;
    // A number without a text gives an empty string and no error.
    EXPECT_EQ(LoadZipString(180), "");
}

// ---- ZipName ----

TEST(ArchiveStem, UpToTheFirstDotOfTheFileNamePart) {
    // The search for the dot starts after the last backslash, slash or drive colon, so the dot in
    // pub.d is passed over. In book.old.zip the first dot counts, not the last, which leaves book.
    // A name that begins with its dot leaves nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\pub\\book.zip", "C:\\pub\\book"},
        {"C:\\pub\\book.old.zip", "C:\\pub\\book"},
        {"C:\\pub.d\\book.zip", "C:\\pub.d\\book"},
        {"C:\\pub\\book", "C:\\pub\\book"},
        {"C:book.zip", "C:book"},
        {"/srv/pub.d/book.zip", "/srv/pub.d/book"},
        {".zip", ""},
    };
    for (const auto& c : cases) {
        TZipReader r(nullptr);
        r.SetZipName(c.first);
        EXPECT_EQ(Internals(r).ArchiveStem(), c.second) << c.first;
    }
}

TEST_F(ReaderTest, SameNameKeepsTheArchiveAndAnotherCaseIsANewArchive) {
    TZipReader r(nullptr);
    LoadSample(r);
    r.KeepZipOpen = true;
    r.LoadZipDirectory();
    // Comparing the address of the record shows that the directory was not read again; an equal
    // entry count alone could not.
    TZipHeaderInfo* first = Internals(r).EntryList()->Entry(0);
    r.SetZipName(path);
    EXPECT_EQ(r.EntryCount(), 2);
    EXPECT_EQ(Internals(r).EntryList()->Entry(0), first);
    EXPECT_NE(Internals(r).ArchiveFile(), nullptr);

    // "sample.ZIP" is another file on Linux: the state is forgotten, the
    // file closed although KeepZipOpen is set.
    const std::string other = dir / "sample.ZIP";
    // Gives the end record a comment so that the zero length checked below is the result of the
    // new name.
    r.SetArchiveComment("x");
    r.SetZipName(other);
    EXPECT_EQ(r.ZipName(), other);
    EXPECT_EQ(r.EntryCount(), 0);
    EXPECT_EQ(Internals(r).ArchiveFile(), nullptr);
    EXPECT_EQ(Internals(r).ArchiveFileDate(), 0);
    EXPECT_EQ(Internals(r).EndRecord()->FCommentLength, 0);
    // The setter accepts a name with no file behind it; the failure comes with the load.
    EXPECT_THROW(r.LoadZipDirectory(), EFOpenError);

    // A damaged directory is forgotten with its archive; the disk values of
    // a split set are the next read's.
    LoadDamaged(r);
    r.SetZipName(other);
    EXPECT_FALSE(Internals(r).ArchiveDamaged());
    LoadSplitSet(r);
    r.SetZipName(other);
    // Unlike ClearArchiveState, which sets the count back to 1, a new name leaves the 3 of the old
    // set in place until the next read.
    EXPECT_EQ(Internals(r).DiskCount(), 3);
}

TEST_F(ReaderTest, QuestionMarkNameOpensTheFileDialog) {
    struct Case {
        std::string value;
        std::string initialDir;
    };
    // A folder in front of the question mark becomes the start folder if it exists, and is passed
    // on with a trailing backslash even where the value had a slash. A bare question mark or a
    // missing folder starts in the current directory.
    const Case cases[] = {
        {"?", GetCurrentDir()},
        {dir.Path() + "/?", dir.Path() + "\\"},
        {dir.Path() + "\\?", dir.Path() + "\\"},
        {dir / "missing/?", GetCurrentDir()},
    };
    for (const Case& c : cases) {
        TZipReader r(nullptr);
        TOpenDialog seen(nullptr);
        SetOpenDialogHook([&](TOpenDialog& d) {
            // The dialog exists only during the call, so its fields are copied out for the checks
            // that follow.
            seen.Title = d.Title, seen.Filter = d.Filter, seen.InitialDir = d.InitialDir;
            d.FileName = "/picked/book.v2.zip";
            return true;
        });
        r.SetZipName(c.value);
        EXPECT_EQ(seen.Title, "Open a Zip File");
        EXPECT_EQ(seen.Filter, LoadZipString(177));
        EXPECT_EQ(seen.InitialDir, c.initialDir) << c.value;
        EXPECT_EQ(r.ZipName(), "/picked/book.v2.zip");
        // The picked name is treated like one set directly: the stem ends at the first dot, before
        // v2.
        EXPECT_EQ(Internals(r).ArchiveStem(), "/picked/book");
    }
}

TEST_F(ReaderTest, CancelledFileDialogKeepsNameAndDirectory) {
    TZipReader r(nullptr);
    LoadSample(r);
    const std::string stem = Internals(r).ArchiveStem();
    SetOpenDialogHook([](TOpenDialog&) { return false; });
    try {
        // A question mark at the end is enough to ask for the dialog. The exception has to come
        // before anything is forgotten, since name, stem and entries are all expected to be
        // unchanged.
        r.SetZipName("new?");
        FAIL() << "no exception";
    } catch (const EUserCanceled& e) {
        EXPECT_STREQ(e.what(), "User canceled setting zip file name.");
    }
    EXPECT_EQ(r.ZipName(), path);
    EXPECT_EQ(Internals(r).ArchiveStem(), stem);
    EXPECT_EQ(r.EntryCount(), 2);
}

TEST_F(ReaderTest, DesigningStoresTheNameWithoutDialogOrClearing) {
    TZipReader r(nullptr);
    LoadSample(r);
    bool dialog = false;
    SetOpenDialogHook([&](TOpenDialog&) { return dialog = true; });
    // In design state even a name that differs from the loaded archive's leaves the directory
    // alone.
    r.SetComponentState(csDesigning);
    r.SetZipName("pick?");
    EXPECT_FALSE(dialog);
    EXPECT_EQ(r.ZipName(), "pick?");
    EXPECT_EQ(r.EntryCount(), 2);
}

// ---- DestDir, RootDir, StripRelativePath ----

TEST(DestDir, OneTrailingBackslashIsRemoved) {
    // Exactly one backslash goes, so a doubled one leaves a single one behind, and a forward slash
    // stays. "out?" is kept as a plain name, whereas SetZipName takes any such ending as a request
    // for its dialog.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\out\\", "C:\\out"}, {"C:\\", "C:"},  {"C:\\out\\\\", "C:\\out\\"},
        {"out?", "out?"},         {"", ""},        {"/tmp/out/", "/tmp/out/"},
    };
    for (const auto& c : cases) {
        TZipReader r(nullptr);
        r.SetDestDir(c.first);
        EXPECT_EQ(r.DestDir(), c.second) << c.first;
    }
}

TEST_F(ReaderTest, QuestionMarkDestDirOpensTheFolderDialog) {
    struct Case {
        std::string before;
        std::string start;
    };
    const Case cases[] = {
        {dir.Path(), dir.Path()},
        {dir / "missing", GetCurrentDir()},
        {"", GetCurrentDir()},  // an empty destination is the current folder
    };
    for (const Case& c : cases) {
        TZipReader r(nullptr);
        r.SetDestDir(c.before);
        std::string start;
        unsigned options = 0;
        // The string is both input and output: it arrives holding the start folder and leaves
        // holding the choice. The choice ends in a backslash to show that it is trimmed like a
        // folder set directly.
        SetSelectDirectoryHook([&](std::string& d, unsigned o) {
            start = d, options = o;
            d = "/chosen/out\\";
            return true;
        });
        r.SetDestDir("?");
        EXPECT_EQ(start, c.start) << c.before;
        EXPECT_EQ(options, unsigned(sdAllowCreate | sdPrompt | sdPerformCreate));
        EXPECT_EQ(r.DestDir(), "/chosen/out");
    }
    TZipReader r(nullptr);
    // Cancelling throws and leaves the earlier destination in place.
    r.SetDestDir("keep");
    SetSelectDirectoryHook([](std::string&, unsigned) { return false; });
    try {
        r.SetDestDir("?");
        FAIL() << "no exception";
    } catch (const EUserCanceled& e) {
        EXPECT_STREQ(e.what(), "User canceled Set Desination Directory");
    }
    EXPECT_EQ(r.DestDir(), "keep");
}

TEST(RootDir, SetsTheOneLineOfTheRelativePathList) {
    TZipReader r(nullptr);
    // The line added here has to be gone afterwards, because SetRootDir replaces the list and does
    // not append to it.
    r.RelativePathList().Add("old");
    r.SetRootDir("Docs");
    EXPECT_EQ(r.RootDir(), "Docs\\");
    ASSERT_EQ(r.RelativePathList().Count(), 1);
    EXPECT_EQ(r.RelativePathList().Strings(0), "Docs\\");
    // A backslash already present is not doubled.
    r.SetRootDir("Docs\\");
    EXPECT_EQ(r.RootDir(), "Docs\\");
    r.SetRootDir("");
    EXPECT_EQ(r.RootDir(), "");
    // An empty root still leaves one empty line, not an empty list. StripRelativePath takes that
    // line as a match that removes nothing.
    ASSERT_EQ(r.RelativePathList().Count(), 1);
    EXPECT_EQ(r.RelativePathList().Strings(0), "");
}

TEST(StripRelativePath, RemovesTheFirstMatchingPrefix) {
    struct Case {
        std::vector<std::string> lines;
        std::string path;
        std::string result;
    };
    // Prefixes are compared without regard to case and in list order. For "a\b\c\" the line "x\"
    // does not match, then "A\B\" does, and its four characters are removed, leaving "c\". A line
    // longer than the path cannot match.
    const Case cases[] = {
        {{"Docs\\"}, "docs\\img\\", "img\\"},
        {{"Docs\\"}, "Docsfiles\\", "Docsfiles\\"},
        {{"Docs"}, "Docsfiles\\", "files\\"},  // a plain prefix
        {{""}, "docs\\img\\", "docs\\img\\"},  // matches, removes nothing, ends the search
        {{"", "docs\\"}, "docs\\img\\", "docs\\img\\"},
        {{"a\\", "a\\b\\"}, "a\\b\\c\\", "b\\c\\"},  // only the first match
        {{"x\\", "A\\B\\"}, "a\\b\\c\\", "c\\"},
        {{"long\\prefix\\"}, "long\\", "long\\"},
    };
    for (const Case& c : cases) {
        TZipReader r(nullptr);
        // The lines are added directly because SetRootDir would replace the list each time and
        // append a backslash, which would rule out the "Docs" case.
        for (const std::string& l : c.lines) r.RelativePathList().Add(l);
        std::string p = c.path;
        // The path is changed in place and also returned, so both are checked, on a copy because
        // the cases are const.
        EXPECT_EQ(Internals(r).StripRelativePath(p), c.result) << c.path;
        EXPECT_EQ(p, c.result);
    }
}

// ---- Drive types ----

TEST_F(ReaderTest, EveryRootIsFixedUnlessRegisteredAsRemovable) {
    EXPECT_FALSE(IsRemovableDrive("A:\\"));
    EXPECT_FALSE(IsRemovableDrive("/"));
    EXPECT_EQ(GetVolumeLabel("A:\\"), "");
    // Ties the drive root to a folder, so that both the drive letter, in either case, and the
    // folder's own path count as removable from here on.
    RegisterRemovableDrive("A:\\", dir.Path(), "DISK1");
    EXPECT_TRUE(IsRemovableDrive("A:\\"));
    EXPECT_TRUE(IsRemovableDrive("a:\\"));
    EXPECT_TRUE(IsRemovableDrive(dir.Path() + "/"));
    EXPECT_FALSE(IsRemovableDrive("B:\\"));
    EXPECT_EQ(GetVolumeLabel("A:\\"), "DISK1");
    // Registering the same root again, even in another case, replaces the label and does not add a
    // second drive.
    RegisterRemovableDrive("a:\\", dir.Path(), "DISK2");  // another disk in the same drive
    EXPECT_EQ(GetVolumeLabel("A:\\"), "DISK2");
    ClearRemovableDrives();
    EXPECT_FALSE(IsRemovableDrive("A:\\"));
}

}  // namespace
