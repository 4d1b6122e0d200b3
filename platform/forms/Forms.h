// The framework's controls and forms on the headless desktop. A form is a
// component until its system window exists (Handle() creates it); the window
// is seen only after the first Show. Before that, the window state is only
// recorded, and changes are not traced. Once it is shown, a new state shows
// the window with the matching show command. OnResize runs for every size
// change of the system window and for every state change once shown. As the
// default window procedure does, a form's width and height are kept within
// the tracking sizes (136 by 39 up to the screen with a sizing frame of 8 on
// each side, 1936 by 1096 on the default screen), so that no size from a
// settings file, however large or negative, reaches the arithmetic of bounds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Persistent.h"
#include "platform/desktop/Desktop.h"

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TAlign { alNone, alClient };
enum TPosition { poDesigned, poDesktopCenter };

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TWinControl;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner) : TComponent(AOwner) {}
    ~TControl() override;
    const char* ClassName() const override { return "TControl"; }

    TWinControl* Parent() const { return FParent; }
    void SetParent(TWinControl* AParent);
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
    void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
    void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
    void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);

protected:
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    TAlign FAlign = alNone;

private:
    friend class TWinControl;
    TWinControl* FParent = nullptr;
};

// A control drawn on its parent; it never takes the keyboard focus.
class TGraphicControl : public TControl {
public:
    using TControl::TControl;
    const char* ClassName() const override { return "TGraphicControl"; }
};

class TSpeedButton : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    const char* ClassName() const override { return "TSpeedButton"; }
    std::string Caption;
};

class TWinControl : public TControl {
public:
    using TControl::TControl;
    ~TWinControl() override;
    const char* ClassName() const override { return "TWinControl"; }

    int TabOrder = -1;
    bool TabStop = false;
    const std::vector<TControl*>& Controls() const { return FControls; }
    virtual int ClientWidth() const { return FWidth; }
    virtual int ClientHeight() const { return FHeight; }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    // A key character that reaches the control while it has the focus.
    virtual void KeyPress(char& Key) { (void)Key; }
    // Client-aligned children fill the client area.
    virtual void AlignControls();

protected:
    virtual void ControlRemoved(TControl* Control) { (void)Control; }

private:
    friend class TControl;
    std::vector<TControl*> FControls;
};

class TForm : public TWinControl, public TDesktopWindow {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;
    const char* ClassName() const override { return "TForm"; }

    // Runs OnCreate once the whole form is constructed; an exception that
    // leaves it is reported by the application and construction goes on.
    void AfterConstruction();

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    TWindowState WindowState() const { return FWindowState; }
    void SetWindowState(TWindowState Value);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int Value);
    TWinControl* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(TWinControl* Value);
    TWinControl* FocusedControl() const { return FFocused; }  // null: the window itself
    bool KeyPreview = false;
    TPosition Position = poDesigned;

    HWND Handle();  // creates the system window when it does not exist
    bool HandleAllocated() const { return FHandle != 0; }
    void HandleNeeded() { Handle(); }
    void Show();
    bool Showing() const { return FShowing; }
    bool Active() const;
    void Close();

    int ClientWidth() const override;
    int ClientHeight() const override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void AlignControls() override;

    // A key character sent to the window: the form sees it first when
    // KeyPreview is set (or when it has the focus itself), then the focused
    // control unless the form's handler cleared it to 0.
    void DispatchKey(char Key);

    TNotifyEvent OnCreate;
    TNotifyEvent OnResize;
    TKeyPressEvent OnKeyPress;
    TCloseEvent OnClose;

    int32_t GetWindowLong(int32_t index) const override;
    int32_t SetWindowLong(int32_t index, int32_t value) override;

protected:
    void ControlRemoved(TControl* Control) override;

private:
    void Resize();
    // Moves the window and traces the move, without the size change that
    // SetBounds sends; true when the size changed.
    bool MoveWindow(int ALeft, int ATop, int AWidth, int AHeight);
    void Activate();
    void SetFocusTo(TWinControl* Control);
    void ApplyWindowState(TWindowState Old);
    void Hide();
    void TraceChange(const std::string& what);
    std::string StyleText() const;
    std::string BoundsText() const;

    std::string FCaption;
    TWindowState FWindowState = wsNormal;
    int FBorderWidth = 0;
    TWinControl* FActiveControl = nullptr;
    TWinControl* FFocused = nullptr;
    uint32_t FStyle = WS_OVERLAPPEDWINDOW;
    HWND FHandle = 0;
    bool FShowing = false;
    TRect FRestoreBounds;  // the normal bounds while maximized or minimized
};
