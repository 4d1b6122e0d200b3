#include "platform/desktop/MessageBox.h"

#include <algorithm>
#include <vector>

#include "platform/desktop/Desktop.h"

namespace {
TMessageBoxHook GHook;

struct TButtons {
    const char* Name;
    std::vector<int> Codes;  // the first is the default button
};

const TButtons& ButtonsOf(uint32_t flags) {
    static const TButtons table[] = {
        {"ok", {IDOK}},
        {"okcancel", {IDOK, IDCANCEL}},
        {"abortretryignore", {3, 4, 5}},
        {"yesnocancel", {IDYES, IDNO, IDCANCEL}},
        {"yesno", {IDYES, IDNO}},
        {"retrycancel", {4, IDCANCEL}},
    };
    const uint32_t kind = flags & 0xF;
    return table[kind < 6 ? kind : 0];
}

const char* IconOf(uint32_t flags) {
    switch (flags & 0xF0) {
        case 0x10: return "stop";
        case 0x20: return "question";
        case 0x30: return "warning";
        case 0x40: return "information";
        default: return "none";
    }
}
}  // namespace

void SetMessageBoxHook(TMessageBoxHook hook) { GHook = std::move(hook); }

// The box is traced when it appears and again with the answer it took. It
// waits for its answer: the next input action when it is an
// answer naming one of the box's buttons (an answer naming another button is
// ignored, as a person cannot press it), else the default button, as pressing
// Enter would.
int MessageBoxA(const std::string& text, const std::string& caption, uint32_t flags) {
    if (GHook) return GHook(text, caption, flags);
    TDesktop& d = Desktop();
    const TButtons& buttons = ButtonsOf(flags);
    d.Trace("messagebox title=" + QuoteText(caption) + " text=" + QuoteText(text) + " buttons=" + buttons.Name +
            " icon=" + IconOf(flags));
    int answer = buttons.Codes.front();
    while (const TInputAction* a = d.PeekInput()) {
        if (a->Kind != iaAnswer) break;
        const TInputAction taken = *a;
        d.DropInput();
        if (std::find(buttons.Codes.begin(), buttons.Codes.end(), taken.Code) != buttons.Codes.end()) {
            answer = taken.Code;
            break;
        }
        d.Trace("ignored " + QuoteText(taken.Line));
    }
    d.Trace("messagebox answer=" + std::to_string(answer));
    return answer;
}
