// The editor's picture, enlarged onto a window s times its size.
#include "gui/scaled_screen.h"

#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/screen_density.h"

namespace {

// The scale shown now (0 before the window opens), and whether it follows the desktop's.
int scale      = 0;
bool following = false;
// The picture the GUI draws on at scales above 1, and its enlargement, from which the window
// is updated; both null at scale 1, where the GUI draws on the window itself.
BITMAP *picture  = nullptr;
BITMAP *enlarged = nullptr;
// The thread that runs the dialogs: only it draws, so only it shows.
std::thread::id drawing_thread;

// The bitmap whose drawing is noted, the band of rows drawn on it (none while top > bottom),
// and the vtable it draws through: Allegro's own, with the methods that write to a memory
// bitmap's rows directly, past write_bank, made to note every row.
BITMAP *tracked  = nullptr;
int drawn_top    = 0;
int drawn_bottom = -1;
GFX_VTABLE tracked_vtable;
GFX_VTABLE *plain_vtable = nullptr;
void *plain_write_bank   = nullptr;

// The hooks through which the GUI read the pointer before the picture's.
int (*earlier_mouse_x)() = nullptr;
int (*earlier_mouse_y)() = nullptr;
int (*earlier_mouse_b)() = nullptr;

// Notes rows first to last (of the tracked bitmap) as drawn.
void note_rows(int first, int last)
{
    if (first < drawn_top) drawn_top = first;
    if (last > drawn_bottom) drawn_bottom = last;
}

// Notes every row as drawn.
void note_everything()
{
    if (tracked) note_rows(0, tracked->h - 1);
}

// Allegro's drawing asks the bitmap for each row it writes to through write_bank (a memory
// bitmap's hands back line[row]); this one notes the row on the way. A sub-bitmap of the
// tracked bitmap inherits it, its rows offset by y_ofs.
uintptr_t noting_write_line(BITMAP *bmp, int row)
{
    const int at = row + bmp->y_ofs;
    note_rows(at, at);
    return reinterpret_cast<uintptr_t>(bmp->line[row]);
}

// A vtable method that writes past write_bank: notes the whole bitmap as drawn, then draws.
template <typename METHOD, METHOD GFX_VTABLE::*SLOT> struct NOTES_EVERYTHING;
template <typename R, typename... A, R (*GFX_VTABLE::*SLOT)(A...)>
struct NOTES_EVERYTHING<R (*)(A...), SLOT> {
    static inline R (*original)(A...) = nullptr;
    static R draw(A... arguments)
    {
        note_everything();
        return original(arguments...);
    }
    static void wrap(GFX_VTABLE *vtable)
    {
        original = vtable->*SLOT;
        if (original) vtable->*SLOT = draw;
    }
};
#define NOTE_EVERYTHING(slot)                                                                      \
    NOTES_EVERYTHING<decltype(GFX_VTABLE::slot), &GFX_VTABLE::slot>::wrap(&tracked_vtable)

// The methods of a memory bitmap's vtable that write its rows directly (the sprite drawers
// take that short cut for memory bitmaps), made to note everything.
void wrap_direct_writers()
{
    NOTE_EVERYTHING(draw_sprite);
    NOTE_EVERYTHING(draw_256_sprite);
    NOTE_EVERYTHING(draw_sprite_v_flip);
    NOTE_EVERYTHING(draw_sprite_h_flip);
    NOTE_EVERYTHING(draw_sprite_vh_flip);
    NOTE_EVERYTHING(draw_trans_sprite);
    NOTE_EVERYTHING(draw_trans_rgba_sprite);
    NOTE_EVERYTHING(draw_lit_sprite);
    NOTE_EVERYTHING(draw_sprite_ex);
    NOTE_EVERYTHING(pivot_scaled_sprite_flip);
    NOTE_EVERYTHING(draw_gouraud_sprite);
}

// One row of width pixels of type PIXEL, each repeated S times (S 0: scale times).
template <typename PIXEL, int S>
void enlarge_row(const PIXEL *from, PIXEL *to, int width, int scale)
{
    const int times = S ? S : scale;
    for (int x = 0; x < width; x++) {
        const PIXEL p = from[x];
        for (int k = 0; k < times; k++)
            *to++ = p;
    }
}

// Rows of 2- or 4-byte pixels, the scales that the editor offers unrolled.
template <typename PIXEL>
void enlarge_pixels(BITMAP *from, BITMAP *to, int top, int rows, int scale)
{
    const size_t bytes = static_cast<size_t>(from->w) * scale * sizeof(PIXEL);
    for (int y = top; y < top + rows; y++) {
        const auto *source = reinterpret_cast<const PIXEL *>(from->line[y]);
        auto *first        = reinterpret_cast<PIXEL *>(to->line[y * scale]);
        switch (scale) {
        case 2:
            enlarge_row<PIXEL, 2>(source, first, from->w, scale);
            break;
        case 3:
            enlarge_row<PIXEL, 3>(source, first, from->w, scale);
            break;
        case 4:
            enlarge_row<PIXEL, 4>(source, first, from->w, scale);
            break;
        default:
            enlarge_row<PIXEL, 0>(source, first, from->w, scale);
            break;
        }
        for (int k = 1; k < scale; k++)
            memcpy(to->line[y * scale + k], first, bytes);
    }
}

// Rows of pixels of any size, byte by byte: 8- and 24-bit screens.
void enlarge_bytes(BITMAP *from, BITMAP *to, int top, int rows, int scale)
{
    const int size     = (bitmap_color_depth(from) + 7) / 8;
    const size_t bytes = static_cast<size_t>(from->w) * scale * size;
    for (int y = top; y < top + rows; y++) {
        const unsigned char *source = from->line[y];
        unsigned char *first        = to->line[y * scale];
        for (int x = 0; x < from->w; x++)
            for (int k = 0; k < scale; k++)
                memcpy(first + (static_cast<size_t>(x) * scale + k) * size, source + x * size,
                       size);
        for (int k = 1; k < scale; k++)
            memcpy(to->line[y * scale + k], first, bytes);
    }
}

// The pointer in the picture's pixels.
int picture_mouse_x()
{
    return earlier_mouse_x() / (scale > 0 ? scale : 1);
}

int picture_mouse_y()
{
    return earlier_mouse_y() / (scale > 0 ? scale : 1);
}

// The buttons, after what was drawn has been shown: every step of a dialog, a menu, or a
// button that follows the pointer while it is held looks at them first.
int shown_mouse_b()
{
    show_drawing();
    return earlier_mouse_b();
}

// Puts the picture's readings of the pointer in front of the GUI's, once; at scale 1 they
// give what the hooks before them give.
void hook_pointer()
{
    if (earlier_mouse_b) return;
    earlier_mouse_x = gui_mouse_x;
    earlier_mouse_y = gui_mouse_y;
    earlier_mouse_b = gui_mouse_b;
    gui_mouse_x     = picture_mouse_x;
    gui_mouse_y     = picture_mouse_y;
    gui_mouse_b     = shown_mouse_b;
}

// Sets the graphics mode for a window of s times the picture, and the look the editor gives
// it: Allegro's own pointer hidden, the desktop's arrow, a pause while it is switched away.
bool set_window_mode(int s)
{
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, PICTURE_W * s, PICTURE_H * s, 0, 0) != 0)
        return false;
    set_display_switch_mode(SWITCH_PAUSE);
    show_mouse(nullptr);
    show_os_cursor(MOUSE_CURSOR_ARROW);
    return true;
}

