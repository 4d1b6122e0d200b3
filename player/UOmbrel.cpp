#include "player/UOmbrel.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/desktop/Screen.h"
#include "platform/forms/Application.h"
#include "player/AttachedArchive.h"
#include "player/ExeConfig.h"
#include "player/FolderUtils.h"
#include "zip/ZipExceptions.h"
#include "zip/ZipNames.h"

TfrmOmbrel* frmOmbrel = nullptr;

namespace {
const char kMainMovie[] = "SorvantaMain.swf";
const char kSettingsFile[] = "ExeConfig.xml";

std::string Slashed(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

const char* SkipText(TSkipReason Reason) {
    switch (Reason) {
        case srBadPassword:
            return "it is encrypted and no password fits";
        case srNoOverwrite:
            return "the file of its name that was there is kept";
        case srFileOpenError:
            return "it could not be opened";
        case srCreateError:
            return "its file could not be created";
        default:
            return SkipReasonName(Reason);
    }
}

// fls1's persisted data: version 2304, the extent 15663 by 11377 hundredths
// of a millimetre (592 by 430 pixels at 96 pixels per inch), and its string
// properties in the control's order.
std::string Fls1State() {
    static const std::vector<std::u16string> properties = {
        u"",  u"", u"Window", u"-1", u"-1", u"High", u"",  u"-1",  u"", u"", u"ShowAll", u"0",
        u"0", u"", u"",       u"",   u"1",  u"0",    u"",  u"0",   u"all", u"false", u""};
    return TShockwaveFlash::EncodeState(2304, 15663, 11377, properties);
}
}  // namespace

TfrmOmbrel::TfrmOmbrel(TComponent* AOwner) : TForm(AOwner) {
    Name = "frmOmbrel";
    SetBounds(539, 156, 608, 468);
    SetCaption("Ombrel");
    Position = poDesktopCenter;
    KeyPreview = true;
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    OnResize = [this](TObject* Sender) { FormResize(Sender); };
    OnKeyPress = [this](TObject* Sender, char& Key) { FormKeyPress(Sender, Key); };
    OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };

    btn1 = new TSpeedButton(this);
    btn1->SetComponentState(csLoading);
    btn1->Name = "btn1";
    btn1->SetParent(this);
    btn1->SetBounds(245, 338, 123, 29);

    fls1 = new TShockwaveFlash(this);
    fls1->SetComponentState(csLoading);
    fls1->Name = "fls1";
    fls1->SetParent(this);
    fls1->SetBounds(0, 0, 592, 430);
    fls1->SetAlign(alClient);
    fls1->TabOrder = 0;
    fls1->OnFSCommand = [this](TObject* ASender, const std::u16string& command, const std::u16string& args) {
        fls1FSCommand(ASender, command, args);
    };
    fls1->LoadState(Fls1State());

    zpr1 = new TZipReader(this);
    zpr1->SetComponentState(csLoading);
    zpr1->Name = "zpr1";
    zpr1->SetThisReleaseLevel("Release");

    for (int i = 0; i < ComponentCount(); ++i) Components(i)->Loaded();
}

TfrmOmbrel::~TfrmOmbrel() {
    if (frmOmbrel == this) frmOmbrel = nullptr;
}

void TfrmOmbrel::FormCreate(TObject*) {
    FExeCaption = "demo";
    FWindowOpenMode = 1;
    FWindowOpenWidth = 800;
    FWindowOpenHeight = 600;
    FProductFolder = GetCommonAppDataFolder() + "\\Tarvick\\Brimvale";
    ForceDirectories(FProductFolder);
    FUnpackFolder = AddTrailingBackslash(FProductFolder) + "Ombrel";
    if (DirectoryExists(FUnpackFolder)) {
        DeleteFolderTree(FUnpackFolder, true);
        ForceDirectories(FUnpackFolder);
    }
    FStartFailure.clear();
    LoadPublication();
    const std::string settings = FUnpackFolder + "\\" + kSettingsFile;
    if (FileExists(settings)) {
        try {
            ReadExeConfig(settings);
        } catch (const std::exception& e) {
            // The error box gives the reason; the line names the file too.
            FStartFailure += (FStartFailure.empty() ? "" : "; ") + std::string("cannot read the settings file ") +
                             ToPosixPath(settings) + ": " + e.what();
            OutputDebugStringA("ombrel: " + FStartFailure);
            throw;
        }
    }
    if (!FStartFailure.empty()) OutputDebugStringA("ombrel: " + FStartFailure);
    ApplyWindowSettings();
    SaveWindowRect();
}

void TfrmOmbrel::SaveWindowRect() { FWindowRect = {Left(), Top(), Left() + Width(), Top() + Height()}; }

// Clearing the active control first makes setting it always take effect.
void TfrmOmbrel::FormResize(TObject*) {
    SetActiveControl(nullptr);
    SetActiveControl(fls1);
    SaveWindowRect();
}

