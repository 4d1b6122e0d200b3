#include "player/UOmbrel.h"

#include <new>

#include "platform/forms/Application.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/desktop/Screen.h"
#include "player/AttachedArchive.h"
#include "player/ExeConfig.h"
#include "player/FolderUtils.h"

TfrmOmbrel* frmOmbrel = nullptr;

namespace {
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
    LoadPublication();
    const std::string settings = FUnpackFolder + "\\ExeConfig.xml";
    if (FileExists(settings)) ReadExeConfig(settings);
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
// shows nothing of its failure says why on the debug output.
void TfrmOmbrel::LoadPublication() {
    const std::string exe = GetModuleFileName();
    const std::string copy = ArchiveCopyPath(exe);
    const bool copyIsExe = SameFile(copy, exe);
    std::string failure;
    if (CopyAttachedArchive(exe, copy)) {
        UnpackArchive(copy);
        const std::string movie = AddTrailingBackslash(FUnpackFolder) + "SorvantaMain.swf";
        if (AttachedArchiveLength(exe) == 0)
            failure = "no publication is attached to " + ToPosixPath(exe) + " (attach one with ombrel-pack)";
        else if (!FileExists(movie))
            failure = "the publication has no main movie SorvantaMain.swf at its archive's root "
                      "(names are case-sensitive)";
        fls1->SetMovie(AnsiToWide(movie));
        fls1->Play();
    } else if (copyIsExe) {
        failure = "the archive copy " + ToPosixPath(copy) +
                  " would be the viewer itself: give the viewer a name that does not end in \".KVB\"";
    } else if (AttachedArchiveLength(exe) < 0) {
        failure = ToPosixPath(exe) + " carries no attached archive: its last 4 bytes give no length within the file";
    } else {
        failure = "cannot write the archive copy " + ToPosixPath(copy);
    }
    if (!failure.empty()) OutputDebugStringA("ombrel: " + failure);
    if (!copyIsExe) DeleteFile(copy);
}

// Only the extraction is protected: a damaged directory leaves, while a
// failure of the extraction itself is dropped and the movie still starts.
void TfrmOmbrel::UnpackArchive(const std::string& ArchiveFile) {
    zpr1->SetZipName(ArchiveFile);
    zpr1->LoadZipDirectory();
    zpr1->SetDestDir(FUnpackFolder);
    zpr1->DoAll = true;
    zpr1->RecreateDirs = true;
    zpr1->RetainAttributes = true;
    try {
        zpr1->ExtractFiles();
    } catch (const Exception&) {
    } catch (const std::bad_alloc&) {
        // The framework's out-of-memory error is one of its exceptions.
    }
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
