#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/Files.h"
#include "platform/desktop/MessageBox.h"
#include "platform/forms/Application.h"
#include "player/UOmbrel.h"
#include "support/Publication.h"
#include "support/ShellEnv.h"
#include "support/ShellProcess.h"
#include "support/TestFiles.h"

namespace {
const std::string kShown = ShownDesign();

// A copy of the viewer of its own for each run: the archive copy is written
// beside the executable, so runs of one file at the same time would meet.
std::string PrivateViewer(const TempDir& dir) {
    const std::string copy = dir / "ombrel";
    std::filesystem::copy_file(kViewerProgram, copy);
    return copy;
}

// The main window made as the program makes it, on a fresh desktop, with the
// common application-data folder in a temporary folder. The executable holds
// no archive that fits, so the window opens with the defaults.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        WriteFileBytes(exe / "Book.exe", WithTrailer("#!viewer\n", -1));
        SetModuleFileNameOverride(exe / "Book.exe");
        env.Set("PROGRAMDATA", data.Path());
        app.Initialize();
    }
    ~MainWindowTest() override {
        SetMessageBoxHook(nullptr);
        SetModuleFileNameOverride("");
        TShockwaveFlash::Faults = {};
    }
    void Create() { app.CreateForm(frmOmbrel); }
    std::string Product() const { return data / "Tarvick/Brimvale"; }

    TempDir exe, data;
    ShellEnv env;
    TDesktop desktop;
    TApplication app;
};

// Builds a leftover unpack folder: nested folders, hidden files and a link to
// a folder outside; optionally a read-only file three levels down.
void MakeLeftover(const std::string& ombrel, const std::string& outside, bool readOnly) {
    WriteFileBytes(ombrel + "/SorvantaMain.swf", "old");
    WriteFileBytes(ombrel + "/.hidden", "h");
    WriteFileBytes(ombrel + "/pages/.cache/p1.swf", "p");
    WriteFileBytes(outside + "/keep.txt", "k");
    ASSERT_EQ(symlink(outside.c_str(), (ombrel + "/pages/outside").c_str()), 0);
    if (readOnly) {
        WriteFileBytes(ombrel + "/pages/locked/ro.txt", "r");
        ASSERT_EQ(FileSetAttr(ombrel + "/pages/locked/ro.txt", faReadOnly), 0);
    }
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> r;
    for (auto& e : std::filesystem::recursive_directory_iterator(folder))
        r.push_back(e.path().string().substr(folder.size()));
    std::sort(r.begin(), r.end());
    return r;
}
}  // namespace

