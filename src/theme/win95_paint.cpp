// The Win95 look: its colours, bevels, focus rectangle, labels and scroll bar.
#include "theme/win95_paint.h"

// The colours of the started theme; zero until win95_make_colors runs.
WIN95_COLORS win95 = {};

// Makes the colours for the current colour depth.
void win95_make_colors()
{
    win95.face           = makecol(192, 192, 192);
    win95.highlight      = makecol(255, 255, 255);
    win95.light          = makecol(223, 223, 223);
    win95.shadow         = makecol(128, 128, 128);
    win95.dark           = makecol(0, 0, 0);
    win95.selection      = makecol(0, 0, 128);
    win95.selection_text = makecol(255, 255, 255);
    win95.window         = makecol(255, 255, 255);
    win95.window_text    = makecol(0, 0, 0);
    win95.disabled_text  = makecol(128, 128, 128);
}

namespace {

// Two nested 1-pixel frames: lit colours on top and left, shaded ones on bottom and right.
void two_pixel_bevel(BITMAP *bmp, int x1, int y1, int x2, int y2, int outer_lit, int inner_lit,
                     int inner_shaded, int outer_shaded)
{
    hline(bmp, x1, y1, x2 - 1, outer_lit);
    vline(bmp, x1, y1, y2 - 1, outer_lit);
    hline(bmp, x1, y2, x2, outer_shaded);
    vline(bmp, x2, y1, y2, outer_shaded);

    hline(bmp, x1 + 1, y1 + 1, x2 - 2, inner_lit);
    vline(bmp, x1 + 1, y1 + 1, y2 - 2, inner_lit);
    hline(bmp, x1 + 1, y2 - 1, x2 - 1, inner_shaded);
    vline(bmp, x2 - 1, y1 + 1, y2 - 1, inner_shaded);
}

} // namespace

// Raised bevel: highlight and light on top and left, dark and shadow on bottom and right.
void win95_raised(BITMAP *bmp, int x1, int y1, int x2, int y2)
{
    two_pixel_bevel(bmp, x1, y1, x2, y2, win95.highlight, win95.light, win95.shadow, win95.dark);
}

// Sunken bevel: shadow and dark on top and left, highlight and light on bottom and right.
void win95_sunken(BITMAP *bmp, int x1, int y1, int x2, int y2)
{
    two_pixel_bevel(bmp, x1, y1, x2, y2, win95.shadow, win95.dark, win95.light, win95.highlight);
}

// Dotted rectangle that leaves every other pixel alone, like Windows' focus rectangle.
void win95_focus_rect(BITMAP *bmp, int x1, int y1, int x2, int y2, int color)
{
    for (int x = x1; x <= x2; x++) {
        if (((x + y1) & 1) == 0) putpixel(bmp, x, y1, color);
        if (((x + y2) & 1) == 0) putpixel(bmp, x, y2, color);
    }
    for (int y = y1 + 1; y < y2; y++) {
        if (((x1 + y) & 1) == 0) putpixel(bmp, x1, y, color);
        if (((x2 + y) & 1) == 0) putpixel(bmp, x2, y, color);
    }
}

// Text with '&' marking the underlined letter; disabled text is grey over a white emboss.
int win95_label(BITMAP *bmp, const char *s, int x, int y, int disabled, int centre)
{
    if (!s) return 0;
    if (disabled) {
        gui_textout_ex(bmp, s, x + 1, y + 1, win95.highlight, -1, centre);
        return gui_textout_ex(bmp, s, x, y, win95.disabled_text, -1, centre);
    }
    return gui_textout_ex(bmp, s, x, y, win95.window_text, -1, centre);
}

// Checkered trough and raised thumb; the thumb spans the rows Allegro treats as the handle.
void win95_scroll_bar(BITMAP *bmp, const DIALOG *d, int listsize, int offset, int height)
{
    int x1 = win95_scroll_bar_x(d);
    int x2 = d->x + d->w - 3;
    int y1 = d->y + 2;
    int y2 = d->y + d->h - 3;
    if (listsize <= 0 || x2 < x1 || y2 < y1) return;

    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            putpixel(bmp, x, y, ((x + y) & 1) ? win95.face : win95.highlight);

    int span   = d->h - 5;
    int top    = y1 + (span * offset + listsize / 2) / listsize;
    int len    = (span * height + listsize / 2) / listsize;
    int bottom = MIN(top + len, y2);
    if (bottom < top) return;
    rectfill(bmp, x1, top, x2, bottom, win95.face);
    if (bottom - top >= 3) win95_raised(bmp, x1, top, x2, bottom);
}
