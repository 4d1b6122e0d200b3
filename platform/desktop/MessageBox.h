// The system message box. It is answered by the headless desktop: the next
// answer from its input, or the default button (Yes for Yes/No, OK for OK and
// OK/Cancel) when there is none. Tests can put a handler in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum : uint32_t {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONSTOP = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_TASKMODAL = 0x2000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Shows a modal box without owner; returns the code of the button pressed.
int MessageBoxA(const std::string& text, const std::string& caption, uint32_t flags);

using TMessageBoxHook =
    std::function<int(const std::string& text, const std::string& caption, uint32_t flags)>;
// Replaces the desktop's box (an empty hook restores it).
void SetMessageBoxHook(TMessageBoxHook hook);
