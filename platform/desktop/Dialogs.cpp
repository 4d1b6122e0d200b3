#include "platform/desktop/Dialogs.h"

#include "platform/core/Files.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/MessageBox.h"

namespace {
TOpenDialogHook GOpenHook;
TSelectDirectoryHook GSelectHook;

// The pending input if it is one of the two kinds a dialog takes; a dialog
// that sees anything else (or the end of input) is cancelled, as if a person
// had closed it, and leaves that input to the message loop.
bool TakeDialogAnswer(TInputKind answerKind, std::string& chosen) {
    TDesktop& d = Desktop();
    const TInputAction* a = d.PeekInput();
    if (!a || (a->Kind != answerKind && a->Kind != iaCancel)) return false;
    const bool ok = a->Kind == answerKind;
    chosen = a->Text1;
    d.DropInput();
    return ok;
}

void TraceAnswer(bool ok, const std::string& chosen) {
    Desktop().Trace("dialog answer=" + (ok ? QuoteText(chosen) : std::string("cancel")));
}
}  // namespace

void SetOpenDialogHook(TOpenDialogHook hook) { GOpenHook = std::move(hook); }
void SetSelectDirectoryHook(TSelectDirectoryHook hook) { GSelectHook = std::move(hook); }

bool TOpenDialog::Execute() {
    if (GOpenHook) return GOpenHook(*this);
    Desktop().Trace("dialog open-file title=" + QuoteText(Title) + " dir=" + QuoteText(InitialDir));
    std::string chosen;
    const bool ok = TakeDialogAnswer(iaAnswerFile, chosen);
    if (ok) FileName = chosen;
    TraceAnswer(ok, chosen);
    return ok;
}

// A folder that does not exist is taken only with sdAllowCreate; with
// sdPrompt the person is asked first ("No" leaves the dialog open for the
// next answer), and with sdPerformCreate the folder is then created.
bool SelectDirectory(std::string& Directory, unsigned options, int) {
    if (GSelectHook) return GSelectHook(Directory, options);
    TDesktop& d = Desktop();
    d.Trace("dialog select-folder dir=" + QuoteText(Directory));
    std::string chosen;
    bool ok = false;
    while (TakeDialogAnswer(iaAnswerFolder, chosen)) {
        if (!DirectoryExists(chosen)) {
            if (!(options & sdAllowCreate)) {
                d.Trace("ignored " + QuoteText("answer-folder " + QuoteText(chosen)));
                continue;
            }
            if ((options & sdPrompt) &&
                MessageBoxA("The specified directory does not exist. Create it?", "Confirm",
                            MB_YESNO | MB_ICONQUESTION) != IDYES)
                continue;
            if (options & sdPerformCreate) ForceDirectories(chosen);
        }
        ok = true;
        break;
    }
    if (ok) Directory = chosen;
    TraceAnswer(ok, chosen);
    return ok;
}
