// The modal dialog runner and the GUI look.
#include "gui/dialog_runner.h"

#include "gui/pacing_clock.h"
#include "theme/theme.h"

// 1 while the first started edit field of a dialog is enlarged.
int tall_edit_active = 0;

namespace {

// Forgets every key still held, except Shift, Ctrl, Alt and AltGr.
void release_held_keys()
{
    for (int i = 0; i < KEY_MAX; i++) {
        if (i >= KEY_LSHIFT && i <= KEY_ALTGR) continue;
        key[i] = 0;
    }
}

} // namespace

// Drives Allegro's dialog player one step per pacing wait until the dialog closes.
int run_dialog(DIALOG *dialog, int focus)
{
    DIALOG_PLAYER *player = init_dialog(dialog, focus);
    if (!player) {
        allegro_message("no player!");
        return 0;
    }
    clear_keybuf();
    while (update_dialog(player))
        pacing_wait(10);
    int ret = shutdown_dialog(player);
    clear_keybuf();
    release_held_keys();
    return ret;
}

// Theme procedures for Allegro's own dialogs, the Win95 theme, and its colours.
void init_gui_look()
{
    gui_shadow_box_proc = d_theme_shadow_box_proc;
    gui_button_proc     = d_theme_button_proc;
    gui_ctext_proc      = d_theme_ctext_proc;
    gui_text_list_proc  = d_theme_text_list_proc;
    gui_edit_proc       = tall_edit_proc;

    theme_init("Win95");
    gui_fg_color = theme_fg_color;
    gui_bg_color = theme_bg_color;
    gui_mg_color = theme_mg_color;
}

// Gives every entry before the terminator the colours fg and bg.
void apply_dialog_colors(DIALOG *dialog, int fg, int bg)
{
    for (DIALOG *d = dialog; d->proc; d++) {
        d->fg = fg;
        d->bg = bg;
    }
}

// Enlarges the first edit field to start and restores it at its end, for taller text fields.
int tall_edit_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_START && !tall_edit_active) {
        d->y -= 3;
        d->h += 6;
        tall_edit_active = 1;
    } else if (msg == MSG_END && tall_edit_active) {
        d->y += 3;
        d->h -= 6;
        tall_edit_active = 0;
    }
    return d_theme_edit_proc(msg, d, c);
}
