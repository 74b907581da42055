// The baseline of the idle benchmark: a plain Allegro 4.4 program with timers, keyboard,
// mouse and a 464 × 200 window, whose loop sleeps 10 ms between two steps of a small dialog,
// as an Allegro program that takes care not to poll would. Runs until its window is closed
// or it is killed. Needs an X display.
#include <allegro.h>

namespace {

// clang-format off
DIALOG baseline_dialog[] = {
    /* proc           x    y   w    h    fg bg key flags   d1 d2 dp                              dp2      dp3 */
    { d_box_proc,     0,   0,  464, 200, 0, 0, 0,  0,      0, 0, nullptr,                        nullptr, nullptr },
    { d_button_proc,  180, 80, 100, 24,  0, 0, 0,  D_EXIT, 0, 0, const_cast<char *>("Close"),    nullptr, nullptr },
    { nullptr,        0,   0,  0,   0,   0, 0, 0,  0,      0, 0, nullptr,                        nullptr, nullptr },
};
// clang-format on

} // namespace

int main()
{
    if (allegro_init() != 0) return 1;
    install_timer();
    install_keyboard();
    install_mouse();
    set_color_depth(desktop_color_depth());
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 464, 200, 0, 0) != 0) return 1;
    set_window_title("Allegro idle baseline");
    baseline_dialog[0].fg = baseline_dialog[1].fg = makecol(0, 0, 0);
    baseline_dialog[0].bg = baseline_dialog[1].bg = makecol(192, 192, 192);
    DIALOG_PLAYER *player                         = init_dialog(baseline_dialog, -1);
    while (update_dialog(player))
        rest(10);
    shutdown_dialog(player);
    return 0;
}
END_OF_MAIN()
