// The open-file dialog and the folder-selection dialog. In a headless run they
// are answered from the desktop's input; tests can put a handler in place of
// each; with no answer they report Cancel.
#pragma once

#include <functional>
#include <string>

#include "platform/core/Persistent.h"

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
    std::string Title;
    std::string Filter;
    std::string InitialDir;
    std::string FileName;
    bool Execute();  // true for OK (FileName then holds the choice)
};

// Folder-selection options.
enum : unsigned { sdAllowCreate = 1, sdPerformCreate = 2, sdPrompt = 4 };
// Starts at Directory; true for OK with the chosen folder in Directory.
bool SelectDirectory(std::string& Directory, unsigned options, int helpContext);

using TOpenDialogHook = std::function<bool(TOpenDialog& dialog)>;
using TSelectDirectoryHook = std::function<bool(std::string& directory, unsigned options)>;
void SetOpenDialogHook(TOpenDialogHook hook);
void SetSelectDirectoryHook(TSelectDirectoryHook hook);
