/*
 * Forwards each screen query and cursor change to the desktop that is current at the call, keeping
 * no copy.
 */
#include "platform/desktop/Screen.h"

#include "platform/desktop/Desktop.h"

namespace {
TScreen GScreen;
}

TScreen* Screen = &GScreen;

int TScreen::Width() const { return Desktop().ScreenWidth(); }
int TScreen::Height() const { return Desktop().ScreenHeight(); }
int TScreen::Cursor() const { return Desktop().Cursor(); }
void TScreen::SetCursor(int Value) { Desktop().SetCursor(Value); }