void TfrmOmbrel::FormClose(TObject*, TCloseAction&) {
    if (DirectoryExists(FUnpackFolder)) DeleteFolderTree(FUnpackFolder, true);
}

void TfrmOmbrel::FormKeyPress(TObject*, char& Key) {
    if (Key == 27) ExitFullScreen();
}

void TfrmOmbrel::fls1FSCommand(TObject*, const std::u16string& command, const std::u16string& args) {
    if (command == u"fullscreen" && args == u"true")
        EnterFullScreen();
    else if (command == u"fullscreen" && args == u"false")
        ExitFullScreen();
}

// The archive copy is deleted also when the copying failed, so that one left
// by an earlier run goes, but never when it is the executable itself (a
// viewer whose own name ends in ".KVB"). An exception from the unpacking or
// from the Flash control leaves before that and the copy stays. A start that
// shows nothing of its failure gets its reason in FStartFailure, which
// FormCreate writes on the debug output.
void TfrmOmbrel::LoadPublication() {
    const std::string exe = GetModuleFileName();
    const std::string copy = ArchiveCopyPath(exe);
    const bool copyIsExe = SameFile(copy, exe);
    std::string failure, reason;
    if (CopyAttachedArchive(exe, copy, &reason)) {
        UnpackArchive(copy);
        const std::string movie = AddTrailingBackslash(FUnpackFolder) + kMainMovie;
        failure = AttachedArchiveLength(exe) == 0
                      ? "no publication is attached to " + ToPosixPath(exe) + " (attach one with ombrel-pack)"
                      : UnpackFailure();
        fls1->SetMovie(AnsiToWide(movie));
        fls1->Play();
    } else if (copyIsExe) {
        failure = "the archive copy " + ToPosixPath(copy) +
                  " would be the viewer itself: give the viewer a name that does not end in \".KVB\"";
    } else if (!reason.empty()) {
        // A copy that cannot be written is most often a book in a folder the
        // user cannot write.
        const bool writing = reason.rfind("cannot write", 0) == 0;
        failure = reason + (writing ? " (the book writes it beside itself: its folder must be writable)" : "");
    } else if (AttachedArchiveLength(exe) < 0) {
        failure = ToPosixPath(exe) + " carries no attached archive: its last 4 bytes give no length within the file";
    } else {
        failure = "cannot write the archive copy " + ToPosixPath(copy);
    }
    FStartFailure = failure;
    if (!copyIsExe) DeleteFile(copy);
}

// What the unpacking left undone, for the start-up's line: the unpack
// folder that could not be made (with the reason of the viewer's own
// attempt), the entries that failed or the exception that stopped the run,
// and the main movie or the settings file missing at the archive's root.
std::string TfrmOmbrel::UnpackFailure() {
    const TUnpackReport& r = FUnpackReport;
    const std::string folder = ToPosixPath(FUnpackFolder);
    if (!r.Failed.empty() && !DirectoryExists(FUnpackFolder)) {
        errno = 0;
        if (!ForceDirectories(FUnpackFolder))
            return "cannot create the unpack folder " + folder + ": " + std::strerror(errno != 0 ? errno : ENOTDIR);
    }
    const int notUnpacked = r.Selected - r.Extracted;
    const std::string count = std::to_string(notUnpacked) + " of " + std::to_string(r.Selected) + " entries";
    if (r.CutShort) {
        if (r.Selected == 0) return "the unpacking into " + folder + " failed (" + r.StopReason + ")";
        return "the unpacking into " + folder + " stopped" + (r.StopEntry.empty() ? "" : " at " + r.StopEntry) +
               " (" + r.StopReason + "); " + count + " were not unpacked";
    }
    std::vector<std::string> said;
    if (notUnpacked > 0)
        said.push_back(count + " could not be unpacked into " + folder +
                       (r.FirstFailed.empty() ? "" : "; the first, " + r.FirstFailed + ": " + r.FirstReason));
    std::string missing;
    for (const char* name : {kMainMovie, kSettingsFile}) {
        if (FileExists(FUnpackFolder + "\\" + name) || r.Failed.count(name) != 0) continue;
        missing += (missing.empty() ? "no " : " and no ") +
                   std::string(name == kMainMovie ? "main movie " : "settings file ") + name;
    }
    if (!missing.empty())
        said.push_back("the publication has " + missing + " at its archive's root (names are case-sensitive)");
    std::string line;
    for (const std::string& s : said) line += (line.empty() ? "" : "; ") + s;
    return line;
}

void TfrmOmbrel::NoteFailedEntry(const std::string& Reason) {
    const TZipHeaderInfo* entry = zpr1->CurrentEntry();
    const std::string path = StoredEntryName(*entry);
    if (!FUnpackReport.Failed.insert(path).second || !FUnpackReport.FirstFailed.empty()) return;
    FUnpackReport.FirstFailed = Slashed(path);
    FUnpackReport.FirstReason = Reason;
}

