// The Win95 theme kit. Until its drawing is written, every widget is Allegro's own.
#include "theme/theme.h"

int theme_fg_color = 0;
int theme_bg_color = 0;
int theme_mg_color = 0;

int theme_init(const char *)
{
    theme_fg_color = makecol(0, 0, 0);
    theme_bg_color = makecol(192, 192, 192);
    theme_mg_color = makecol(128, 128, 128);
    return 1;
}

int d_theme_menu_proc(int msg, DIALOG *d, int c) { return d_menu_proc(msg, d, c); }
int d_theme_box_proc(int msg, DIALOG *d, int c) { return d_box_proc(msg, d, c); }
int d_theme_list_proc(int msg, DIALOG *d, int c) { return d_list_proc(msg, d, c); }
int d_theme_window_proc(int msg, DIALOG *d, int c) { return d_box_proc(msg, d, c); }
int d_theme_text_proc(int msg, DIALOG *d, int c) { return d_text_proc(msg, d, c); }
int d_theme_edit_proc(int msg, DIALOG *d, int c) { return d_edit_proc(msg, d, c); }
int d_theme_button_proc(int msg, DIALOG *d, int c) { return d_button_proc(msg, d, c); }
int d_theme_textbox_proc(int msg, DIALOG *d, int c) { return d_textbox_proc(msg, d, c); }
int d_theme_shadow_box_proc(int msg, DIALOG *d, int c) { return d_shadow_box_proc(msg, d, c); }
int d_theme_ctext_proc(int msg, DIALOG *d, int c) { return d_ctext_proc(msg, d, c); }
int d_theme_text_list_proc(int msg, DIALOG *d, int c) { return d_text_list_proc(msg, d, c); }

// Push button: Allegro's button, calling dp3 when it is clicked.
int d_theme_push_proc(int msg, DIALOG *d, int c)
{
    int ret = d_button_proc(msg, d, c);
    if (ret & D_CLOSE) {
        ret &= ~D_CLOSE;
        d->flags &= ~D_SELECTED;
        object_message(d, MSG_DRAW, 0);
        auto callback = reinterpret_cast<int (*)(DIALOG *)>(d->dp3);
        if (callback) ret |= callback(d);
    }
    return ret;
}
