#include "platform/forms/Forms.h"

#include <algorithm>
#include <cstdio>

#include "platform/forms/Application.h"

namespace {
// The window that has the keyboard focus among the desktop's windows.
TForm* GActiveForm = nullptr;

const char* StateName(TWindowState s) {
    switch (s) {
        case wsMinimized: return "minimized";
        case wsMaximized: return "maximized";
        default: return "normal";
    }
}

// Non-client metrics of the desktop's window frame: a sizing frame of 8
// pixels, else a thin border of 1, and a caption bar of 22.
int FrameOf(uint32_t style) {
    if (style & WS_THICKFRAME) return 8;
    return (style & WS_BORDER) ? 1 : 0;
}
int CaptionOf(uint32_t style) { return (style & WS_CAPTION) == WS_CAPTION ? 22 : 0; }

// The tracking sizes by which the default window procedure bounds every size
// of a top-level window: at least Windows' minimum of 136 by 39, at most the
// screen with a sizing frame on each side. Any width or height, also one far
// outside the screen or negative, becomes a size within these.
constexpr int MinTrackWidth = 136, MinTrackHeight = 39, TrackFrame = 8;
int TrackedSize(int value, int minimum, int screen) {
    return std::clamp(value, minimum, screen + 2 * TrackFrame);
}
}  // namespace

// --- TControl ---

TControl::~TControl() { SetParent(nullptr); }

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent) return;
    if (FParent) {
        auto& list = FParent->FControls;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        FParent->ControlRemoved(this);
    }
    FParent = AParent;
    if (FParent) {
        FParent->FControls.push_back(this);
        FParent->AlignControls();
    }
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
}

void TControl::SetAlign(TAlign Value) {
    FAlign = Value;
    if (FParent) FParent->AlignControls();
}

// --- TWinControl ---

TWinControl::~TWinControl() {
    // The children are components of the owner and are freed after this
    // control; they must not reach back into it.
    for (TControl* c : FControls) c->FParent = nullptr;
    FControls.clear();
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    AlignControls();
}

void TWinControl::AlignControls() {
    for (TControl* c : FControls)
        if (c->Align() == alClient) c->SetBounds(0, 0, ClientWidth(), ClientHeight());
}

// --- TForm ---

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {}

TForm::~TForm() {
    if (GActiveForm == this) GActiveForm = nullptr;
    if (auto* app = dynamic_cast<TApplication*>(Owner())) app->FormDestroyed(this);
    if (FHandle) Desktop().DestroyWindowHandle(FHandle);
}

void TForm::AfterConstruction() {
    try {
        if (OnCreate) OnCreate(this);
    } catch (...) {
        Application->HandleException(this);
    }
}

void TForm::TraceChange(const std::string& what) {
    if (FShowing) Desktop().Trace("window " + Name + " " + what);
}

std::string TForm::StyleText() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(FStyle));
    return buf;
}

std::string TForm::BoundsText() const {
    return std::to_string(FLeft) + "," + std::to_string(FTop) + "," + std::to_string(FWidth) + "," +
           std::to_string(FHeight);
}

void TForm::SetCaption(const std::string& Value) {
    if (Value == FCaption) return;
    FCaption = Value;
    TraceChange("caption=" + QuoteText(FCaption));
}

void TForm::SetWindowState(TWindowState Value) {
    if (Value == FWindowState) return;
    const TWindowState old = FWindowState;
    FWindowState = Value;
    if (FShowing) ApplyWindowState(old);
}