// Drops the picture and its enlargement: the GUI draws on the window again.
void drop_picture()
{
    gui_set_screen(nullptr);
    track_drawing(nullptr);
    if (picture) destroy_bitmap(picture);
    if (enlarged) destroy_bitmap(enlarged);
    picture  = nullptr;
    enlarged = nullptr;
}

// Shows the picture at scale s, in a window opened anew; what the window showed stays. At 1
// the GUI draws on the window itself; above it on the picture. False when the window could
// not be opened at s: use_scale(1) then shows what was kept.
bool use_scale(int s)
{
    if (s == scale) return true;
    if (s > 1 && !picture) {
        picture = create_bitmap(PICTURE_W, PICTURE_H);
        if (!picture) return false;
        if (screen)
            blit(screen, picture, 0, 0, 0, 0, PICTURE_W, PICTURE_H);
        else
            clear_to_color(picture, makecol(0, 0, 0));
    }
    // A window that could not be opened leaves the picture for the next try.
    if (!set_window_mode(s)) {
        scale = 0;
        return false;
    }
    scale = s;
    if (s == 1) {
        if (picture) blit(picture, screen, 0, 0, 0, 0, PICTURE_W, PICTURE_H);
        drop_picture();
        return true;
    }
    if (enlarged) destroy_bitmap(enlarged);
    enlarged = create_bitmap(PICTURE_W * s, PICTURE_H * s);
    if (!enlarged) {
        scale = 0;
        return false;
    }
    // Allegro's GUI centres its boxes and keeps its menus within SCREEN_W x SCREEN_H, the
    // driver's size: the picture's, while the window keeps its own.
    gfx_driver->w = PICTURE_W;
    gfx_driver->h = PICTURE_H;
    hook_pointer();
    gui_set_screen(picture);
    track_drawing(picture);
    note_everything();
    show_drawing();
    return true;
}

