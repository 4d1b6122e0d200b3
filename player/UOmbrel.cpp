#include "player/UOmbrel.h"

#include "platform/Files.h"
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
        DeleteFolderTree(FUnpackFolder);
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
    if (DirectoryExists(FUnpackFolder)) DeleteFolderTree(FUnpackFolder);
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

// Still to come, with the unpacking of the attached archive.
void TfrmOmbrel::LoadPublication() {}
void TfrmOmbrel::UnpackArchive(const std::string&) {}

// Still to come, with the settings file and the window settings.
void TfrmOmbrel::ReadExeConfig(const std::string&) {}
void TfrmOmbrel::ApplyWindowSettings() {}

// Still to come, with full screen.
void TfrmOmbrel::EnterFullScreen() {}
void TfrmOmbrel::ExitFullScreen() {}
