// Sunken fields in the Win95 look: edit field, lists and text box. Drawing is the theme's, on
// the geometry Allegro's procedures use for the mouse; every other message goes to them.
#include "theme/theme.h"

#include <allegro/internal/aintern.h>
#include <array>
#include <cstring>
#include <string>

#include "theme/win95_paint.h"

// The clipboard of the edit fields' keys; none until set.
THEME_TEXT_CLIPBOARD theme_text_clipboard = {nullptr, nullptr};

namespace {

// clang-format off
constexpr int CTRL_C = 3;   // the characters Allegro gives Ctrl with a letter
constexpr int CTRL_V = 22;
constexpr int CTRL_X = 24;
// clang-format on

using LIST_GETTER = const char *(*)(int index, int *list_size);

// The edit field whose caret was drawn last, and whether the caret showed then.
DIALOG *caret_field = nullptr;
int caret_drawn     = 0;

// The edit field being clicked, whose x and w hold its text area while Allegro handles the click.
DIALOG *clicked_field = nullptr;
int clicked_x = 0, clicked_w = 0;

// Edit fields too low for their box, with their own height, grown to the box while they run so
// that Allegro finds the mouse on the whole box.
struct GROWN_FIELD {
    DIALOG *d;
    int h;
};
std::array<GROWN_FIELD, 16> grown_fields = {};

// Height of the box of an edit field: the text with bevel and padding.
int edit_box_h()
{
    return text_height(font) + 8;
}

// At MSG_START: a field lower than its box gets the box's height until grow_back. Only an entry
// of the theme's own procedure: one that wraps it (tall_edit_proc) owns the entry's geometry.
void grow_low_field(DIALOG *d)
{
    if (d->proc != d_theme_edit_proc || d->h >= text_height(font) + 6) return;
    for (auto &g : grown_fields) {
        if (!g.d) {
            g    = {d, d->h};
            d->h = edit_box_h();
            return;
        }
    }
}

// At MSG_END: gives a field grown by grow_low_field its own height back.
void grow_back(DIALOG *d)
{
    for (auto &g : grown_fields) {
        if (g.d == d) {
            d->h = g.h;
            g    = {};
            return;
        }
    }
}

// Box of an edit field: its rectangle when that fits the text with bevel and padding, else a
// 16-pixel box from its top (an 8-pixel field drawn outside a run of its dialog).
void edit_box(const DIALOG *d, int *x1, int *y1, int *x2, int *y2)
{
    int h = d->h >= text_height(font) + 6 ? d->h : edit_box_h();
    *x1   = d->x;
    *y1   = d->y;
    *x2   = d->x + d->w - 1;
    *y2   = d->y + h - 1;
}

// Left edge and width of the text inside an edit field's bevel and one pixel of padding.
int edit_text_x(const DIALOG *d)
{
    return d->x + 3;
}
int edit_text_w(const DIALOG *d)
{
    return d->w - 6;
}

// First and last character shown when the text is width pixels wide, by d_edit_proc's rule:
// everything if it fits, else the characters that end at the caret.
void edit_shown_range(DIALOG *d, int width, int *first, int *last)
{
    const char *s = static_cast<const char *>(d->dp);
    int l         = ustrlen(s);
    if (d->d2 > l) d->d2 = l;

    char buf[16];
    int x = 0;
    if (d->d2 == l) {
        usetc(buf + usetc(buf, ' '), 0);
        x = text_length(font, buf);
    }
    int b = 0;
    for (int p = d->d2; p >= 0; p--) {
        usetc(buf + usetc(buf, ugetat(s, p)), 0);
        x += text_length(font, buf);
        b++;
        if (x > width) break;
    }
    if (x <= width) {
        *first = 0;
        *last  = l;
    } else {
        *first = d->d2 - (b - 1) + 1;
        *last  = d->d2;
    }
}

// Edit field: sunken white box, black text, a thin caret while focused and blinked on.
void draw_edit(DIALOG *d)
{
    BITMAP *bmp  = gui_get_screen();
    int disabled = d->flags & D_DISABLED;
    int x1, y1, x2, y2;
    edit_box(d, &x1, &y1, &x2, &y2);
    win95_sunken(bmp, x1, y1, x2, y2);
    rectfill(bmp, x1 + 2, y1 + 2, x2 - 2, y2 - 2, disabled ? win95.face : win95.window);

    int tx = edit_text_x(d), tw = edit_text_w(d);
    int ty        = y1 + (y2 - y1 + 1 - text_height(font)) / 2;
    int fg        = disabled ? win95.disabled_text : win95.window_text;
    const char *s = static_cast<const char *>(d->dp);
    int first, last;
    edit_shown_range(d, tw, &first, &last);

    char buf[16];
    int x = 0, caret_x = -1;
    for (int p = first; p <= last; p++) {
        int ch = ugetat(s, p);
        usetc(buf + usetc(buf, ch ? ch : ' '), 0);
        int w = text_length(font, buf);
        if (x + w > tw) break;
        if (p == d->d2) caret_x = tx + x;
        if (ch) textout_ex(bmp, font, buf, tx + x, ty, fg, -1);
        x += w;
    }

    int focused = d->flags & D_GOTFOCUS;
    if (focused) {
        caret_field = d;
        caret_drawn = theme_caret_blink;
        if (caret_drawn && caret_x >= 0)
            vline(bmp, caret_x - 1, ty - 1, ty + text_height(font), fg);
    } else if (caret_field == d) {
        caret_field = nullptr;
    }
}

// Hands a click to d_edit_proc with the field's x and w narrowed to its text area, where it
// places the caret by the mouse; draw_edit meanwhile sees the field's own geometry.
int click_edit(DIALOG *d, int c)
{
    clicked_field = d;
    clicked_x     = d->x;
    clicked_w     = d->w;
    d->x          = edit_text_x(d);
    d->w          = edit_text_w(d);
    int ret       = d_edit_proc(MSG_CLICK, d, c);
    d->x          = clicked_x;
    d->w          = clicked_w;
    clicked_field = nullptr;
    return ret;
}

// Draws an edit field, with its own geometry even in the middle of click_edit.
void draw_edit_entry(DIALOG *d)
{
    if (d != clicked_field) {
        draw_edit(d);
        return;
    }
    int inner_x = d->x, inner_w = d->w;
    d->x = clicked_x;
    d->w = clicked_w;
    draw_edit(d);
    d->x = inner_x;
    d->w = inner_w;
}

// Rows of a list or text list: white interior, black text, the selected row navy with white
// text, a dotted focus rectangle on the current row while the list has the focus, and a scroll
// bar when the rows do not all fit.
void draw_list(DIALOG *d)
{
    BITMAP *bmp     = gui_get_screen();
    auto getter     = reinterpret_cast<LIST_GETTER>(d->dp);
    const char *sel = static_cast<const char *>(d->dp2);
    int th          = text_height(font);
    int listsize    = 0;
    getter(-1, &listsize);
    int height   = (d->h - 4) / th;
    int bar      = listsize > height;
    int disabled = d->flags & D_DISABLED;
    int x1 = d->x + 2, x2 = bar ? win95_scroll_bar_x(d) - 1 : d->x + d->w - 3;
    int bottom = d->y + d->h - 3;

    rectfill(bmp, x1, d->y + 2, x2, bottom, disabled ? win95.face : win95.window);
    for (int i = 0; i < height && d->d2 + i < listsize; i++) {
        int row       = d->d2 + i;
        int y         = d->y + 2 + i * th;
        bool selected = sel ? sel[row] != 0 : row == d->d1;
        int fg        = disabled ? win95.disabled_text : win95.window_text;
        // The band reaches one pixel above the row (into the blank last line of the glyphs
        // above), so that the text sits in it with a margin and the focus dots miss it.
        int top = i > 0 ? y - 1 : y;
        if (selected) {
            rectfill(bmp, x1, top, x2, y + th - 1, win95.selection);
            fg = win95.selection_text;
        }
        char s[1024];
        ustrzcpy(s, sizeof(s), getter(row, nullptr));
        for (int len = ustrlen(s); len > 0 && text_length(font, s) > x2 - x1 - 3; len--)
            usetat(s, len - 1, 0);
        textout_ex(bmp, font, s, x1 + 2, y, fg, -1);
        if (row == d->d1 && (d->flags & D_GOTFOCUS))
            win95_focus_rect(bmp, x1, top, x2, y + th - 1,
                             selected ? win95.selection_text : win95.window_text);
    }

    win95_sunken(bmp, d->x, d->y, d->x + d->w - 1, d->y + d->h - 1);
    if (bar) win95_scroll_bar(bmp, d, listsize, d->d2, height);
}

// Text box: Allegro's word wrapping in black on white inside a sunken bevel, a scroll bar when
// the text is longer than the box, a dotted rectangle around the text while focused.
void draw_textbox(DIALOG *d)
{
    BITMAP *bmp  = gui_get_screen();
    char *text   = static_cast<char *>(d->dp);
    int wrap     = !(d->flags & D_SELECTED);
    int disabled = d->flags & D_DISABLED;
    int height   = (d->h - 8) / text_height(font);
    int bg       = disabled ? win95.face : win95.window;

    _draw_textbox(text, &d->d1, 0, d->d2, wrap, 8, d->x, d->y, d->w, d->h, disabled, 0, 0, 0);
    int bar = d->d1 > height ? 12 : 0;
    if (!bar) d->d2 = 0;
    _draw_textbox(text, &d->d1, 1, d->d2, wrap, 8, d->x, d->y, d->w - bar, d->h, disabled,
                  win95.window_text, bg, win95.disabled_text);

    int x2 = bar ? win95_scroll_bar_x(d) - 1 : d->x + d->w - 3;
    win95_sunken(bmp, d->x, d->y, d->x + d->w - 1, d->y + d->h - 1);
    if (bar) win95_scroll_bar(bmp, d, d->d1, d->d2, height);
    if (d->flags & D_GOTFOCUS)
        win95_focus_rect(bmp, d->x + 2, d->y + 2, x2, d->y + d->h - 3, win95.window_text);
}

} // namespace

