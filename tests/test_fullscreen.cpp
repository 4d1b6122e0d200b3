#include <gtest/gtest.h>

#include "player/UOmbrel.h"
#include "support/Publication.h"
#include "support/ZipBuilder.h"

namespace {
// A viewer without a publication that fits: the window opens with the
// defaults, 800 by 600 at 560, 240 on the 1920 by 1080 screen.
class FullScreenTest : public ::testing::Test {
protected:
    FullScreenTest() : v(WithTrailer("#!viewer\n", -1)) {
        v.Create();
        frmOmbrel->Show();
    }
    // One action of the person at the desktop, through the message loop.
    std::vector<std::string> Act(const std::string& input) {
        v.desktop->TakeTrace();
        v.desktop->PushInput(input);
        v.app->HandleMessage();
        return v.desktop->TakeTrace();
    }
    InProcessViewer v;
};

std::vector<std::string> Lines(std::initializer_list<const char*> changes) {
    std::vector<std::string> r;
    for (const char* c : changes) r.push_back(std::string("window frmOmbrel ") + c);
    return r;
}
}  // namespace

// The exact steps from each kind of window. Every size change gives the
// focus back to the Flash control (focus=none, focus=fls1).
TEST(FullScreen, StepsFromEachWindow) {
    const std::string enter = "fscommand \"fullscreen\" \"true\"", leave = "fscommand \"fullscreen\" \"false\"",
                      esc = "key 27";
    const auto restore = Lines({"state=normal", "bounds=560,240,800,600", "focus=none", "focus=fls1"});
    const auto full = Lines({"style=0x00010000", "state=maximized", "style=0x10010000", "bounds=0,0,1920,1080",
                             "focus=none", "focus=fls1"});
    // From the normal window, which has a border here: it goes to 0 right
    // after the style word.
    const auto fullFromBorder = Lines({"style=0x00010000", "border=0", "state=maximized", "style=0x10010000",
                                       "bounds=0,0,1920,1080", "focus=none", "focus=fls1"});
    const auto ordinary = Lines({"style=0x00CF0000", "state=maximized", "style=0x10CF0000", "bounds=0,0,1920,1080",
                                 "focus=none", "focus=fls1"});
    const auto then = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    enum From { Normal, Maximized, FullScreen };
    struct Case {
        const char* name;
        From from;
        std::string input;
        std::vector<std::string> steps;
        bool fullScreen;
        int32_t savedStyle;  // what entering found; unchanged by leaving
    };
    const Case cases[] = {
        {"normal, enter", Normal, enter, fullFromBorder, true, 0x10CF0000},
        {"normal, Esc", Normal, esc, ordinary, false, 0},
        {"normal, leave", Normal, leave, ordinary, false, 0},
        {"maximized, enter: restored first", Maximized, enter, then(restore, full), true, 0x10CF0000},
        {"maximized, Esc", Maximized, esc, then(restore, ordinary), false, 0},
        {"full screen, enter again: restored first, same end", FullScreen, enter, then(restore, full), true,
         0x10010000},
        {"full screen, Esc", FullScreen, esc, then(restore, ordinary), false, 0x10CF0000},
        {"full screen, leave", FullScreen, leave, then(restore, ordinary), false, 0x10CF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InProcessViewer w(WithTrailer("#!viewer\n", -1));
        w.Create();
        TfrmOmbrel& f = *frmOmbrel;
        f.Show();
        if (c.from == Maximized) f.SetWindowState(wsMaximized);
        if (c.from == FullScreen) f.EnterFullScreen();
        f.SetBorderWidth(c.from == Normal ? 4 : 0);
        w.desktop->TakeTrace();
        w.desktop->PushInput(c.input);
        w.app->HandleMessage();
        EXPECT_EQ(w.desktop->TakeTrace(), c.steps);
        EXPECT_EQ(f.FFullScreen, c.fullScreen);
        EXPECT_EQ(f.FSavedStyle, c.savedStyle);
        EXPECT_EQ(f.WindowState(), wsMaximized);
        EXPECT_EQ(uint32_t(GetWindowLongA(f.Handle(), GWL_STYLE)), c.fullScreen ? 0x10010000u : 0x10CF0000u);
        EXPECT_EQ((std::vector<int>{f.Left(), f.Top(), f.Width(), f.Height()}),
                  (std::vector<int>{0, 0, 1920, 1080}));
        // No caption or frame in full screen: the movie covers the screen.
        if (c.fullScreen) {
            EXPECT_EQ(f.BorderWidth(), 0);
            EXPECT_EQ((std::vector<int>{f.fls1->Width(), f.fls1->Height()}), (std::vector<int>{1920, 1080}));
        }
        EXPECT_EQ(f.ActiveControl(), f.fls1);
        EXPECT_EQ((std::vector<int>{f.FWindowRect.Left, f.FWindowRect.Top, f.FWindowRect.Right,
                                    f.FWindowRect.Bottom}),
                  (std::vector<int>{0, 0, 1920, 1080}));
    }
}

// Only the exact pairs switch; every other command, and every other key,
// does nothing at all.
TEST_F(FullScreenTest, OtherCommandsAndKeysDoNothing) {
    for (const char* input :
         {"fscommand \"fullscreen\" \"TRUE\"", "fscommand \"Fullscreen\" \"true\"", "fscommand \"fullscreen\" \"1\"",
          "fscommand \"fullscreen\" \"\"", "fscommand \"fullscreen \" \"true\"", "fscommand \"fullscreen\" \" true\"",
          "fscommand \"fullscreen\" \"False\"", "fscommand \"\" \"\"", "fscommand \"quit\" \"true\"",
          "fscommand \"allowscale\" \"false\"", "key 13", "key 32", "key 155"}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(Act(input), std::vector<std::string>{});
        EXPECT_FALSE(frmOmbrel->FFullScreen);
        EXPECT_EQ(frmOmbrel->WindowState(), wsNormal);
    }
}

// The window sees the key first; the Flash control, which has the focus,
// still receives it.
TEST_F(FullScreenTest, EscReachesTheFlashControlToo) {
    ASSERT_EQ(frmOmbrel->FocusedControl(), frmOmbrel->fls1);
    EXPECT_FALSE(Act("key 27").empty());
    EXPECT_EQ(frmOmbrel->WindowState(), wsMaximized);
    EXPECT_EQ(frmOmbrel->fls1->KeysReceived(), "\x1b");
}

// Full screen asked for by the settings: the system window is made and the
// size changes run FormResize before the first show, which then shows the
// window full screen at once.
TEST(FullScreenAtStart, IsInPlaceBeforeTheFirstShow) {
    ZipBuilder b;
    b.add("SorvantaMain.swf", "FWS");
    b.add("ExeConfig.xml", ExeConfigXml("Full", "2", "1024", "700"));
    InProcessViewer v(AttachArchive("#!viewer\n", b.build()));
    v.Create();
    TfrmOmbrel& f = *frmOmbrel;
    EXPECT_TRUE(f.HandleAllocated());
    EXPECT_EQ(f.ActiveControl(), f.fls1);  // set by FormResize
    EXPECT_TRUE(f.FFullScreen);
    EXPECT_EQ(f.FSavedStyle, int32_t(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ((std::vector<int>{f.FWindowRect.Left, f.FWindowRect.Top, f.FWindowRect.Right, f.FWindowRect.Bottom}),
              (std::vector<int>{0, 0, 1920, 1080}));
    v.Run({"key 27"});
    const std::vector<std::string> trace = v.desktop->TraceLines();
    ASSERT_GE(trace.size(), 4u);
    EXPECT_EQ(trace[3], ShownLine("Full", "maximized", "0x10010000", "0,0,1920,1080"));
    // Esc: the window the full-screen start left behind comes back framed.
    EXPECT_EQ(std::vector<std::string>(trace.begin() + 6, trace.end()),
              Lines({"state=normal", "focus=none", "focus=fls1", "style=0x00CF0000", "state=maximized",
                     "style=0x10CF0000", "focus=none", "focus=fls1", "closed"}));
}
