// Where things stand in the editor's 464 x 200 main window, and the sizes of the changes
// that the tests wait for, shared by the desktop tests that drive it.
#pragma once

#include <cstdint>
#include <vector>

#include "harness.h"

namespace desktop {

// clang-format off
constexpr int      WINDOW_W      = 464;
constexpr uint32_t NAVY          = 0x000080;   // the selected row's band
constexpr int      EVENT_LIST_X  = 16;
constexpr int      CLIP_LIST_X   = 192;
constexpr int      LIST_TOP      = 32 + 2;     // rows start inside the list's 2-pixel bevel
constexpr int      ROW_HEIGHT    = 8;          // one line of the 8x8 font
constexpr int      VISIBLE_ROWS  = 18;
constexpr int      BUTTON_X      = 408;
constexpr int      ADD_Y         = 48;
constexpr int      DELETE_Y      = 88;
constexpr int      EXPORT_Y      = 128;
constexpr int      CHOOSER_AREA  = 20000;      // pixels that change when the chooser comes or goes
constexpr int      BOX_AREA      = 2000;       // pixels that change when a menu or alert comes or goes
// clang-format on

// Number of rows of the clip list that show text, in a grab of the main window.
inline int clip_rows(const std::vector<uint32_t> &pixels)
{
    int rows = 0;
    for (; rows < VISIBLE_ROWS; rows++) {
        const int top             = LIST_TOP + rows * ROW_HEIGHT;
        const uint32_t background = pixels[(top + 4) * WINDOW_W + CLIP_LIST_X + 150];
        bool text                 = false;
        for (int y = top + 1; y < top + ROW_HEIGHT - 1 && !text; y++)
            for (int x = CLIP_LIST_X + 4; x < CLIP_LIST_X + 100 && !text; x++)
                text = pixels[y * WINDOW_W + x] != background;
        if (!text) break;
    }
    return rows;
}

// Pixels of the window's top left corner, where the File menu drops down, that differ.
inline int file_menu_area_changed(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    if (a.size() != b.size() || a.empty()) return 0;
    int changed = 0;
    for (int y = 18; y < 70; y++)
        for (int x = 0; x < 100; x++)
            changed += a[y * WINDOW_W + x] != b[y * WINDOW_W + x];
    return changed;
}

// Opens the File menu with Alt+F once the main window is drawn (its first event selected) and
// holds still, and waits until the menu has dropped down. The main loop empties the key buffer
// before each run of the main window, so a press that came while one command's run ended and
// the next had not begun is made again.
inline bool open_file_menu(App &app)
{
    if (!poll_until([&] { return app.pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; })) {
        app.screenshot("main_window_never_drawn");
        return false;
    }
    for (int attempt = 0; attempt < 3; attempt++) {
        const std::vector<uint32_t> before = settled(app);
        app.keys("alt+f");
        if (poll_until([&] { return file_menu_area_changed(app.grab(), before) > 200; }, 2000))
            return true;
    }
    app.screenshot("file_menu_never_opened");
    return false;
}

} // namespace desktop
