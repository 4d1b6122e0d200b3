#include <gtest/gtest.h>

#include <sstream>

#include "platform/core/Files.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/MessageBox.h"
#include "platform/desktop/MessagePump.h"
#include "platform/desktop/Screen.h"
#include "platform/forms/Application.h"
#include "platform/forms/Forms.h"
#include "platform/forms/ShockwaveFlash.h"
#include "support/TestFiles.h"

namespace {
// A fresh desktop and application for each test; the hooks are cleared.
class DesktopTest : public ::testing::Test {
protected:
    // Hooks and faults are global and would carry over into the next test. Some hooks also capture
    // locals of the test body by reference, and those are already gone when this runs.
    ~DesktopTest() override {
        SetMessageBoxHook(nullptr);
        SetMessagePumpHook(nullptr);
        SetOpenDialogHook(nullptr);
        SetSelectDirectoryHook(nullptr);
        TShockwaveFlash::Faults = {};
    }
    // Declared before app, so it is constructed first and destroyed last and exists for the whole
    // life of the application.
    TDesktop desktop;
    TApplication app;
};

// A form with one focusable control, as the program's window has.
class TTestForm : public TForm {
public:
    explicit TTestForm(TComponent* AOwner) : TForm(AOwner) {
        Name = "frm";
        SetBounds(10, 20, 608, 468);
        SetCaption("Test");
        Position = poDesktopCenter;
        button = new TSpeedButton(this);
        button->SetParent(this);
        control = new TShockwaveFlash(this);
        control->Name = "ctl";
        control->SetParent(this);
        control->SetAlign(alClient);
        control->TabOrder = 0;
        OnResize = [this](TObject*) { ++resizes; };
        OnCreate = [](TObject*) {
            if (!createError.empty()) throw EInvalidOperation(createError);
        };
    }
    static std::string createError;
    TSpeedButton* button;
    TShockwaveFlash* control;
    int resizes = 0;
};
std::string TTestForm::createError;
}  // namespace

TEST(DesktopInput, LinesParseIntoActions) {
    struct Case { const char* line; TInputKind kind; int code; const char* t1; const char* t2; };
    // A key code must fit in a byte, so 256 is unknown. An answer is a button's number or name:
    // cancel gives 2, the value of IDCANCEL, and 8 names no button. Single words may go unquoted,
    // but a missing or surplus argument makes the line unknown.
    const Case cases[] = {
        {"key 27", iaKey, 27, "", ""},
        {"  key 97\r", iaKey, 97, "", ""},
        {"key 256", iaUnknown, 0, "", ""},
        {"key x", iaUnknown, 0, "", ""},
        {"fscommand \"fullscreen\" \"true\"", iaFSCommand, 0, "fullscreen", "true"},
        {"fscommand fullscreen \"\"", iaFSCommand, 0, "fullscreen", ""},
        {"fscommand \"a \\\"b\\\"\" \"\\x41\\n\"", iaFSCommand, 0, "a \"b\"", "A\n"},
        {"fscommand \"unterminated", iaUnknown, 0, "", ""},
        {"fscommand one", iaUnknown, 0, "", ""},
        {"answer 6", iaAnswer, 6, "", ""},
        {"answer cancel", iaAnswer, 2, "", ""},
        {"answer 8", iaUnknown, 0, "", ""},
        {"answer-file \"/tmp/a b.zip\"", iaAnswerFile, 0, "/tmp/a b.zip", ""},
        {"answer-folder /tmp/out", iaAnswerFolder, 0, "/tmp/out", ""},
        {"cancel", iaCancel, 0, "", ""},
        {"close", iaClose, 0, "", ""},
        {"close now", iaUnknown, 0, "", ""},
        {"wave", iaUnknown, 0, "", ""},
    };
    for (const Case& c : cases) {
        auto a = ParseInputLine(c.line);
        ASSERT_TRUE(a.has_value()) << c.line;
        EXPECT_EQ(a->Kind, c.kind) << c.line;
        // An unknown line still yields an action, but the code and texts of those rows are not
        // compared.
        if (c.kind == iaUnknown) continue;
        EXPECT_EQ(a->Code, c.code) << c.line;
        EXPECT_EQ(a->Text1, c.t1) << c.line;
        EXPECT_EQ(a->Text2, c.t2) << c.line;
    }
    // Blank lines and comments yield no action, which sets them apart from unknown lines.
    for (const char* skipped : {"", "   ", "# a comment", "  #key 27"})
        EXPECT_FALSE(ParseInputLine(skipped).has_value()) << skipped;
}