namespace {

// The bytes of one UTF-8 character at the start of p (n bytes there), or 0 when they are none.
size_t utf8_character_size(const unsigned char *p, size_t n)
{
    const unsigned char c = p[0];
    size_t size           = c < 0x80                ? 1
                            : c >= 0xC2 && c < 0xE0 ? 2
                            : c >= 0xE0 && c < 0xF0 ? 3
                            : c >= 0xF0 && c < 0xF5 ? 4
                                                    : 0;
    if (size == 0 || size > n) return 0;
    for (size_t i = 1; i < size; i++)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return size;
}

// The first line of text as the field takes it: whole UTF-8 characters, control characters
// and bytes that are no UTF-8 left out, at most most characters.
std::string pasteable(const std::string &text, int most)
{
    std::string out;
    const auto *p  = reinterpret_cast<const unsigned char *>(text.data());
    int characters = 0;
    for (size_t at = 0; at < text.size() && characters < most;) {
        if (p[at] == '\n' || p[at] == '\r') break;
        const size_t size = utf8_character_size(p + at, text.size() - at);
        if (size == 0) {
            at++;
            continue;
        }
        if (!(size == 1 && (p[at] < 0x20 || p[at] == 0x7F))) {
            out.append(text, at, size);
            characters++;
        }
        at += size;
    }
    return out;
}

// Pastes the clipboard's text at the caret, as many characters as the field (d1 characters)
// has room for; the caret follows it.
void paste_into(DIALOG *d)
{
    std::string text;
    if (!theme_text_clipboard.get || !theme_text_clipboard.get(&text)) return;
    char *field             = static_cast<char *>(d->dp);
    const int length        = ustrlen(field);
    const int caret         = MID(0, d->d2, length);
    const std::string piece = pasteable(text, d->d1 - length);
    if (piece.empty()) return;
    const int at = uoffset(field, caret);
    const std::string after(field + at);
    // The field holds d1 characters of any width: its buffer has room for them.
    memcpy(field + at, piece.data(), piece.size());
    memcpy(field + at + piece.size(), after.c_str(), after.size() + 1);
    d->d2 = caret + ustrlen(piece.c_str());
    object_message(d, MSG_DRAW, 0);
}

// Acts on a clipboard key (Ctrl+C, Ctrl+X, Ctrl+V, Shift+Insert); whether c was one.
bool clipboard_key(DIALOG *d, int c)
{
    const int ascii = c & 0xFF, scancode = c >> 8;
    char *field = static_cast<char *>(d->dp);
    if (ascii == CTRL_V || (scancode == KEY_INSERT && (key_shifts & KB_SHIFT_FLAG))) {
        paste_into(d);
        return true;
    }
    if (ascii != CTRL_C && ascii != CTRL_X) return false;
    if (!theme_text_clipboard.set || !field[0] || !theme_text_clipboard.set(field)) return true;
    if (ascii == CTRL_X) {
        field[0] = 0;
        d->d2    = 0;
        object_message(d, MSG_DRAW, 0);
    }
    return true;
}

} // namespace

