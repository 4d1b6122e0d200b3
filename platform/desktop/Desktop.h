// The headless desktop: what the window system would be. One screen, one
// message queue, the system windows the program creates, and a person at the
// keyboard who is replaced by lines of input. Every change a person would see
// is written as one line of the trace; every action a person would take is
// read as one line of input.
//
// Trace lines (a NAME is the window's component name; TEXT is quoted):
//   application title=TEXT
//   window NAME shown caption=TEXT state=STATE style=0xXXXXXXXX bounds=L,T,W,H border=N focus=CTRL
//   window NAME caption=TEXT          after the first show, one line per change
//   window NAME state=normal|minimized|maximized
//   window NAME style=0xXXXXXXXX      the GWL_STYLE word, visible bit included
//   window NAME bounds=L,T,W,H        outer bounds in screen pixels
//   window NAME border=N              inner border width
//   window NAME focus=CTRL|none       the control with the keyboard focus
//   window NAME closed
//   messagebox title=TEXT text=TEXT buttons=BUTTONS icon=ICON   a box appears
//   messagebox answer=N                                         and is answered
//   dialog open-file title=TEXT dir=TEXT                        a dialog appears
//   dialog select-folder dir=TEXT
//   dialog answer=TEXT|cancel                                   and is answered
//   flash movie=TEXT
//   flash play
//   screen cursor=N
//   ignored TEXT                      an input line that nothing took
// BUTTONS: ok, okcancel, abortretryignore, yesnocancel, yesno, retrycancel.
// ICON: none, stop, question, warning, information. N of answer: the button
// code (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No).
//
// Input lines (blank lines and lines beginning with "#" are skipped):
//   key N                       the key character with code N (27 is Esc)
//   fscommand TEXT TEXT         the movie sends a Flash command and its argument
//   answer N|ok|cancel|yes|no|abort|retry|ignore   presses a message-box button
//   answer-file TEXT            picks a file in the open-file dialog
//   answer-folder TEXT          picks a folder in the folder dialog
//   cancel                      cancels a dialog
//   close                       closes the main window
// End of input closes the main window.
//
// TEXT is written in double quotes; inside, \" \\ \n \r \t and \xHH stand for
// the byte they name, every other byte stands for itself. On input a TEXT may
// also be a bare word without spaces. Texts are in the ANSI code page.
//
// Input actions are taken by the application's message loop, one at a time,
// and by a message box or dialog that is waiting for its answer; they are not
// window messages, so the message pump never takes them. The queue holds the
// messages posted to the thread (the quit message and posted calls).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

using HWND = uint32_t;  // 0: no window

enum : int32_t { GWL_STYLE = -16 };
enum : uint32_t {
    WS_MAXIMIZEBOX = 0x00010000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_THICKFRAME = 0x00040000,
    WS_SYSMENU = 0x00080000,
    WS_BORDER = 0x00800000,
    WS_CAPTION = 0x00C00000,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    WS_VISIBLE = 0x10000000,
};

// The system side of a window, as the desktop sees it.
class TDesktopWindow {
public:
    virtual ~TDesktopWindow() = default;
    virtual int32_t GetWindowLong(int32_t index) const = 0;
    virtual int32_t SetWindowLong(int32_t index, int32_t value) = 0;  // returns the old value
};

int32_t GetWindowLongA(HWND window, int32_t index);             // 0 for an unknown window
int32_t SetWindowLongA(HWND window, int32_t index, int32_t value);

enum TInputKind { iaUnknown, iaKey, iaFSCommand, iaAnswer, iaAnswerFile, iaAnswerFolder, iaCancel, iaClose };

struct TInputAction {
    TInputKind Kind = iaUnknown;
    int Code = 0;      // key code or button code
    std::string Text1;  // Flash command, chosen file or folder
    std::string Text2;  // Flash argument
    std::string Line;  // the line as read
};

// Parses one input line; nullopt for a line to skip (blank or comment).
std::optional<TInputAction> ParseInputLine(const std::string& line);
// TEXT in the trace's quoted form.
std::string QuoteText(const std::string& text);

class TDesktop {
public:
    // A new desktop becomes the current one until it is destroyed; it starts
    // with the in-memory streams (tests push input and read the trace).
    TDesktop();
    ~TDesktop();
    TDesktop(const TDesktop&) = delete;
    TDesktop& operator=(const TDesktop&) = delete;

    // The headless run: trace to out, input from in, the debug output to err
    // when given.
    void UseStreams(std::istream& in, std::ostream& out, std::ostream* err = nullptr);

    // Screen.
    int ScreenWidth() const { return FScreenWidth; }
    int ScreenHeight() const { return FScreenHeight; }
    void SetScreenSize(int width, int height);
    int Cursor() const { return FCursor; }
    void SetCursor(int cursor);

    // Trace.
    void Trace(const std::string& line);
    const std::vector<std::string>& TraceLines() const { return FTrace; }
    std::vector<std::string> TakeTrace();

    // The system's debug output: a line for the person who looks into why
    // something did not happen, not part of what the screen shows. Written
    // to the error stream of the headless run, else kept here.
    void DebugOutput(const std::string& line);
    const std::vector<std::string>& DebugLines() const { return FDebug; }

    // Input. Peek reads ahead one action (blocking on a stream) and returns
    // null once input has ended; Drop consumes the action peeked.
    void PushInput(const std::string& line);
    const TInputAction* PeekInput();
    void DropInput();
    bool NextInput(TInputAction& action);

    // The thread's message queue.
    void PostQuitMessage(int exitCode);
    void PostCall(std::function<void()> call);
    bool QuitPosted() const { return FQuitPosted; }
    // Removes and dispatches every pending message; a quit message comes
    // last and is posted again (repostQuit) or taken. False when it met a
    // quit message.
    bool DispatchPendingMessages(bool repostQuit = true);

    // System windows.
    HWND CreateWindowHandle(TDesktopWindow* window);
    void DestroyWindowHandle(HWND handle);
    TDesktopWindow* FindWindow(HWND handle) const;

    // The receiver of the movie's Flash commands (the Flash control).
    using TFSCommandSink = std::function<void(const std::string& command, const std::string& args)>;
    int AddFSCommandSink(TFSCommandSink sink);
    void RemoveFSCommandSink(int id);
    // Hands the command to the most recently added sink; false when none.
    bool DeliverFSCommand(const std::string& command, const std::string& args);

private:
    TDesktop* FPrevious = nullptr;
    std::istream* FIn = nullptr;
    std::ostream* FOut = nullptr;
    std::ostream* FErr = nullptr;
    int FScreenWidth = 1920;
    int FScreenHeight = 1080;
    int FCursor = 0;
    std::vector<std::string> FTrace;
    std::vector<std::string> FDebug;
    std::deque<TInputAction> FInput;
    bool FInputEnded = false;
    std::deque<std::function<void()>> FQueue;
    bool FQuitPosted = false;
    std::map<HWND, TDesktopWindow*> FWindows;
    HWND FNextHandle = 1;
    std::vector<std::pair<int, TFSCommandSink>> FSinks;
    int FNextSink = 1;
};

// The current desktop (a default one when no other exists).
TDesktop& Desktop();

// OutputDebugString: the line goes to the current desktop's debug output.
void OutputDebugStringA(const std::string& line);