TEST(DesktopInput, QuotedTextsRoundTrip) {
    const std::string text = "C:\\a \"b\"\r\n\t\x01\x7F" "\xC3\xA9";
    // Control bytes and 7F are written as escapes, so a text with line breaks still fits on one
    // input line. Bytes above 7F stay as they are: C3 A9 remains two bytes.
    EXPECT_EQ(QuoteText(text), "\"C:\\\\a \\\"b\\\"\\r\\n\\t\\x01\\x7F\xC3\xA9\"");
    auto a = ParseInputLine("answer-file " + QuoteText(text));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->Text1, text);
}

TEST_F(DesktopTest, StreamsCarryInputAndTrace) {
    std::istringstream in("\n# comment\nkey 27\nclose\n");
    std::ostringstream out;
    desktop.UseStreams(in, out);
    TInputAction a;
    // The blank line and the comment are passed over within this one call, so the first action is
    // the key.
    ASSERT_TRUE(desktop.NextInput(a));
    EXPECT_EQ(a.Kind, iaKey);
    ASSERT_TRUE(desktop.NextInput(a));
    EXPECT_EQ(a.Kind, iaClose);
    EXPECT_FALSE(desktop.NextInput(a));
    EXPECT_EQ(desktop.PeekInput(), nullptr);
    desktop.Trace("one");
    EXPECT_EQ(out.str(), "one\n");
    // With streams attached, trace lines go to the output and are not collected as well.
    EXPECT_TRUE(desktop.TraceLines().empty());
}