TEST_F(MainWindowTest, FormDescriptionBuildsTheWindowAndItsComponents) {
    {
        // The design values, as the window has them before FormCreate.
        TfrmOmbrel design(nullptr);
        EXPECT_EQ(design.Caption(), "Ombrel");
        EXPECT_EQ((std::vector<int>{design.Left(), design.Top(), design.Width(), design.Height()}),
                  (std::vector<int>{539, 156, 608, 468}));
        EXPECT_EQ((std::vector<int>{design.fls1->Left(), design.fls1->Top(), design.fls1->Width(),
                                    design.fls1->Height()}),
                  (std::vector<int>{0, 0, 592, 430}));
    }
    Create();
    TfrmOmbrel& f = *frmOmbrel;
    ASSERT_EQ(f.ComponentCount(), 3);
    EXPECT_EQ(f.Components(0), f.btn1);
    EXPECT_EQ(f.Components(1), f.fls1);
    EXPECT_EQ(f.Components(2), f.zpr1);
    EXPECT_EQ(f.zpr1->ThisReleaseLevel(), "Release");
    EXPECT_EQ(f.zpr1->ComponentState() & csLoading, 0u);
    EXPECT_EQ(f.Caption(), "demo");
    EXPECT_TRUE(f.KeyPreview);
    EXPECT_EQ(f.Position, poDesktopCenter);
    EXPECT_EQ(f.WindowState(), wsNormal);
    EXPECT_TRUE(f.HandleAllocated());  // the main form gets its system window
    EXPECT_EQ((std::vector<int>{f.btn1->Left(), f.btn1->Top(), f.btn1->Width(), f.btn1->Height()}),
              (std::vector<int>{245, 338, 123, 29}));
    // Client-aligned in the 800 by 600 window: its frame and caption bar.
    EXPECT_EQ((std::vector<int>{f.fls1->Left(), f.fls1->Top(), f.fls1->Width(), f.fls1->Height()}),
              (std::vector<int>{0, 0, 784, 562}));
    EXPECT_EQ(f.fls1->Align(), alClient);
    EXPECT_EQ(f.fls1->TabOrder, 0);
    EXPECT_EQ(f.fls1->State().size(), 280u);
    EXPECT_EQ(f.fls1->State().substr(0, 4), "gUfU");
    std::vector<std::u16string> nonEmpty;
    for (const auto& p : f.fls1->Properties())
        if (!p.empty()) nonEmpty.push_back(p);
    EXPECT_EQ(f.fls1->Properties().size(), 23u);
    EXPECT_EQ(nonEmpty, (std::vector<std::u16string>{u"Window", u"-1", u"-1", u"High", u"-1", u"ShowAll", u"0",
                                                     u"0", u"1", u"0", u"0", u"all", u"false"}));
    // FormCreate ran: defaults, folders, the window settings and the bounds
    // they gave (the first show centres the window).
    EXPECT_EQ(f.FExeCaption, "demo");
    EXPECT_EQ((std::vector<int>{f.FWindowOpenMode, f.FWindowOpenWidth, f.FWindowOpenHeight}),
              (std::vector<int>{1, 800, 600}));
    EXPECT_EQ(f.FProductFolder, data.Path() + "\\Tarvick\\Brimvale");
    EXPECT_EQ(f.FUnpackFolder, data.Path() + "\\Tarvick\\Brimvale\\Ombrel");
    EXPECT_TRUE(DirectoryExists(Product()));
    EXPECT_FALSE(PathExists(Product() + "/Ombrel"));  // the reader creates it
    EXPECT_EQ((std::vector<int>{f.FWindowRect.Left, f.FWindowRect.Top, f.FWindowRect.Right, f.FWindowRect.Bottom}),
              (std::vector<int>{539, 156, 1339, 756}));
    // Only the title is seen before the first show.
    EXPECT_EQ(desktop.TraceLines(), std::vector<std::string>{"application title=\"demo\""});
}

TEST_F(MainWindowTest, LeftoverUnpackFolderIsEmptiedAtStartAndDeletedAtClose) {
    TempDir outside;
    MakeLeftover(Product() + "/Ombrel", outside.Path(), false);
    Create();
    EXPECT_TRUE(DirectoryExists(Product() + "/Ombrel"));
    EXPECT_TRUE(Entries(Product() + "/Ombrel").empty());
    app.Run();  // no input: shown, then closed
    EXPECT_EQ(desktop.TraceLines().at(1), ShownDefaults());
    EXPECT_EQ(desktop.TraceLines().back(), "window frmOmbrel closed");
    EXPECT_FALSE(PathExists(Product() + "/Ombrel"));
    EXPECT_TRUE(DirectoryExists(Product()));
    EXPECT_EQ(ReadFileBytes(outside / "keep.txt"), "k");
}

TEST_F(MainWindowTest, ResizeGivesTheFocusBackToTheFlashControl) {
    Create();
    frmOmbrel->Show();
    frmOmbrel->SetActiveControl(nullptr);
    desktop.TakeTrace();
    frmOmbrel->SetWidth(700);
    EXPECT_EQ(desktop.TakeTrace(),
              (std::vector<std::string>{"window frmOmbrel bounds=560,240,700,600", "window frmOmbrel focus=fls1"}));
    EXPECT_EQ(frmOmbrel->FWindowRect.Right, 1260);
    EXPECT_EQ(frmOmbrel->fls1->Width(), 684);
}

