// The main window: the form description as code, the creation handler that
// does the program's whole job, and the handlers that act while the message
// loop runs.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/forms/Forms.h"
#include "platform/forms/ShockwaveFlash.h"
#include "zip/ZipReader.h"

// What one unpacking run told through the reader's events: how many entries
// it chose and extracted, which failed (their paths in the archive, with
// "\\"; the first with "/") and why the first did, and the exception that
// cut the run short.
struct TUnpackReport {
    int Selected = 0;
    int Extracted = 0;
    std::set<std::string> Failed;
    std::string FirstFailed;
    std::string FirstReason;
    bool CutShort = false;
    std::string StopEntry;  // with "/"
    std::string StopReason;
};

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

    // The start-up's one line on standard error, for a start that fails
    // without the screen saying why; empty when nothing failed.
    std::string FStartFailure;
    TUnpackReport FUnpackReport;  // of the last UnpackArchive

private:
    void NoteFailedEntry(const std::string& Reason);
    std::string UnpackFailure();
};

extern TfrmOmbrel* frmOmbrel;
