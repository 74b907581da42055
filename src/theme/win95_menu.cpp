// Menus in the Win95 look: the menu bar procedure and Allegro's menu drawing hooks.
#include <cstring>

#include "theme/theme.h"
#include "theme/win95_paint.h"

namespace {

// Rectangle of the last menu bar seen by d_theme_menu_proc. Allegro's gui_menu_draw_menu hook
// gets the same rectangle for the bar and only a popup's own for a popup, so this tells them
// apart: the bar is flat, a popup is raised.
struct {
    int x, y, w, h;
} menu_bar_rect = {-1, -1, -1, -1};

// Remembers d as the menu bar whose frame the hook is to draw flat.
void note_menu_bar(const DIALOG *d)
{
    menu_bar_rect = {d->x, d->y, d->w, d->h};
}

// True when the frame Allegro asks for is the menu bar's.
bool is_menu_bar(int x, int y, int w, int h)
{
    return x == menu_bar_rect.x && y == menu_bar_rect.y && w == menu_bar_rect.w &&
           h == menu_bar_rect.h;
}

// Copies the part of an item's text before its tab (the label) and after it (the shortcut).
void split_item_text(const char *text, char *label, char *shortcut, int size)
{
    const char *tab = std::strchr(text, '\t');
    if (!tab) {
        ustrzcpy(label, size, text);
        shortcut[0] = 0;
        return;
    }
    int n = MIN(static_cast<int>(tab - text), size - 1);
    std::memcpy(label, text, n);
    label[n] = 0;
    ustrzcpy(shortcut, size, tab + 1);
}

// Item text: white on the selection, black on face, embossed grey when disabled.
void item_text(BITMAP *bmp, const char *s, int x, int y, int disabled, int sel)
{
    if (sel)
        gui_textout_ex(bmp, s, x, y, disabled ? win95.disabled_text : win95.selection_text, -1,
                       FALSE);
    else
        win95_label(bmp, s, x, y, disabled, FALSE);
}

// Small right-pointing triangle of an item that opens a child menu.
void child_arrow(BITMAP *bmp, int x, int y, int color)
{
    for (int i = 0; i < 4; i++)
        vline(bmp, x + i, y - 3 + i, y + 3 - i, color);
}

// Check mark of an item whose flags hold D_SELECTED.
void check_mark(BITMAP *bmp, int x, int y, int color)
{
    for (int i = 0; i < 2; i++) {
        line(bmp, x, y + 2 + i, x + 2, y + 4 + i, color);
        line(bmp, x + 2, y + 4 + i, x + 6, y + i, color);
    }
}

} // namespace

// Frame of a menu: the bar flat in the face colour, a popup raised.
void win95_draw_menu(int x, int y, int w, int h)
{
    BITMAP *bmp = gui_get_screen();
    rectfill(bmp, x, y, x + w - 1, y + h - 1, win95.face);
    if (!is_menu_bar(x, y, w, h)) win95_raised(bmp, x, y, x + w - 1, y + h - 1);
}

// One item, in the cell Allegro lays out for it: a navy band with white text when highlighted,
// an etched line for a separator (empty text).
void win95_draw_menu_item(MENU *m, int x, int y, int w, int h, int bar, int sel)
{
    BITMAP *bmp  = gui_get_screen();
    int disabled = m->flags & D_DISABLED;
    char label[256], shortcut[256];

    if (bar) {
        // Bar cells start 1 pixel below the bar's top; centre the 12-pixel band in it.
        rectfill(bmp, x, y + 1, x + w - 1, y + h, sel ? win95.selection : win95.face);
        split_item_text(m->text, label, shortcut, sizeof(label));
        item_text(bmp, label, x + 8, y + 3, disabled, sel);
        return;
    }

    // Popup cells overlap the popup's inner bevel on their first column and row: keep off it.
    int x1 = x + 1, y1 = y + 1, x2 = x + w - 1, y2 = y + h - 1;
    if (!ugetc(m->text)) {
        int my = y + h / 2 - 1;
        hline(bmp, x1, my, x2, win95.shadow);
        hline(bmp, x1, my + 1, x2, win95.highlight);
        return;
    }

    rectfill(bmp, x1, y1, x2, y2, sel ? win95.selection : win95.face);
    int fg = sel ? win95.selection_text : (disabled ? win95.disabled_text : win95.window_text);
    split_item_text(m->text, label, shortcut, sizeof(label));
    item_text(bmp, label, x + 8, y + 2, disabled, sel);
    if (shortcut[0])
        item_text(bmp, shortcut, x + w - gui_strlen(shortcut) - 10, y + 2, disabled, sel);
    if (m->child) child_arrow(bmp, x + w - 8, y + h / 2, fg);
    if (m->flags & D_SELECTED) check_mark(bmp, x1, y + 2, fg);
}

// The menu bar: Allegro's menu behaviour (Alt+letter, mouse, callbacks' results handed to the
// dialog manager), drawn through the theme's hooks.
int d_theme_menu_proc(int msg, DIALOG *d, int c)
{
    note_menu_bar(d);
    // A menu that closes runs its chosen command before the bar is drawn again: draw the bar
    // plain first, so that no item stays highlighted under the command's own window.
    if (msg == MSG_LOSTMOUSE || msg == MSG_END) d_menu_proc(MSG_DRAW, d, 0);
    int ret = d_menu_proc(msg, d, c);
    note_menu_bar(d); // MSG_START may have widened it
    return ret;
}