TEST_F(DesktopTest, MessageBoxTakesOnlyAnAnswerThatNamesOneOfItsButtons) {
    desktop.PushInput("answer 7");
    EXPECT_EQ(MessageBoxA("Replace existing file a.txt?", "File Exists Alert", MB_YESNO), IDNO);
    // No answer pending: the default button; other input stays for the loop.
    desktop.PushInput("key 27");
    EXPECT_EQ(MessageBoxA("Unknown Compression Method", "Zip Error", MB_OK), IDOK);
    // The default of a yes/no box is Yes, its first button. The key pushed above is still at the
    // front of the queue after both boxes.
    EXPECT_EQ(MessageBoxA("q", "", MB_YESNO), IDYES);
    ASSERT_NE(desktop.PeekInput(), nullptr);
    EXPECT_EQ(desktop.PeekInput()->Kind, iaKey);
    // Takes the key away so that the answers pushed next stand first.
    desktop.DropInput();
    // A button the box lacks cannot be pressed.
    desktop.PushInput("answer yes");
    desktop.PushInput("answer 2");
    // The box discards yes, traces it as ignored and goes on to the next line, whose 2 is
    // IDCANCEL.
    EXPECT_EQ(MessageBoxA("Please insert disk 2 of the multi-disk set.", "", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(desktop.TakeTrace(),
              (std::vector<std::string>{
                  "messagebox title=\"File Exists Alert\" text=\"Replace existing file a.txt?\" buttons=yesno icon=none",
                  "messagebox answer=7",
                  "messagebox title=\"Zip Error\" text=\"Unknown Compression Method\" buttons=ok icon=none",
                  "messagebox answer=1",
                  "messagebox title=\"\" text=\"q\" buttons=yesno icon=none",
                  "messagebox answer=6",
                  "messagebox title=\"\" text=\"Please insert disk 2 of the multi-disk set.\" buttons=okcancel icon=none",
                  "ignored \"answer yes\"",
                  "messagebox answer=2"}));

    std::string seen;
    // The hook gets the raw flags, here MB_YESNO (4) plus MB_ICONSTOP (16), which makes 20. It
    // answers in place of the emulated box, so nothing is traced.
    SetMessageBoxHook([&](const std::string& text, const std::string& caption, uint32_t flags) {
        seen = caption + "|" + text + "|" + std::to_string(flags);
        return IDNO;
    });
    EXPECT_EQ(MessageBoxA("t", "c", MB_YESNO | MB_ICONSTOP), IDNO);
    EXPECT_EQ(seen, "c|t|20");
    EXPECT_TRUE(desktop.TraceLines().empty());
}

TEST_F(DesktopTest, OpenDialogTakesAFileOrCancels) {
    TOpenDialog dialog(&app);
    dialog.Title = "Open a Zip File";
    dialog.InitialDir = "C:\\";
    desktop.PushInput("answer-file /tmp/a.zip");
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, "/tmp/a.zip");
    desktop.PushInput("cancel");
    // A cancelled run returns false and keeps the file name chosen before.
    EXPECT_FALSE(dialog.Execute());
    desktop.PushInput("answer 1");  // not a dialog answer: cancelled, left pending
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(desktop.PeekInput()->Kind, iaAnswer);
    EXPECT_EQ(dialog.FileName, "/tmp/a.zip");
    const auto trace = desktop.TakeTrace();
    // Three runs of two lines, the opening and then the answer, so index 3 is the answer to the
    // second run. The directory is traced in quoted form, which doubles its backslash.
    ASSERT_EQ(trace.size(), 6u);
    EXPECT_EQ(trace[0], "dialog open-file title=\"Open a Zip File\" dir=\"C:\\\\\"");
    EXPECT_EQ(trace[1], "dialog answer=\"/tmp/a.zip\"");
    EXPECT_EQ(trace[3], "dialog answer=cancel");
}

TEST_F(DesktopTest, FolderDialogCreatesANewFolderOnlyWhenAllowedAndConfirmed) {
    TempDir dir;
    // Neither new nor deeper exists yet, so creating this folder has to make both levels.
    const std::string fresh = dir / "new/deeper";
    std::string chosen = dir.Path();

    desktop.PushInput("answer-folder " + QuoteText(fresh));  // not allowed: the dialog stays open
    desktop.PushInput("answer-folder " + QuoteText(dir.Path()));
    EXPECT_TRUE(SelectDirectory(chosen, 0, 0));
    EXPECT_EQ(chosen, dir.Path());
    EXPECT_FALSE(DirectoryExists(fresh));

    // sdPrompt asks before a missing folder is made, and sdPerformCreate has the dialog make it
    // itself.
    const unsigned all = sdAllowCreate | sdPerformCreate | sdPrompt;
    desktop.PushInput("answer-folder " + QuoteText(fresh));
    desktop.PushInput("answer no");  // not created; the dialog waits again
    desktop.PushInput("answer-folder " + QuoteText(fresh));
    desktop.PushInput("answer yes");
    // Dialog and confirmation box share the queue: the dialog takes the folder, the box takes no,
    // the dialog takes the folder again and the box takes yes.
    EXPECT_TRUE(SelectDirectory(chosen, all, 0));
    EXPECT_EQ(chosen, fresh);
    EXPECT_TRUE(DirectoryExists(fresh));

    EXPECT_EQ(desktop.TakeTrace()[4],
              "messagebox title=\"Confirm\" text=\"The specified directory does not exist. Create it?\" "
              "buttons=yesno icon=question");
    chosen = "start";
    // An empty queue counts as a cancel, and the caller's path stays unchanged.
    EXPECT_FALSE(SelectDirectory(chosen, all, 0));  // nothing answers
    EXPECT_EQ(chosen, "start");
    EXPECT_EQ(desktop.TakeTrace(),
              (std::vector<std::string>{"dialog select-folder dir=\"start\"", "dialog answer=cancel"}));
}

TEST_F(DesktopTest, PumpDispatchesPostedMessagesAndKeepsTheQuitMessage) {
    std::vector<int> order;
    desktop.PostCall([&] { order.push_back(1); });
    desktop.PostQuitMessage(0);
    desktop.PostCall([&] { order.push_back(2); });
    desktop.PushInput("close");  // input is not a window message
    ProcessMessages();  // as on Windows, the quit message comes last
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // ProcessMessages runs both calls, including the one posted after the quit message, and leaves
    // the quit message for the loop to find. The next dispatch takes it, reports it by returning
    // false and clears it.
    EXPECT_TRUE(desktop.QuitPosted());
    EXPECT_FALSE(desktop.DispatchPendingMessages(false));
    EXPECT_FALSE(desktop.QuitPosted());
    EXPECT_NE(desktop.PeekInput(), nullptr);

    int pumped = 0;
    SetMessagePumpHook([&] { ++pumped; });
    ProcessMessages();
    EXPECT_EQ(pumped, 1);
}

TEST_F(DesktopTest, WindowStateIsRecordedUntilTheFirstShow) {
    app.Initialize();
    TTestForm* form = nullptr;
    app.CreateForm(form);
    // Before the first show the state is merely noted: nothing is traced and the width stays 608.
    form->SetWindowState(wsMaximized);
    form->SetCaption("Before");
    EXPECT_TRUE(desktop.TraceLines().empty());
    EXPECT_EQ(form->Width(), 608);
    form->Show();
    EXPECT_EQ(desktop.TakeTrace(),
              (std::vector<std::string>{"window frm shown caption=\"Before\" state=maximized style=0x10CF0000 "
                                        "bounds=0,0,1920,1080 border=0 focus=ctl"}));
    // Back to normal: the centred bounds of the first show.
    form->SetWindowState(wsNormal);
    form->SetWindowState(wsNormal);
    // Centring on 1920 by 1080 gives (1920 - 608) / 2 = 656 and (1080 - 468) / 2 = 306. The
    // repeated wsNormal adds no line.
    EXPECT_EQ(desktop.TakeTrace(),
              (std::vector<std::string>{"window frm state=normal", "window frm bounds=656,306,608,468"}));
    // The size changes twice, up to the full screen and back to 608 by 468.
    EXPECT_EQ(form->resizes, 2);
}

TEST_F(DesktopTest, ReadingTheStyleCreatesTheSystemWindowAndResizeFollowsIt) {
    app.Initialize();
    TTestForm* form = nullptr;
    app.CreateForm(form);  // the main form gets its system window
    TTestForm other(&app);
    other.SetWidth(700);
    EXPECT_FALSE(other.HandleAllocated());
    // The width is already 700, but without a system window no resize event is raised.
    EXPECT_EQ(other.resizes, 0);
    EXPECT_EQ(GetWindowLongA(other.Handle(), GWL_STYLE), int32_t(WS_OVERLAPPEDWINDOW));
    EXPECT_TRUE(other.HandleAllocated());
    other.SetWidth(800);
    other.SetLeft(5);  // a move is no size change
    // Creating the system window did not count as a resize either; the one event is the step from
    // 700 to 800.
    EXPECT_EQ(other.resizes, 1);
    // The frame follows the style word; the client-aligned control fills it.
    EXPECT_EQ(other.control->Width(), 800 - 16);
    EXPECT_EQ(other.control->Height(), 468 - 38);
    // The call returns the previous style. The new one has neither caption nor sizing frame, so
    // the client area grows from 784 by 430 to the whole 800 by 468, and a border of 3 then takes
    // 6 off both dimensions.
    EXPECT_EQ(SetWindowLongA(other.Handle(), GWL_STYLE, int32_t(WS_MAXIMIZEBOX)), int32_t(WS_OVERLAPPEDWINDOW));
    other.SetBorderWidth(3);
    EXPECT_EQ(other.control->Left(), 3);
    EXPECT_EQ(other.control->Width(), 800 - 6);
    EXPECT_EQ(other.control->Height(), 468 - 6);
    EXPECT_TRUE(desktop.TraceLines().empty());  // nothing shown yet
}

TEST_F(DesktopTest, CentringKeepsTheWindowOnTheScreen) {
    app.Initialize();
    // Must come before the form is shown, since the show computes the centred position from the
    // screen size.
    desktop.SetScreenSize(640, 480);
    EXPECT_EQ(Screen->Width(), 640);
    TTestForm* form = nullptr;
    app.CreateForm(form);
    form->SetBounds(0, 0, 1000, 300);
    form->Show();
    // Centring alone would give (640 - 1000) / 2 = -180, which would push the left edge off the
    // screen, so it is held at 0. The height fits: (480 - 300) / 2 = 90.
    EXPECT_EQ(form->Left(), 0);
    EXPECT_EQ(form->Top(), 90);
}

TEST_F(DesktopTest, KeysReachTheFormFirstWithKeyPreview) {
    app.Initialize();
    TTestForm* form = nullptr;
    app.CreateForm(form);
    std::string formKeys;
    // The key is passed by reference, so a handler that sets it to 0 ends its delivery.
    form->OnKeyPress = [&](TObject*, char& key) {
        formKeys += key;
        if (key == 'x') key = 0;  // swallowed before the control
    };
    form->Show();
    form->DispatchKey('a');  // without key preview only the focused control sees it
    form->KeyPreview = true;
    form->DispatchKey('\x1b');
    form->DispatchKey('x');
    // The a is missing because it was sent before KeyPreview was set. The control in turn lacks
    // the x, which the form had zeroed.
    EXPECT_EQ(formKeys, "\x1bx");
    EXPECT_EQ(form->control->KeysReceived(), "a\x1b");
    // With the focus on the window itself the form takes the key.
    form->KeyPreview = false;
    form->SetActiveControl(nullptr);
    form->DispatchKey('b');
    EXPECT_EQ(formKeys, "\x1bxb");
}

TEST_F(DesktopTest, FocusMovesOnlyWhileTheWindowIsActive) {
    app.Initialize();
    TTestForm* form = nullptr;
    app.CreateForm(form);
    form->SetActiveControl(nullptr);
    form->SetActiveControl(form->control);
    // Before the show the active control is just a choice for later; the focus moves to it when
    // the window becomes active.
    EXPECT_EQ(form->FocusedControl(), nullptr);
    form->Show();
    EXPECT_EQ(form->FocusedControl(), form->control);
    // Drops the lines of the show, so the comparison below sees the two focus moves alone.
    desktop.TakeTrace();
    form->SetActiveControl(nullptr);
    form->SetActiveControl(form->control);
    EXPECT_EQ(desktop.TakeTrace(), (std::vector<std::string>{"window frm focus=none", "window frm focus=ctl"}));
}

TEST(Application, FullStopRule) {
    struct Case { const char* in; const char* out; };
    // The rows straddle the code of the full stop, 2E: a slash (2F) gets one added, while a space
    // (20) and an exclamation mark (21) do not. The last byte of é, A9, counts as unsigned and so
    // lies above it. Empty text stays empty.
    for (const Case& c : {Case{"Bad zip", "Bad zip."}, Case{"Line 7", "Line 7."}, Case{"Done.", "Done."},
                          Case{"trailing ", "trailing "}, Case{"what!", "what!"}, Case{"a/", "a/."},
                          Case{"caf\xC3\xA9", "caf\xC3\xA9."}, Case{"", ""}})
        EXPECT_EQ(WithFullStop(c.in), c.out) << c.in;
}

TEST_F(DesktopTest, TitleDefaultsToTheExecutableNameAndReadsBackAtMost255Characters) {
    EXPECT_EQ(app.Title(), "test_desktop");
    std::string longTitle;
    for (int i = 0; i < 300; ++i) longTitle += "\xC3\xA9";  // two bytes, one character
    app.SetTitle(longTitle);
    // The limit counts characters, not bytes: 255 characters of two bytes each are 510 bytes.
    EXPECT_EQ(app.Title(), longTitle.substr(0, 510));
    app.SetTitle(std::string(256, 'a'));
    EXPECT_EQ(app.Title(), std::string(255, 'a'));
}

TEST_F(DesktopTest, ExceptionLeavingOnCreateIsReportedAndTheWindowStillShows) {
    app.Initialize();
    // Set before CreateForm, which runs OnCreate, and cleared right after so that later forms are
    // created without an error.
    TTestForm::createError = "Element does not contain a single text node";
    TTestForm* form = nullptr;
    // The exception is reported inside this call and does not reach the caller. The form is
    // assigned nevertheless and becomes the main form.
    app.CreateForm(form);
    TTestForm::createError.clear();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(app.MainForm(), form);
    app.Run();  // no input: shown, then closed
    const auto trace = desktop.TakeTrace();
    ASSERT_GE(trace.size(), 3u);
    // The text was thrown without a full stop; the report adds it.
    EXPECT_EQ(trace[0], "messagebox title=\"test_desktop\" text=\"Element does not contain a single text node.\" "
                        "buttons=ok icon=stop");
    // Index 1 is the answer line of the message box. rfind with position 0 tests for a prefix,
    // which leaves the state and bounds open.
    EXPECT_EQ(trace[2].rfind("window frm shown caption=\"Test\"", 0), 0u);
    EXPECT_EQ(trace.back(), "window frm closed");
}

TEST_F(DesktopTest, LoopReportsHandlerExceptionsAndEndsWithTheInput) {
    app.Initialize();
    TTestForm* form = nullptr;
    app.CreateForm(form);
    form->control->OnFSCommand = [](TObject*, const std::u16string& command, const std::u16string& args) {
        // Copying the 16-bit units into a narrow string keeps the text intact because it is plain
        // ASCII.
        if (command == u"fail") throw EConvertError(std::string(args.begin(), args.end()));
    };
    int closes = 0;
    form->OnClose = [&](TObject*, TCloseAction& action) {
        ++closes;
        action = caNone;  // refused; the end of input ends the run anyway
    };
    // The box that reports this error finds close next in the queue, not an answer, so it takes
    // its default button and the later answer 1 is left for the loop.
    desktop.PushInput("fscommand fail \"'x' is not a valid integer value\"");
    desktop.PushInput("close");
    desktop.PushInput("answer 1");
    app.Run();
    // One close comes from the input line and one from the end of the input. Run returns although
    // both were refused.
    EXPECT_EQ(closes, 2);
    auto trace = desktop.TakeTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(),
                        "messagebox title=\"test_desktop\" text=\"'x' is not a valid integer value.\" buttons=ok "
                        "icon=stop"),
              trace.end());
    // No dialog is open when the loop reaches this answer, so it is traced as ignored.
    EXPECT_EQ(trace.back(), "ignored \"answer 1\"");
}