TEST_F(MainWindowTest, ExceptionLeavingFormCreateIsReportedAndTheDesignWindowShows) {
    env.Set("PROGRAMDATA", std::nullopt);
    env.Set("XDG_DATA_HOME", std::nullopt);
    env.Set("HOME", std::nullopt);
    Create();
    ASSERT_NE(frmOmbrel, nullptr);
    EXPECT_EQ(frmOmbrel->FExeCaption, "demo");  // the defaults were set, nothing after them ran
    EXPECT_TRUE(frmOmbrel->FUnpackFolder.empty());
    app.Run();
    const auto& trace = desktop.TraceLines();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[0].rfind("messagebox title=\"test_mainwindow\" text=\"The common application-data folder", 0), 0u)
        << trace[0];
    EXPECT_NE(trace[0].find(".\" buttons=ok icon=stop"), std::string::npos) << trace[0];
    EXPECT_EQ(trace[2], kShown);
}

TEST_F(MainWindowTest, FlashControlThatCannotBeCreatedEndsTheProgram) {
    std::vector<std::string> boxes;
    SetMessageBoxHook([&](const std::string& text, const std::string& caption, uint32_t) {
        boxes.push_back(caption + "|" + text);
        return IDOK;
    });
    TShockwaveFlash::Faults.Create = true;
    EXPECT_EQ(RunApplication([this] {
                  Create();
                  app.Run();
              }),
              1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Application Error|Exception EOleSysError in module Book.exe at ", 0), 0u);
    EXPECT_NE(boxes[0].find(".\r\nClass not registered.\r\n"), std::string::npos);
    EXPECT_EQ(frmOmbrel, nullptr);
    EXPECT_TRUE(desktop.TraceLines().empty());  // the window never showed
}

// The viewer as a real process.

// The viewer as built holds no archive (its trailer gives 0): the whole file
// becomes the archive copy, the extraction fails unreported, and the movie
// that is not there is started all the same.
TEST(Viewer, HeadlessRunCreatesTheProductFolderShowsTheWindowAndEndsByItself) {
    TempDir dir, data;
    ShellProcess p(PrivateViewer(dir), ViewerEnvironment({"XDG_DATA_HOME=" + data.Path()}));
    EXPECT_EQ(p.Wait(), 0);
    ASSERT_GE(p.Lines().size(), 4u);
    EXPECT_EQ(std::vector<std::string>(p.Lines().begin(), p.Lines().begin() + 4),
              (std::vector<std::string>{MovieLine(data.Path()), "flash play", "application title=\"demo\"",
                                        ShownDefaults()}));
    EXPECT_EQ(p.Lines().back(), "window frmOmbrel closed");
    // Nothing on the screen says why there is no movie; standard error does.
    EXPECT_EQ(p.ErrorText(), "ombrel: no publication is attached to " + dir / "ombrel" + " (attach one with ombrel-pack)\n");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"/ombrel"});  // the archive copy is gone
    EXPECT_TRUE(DirectoryExists(data / "Tarvick/Brimvale"));
    EXPECT_EQ(Entries(data.Path()), (std::vector<std::string>{"/Tarvick", "/Tarvick/Brimvale"}));
}

// The unpack folder is the viewer's own: a read-only file in it goes too, at
// the start and at close; a link in it is deleted, never followed.
TEST(Viewer, LeftoverUnpackFolderAcrossARun) {
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "with a read-only file" : "plain");
        TempDir data, outside;
        const std::string ombrel = data / "Tarvick/Brimvale/Ombrel";
        MakeLeftover(ombrel, outside.Path(), readOnly);
        TempDir dir;
        ShellProcess p(PrivateViewer(dir),
                       ViewerEnvironment({"PROGRAMDATA=" + data.Path(), "XDG_DATA_HOME=/unused"}));
        ASSERT_TRUE(p.WaitForLine("window frmOmbrel shown"));
        EXPECT_TRUE(DirectoryExists(ombrel));
        EXPECT_EQ(Entries(ombrel), std::vector<std::string>{});
        EXPECT_EQ(p.Wait(), 0);
        EXPECT_FALSE(PathExists(ombrel));
        EXPECT_TRUE(DirectoryExists(data / "Tarvick/Brimvale"));
        EXPECT_EQ(ReadFileBytes(outside / "keep.txt"), "k");
    }
}

