#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <optional>

#include "platform/core/Files.h"
#include "platform/forms/ShockwaveFlash.h"
#include "player/UOmbrel.h"
#include "support/Publication.h"
#include "support/ShellProcess.h"
#include "support/TestMount.h"
#include "support/ZipBuilder.h"

namespace {
const std::string kStub = "#!viewer\n";

// A publication with its main movie and one page.
std::string SmallArchive() {
    ZipBuilder b;
    b.add("SorvantaMain.swf", "FWS movie");
    b.add("pages/page1.xml", std::string(400, 'p'), 8);
    return b.build();
}

// Nothing but a central directory: the end record points at it, but it does
// not begin where it says and no local header is there to rebuild it from.
std::string DamagedArchive() {
    ZipBuilder b;
    b.add("SorvantaMain.swf", "FWS").writeLocal = false;
    b.endCentralOffset = 7;
    return b.build();
}

// The main movie, then an entry whose deflated data is not deflate.
std::string ArchiveFailingInExtraction() {
    ZipBuilder b;
    b.add("SorvantaMain.swf", "FWS movie");
    b.add("broken.bin", std::string(100, 'b'), 8).payload = std::string(40, '\xFF');
    return b.build();
}
}  // namespace

// Each way the start-up can go: what is seen up to the first show, and
// whether the archive copy is left beside the executable.
TEST(LoadPublication, Outcomes) {
    struct Case {
        const char* name;
        std::string exe;
        std::function<void(InProcessViewer&)> prepare;
        std::function<std::vector<std::string>(const InProcessViewer&)> startUp;
        bool copyStays;
        std::vector<std::string> unpacked;  // below the unpack folder while running
        const char* said = "";              // the debug output's reason, when the start fails unseen
    };
    const auto movieStarted = [](const InProcessViewer& v) {
        return std::vector<std::string>{MovieLine(v.data.Path()), "flash play", "application title=\"demo\"",
                                        ShownDefaults()};
    };
    const auto nothingStarted = [](const InProcessViewer&) {
        return std::vector<std::string>{"application title=\"demo\"", ShownDefaults()};
    };
    const auto errorBox = [](const std::string& text, std::vector<std::string> before = {}) {
        return [=](const InProcessViewer&) {
            std::vector<std::string> r = before;
            r.push_back("messagebox title=\"Book\" text=" + QuoteText(text) + " buttons=ok icon=stop");
            r.push_back("messagebox answer=1");
            r.push_back(ShownDesign());
            return r;
        };
    };
    const Case cases[] = {
        {"copy fails: a length outside the file; an old copy goes", WithTrailer(kStub + SmallArchive(), -1),
         [](InProcessViewer& v) { WriteFileBytes(v.ArchiveCopy(), "old"); }, nothingStarted, false, {},
         "carries no attached archive"},
        {"copy fails: a length beyond the file's start", WithTrailer(kStub, 100), nullptr, nothingStarted, false, {},
         "carries no attached archive"},
        {"copy fails: the copy cannot be written", AttachArchive(kStub, SmallArchive()),
         [](InProcessViewer& v) { ASSERT_TRUE(ForceDirectories(v.ArchiveCopy())); }, nothingStarted, true, {},
         "Book.KVB: Is a directory (the book writes it beside itself: its folder must be writable)"},
        {"no archive attached: the extraction fails unreported", WithTrailer(kStub, 0), nullptr, movieStarted, false,
         {}, "no publication is attached"},
        {"a publication without its settings file", AttachArchive(kStub, SmallArchive()), nullptr, movieStarted,
         false, {"/SorvantaMain.swf", "/pages", "/pages/page1.xml"},
         "the publication has no settings file ExeConfig.xml at its archive's root (names are case-sensitive)"},
        {"a copy cut short by a killed start is replaced", AttachArchive(kStub, SmallArchive()),
         [](InProcessViewer& v) {
             WriteFileBytes(v.ArchiveCopy(), "old");
             WriteFileBytes(v.ArchiveCopy() + ".tmp", "cut short");
         },
         movieStarted, false, {"/SorvantaMain.swf", "/pages", "/pages/page1.xml"}, "no settings file"},
        {"no main movie: it is started all the same", AttachArchive(kStub, [] {
             ZipBuilder b;
             b.add("about.txt", "about");
             return b.build();
         }()),
         nullptr, movieStarted, false, {"/about.txt"},
         "no main movie SorvantaMain.swf and no settings file ExeConfig.xml at its archive's root"},
        {"the extraction fails: dropped, what was extracted stays", AttachArchive(kStub, ArchiveFailingInExtraction()),
         nullptr, movieStarted, false, {"/SorvantaMain.swf"},
         "/Tarvick/Brimvale/Ombrel stopped at broken.bin (EZCompressionError: error); 1 of 2 entries were not unpacked"},
        {"a damaged archive: the error box comes before the window", AttachArchive(kStub, DamagedArchive()), nullptr,
         errorBox("Not a valid zip file!"), true, {}},
        {"the Flash control fails on the movie", AttachArchive(kStub, SmallArchive()),
         [](InProcessViewer&) { TShockwaveFlash::Faults.Movie = true; }, errorBox("Unspecified error."), true,
         {"/SorvantaMain.swf", "/pages", "/pages/page1.xml"}},
        {"the Flash control fails on play", AttachArchive(kStub, SmallArchive()),
         [](InProcessViewer&) { TShockwaveFlash::Faults.Play = true; },
         [&](const InProcessViewer& v) { return errorBox("Unspecified error.", {MovieLine(v.data.Path())})(v); },
         true, {"/SorvantaMain.swf", "/pages", "/pages/page1.xml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InProcessViewer v(c.exe);
        if (c.prepare) c.prepare(v);
        v.Create();
        if (c.unpacked.empty())
            EXPECT_TRUE(!PathExists(v.Unpack()) || TreeEntries(v.Unpack()).empty());
        else
            EXPECT_EQ(TreeEntries(v.Unpack()), c.unpacked);
        v.Run();
        EXPECT_EQ(v.StartUpTrace(), c.startUp(v));
        EXPECT_EQ(PathExists(v.ArchiveCopy()), c.copyStays);
        EXPECT_FALSE(PathExists(v.ArchiveCopy() + ".tmp"));
        if (*c.said) {
            ASSERT_EQ(v.desktop->DebugLines().size(), 1u);
            EXPECT_EQ(v.desktop->DebugLines()[0].rfind("ombrel: ", 0), 0u);
            EXPECT_NE(v.desktop->DebugLines()[0].find(c.said), std::string::npos) << v.desktop->DebugLines()[0];
        } else {
            EXPECT_EQ(v.desktop->DebugLines(), std::vector<std::string>{});
        }
        EXPECT_FALSE(PathExists(v.Unpack()));
        EXPECT_TRUE(DirectoryExists(v.Product()));
    }
}

// The start-up's one line on standard error says what went wrong: the
// entries that failed, how many and the first by name; the unpack folder
// that could not be made, with the system's reason; the settings file that
// cannot be read, by its path. A failed entry is never called missing.
TEST(LoadPublication, StartUpLineSaysWhatFailed) {
    const std::string settings = ExeConfigXml("B", "1", "800", "600");
    const auto withBadCrc = [](ZipBuilder& b, const std::string& name) { b.add(name, "data of " + name).crc = 1; };
    struct Case {
        const char* name;
        std::function<void(ZipBuilder&)> build;
        std::function<void(InProcessViewer&)> prepare;
        std::string said;  // after "ombrel: ", with UNPACK for the unpack folder
    };
    const Case cases[] = {
        {"two entries fail their CRC-32",
         [&](ZipBuilder& b) {
             b.add("SorvantaMain.swf", "FWS");
             b.add("ExeConfig.xml", settings);
             withBadCrc(b, "pages/a.txt");
             withBadCrc(b, "pages/b.txt");
         },
         nullptr, "2 of 4 entries could not be unpacked into UNPACK; the first, pages/a.txt: its data does not match its CRC-32"},
        {"the main movie fails: it is not called missing",
         [&](ZipBuilder& b) { withBadCrc(b, "SorvantaMain.swf"); }, nullptr,
         "1 of 1 entries could not be unpacked into UNPACK; the first, SorvantaMain.swf: its data does not match its "
         "CRC-32; the publication has no settings file ExeConfig.xml at its archive's root (names are case-sensitive)"},
        {"data shorter than its size",
         [&](ZipBuilder& b) {
             b.add("SorvantaMain.swf", "FWS");
             b.add("ExeConfig.xml", settings);
             b.add("short.bin", std::string(100, 's')).payload = std::string(60, 's');
         },
         nullptr, "1 of 3 entries could not be unpacked into UNPACK; the first, short.bin: its data is shorter than its size"},
        {"a method without a decoder",
         [&](ZipBuilder& b) {
             b.add("SorvantaMain.swf", "FWS");
             b.add("ExeConfig.xml", settings);
             b.add("pages/c.bz2", "bzip2 data", 12);
         },
         nullptr,
         "1 of 3 entries could not be unpacked into UNPACK; the first, pages/c.bz2: its compression method 12 is not "
         "supported"},
        {"the unpack folder cannot be made",
         [&](ZipBuilder& b) {
             b.add("SorvantaMain.swf", "FWS");
             b.add("ExeConfig.xml", settings);
         },
         [](InProcessViewer& v) { WriteFileBytes(v.data / "Tarvick", "a file in the way"); },
         "cannot create the unpack folder UNPACK: Not a directory"},
        {"the settings file cannot be read",
         [&](ZipBuilder& b) {
             b.add("SorvantaMain.swf", "FWS");
             b.add("ExeConfig.xml", "<ExeConfig><ExeCaption>B</ExeCaption></ExeConfig>");
         },
         nullptr, "cannot read the settings file UNPACK/ExeConfig.xml: Element \"WindowOpenMode\" not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipBuilder b;
        c.build(b);
        InProcessViewer v(AttachArchive(kStub, b.build()));
        if (c.prepare) c.prepare(v);
        v.Create();
        v.Run();
        std::string said = c.said;
        said.replace(said.find("UNPACK"), 6, v.Unpack());
        EXPECT_EQ(v.desktop->DebugLines(), std::vector<std::string>{"ombrel: " + said});
    }
}

// A book on read-only media cannot write its archive copy beside itself:
// the window opens as "demo", and the line says why.
TEST(LoadPublication, ReadOnlyBookFolderSaysTheCopyCannotBeWritten) {
    InProcessViewer v(AttachArchive(kStub, SmallArchive()));
    const TestMount readOnly = TestMount::ReadOnly(v.dir.Path());
    if (!readOnly.Mounted) GTEST_SKIP() << "cannot mount read-only here (needs root)";
    v.Create();
    v.Run();
    EXPECT_EQ(v.StartUpTrace(), (std::vector<std::string>{"application title=\"demo\"", ShownDefaults()}));
    EXPECT_EQ(v.desktop->DebugLines(),
              std::vector<std::string>{"ombrel: cannot write the archive copy " + v.ArchiveCopy() +
                                       ": Read-only file system (the book writes it beside itself: its folder must "
                                       "be writable)"});
}

// A full data folder: the line names the entry the unpacking stopped at, and
// never calls the main movie missing.
TEST(LoadPublication, FullDataFolderIsNamedNotTakenForAMissingMovie) {
    ZipBuilder b;
    b.add("SorvantaMain.swf", "FWS");
    b.add("ExeConfig.xml", ExeConfigXml("B", "1", "800", "600"));
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 2654435761u >> 13);
    b.add("big.bin", big);
    InProcessViewer v(AttachArchive(kStub, b.build()));
    const TestMount full = TestMount::Tmpfs(v.data.Path(), "64k");
    if (!full.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    v.Create();
    v.Run();
    ASSERT_EQ(v.desktop->DebugLines().size(), 1u);
    const std::string& line = v.desktop->DebugLines()[0];
    EXPECT_EQ(line.rfind("ombrel: ", 0), 0u) << line;
    EXPECT_NE(line.find("big.bin"), std::string::npos) << line;
    EXPECT_NE(line.find("1 of 3 entries"), std::string::npos) << line;
    EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
    EXPECT_EQ(line.find("main movie"), std::string::npos) << line;
}

// Stored and deflated entries, folder entries and folders only implied by a
// path, their dates and a read-only entry, as the reader leaves them in the
// unpack folder; at close all of it goes, what is read-only too.
TEST(LoadPublication, UnpackFolderHoldsTheEntriesWithTheirDatesAndAttributes) {
    ZipBuilder b;
    b.add("SorvantaMain.swf", "FWS movie").dosTime = 0x5A2B4C21;
    b.add("pages/", "");
    b.add("pages/page1.xml", std::string(3000, 'x'), 8).dosTime = 0x4F5A6B3C;
    b.add("images/covers/front.png", "PNG", 0);
    b.add("empty/", "");
    ZipEntrySpec& ro = b.add("locked/notes.txt", "read only", 8);
    ro.externalAttrs = faReadOnly;
    InProcessViewer v(AttachArchive(kStub, b.build()));
    v.Create();
    EXPECT_EQ(TreeEntries(v.Unpack()),
              (std::vector<std::string>{"/SorvantaMain.swf", "/empty", "/images", "/images/covers",
                                        "/images/covers/front.png", "/locked", "/locked/notes.txt", "/pages",
                                        "/pages/page1.xml"}));
    EXPECT_EQ(ReadFileBytes(v.Unpack() + "/pages/page1.xml"), std::string(3000, 'x'));
    EXPECT_EQ(ReadFileBytes(v.Unpack() + "/images/covers/front.png"), "PNG");
    EXPECT_EQ(FileAge(v.Unpack() + "/SorvantaMain.swf"), 0x5A2B4C21);
    EXPECT_EQ(FileAge(v.Unpack() + "/pages/page1.xml"), 0x4F5A6B3C);
    EXPECT_EQ(FileAge(v.Unpack() + "/images/covers/front.png"), int32_t(kDefaultDosTime));
    EXPECT_TRUE(IsReadOnlyFile(v.Unpack() + "/locked/notes.txt"));
    EXPECT_FALSE(IsReadOnlyFile(v.Unpack() + "/pages/page1.xml"));
    v.Run();
    EXPECT_FALSE(PathExists(v.Unpack()));  // the read-only file too
}

// Out of memory in the extraction is dropped like the framework's errors.
TEST(LoadPublication, OutOfMemoryInTheExtractionIsDropped) {
    InProcessViewer v(WithTrailer(kStub, -1));
    v.Create();
    WriteFileBytes(v.dir / "book.zip", SmallArchive());
    frmOmbrel->zpr1->OnStartUnZip = [](TObject*, int, std::string&, bool&) { throw std::bad_alloc(); };
    EXPECT_NO_THROW(frmOmbrel->UnpackArchive(v.dir / "book.zip"));
}

// The settings file decides the title and how the window opens; a file that
// can't be read ends the start-up with the error box, and the window opens
// as the form description has it.
TEST(ReadExeConfig, SettingsGiveTheWindow) {
    const std::string full = "0x10010000", overlapped = "0x10CF0000", screen = "0,0,1920,1080";
    const std::string longCaption = std::string(250, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9zz";
    const std::string caption255 = longCaption.substr(0, 260);  // 250 + 5 two-byte characters
    struct Case {
        const char* name;
        std::optional<std::string> xml;  // none: no settings file
        std::vector<std::string> startUp;  // after the movie's two lines
    };
    const auto titled = [](const std::string& title, const std::string& shown) {
        return std::vector<std::string>{"application title=" + QuoteText(title), shown};
    };
    const auto error = [](const std::string& text) {
        return std::vector<std::string>{"messagebox title=\"Book\" text=" + QuoteText(text) + " buttons=ok icon=stop",
                                        "messagebox answer=1", ShownDesign()};
    };
    const Case cases[] = {
        {"no settings file", std::nullopt, titled("demo", ShownDefaults())},
        {"mode 1", ExeConfigXml("Brimvale", "1", "1024", "700"),
         titled("Brimvale", ShownLine("Brimvale", "normal", overlapped, "448,190,1024,700"))},
        {"mode 0", ExeConfigXml("Brimvale", "0", "1024", "700"),
         titled("Brimvale", ShownLine("Brimvale", "maximized", overlapped, screen))},
        {"mode 2", ExeConfigXml("B", "2", "1024", "700"), titled("B", ShownLine("B", "maximized", full, screen))},
        {"mode 7", ExeConfigXml("B", "7", "1024", "700"), titled("B", ShownLine("B", "maximized", full, screen))},
        {"mode -1", ExeConfigXml("B", "-1", "1024", "700"), titled("B", ShownLine("B", "maximized", full, screen))},
        {"mode not a number", ExeConfigXml("B", "full", "1024", "700"),
         titled("B", ShownLine("B", "normal", overlapped, "448,190,1024,700"))},
        {"empty mode, a size with a unit, spaces before a number, hexadecimal",
         ExeConfigXml("B", "", "1024px", "  $2BC"), titled("B", ShownLine("B", "normal", overlapped, "560,190,800,700"))},
        {"empty caption", ExeConfigXml("", "1", "800", "600"), titled("", ShownLine("", "normal", overlapped, "560,240,800,600"))},
        {"a caption of whitespace alone is empty", ExeConfigXml("\n    ", "1", "800", "600"),
         titled("", ShownLine("", "normal", overlapped, "560,240,800,600"))},
        // The window system keeps sizes within its tracking sizes.
        {"the largest width, the smallest height", ExeConfigXml("B", "1", "2147483647", "-2147483648"),
         titled("B", ShownLine("B", "normal", overlapped, "0,520,1936,39"))},
        {"the smallest width, the largest height", ExeConfigXml("B", "1", "-2147483648", "0x7FFFFFFF"),
         titled("B", ShownLine("B", "normal", overlapped, "892,0,136,1096"))},
        {"a caption of 257 characters keeps 255", ExeConfigXml(longCaption, "1", "800", "600"),
         titled(caption255, ShownLine(caption255, "normal", overlapped, "560,240,800,600"))},
        {"a comment beside the text",
         "<ExeConfig><ExeCaption>B</ExeCaption><WindowOpenMode>1<!-- normal --></WindowOpenMode>"
         "<WindowOpenWidth>9</WindowOpenWidth><WindowOpenHeight>9</WindowOpenHeight></ExeConfig>",
         error("Element does not contain a single text node.")},
        {"the root in other letter case", "<execonfig/>", error("Element \"ExeConfig\" not found.")},
        {"an element missing",
         "<ExeConfig><ExeCaption>B</ExeCaption><WindowOpenMode>2</WindowOpenMode>"
         "<WindowOpenWidth>9</WindowOpenWidth></ExeConfig>",
         error("Element \"WindowOpenHeight\" not found.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipBuilder b;
        b.add("SorvantaMain.swf", "FWS");
        if (c.xml) b.add("ExeConfig.xml", *c.xml, 8);
        InProcessViewer v(AttachArchive(kStub, b.build()));
        v.Create();
        v.Run();
        std::vector<std::string> expected = {MovieLine(v.data.Path()), "flash play"};
        expected.insert(expected.end(), c.startUp.begin(), c.startUp.end());
        EXPECT_EQ(v.StartUpTrace(), expected);
        EXPECT_FALSE(PathExists(v.ArchiveCopy()));
    }
}

// The parser's reason, the line number and the start of the line.
TEST(ReadExeConfig, MalformedFileIsReportedWithItsLine) {
    ZipBuilder b;
    b.add("SorvantaMain.swf", "FWS");
    b.add("ExeConfig.xml", "<?xml version=\"1.0\"?>\n<ExeConfig>\n  <ExeCaption>Broken</ExeCaptio>\n</ExeConfig>\n");
    InProcessViewer v(AttachArchive(kStub, b.build()));
    v.Create();
    v.Run();
    const std::vector<std::string> trace = v.StartUpTrace();
    ASSERT_EQ(trace.size(), 5u);
    EXPECT_EQ(trace[2].rfind("messagebox title=\"Book\" text=\"", 0), 0u) << trace[2];
    EXPECT_NE(trace[2].find("\\r\\nLine: 3\\r\\n  <ExeCaption>Broken</ExeCaptio>.\" buttons=ok icon=stop"),
              std::string::npos)
        << trace[2];
    EXPECT_EQ(trace[4], ShownDesign());
}

// The real viewer with a publication packed onto it by ombrel-pack, run as a
// process on the headless desktop and driven through its input.
namespace {
struct PackedRun {
    explicit PackedRun(const std::string& archive) {
        WriteFileBytes(dir / "book.zip", archive);
        PackViewer(dir / "book.zip", dir / "Book");
    }
    std::unique_ptr<ShellProcess> Start() {
        return std::make_unique<ShellProcess>(dir / "Book", ViewerEnvironment({"XDG_DATA_HOME=" + data.Path()}));
    }
    std::string Unpack() const { return data / "Tarvick/Brimvale/Ombrel"; }
    TempDir dir, data;
};
}  // namespace

TEST(PackedViewer, PublicationRunsEndToEnd) {
    ZipBuilder b;
    b.add("SorvantaMain.swf", "FWS movie").dosTime = 0x5A2B4C21;
    b.add("ExeConfig.xml", ExeConfigXml("Brimvale", "1", "1024", "700"), 8);
    b.add("pages/", "");
    b.add("pages/page1.xml", std::string(5000, 'p'), 8).dosTime = 0x4F5A6B3C;
    b.add("images/cover.png", "PNG", 0);
    PackedRun run(b.build());
    auto p = run.Start();
    ASSERT_TRUE(p->WaitForLine("window frmOmbrel shown"));
    EXPECT_EQ(p->Lines(), (std::vector<std::string>{MovieLine(run.data.Path()), "flash play",
                                                    "application title=\"Brimvale\"",
                                                    ShownLine("Brimvale", "normal", "0x10CF0000", "448,190,1024,700")}));
    // While it runs: the publication with its stored dates, and no archive
    // copy beside the executable.
    EXPECT_EQ(TreeEntries(run.Unpack()),
              (std::vector<std::string>{"/ExeConfig.xml", "/SorvantaMain.swf", "/images", "/images/cover.png",
                                        "/pages", "/pages/page1.xml"}));
    EXPECT_EQ(ReadFileBytes(run.Unpack() + "/pages/page1.xml"), std::string(5000, 'p'));
    EXPECT_EQ(FileAge(run.Unpack() + "/SorvantaMain.swf"), 0x5A2B4C21);
    EXPECT_EQ(FileAge(run.Unpack() + "/pages/page1.xml"), 0x4F5A6B3C);
    EXPECT_EQ(FileAge(run.Unpack() + "/ExeConfig.xml"), int32_t(kDefaultDosTime));
    EXPECT_EQ(TreeEntries(run.dir.Path()), (std::vector<std::string>{"/Book", "/book.zip"}));

    p->WriteLine("fscommand \"fullscreen\" \"true\"");
    p->WriteLine("key 27");
    p->WriteLine("close");
    EXPECT_EQ(p->Wait(), 0);
    const std::vector<std::string> after(p->Lines().begin() + 4, p->Lines().end());
    const std::string w = "window frmOmbrel ";
    EXPECT_EQ(after, (std::vector<std::string>{
                         w + "focus=none", w + "focus=fls1",  // the first show's size change
                         w + "style=0x00010000", w + "state=maximized", w + "style=0x10010000",
                         w + "bounds=0,0,1920,1080", w + "focus=none", w + "focus=fls1",  // full screen
                         w + "state=normal", w + "bounds=448,190,1024,700", w + "focus=none", w + "focus=fls1",
                         w + "style=0x00CF0000", w + "state=maximized", w + "style=0x10CF0000",
                         w + "bounds=0,0,1920,1080", w + "focus=none", w + "focus=fls1",  // Esc
                         w + "closed"}));
    // At close the unpack folder goes; the product folder stays.
    EXPECT_EQ(TreeEntries(run.data.Path()), (std::vector<std::string>{"/Tarvick", "/Tarvick/Brimvale"}));
}

// A read-only entry goes at close. A start that was killed leaves it; the
// next start deletes it before unpacking, so an updated publication shows
// its new file, with no question.
TEST(PackedViewer, ReadOnlyEntryGoesAtCloseAndIsUpdatedAtTheNextStart) {
    const auto publication = [](const std::string& notes) {
        ZipBuilder b;
        b.add("SorvantaMain.swf", "FWS");
        b.add("locked/notes.txt", notes, 8).externalAttrs = faReadOnly;
        return b.build();
    };
    PackedRun run(publication("first edition"));
    auto first = run.Start();
    ASSERT_TRUE(first->WaitForLine("window frmOmbrel shown"));
    EXPECT_TRUE(IsReadOnlyFile(run.Unpack() + "/locked/notes.txt"));
    EXPECT_EQ(first->Wait(), 0);
    EXPECT_FALSE(PathExists(run.Unpack()));

    auto killed = run.Start();
    ASSERT_TRUE(killed->WaitForLine("window frmOmbrel shown"));
    killed.reset();
    EXPECT_EQ(ReadFileBytes(run.Unpack() + "/locked/notes.txt"), "first edition");

    WriteFileBytes(run.dir / "book.zip", publication("second edition"));
    PackViewer(run.dir / "book.zip", run.dir / "Book");
    auto updated = run.Start();
    ASSERT_TRUE(updated->WaitForLine("window frmOmbrel shown"));
    EXPECT_EQ(updated->Lines(), (std::vector<std::string>{MovieLine(run.data.Path()), "flash play",
                                                          "application title=\"demo\"", ShownDefaults()}));
    EXPECT_EQ(ReadFileBytes(run.Unpack() + "/locked/notes.txt"), "second edition");
    EXPECT_EQ(updated->Wait(), 0);
    EXPECT_FALSE(PathExists(run.Unpack()));
}

// A viewer whose own name ends in ".KVB" would be its own archive copy: the
// copy is refused, the viewer is not deleted, and standard error says why.
TEST(PackedViewer, ViewerNamedLikeTheArchiveCopySurvives) {
    PackedRun run(SmallArchive());
    ASSERT_EQ(rename((run.dir / "Book").c_str(), (run.dir / "X.KVB").c_str()), 0);
    const std::string before = ReadFileBytes(run.dir / "X.KVB");
    ShellProcess p(run.dir / "X.KVB", ViewerEnvironment({"XDG_DATA_HOME=" + run.data.Path()}));
    EXPECT_EQ(p.Wait(), 0);
    ASSERT_GE(p.Lines().size(), 2u);
    EXPECT_EQ(p.Lines()[1], ShownDefaults());
    EXPECT_TRUE(ReadFileBytes(run.dir / "X.KVB") == before);
    EXPECT_NE(p.ErrorText().find("would be the viewer itself"), std::string::npos) << p.ErrorText();
}

// A damaged archive ends the start-up with the error box, titled with the
// executable's name; the window opens as designed and the copy stays.
TEST(PackedViewer, DamagedArchiveShowsTheErrorBoxBeforeTheWindow) {
    PackedRun run(DamagedArchive());
    auto p = run.Start();
    EXPECT_EQ(p->Wait(), 0);
    ASSERT_GE(p->Lines().size(), 3u);
    EXPECT_EQ(std::vector<std::string>(p->Lines().begin(), p->Lines().begin() + 3),
              (std::vector<std::string>{"messagebox title=\"Book\" text=\"Not a valid zip file!\" buttons=ok icon=stop",
                                        "messagebox answer=1", ShownDesign()}));
    EXPECT_TRUE(FileExists(run.dir / "Book.KVB"));
}
