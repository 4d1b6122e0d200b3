// The framework's application object: it initializes the component object
// model stand-in, creates the forms, runs the message loop on the headless
// desktop and reports exceptions in the framework's error box.
#pragma once

#include <functional>
#include <string>

#include "platform/forms/Forms.h"

// The component object model for the GUI thread (apartment-threaded). There
// is no COM on Linux; the Flash control only checks that it was initialized.
void CoInitializeApartment();
void CoUninitialize();
bool ComInitialized();

class TApplication : public TComponent {
public:
    // A new application object becomes the current Application until it is
    // destroyed.
    TApplication();
    ~TApplication() override;
    const char* ClassName() const override { return "TApplication"; }

    void Initialize();

    // Constructs the form owned by the application; Reference is set before
    // OnCreate runs. The first form created becomes the main form and gets
    // its system window. An exception from the construction itself leaves.
    template <class T>
    void CreateForm(T*& Reference) {
        T* form = new T(this);
        Reference = form;
        form->AfterConstruction();
        if (!FMainForm) {
            form->HandleNeeded();
            FMainForm = form;
        }
    }

    // Shows the main form and takes one message or input action after the
    // other until the application terminates.
    void Run();
    void HandleMessage();
    void Terminate();

    // The title reads back at most 255 characters; its default is the
    // executable's file name up to its first ".".
    std::string Title() const;
    void SetTitle(const std::string& Value);
    TForm* MainForm() const { return FMainForm; }

    // Reports the exception being handled (call inside a catch block).
    void HandleException(TObject* Sender);
    // The error box: the message, a full stop when its last character sorts
    // after ".", an OK button and the stop icon, titled with Title().
    void ShowException(const std::string& Message);

    // The shut-down: frees the forms with their components and uninitializes
    // the component object model.
    void Finalize();

    void FormDestroyed(TForm* Form);

private:
    TApplication* FPrevious = nullptr;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    std::string FTitle;
};

extern TApplication* Application;

// The program around body: the framework's last-chance handler (an
// "Application Error" box, exit code 1) and the shut-down. Returns the exit
// code.
int RunApplication(const std::function<void()>& body);

// The exception text with the framework's full stop: added when the last
// character sorts after ".".
std::string WithFullStop(const std::string& Message);