TEST_F(DesktopTest, FlashControlNeedsComAndFailsWhereTold) {
    // Initialize has not run yet, so the control cannot be created.
    EXPECT_THROW(TShockwaveFlash flash(&app), EOleSysError);
    app.Initialize();
    TShockwaveFlash::Faults.Create = true;
    EXPECT_THROW(TShockwaveFlash flash(&app), EOleSysError);
    TShockwaveFlash::Faults = {};
    TShockwaveFlash flash(&app);
    // The two failed constructions left no component behind in the application.
    EXPECT_EQ(app.ComponentCount(), 1);
    flash.SetMovie(u"/data/Ombrel\\SorvantaMain.swf");
    flash.Play();
    EXPECT_EQ(desktop.TakeTrace(),
              (std::vector<std::string>{"flash movie=\"/data/Ombrel\\\\SorvantaMain.swf\"", "flash play"}));
    TShockwaveFlash::Faults.Movie = true;
    EXPECT_THROW(flash.SetMovie(u"x"), EOleException);
    // The create fault is set too, but it does not matter to a control that already exists.
    TShockwaveFlash::Faults = {true, false, true};
    EXPECT_THROW(flash.Play(), EOleException);
    // The failed SetMovie kept the earlier path.
    EXPECT_EQ(flash.Movie(), u"/data/Ombrel\\SorvantaMain.swf");
}

