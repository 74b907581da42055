// Frames, texts and buttons in the Win95 look. Drawing is the theme's; every other message
// goes to Allegro's procedure of the same kind. The entries' fg and bg are not used.
#include "theme/theme.h"
#include "theme/win95_paint.h"

namespace {

// Face-coloured rectangle with a raised bevel: the body of boxes, windows and alert boxes.
void draw_raised_panel(const DIALOG *d)
{
    BITMAP *bmp = gui_get_screen();
    rectfill(bmp, d->x, d->y, d->x + d->w - 1, d->y + d->h - 1, win95.face);
    win95_raised(bmp, d->x, d->y, d->x + d->w - 1, d->y + d->h - 1);
}

// Window title, cut to the whole characters that fit in width pixels.
void draw_title(BITMAP *bmp, const char *title, int x, int y, int width)
{
    char s[256];
    ustrzcpy(s, sizeof(s), title);
    for (int len = ustrlen(s); len > 0 && text_length(font, s) > width; len--)
        usetat(s, len - 1, 0);
    textout_ex(bmp, font, s, x, y, win95.selection_text, -1);
}

// Text entry (d_text_proc or d_ctext_proc) in black on face, or embossed grey when disabled;
// dp2, if set, is the font, as in Allegro.
void draw_text(const DIALOG *d, int x, int centre)
{
    BITMAP *bmp = gui_get_screen();
    FONT *shown = font;
    if (d->dp2) font = static_cast<FONT *>(d->dp2);
    const char *s = static_cast<const char *>(d->dp);
    int width     = s ? gui_strlen(s) : 0;
    int left      = centre ? x - width / 2 : x;
    if (width > 0) {
        rectfill(bmp, left, d->y, left + width - 1, d->y + text_height(font) - 1, win95.face);
        win95_label(bmp, s, x, d->y, d->flags & D_DISABLED, centre);
    }
    font = shown;
}

// Button: raised, or sunken with the label one pixel down and right while pressed; the focused
// button has a black outline and a dotted rectangle around its label.
void draw_button(const DIALOG *d)
{
    BITMAP *bmp = gui_get_screen();
    int x1 = d->x, y1 = d->y, x2 = d->x + d->w - 1, y2 = d->y + d->h - 1;
    int pressed = d->flags & D_SELECTED;
    int focused = d->flags & D_GOTFOCUS;

    rectfill(bmp, x1, y1, x2, y2, win95.face);
    if (focused) {
        rect(bmp, x1, y1, x2, y2, win95.dark);
        x1++, y1++, x2--, y2--;
    }
    if (pressed)
        win95_sunken(bmp, x1, y1, x2, y2);
    else
        win95_raised(bmp, x1, y1, x2, y2);

    int g       = pressed ? 1 : 0;
    int label_y = d->y + d->h / 2 - text_height(font) / 2;
    win95_label(bmp, static_cast<const char *>(d->dp), d->x + d->w / 2 + g, label_y + g,
                d->flags & D_DISABLED, TRUE);
    if (focused) {
        // One pixel inside the bevel, or closer on a low button (Allegro's alert buttons are
        // 16 pixels), but never across the label and its underline.
        int top    = MAX(MIN(y1 + 3, label_y - 1) + g, y1 + 2);
        int bottom = MIN(MAX(y2 - 3, label_y + text_height(font)) + g, y2 - 2);
        win95_focus_rect(bmp, x1 + 3 + g, top, x2 - 3 + g, bottom, win95.dark);
    }
}

} // namespace

// 3-D frame: a raised face-coloured panel; its dp text is not drawn.
int d_theme_box_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_DRAW) {
        draw_raised_panel(d);
        return D_O_K;
    }
    return d_box_proc(msg, d, c);
}

// Shadow box of Allegro's alert boxes: a raised panel like a dialog window.
int d_theme_shadow_box_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_DRAW) {
        draw_raised_panel(d);
        return D_O_K;
    }
    return d_shadow_box_proc(msg, d, c);
}

// Window: raised panel with the navy active title bar inside its frame, dp the title in white.
int d_theme_window_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_DRAW) {
        BITMAP *bmp = gui_get_screen();
        draw_raised_panel(d);
        int x1 = d->x + 3, y1 = d->y + 3, x2 = d->x + d->w - 4;
        rectfill(bmp, x1, y1, x2, y1 + WIN95_TITLE_H - 1, win95.selection);
        if (d->dp)
            draw_title(bmp, static_cast<const char *>(d->dp), x1 + 4,
                       y1 + (WIN95_TITLE_H - text_height(font)) / 2, x2 - x1 - 7);
        return D_O_K;
    }
    return d_box_proc(msg, d, c);
}

// Text at x, y.
int d_theme_text_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_DRAW) {
        draw_text(d, d->x, FALSE);
        return D_O_K;
    }
    return d_text_proc(msg, d, c);
}

// Text centred on the middle of the entry.
int d_theme_ctext_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_DRAW) {
        draw_text(d, d->x + d->w / 2, TRUE);
        return D_O_K;
    }
    return d_ctext_proc(msg, d, c);
}

// Button with Allegro's behaviour: D_EXIT closes the dialog, otherwise it toggles.
int d_theme_button_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_DRAW) {
        draw_button(d);
        return D_O_K;
    }
    return d_button_proc(msg, d, c);
}

// Push button: pressed and released like an exit button (Allegro's tracking of the mouse, its
// shortcut and Enter or Space while focused), but instead of closing the dialog it draws itself
// released and calls dp3 with its entry, returning what that returns.
int d_theme_push_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_DRAW) {
        draw_button(d);
        return D_O_K;
    }

    // A second click soon after the first is still a press, as on Windows.
    if (msg == MSG_DCLICK) msg = MSG_CLICK;

    int own_exit = d->flags & D_EXIT;
    d->flags |= D_EXIT;
    int ret = d_button_proc(msg, d, c);
    if (!own_exit) d->flags &= ~D_EXIT;
    if (!(ret & D_CLOSE)) return ret;

    ret &= ~D_CLOSE;
    d->flags &= ~D_SELECTED;
    object_message(d, MSG_DRAW, 0);
    auto callback = reinterpret_cast<int (*)(DIALOG *)>(d->dp3);
    if (callback) ret |= callback(d);
    return ret;
}
