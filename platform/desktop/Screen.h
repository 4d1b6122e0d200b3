// The framework's screen object: the desktop's one screen and its mouse
// cursor.
#pragma once

enum : int { crDefault = 0, crHourGlass = -11 };

class TScreen {
public:
    int Width() const;
    int Height() const;
    int Cursor() const;
    void SetCursor(int Value);
};

extern TScreen* Screen;