// Shows the window with the show command of its state: showing sets the
// visible bit; maximizing covers the screen and keeps the normal bounds for
// the way back; minimizing keeps the bounds. As on Windows, the show command
// sends the window one size change with its new state, also when its bounds
// stay as they were.
void TForm::ApplyWindowState(TWindowState Old) {
    TraceChange(std::string("state=") + StateName(FWindowState));
    if (!(FStyle & WS_VISIBLE)) {
        FStyle |= WS_VISIBLE;
        TraceChange("style=" + StyleText());
    }
    if (Old == wsNormal) FRestoreBounds = {FLeft, FTop, FLeft + FWidth, FTop + FHeight};
    if (FWindowState == wsMaximized) {
        MoveWindow(0, 0, Desktop().ScreenWidth(), Desktop().ScreenHeight());
    } else if (FWindowState == wsNormal) {
        const TRect& r = FRestoreBounds;
        MoveWindow(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    }
    Resize();
}

void TForm::SetBorderWidth(int Value) {
    if (Value == FBorderWidth) return;
    FBorderWidth = Value;
    AlignControls();
    TraceChange("border=" + std::to_string(FBorderWidth));
}

bool TForm::Active() const { return GActiveForm == this; }

void TForm::SetActiveControl(TWinControl* Value) {
    if (Value == FActiveControl) return;
    FActiveControl = Value;
    if (Active()) SetFocusTo(Value);
}

void TForm::SetFocusTo(TWinControl* Control) {
    if (Control == FFocused) return;
    FFocused = Control;
    TraceChange("focus=" + (Control ? Control->Name : std::string("none")));
}

void TForm::ControlRemoved(TControl* Control) {
    if (FActiveControl == Control) FActiveControl = nullptr;
    if (FFocused == Control) FFocused = nullptr;
}

// On activation the focus goes to the active control, or else to the first
// control in tab order that takes the focus.
void TForm::Activate() {
    GActiveForm = this;
    if (!FActiveControl) {
        for (TControl* c : Controls()) {
            auto* w = dynamic_cast<TWinControl*>(c);
            if (w && w->TabStop && w->TabOrder >= 0 && (!FActiveControl || w->TabOrder < FActiveControl->TabOrder))
                FActiveControl = w;
        }
    }
    SetFocusTo(FActiveControl);
}

HWND TForm::Handle() {
    if (!FHandle) FHandle = Desktop().CreateWindowHandle(this);
    return FHandle;
}

// The first show centres the window (poDesktopCenter) from its size at that
// moment, applies the recorded state, activates the window and, as Windows
// does on a first show, sends it one size change.
void TForm::Show() {
    if (FShowing) return;
    HandleNeeded();
    TDesktop& d = Desktop();
    if (Position == poDesktopCenter)
        TWinControl::SetBounds(std::max(0, (d.ScreenWidth() - FWidth) / 2),
                               std::max(0, (d.ScreenHeight() - FHeight) / 2), FWidth, FHeight);
    FRestoreBounds = {FLeft, FTop, FLeft + FWidth, FTop + FHeight};
    if (FWindowState == wsMaximized) TWinControl::SetBounds(0, 0, d.ScreenWidth(), d.ScreenHeight());
    FStyle |= WS_VISIBLE;
    Activate();
    FShowing = true;
    d.Trace("window " + Name + " shown caption=" + QuoteText(FCaption) + " state=" + StateName(FWindowState) +
            " style=" + StyleText() + " bounds=" + BoundsText() + " border=" + std::to_string(FBorderWidth) +
            " focus=" + (FFocused ? FFocused->Name : std::string("none")));
    Resize();
}

void TForm::Hide() {
    if (!FShowing) return;
    TraceChange("closed");
    FShowing = false;
    FStyle &= ~uint32_t(WS_VISIBLE);
    if (GActiveForm == this) GActiveForm = nullptr;
}

// The close action starts as caHide; for the main window any action but
// caNone ends the application.
void TForm::Close() {
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    if (action == caNone) return;
    auto* app = dynamic_cast<TApplication*>(Owner());
    if (app && app->MainForm() == this) {
        Hide();
        app->Terminate();
    } else if (action == caMinimize) {
        SetWindowState(wsMinimized);
    } else {
        Hide();
        if (action == caFree) Desktop().PostCall([this] { delete this; });
    }
}

int TForm::ClientWidth() const { return std::max(0, FWidth - 2 * FrameOf(FStyle)); }

int TForm::ClientHeight() const { return std::max(0, FHeight - 2 * FrameOf(FStyle) - CaptionOf(FStyle)); }

void TForm::AlignControls() {
    const int bw = FBorderWidth;
    for (TControl* c : Controls())
        if (c->Align() == alClient)
            c->SetBounds(bw, bw, std::max(0, ClientWidth() - 2 * bw), std::max(0, ClientHeight() - 2 * bw));
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    const TDesktop& d = Desktop();
    AWidth = TrackedSize(AWidth, MinTrackWidth, d.ScreenWidth());
    AHeight = TrackedSize(AHeight, MinTrackHeight, d.ScreenHeight());
    if (MoveWindow(ALeft, ATop, AWidth, AHeight) && FHandle) Resize();
}

bool TForm::MoveWindow(int ALeft, int ATop, int AWidth, int AHeight) {
    const bool sized = AWidth != FWidth || AHeight != FHeight;
    if (!sized && ALeft == FLeft && ATop == FTop) return false;
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    TraceChange("bounds=" + BoundsText());
    return sized;
}

void TForm::Resize() {
    if (OnResize) OnResize(this);
}

void TForm::DispatchKey(char Key) {
    TWinControl* target = FFocused;
    if ((!target || KeyPreview) && OnKeyPress) OnKeyPress(this, Key);
    if (target && Key != 0) target->KeyPress(Key);
}

int32_t TForm::GetWindowLong(int32_t index) const { return index == GWL_STYLE ? int32_t(FStyle) : 0; }

// The frame follows the style word at once (the client area of the
// client-aligned controls with it); the size of the window does not change.
int32_t TForm::SetWindowLong(int32_t index, int32_t value) {
    if (index != GWL_STYLE) return 0;
    const int32_t old = int32_t(FStyle);
    if (uint32_t(value) == FStyle) return old;
    FStyle = uint32_t(value);
    AlignControls();
    TraceChange("style=" + StyleText());
    return old;
}
