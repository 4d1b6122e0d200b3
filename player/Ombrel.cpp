// Program entry: the application object, the main window, the message loop.
// The headless desktop reads its input from standard input and writes its
// trace to standard output; the debug output goes to standard error.
#include <iostream>

#include "platform/forms/Application.h"
#include "player/UOmbrel.h"

int main() {
    Desktop().UseStreams(std::cin, std::cout, &std::cerr);
    return RunApplication([] {
        Application->Initialize();
        Application->CreateForm(frmOmbrel);
        Application->Run();
    });
}
