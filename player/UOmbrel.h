// The main window: the form description as code, the creation handler that
// does the program's whole job, and the handlers that act while the message
// loop runs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/forms/Forms.h"
#include "platform/forms/ShockwaveFlash.h"
#include "zip/ZipReader.h"

class TfrmOmbrel : public TForm {
public:
    // Loads the form description: the window's design values and the
    // components btn1, fls1 and zpr1, in that order.
    explicit TfrmOmbrel(TComponent* AOwner);
    ~TfrmOmbrel() override;
    const char* ClassName() const override { return "TfrmOmbrel"; }

    // Components of the form description, owned by the form.
    TZipReader* zpr1 = nullptr;
    TSpeedButton* btn1 = nullptr;
    TShockwaveFlash* fls1 = nullptr;

    // Handlers bound by the form description.
    void FormCreate(TObject* Sender);
    void FormResize(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormKeyPress(TObject* Sender, char& Key);
    void fls1FSCommand(TObject* ASender, const std::u16string& command, const std::u16string& args);

    void SaveWindowRect();
    void LoadPublication();
    void UnpackArchive(const std::string& ArchiveFile);
    void ReadExeConfig(const std::string& FileName);
    void ApplyWindowSettings();
    void EnterFullScreen();
    void ExitFullScreen();

    // The window's state (public so that tests can inspect it).
    std::string FExeCaption;
    int32_t FWindowOpenMode = 0;
    int32_t FWindowOpenWidth = 0;
    int32_t FWindowOpenHeight = 0;
    std::string FProductFolder;
    std::string FUnpackFolder;  // never ends in a backslash
    bool FFullScreen = false;   // bookkeeping only
    int32_t FSavedStyle = 0;    // bookkeeping only
    TRect FWindowRect;          // bookkeeping only
};

extern TfrmOmbrel* frmOmbrel;