// Only the extraction is protected: a damaged directory leaves, while a
// failure of the extraction itself is dropped and the movie still starts.
// The reader's reports of the run are noted for the start-up's line; they
// ask nothing and change nothing of the run.
void TfrmOmbrel::UnpackArchive(const std::string& ArchiveFile) {
    zpr1->SetZipName(ArchiveFile);
    zpr1->LoadZipDirectory();
    zpr1->SetDestDir(FUnpackFolder);
    zpr1->DoAll = true;
    zpr1->RecreateDirs = true;
    zpr1->RetainAttributes = true;
    FUnpackReport = TUnpackReport();
    zpr1->OnStartUnZipInfo = [this](TObject*, int NumFiles, int64_t, bool&) { FUnpackReport.Selected = NumFiles; };
    zpr1->OnSkippingFile = [this](TObject*, TSkipReason Reason, const std::string&, int, bool&) {
        const int error = zpr1->OutputErrorCode();
        NoteFailedEntry(SkipText(Reason) +
                        (Reason == srCreateError && error != 0 ? std::string(": ") + std::strerror(error) : ""));
    };
    zpr1->OnBadSize = [this](TObject*, int, bool TooLong, int64_t, int64_t) {
        NoteFailedEntry(TooLong ? "its data is longer than its size" : "its data is shorter than its size");
    };
    zpr1->OnBadCRC = [this](TObject*, uint32_t, uint32_t, int) {
        // An entry of a method without a decoder is reported the same way.
        const uint16_t method = zpr1->CurrentEntry()->ActualMethod();
        NoteFailedEntry(HasDecoder(method) ? "its data does not match its CRC-32"
                                           : "its compression method " + std::to_string(method) + " is not supported");
    };
    zpr1->OnUnZipComplete = [this](TObject*, int Count) { FUnpackReport.Extracted = Count; };
    const auto stopped = [this](const std::string& Reason) {
        FUnpackReport.CutShort = true;
        FUnpackReport.StopReason = Reason;
        const TZipHeaderInfo* entry = zpr1->CurrentEntry();
        if (FUnpackReport.Selected > 0) FUnpackReport.StopEntry = Slashed(StoredEntryName(*entry));
    };
    try {
        zpr1->ExtractFiles();
    } catch (const Exception& e) {
        // A write that failed carries the system's reason ("No space left on
        // device").
        const int error = zpr1->OutputErrorCode();
        stopped(std::string(e.ClassName()) + ": " + e.Message() +
                (dynamic_cast<const ECantWriteUCF*>(&e) != nullptr && error != 0 ? std::string(": ") + std::strerror(error)
                                                                                  : ""));
    } catch (const std::bad_alloc&) {
        // The framework's out-of-memory error is one of its exceptions.
        stopped("out of memory");
    }
    zpr1->OnStartUnZipInfo = nullptr;
    zpr1->OnSkippingFile = nullptr;
    zpr1->OnBadSize = nullptr;
    zpr1->OnBadCRC = nullptr;
    zpr1->OnUnZipComplete = nullptr;
}

void TfrmOmbrel::ReadExeConfig(const std::string& FileName) {
    ReadExeConfigFile(FileName, FExeCaption, FWindowOpenMode, FWindowOpenWidth, FWindowOpenHeight);
}

// The caption is the title as the application gives it back: at most 255
// characters. In mode 1 the first show centres the window.
void TfrmOmbrel::ApplyWindowSettings() {
    Application->SetTitle(FExeCaption);
    SetCaption(Application->Title());
    switch (FWindowOpenMode) {
        case 0:
            SetWindowState(wsMaximized);
            break;
        case 1:
            SetWidth(FWindowOpenWidth);
            SetHeight(FWindowOpenHeight);
            break;
        default:
            EnterFullScreen();
            break;
    }
}

// Full screen is the maximized window without caption and frame: the style
// word holds the maximize box alone. Reading the style creates the system
// window when it does not exist yet (full screen asked for at start).
void TfrmOmbrel::EnterFullScreen() {
    if (WindowState() == wsMaximized) SetWindowState(wsNormal);
    FFullScreen = true;
    FSavedStyle = GetWindowLongA(Handle(), GWL_STYLE);
    SetWindowLongA(Handle(), GWL_STYLE, int32_t(WS_MAXIMIZEBOX));
    SetBorderWidth(0);
    SetWindowState(wsMaximized);
    SetWidth(Screen->Width());
    SetHeight(Screen->Height());
    SetLeft(0);
    SetTop(0);
}

// Back to the standard overlapped window, maximized, whatever the window was;
// the style saved on entering is not consulted.
void TfrmOmbrel::ExitFullScreen() {
    FFullScreen = false;
    SetWindowState(wsNormal);
    SetWindowLongA(Handle(), GWL_STYLE, int32_t(WS_OVERLAPPEDWINDOW));
    SetWindowState(wsMaximized);
}