TEST_F(DesktopTest, FlashCommandsFromTheInputArriveAsWideStrings) {
    app.Initialize();
    TShockwaveFlash flash(&app);
    std::vector<std::u16string> got;
    flash.OnFSCommand = [&](TObject* sender, const std::u16string& command, const std::u16string& args) {
        EXPECT_EQ(sender, &flash);
        got = {command, args};
    };
    // The desktop finds the control by itself and returns true once the command is delivered. The
    // two UTF-8 bytes C3 A9 arrive as the single unit 00E9.
    EXPECT_TRUE(desktop.DeliverFSCommand("fullscreen", "caf\xC3\xA9"));
    EXPECT_EQ(got, (std::vector<std::u16string>{u"fullscreen", u"caf\u00e9"}));
}

TEST_F(DesktopTest, FlashStateBlockLoadsAndRejectsDamage) {
    app.Initialize();
    TShockwaveFlash flash(&app);
    const std::string block = TShockwaveFlash::EncodeState(2304, 15663, 11377, {u"Window", u""});
    flash.LoadState(block);
    EXPECT_EQ(flash.Properties(), (std::vector<std::u16string>{u"Window", u""}));
    // The damaged blocks are one byte short, altered in their first four bytes, and cut to ten
    // bytes.
    for (const std::string& bad : {block.substr(0, block.size() - 1), "gUfX" + block.substr(4), block.substr(0, 10)})
        EXPECT_THROW(flash.LoadState(bad), EReadError);
    // Failed loads leave the last good state in place, and it encodes back to the same bytes.
    EXPECT_EQ(flash.State(), block);
}

TEST_F(DesktopTest, LastChanceHandlerShowsApplicationErrorAndGivesExitCode1) {
    std::vector<std::string> boxes;
    SetMessageBoxHook([&](const std::string& text, const std::string& caption, uint32_t flags) {
        boxes.push_back(caption + "|" + text + "|" + std::to_string(flags));
        return IDOK;
    });
    EXPECT_EQ(RunApplication([] { throw EOleSysError("Class not registered"); }), 1);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string prefix = "Application Error|Exception EOleSysError in module test_desktop at ";
    // The text between prefix and suffix holds an address that varies from build to build, so just
    // the two ends are compared.
    EXPECT_EQ(boxes[0].compare(0, prefix.size(), prefix), 0) << boxes[0];
    const std::string suffix = ".\r\nClass not registered.\r\n|" + std::to_string(MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    EXPECT_EQ(boxes[0].compare(boxes[0].size() - suffix.size(), suffix.size(), suffix), 0) << boxes[0];
    // A body that returns normally gives exit code 0.
    EXPECT_EQ(RunApplication([] {}), 0);
}
