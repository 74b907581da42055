// A small Windows program for the Wine test of a move to a monitor of another density: the
// editor started at the desktop's scale, then a WM_DPICHANGED of 192 dpi posted to its window,
// as Windows sends it when the window moves onto such a monitor. It writes into the file named
// by TARVO_DENSITY_OUTPUT the scale and the window's client size before and after, and how many
// pixels of the window after are not the picture's enlarged, then "end".
#include <allegro.h>
#include <winalleg.h>

#include <cstdio>
#include <cstdlib>

#include "app/editor.h"
#include "app/main_window.h"
#include "gui/scaled_screen.h"

namespace {

// Writes the scale and the client area's size of the window.
void write_size(FILE *out, const char *when)
{
    RECT client{};
    GetClientRect(win_get_window(), &client);
    fprintf(out, "%s %d %ldx%ld\n", when, screen_scale(), client.right - client.left,
            client.bottom - client.top);
}

// Pixels of the window that are not the picture's pixel under them.
int pixels_not_enlarged()
{
    BITMAP *picture = gui_get_screen();
    const int s     = screen_scale();
    if (picture == screen || s < 2) return -1;
    int differing = 0;
    acquire_screen();
    for (int y = 0; y < PICTURE_H * s; y++)
        for (int x = 0; x < PICTURE_W * s; x++)
            differing += getpixel(screen, x, y) != getpixel(picture, x / s, y / s);
    release_screen();
    return differing;
}

} // namespace

int main()
{
    const char *output = getenv("TARVO_DENSITY_OUTPUT");
    if (!output || !init_editor(0)) return 2;
    FILE *out = fopen(output, "wb");
    if (!out) return 1;
    draw_main_window();
    write_size(out, "before");

    static RECT suggested{0, 0, PICTURE_W * 2, PICTURE_H * 2};
    PostMessageW(win_get_window(), WM_DPICHANGED, MAKEWPARAM(192, 192),
                 reinterpret_cast<LPARAM>(&suggested));
    for (int waited = 0; waited < 10000 && screen_scale() != 2; waited += 10) {
        show_drawing();
        rest(10);
    }
    draw_main_window();
    write_size(out, "after");
    fprintf(out, "differing %d\nend\n", pixels_not_enlarged());
    fclose(out);
    // The window stays a while, for the test to find it however slowly Wine started.
    rest(10000);
    return 0;
}
