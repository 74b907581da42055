// The Win95 look inside the theme kit: its colours and the drawing helpers its widgets share.
#pragma once

#include <allegro.h>

// The classic Windows 95 colours, made for the current colour depth by win95_make_colors.
struct WIN95_COLORS {
    int face;           // (192,192,192) dialog and button face
    int highlight;      // (255,255,255) outer lit edge
    int light;          // (223,223,223) inner lit edge
    int shadow;         // (128,128,128) inner shaded edge
    int dark;           // (0,0,0) outer shaded edge
    int selection;      // (0,0,128) selected row, active title bar, highlighted menu item
    int selection_text; // (255,255,255) text on the selection
    int window;         // (255,255,255) list, edit and text box interior
    int window_text;    // (0,0,0) text on face and interiors
    int disabled_text;  // (128,128,128)
};

extern WIN95_COLORS win95;

// Height of the active title bar of a window, inside its 3-pixel frame.
constexpr int WIN95_TITLE_H = 16;

// Makes the colours for the current colour depth.
void win95_make_colors();

// Raised 2-pixel bevel on the rectangle's edge: buttons, windows, menus.
void win95_raised(BITMAP *bmp, int x1, int y1, int x2, int y2);
// Sunken 2-pixel bevel on the rectangle's edge: lists, edit fields, text boxes, pressed buttons.
void win95_sunken(BITMAP *bmp, int x1, int y1, int x2, int y2);
// Dotted focus rectangle: every other pixel in color, the rest left as it is.
void win95_focus_rect(BITMAP *bmp, int x1, int y1, int x2, int y2, int color);
// Widget text with '&' underlining on the face colour, embossed grey when disabled.
// Returns its width in pixels. centre: x is the middle of the text.
int win95_label(BITMAP *bmp, const char *s, int x, int y, int disabled, int centre);
// The vertical scroll bar of a list or text box, in the 12 columns left of its right bevel,
// with its thumb where Allegro's scroll handling expects it (_handle_scrollable_scroll_click).
void win95_scroll_bar(BITMAP *bmp, const DIALOG *d, int listsize, int offset, int height);

// Left edge of the scroll bar of d, which Allegro's list and text box handle from x + w - 13.
inline int win95_scroll_bar_x(const DIALOG *d)
{
    return d->x + d->w - 14;
}

// Allegro's menu drawing hooks, gui_menu_draw_menu and gui_menu_draw_menu_item (win95_menu.cpp).
void win95_draw_menu(int x, int y, int w, int h);
void win95_draw_menu_item(MENU *m, int x, int y, int w, int h, int bar, int sel);
