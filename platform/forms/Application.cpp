/*
 * Drives the program from start to shut-down: RunApplication wraps the body, Run shows the main
 * form and loops over HandleMessage, and Finalize frees what the application owns. Terminate just
 * posts a quit message, so the loop ends when HandleMessage next drains the queue and meets it. An
 * exception caught in the loop is shown in an error box and the loop goes on; one that leaves the
 * body gives exit code 1.
 */
#include "platform/forms/Application.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/Strings.h"
#include "platform/desktop/MessageBox.h"

namespace {
bool GComInitialized = false;

std::string ModuleName() { return ExtractFileName(GetModuleFileName()); }

// The class name, message and object of the exception being handled.
std::string CurrentExceptionClass(std::string& message, const void*& object) {
    object = nullptr;
    try {
        // Rethrowing sorts the current exception by type, so this needs an active catch block in
        // the caller. That block also keeps the exception object alive while its address is used.
        throw;
    } catch (const Exception& e) {
        message = e.Message();
        object = &e;
        return e.ClassName();
    } catch (const std::bad_alloc& e) {
        message = "Out of memory";
        object = &e;
        return "EOutOfMemory";
    } catch (const std::exception& e) {
        message = e.what();
        object = &e;
        return "Exception";
    } catch (...) {
        message = "Unknown exception";
        return "Exception";
    }
}
}  // namespace

TApplication* Application = new TApplication;  // the program's own, never freed

void CoInitializeApartment() { GComInitialized = true; }
void CoUninitialize() { GComInitialized = false; }
bool ComInitialized() { return GComInitialized; }

std::string WithFullStop(const std::string& Message) {
    // Compares byte values: "Done" and "Sure?" gain a stop, "Done." and "Done!" do not. The cast
    // keeps bytes from 0x80 up from counting as negative.
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') return Message + ".";
    return Message;
}

TApplication::TApplication() : TComponent(nullptr), FPrevious(Application) {
    const std::string name = ModuleName();
    // Without a dot, find returns npos and substr keeps the whole name.
    FTitle = name.substr(0, name.find('.'));
    Application = this;
}

TApplication::~TApplication() {
    // Must run here, while this is still a TApplication: a form's destructor finds its owner by
    // dynamic_cast to report FormDestroyed.
    Finalize();
    if (Application == this) Application = FPrevious;
}

void TApplication::Initialize() { CoInitializeApartment(); }

std::string TApplication::Title() const { return FirstCharacters(FTitle, 255); }

void TApplication::SetTitle(const std::string& Value) {
    if (Value == FTitle) return;
    FTitle = Value;
    Desktop().Trace("application title=" + QuoteText(Title()));
}

void TApplication::Run() {
    if (!FMainForm) return;
    try {
        FMainForm->Show();
    } catch (...) {
        HandleException(this);
    }
    while (!FTerminated) {
        try {
            HandleMessage();
        } catch (...) {
            HandleException(this);
        }
    }
}

// Posted messages first; then the next action of the person at the desktop.
// When input has ended nobody is left to act: the main window is closed, and
// the application ends even if its close handler refused.
void TApplication::HandleMessage() {
    TDesktop& d = Desktop();
    // False takes the quit message instead of posting it again; once it is met, no further input
    // is read.
    if (!d.DispatchPendingMessages(false)) {
        FTerminated = true;
        return;
    }
    TInputAction a;
    if (!d.NextInput(a)) {
        if (FMainForm) FMainForm->Close();
        // Closing the main form normally posts the quit already; this covers a refused close and a
        // missing main form.
        if (!d.QuitPosted()) Terminate();
        return;
    }
    const bool shown = FMainForm && FMainForm->Showing();
    switch (a.Kind) {
        case iaKey:
            if (!shown) break;
            FMainForm->DispatchKey(static_cast<char>(a.Code));
            return;
        case iaFSCommand:
            if (d.DeliverFSCommand(a.Text1, a.Text2)) return;
            break;
        case iaClose:
            if (!shown) break;
            FMainForm->Close();
            return;
        default:
            break;
    }
    d.Trace("ignored " + QuoteText(a.Line));
}

void TApplication::Terminate() { Desktop().PostQuitMessage(0); }

void TApplication::HandleException(TObject*) {
    std::string message;
    const void* object;
    CurrentExceptionClass(message, object);
    ShowException(message);
}

void TApplication::ShowException(const std::string& Message) {
    MessageBoxA(WithFullStop(Message), Title(), MB_OK | MB_ICONSTOP);
}

// Deletes from the last component backwards, rereading the count each time. A second call finds
// none left and just repeats the resets.
void TApplication::Finalize() {
    while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
    FMainForm = nullptr;
    CoUninitialize();
}

void TApplication::FormDestroyed(TForm* Form) {
    // Keeps the message loop from using a main form that was deleted on its own.
    if (FMainForm == Form) FMainForm = nullptr;
}

// The last-chance handler's box. C++ keeps no address where an exception was
// raised; the address of the exception object stands in for it.
int RunApplication(const std::function<void()>& body) {
    int exitCode = 0;
    try {
        body();
    } catch (...) {
        std::string message;
        const void* object;
        const std::string cls = CurrentExceptionClass(message, object);
        char address[32];
        // With 8-byte pointers the width is 16, so a null object prints as sixteen zeros.
        std::snprintf(address, sizeof address, "%0*" PRIXPTR, int(2 * sizeof(void*)),
                      reinterpret_cast<uintptr_t>(object));
        MessageBoxA("Exception " + cls + " in module " + ModuleName() + " at " + address + ".\r\n" +
                        WithFullStop(message) + "\r\n",
                    "Application Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
        exitCode = 1;
    }
    Application->Finalize();
    return exitCode;
}