TEST(Viewer, StartUpErrorBoxIsTitledWithTheExecutableNameUpToItsFirstDot) {
    TempDir dir;
    const std::string copy = dir / "Brim.vale.bin";
    std::filesystem::copy_file(kViewerProgram, copy);
    ShellProcess p(copy, ViewerEnvironment({}));  // no folder variable at all
    EXPECT_EQ(p.Wait(), 0);
    ASSERT_EQ(p.Lines().size(), 6u);
    EXPECT_EQ(p.Lines()[0].rfind("messagebox title=\"Brim\" text=\"", 0), 0u) << p.Lines()[0];
    EXPECT_EQ(p.Lines()[2], kShown);
}

TEST(Viewer, PackToolAppendsTheArchiveAndItsLength) {
    TempDir dir;
    WriteFileBytes(dir / "viewer", "VIEWER");
    // The smallest ZIP archive: an end record alone, with a comment.
    const std::string zip = std::string("PK\x05\x06", 4) + std::string(16, '\0') + std::string("\x03\x00", 2) + "abc";
    WriteFileBytes(dir / "book.zip", zip);
    ShellProcess p(kPackProgram, {});
    EXPECT_EQ(p.Wait(), 64);  // usage
    const std::string cmd = std::string(OMBREL_BINARY_DIR "/ombrel-pack ") + dir.Path() + "/viewer " + dir.Path() +
                            "/book.zip " + dir.Path() + "/Book.exe";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(dir / "Book.exe"), "VIEWER" + zip + std::string("\x19\x00\x00\x00", 4));
    struct stat st;
    ASSERT_EQ(stat((dir / "Book.exe").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
}

// What the pack tool refuses, each with its reason and status 1, leaving no
// output behind.
TEST(Viewer, PackToolChecksItsInputs) {
    TempDir dir;
    const std::string zip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    WriteFileBytes(dir / "viewer", "VIEWER");
    WriteFileBytes(dir / "book.zip", zip);
    WriteFileBytes(dir / "packed", "VIEWER" + zip + std::string("\x16\x00\x00\x00", 4));
    // An end record too far from the end: behind it more than a comment's room.
    WriteFileBytes(dir / "far.zip", zip + std::string(65536, 'x'));
    WriteFileBytes(dir / "text.zip", "this is no archive");
    struct Case {
        std::string viewer, archive, output, reason;
    };
    const Case cases[] = {
        {dir / "viewer", "/dev/null", dir / "out", "ombrel-pack: /dev/null is not a ZIP archive"},
        {dir / "viewer", dir / "text.zip", dir / "out", "ombrel-pack: " + dir / "text.zip" + " is not a ZIP archive"},
        {dir / "viewer", dir / "far.zip", dir / "out", "ombrel-pack: " + dir / "far.zip" + " is not a ZIP archive"},
        {dir / "viewer", dir / "missing.zip", dir / "out",
         "ombrel-pack: cannot read the archive " + dir / "missing.zip" + ": No such file or directory"},
        {dir / "packed", dir / "book.zip", dir / "out", "ombrel-pack: " + dir / "packed" + " already carries an archive"},
        {dir / "viewer", dir / "book.zip", dir / "book1/Book",
         "ombrel-pack: cannot write " + dir / "book1/Book" + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        ShellProcess run("/bin/sh", {"PATH=/usr/bin:/bin"});
        run.WriteLine("exec '" + kPackProgram + "' '" + c.viewer + "' '" + c.archive + "' '" + c.output + "' 2>&1");
        EXPECT_EQ(run.Wait(), 1);
        ASSERT_EQ(run.Lines().size(), 1u);
        EXPECT_EQ(run.Lines()[0].rfind(c.reason, 0), 0u) << run.Lines()[0];
        EXPECT_FALSE(PathExists(c.output));
    }
}