// Takes a change of the monitor's density and opens the window at its scale, when the scale
// follows the desktop's.
void follow_density()
{
    const int asked = take_density_change();
    if (!asked || !following) return;
    const SCREEN_DENSITY density = screen_density();
    const int s = choose_scale(0, nullptr, asked, density.work_width, density.work_height);
    if (!use_scale(s) && !use_scale(1)) allegro_message("Can't open the window again!");
}

} // namespace

int choose_scale(int asked, const char *variable, int desktop, int work_w, int work_h)
{
    int s = asked;
    if (s < 1 || s > SCALE_MAX) s = whole_number(variable);
    if (s < 1 || s > SCALE_MAX) s = desktop < 1 ? 1 : desktop > SCALE_MAX ? SCALE_MAX : desktop;
    if (work_w > 0 && work_h > 0)
        while (s > 1 && (PICTURE_W * s > work_w || PICTURE_H * s > work_h))
            s--;
    return s;
}

int open_scaled_window(int s, bool follow_desktop)
{
    drawing_thread = std::this_thread::get_id();
    following      = follow_desktop;
    if (s > 1 && use_scale(s)) return 1;
    return use_scale(1);
}

int screen_scale()
{
    return scale;
}

void show_drawing()
{
    if (std::this_thread::get_id() != drawing_thread) return;
    follow_density();
    if (scale <= 1 || !picture || !enlarged) return;
    int top = 0, rows = 0;
    if (!take_drawn_rows(&top, &rows)) return;
    enlarge_rows(picture, enlarged, top, rows, scale);
    blit(enlarged, screen, 0, top * scale, 0, top * scale, enlarged->w, rows * scale);
}

void track_drawing(BITMAP *bmp)
{
    if (tracked) {
        tracked->write_bank = plain_write_bank;
        tracked->vtable     = plain_vtable;
    }
    tracked      = bmp;
    drawn_top    = bmp ? bmp->h : 0;
    drawn_bottom = -1;
    if (!bmp) return;
    plain_write_bank = bmp->write_bank;
    plain_vtable     = bmp->vtable;
    tracked_vtable   = *bmp->vtable;
    wrap_direct_writers();
    bmp->vtable     = &tracked_vtable;
    bmp->write_bank = reinterpret_cast<void *>(noting_write_line);
}

int take_drawn_rows(int *top, int *rows)
{
    if (!tracked) return 0;
    if (drawn_top < 0) drawn_top = 0;
    if (drawn_bottom >= tracked->h) drawn_bottom = tracked->h - 1;
    const bool drawn = drawn_top <= drawn_bottom;
    *top             = drawn ? drawn_top : 0;
    *rows            = drawn ? drawn_bottom - drawn_top + 1 : 0;
    drawn_top        = tracked->h;
    drawn_bottom     = -1;
    return drawn;
}

void enlarge_rows(BITMAP *from, BITMAP *to, int top, int rows, int s)
{
    if (top < 0 || rows <= 0 || top + rows > from->h || s < 1) return;
    if (to->w < from->w * s || to->h < (top + rows) * s) return;
    switch (bitmap_color_depth(from)) {
    case 15:
    case 16:
        enlarge_pixels<uint16_t>(from, to, top, rows, s);
        break;
    case 32:
        enlarge_pixels<uint32_t>(from, to, top, rows, s);
        break;
    default:
        enlarge_bytes(from, to, top, rows, s);
        break;
    }
}