// Edit field with d_edit_proc's keys and mouse, and the clipboard keys; redraws when the caret
// blinks.
int d_theme_edit_proc(int msg, DIALOG *d, int c)
{
    switch (msg) {
    case MSG_START:
        grow_low_field(d);
        if (d->flags & D_GOTFOCUS) theme_caret_start(d);
        return d_edit_proc(msg, d, c);
    case MSG_END:
        theme_caret_stop(d);
        grow_back(d);
        return d_edit_proc(msg, d, c);
    case MSG_GOTFOCUS:
        theme_caret_start(d);
        return d_edit_proc(msg, d, c);
    case MSG_LOSTFOCUS:
        theme_caret_stop(d);
        return d_edit_proc(msg, d, c);
    case MSG_DRAW:
        draw_edit_entry(d);
        return D_O_K;
    case MSG_CLICK:
        theme_caret_blink = 1;
        return click_edit(d, c);
    case MSG_IDLE:
        if ((d->flags & D_GOTFOCUS) && (caret_field != d || caret_drawn != theme_caret_blink))
            object_message(d, MSG_DRAW, 0);
        return d_edit_proc(msg, d, c);
    case MSG_CHAR:
        theme_caret_blink = 1;
        if (clipboard_key(d, c)) return D_USED_CHAR;
        return d_edit_proc(msg, d, c);
    case MSG_UCHAR:
        theme_caret_blink = 1;
        return d_edit_proc(msg, d, c);
    default:
        return d_edit_proc(msg, d, c);
    }
}

// List with d_list_proc's keys, mouse and scrolling.
int d_theme_list_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_DRAW) {
        draw_list(d);
        return D_O_K;
    }
    return d_list_proc(msg, d, c);
}

// Text list with d_text_list_proc's behaviour (typing selects by prefix; it keeps dp3).
int d_theme_text_list_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_DRAW) {
        draw_list(d);
        return D_O_K;
    }
    return d_text_list_proc(msg, d, c);
}

// Text box with d_textbox_proc's scrolling; d1 is its line count, d2 its first line shown.
int d_theme_textbox_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_DRAW) {
        draw_textbox(d);
        return D_O_K;
    }
    return d_textbox_proc(msg, d, c);
}
