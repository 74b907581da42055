// The editor's picture and the window that shows it at a whole-number scale.
//
// Every window of the editor (the main window, boxes, menus, the Tags and help windows, the
// progress box) is drawn as designed into a picture of 464 x 200 pixels. At scale 1 that
// picture is Allegro's screen itself. At scale s > 1 it is a memory bitmap that the GUI draws
// on (gui_set_screen), the window is s times larger, and each pixel of the picture shows as an
// s x s square; the pointer is read back in the picture's pixels (gui_mouse_x, gui_mouse_y).
// The rows a step drew are noted as it draws them, and only those are enlarged, when the GUI
// next looks at the mouse buttons (every step of a dialog or a menu does) or when show_drawing
// is called.
#pragma once

#include <allegro.h>

// The picture's size, and the largest scale.
constexpr int PICTURE_W = 464;
constexpr int PICTURE_H = 200;
constexpr int SCALE_MAX = 4;

// The scale to show the picture at: asked (1 to SCALE_MAX; 0 when the command line names
// none), else variable (TARVO_SCALE's text, or null; a text that is not 1 to SCALE_MAX is
// passed over), else desktop (the desktop's own, at most SCALE_MAX). Of that and the smaller
// scales, the largest whose window fits a work area of work_w x work_h (0 x 0: unknown, any
// fits); 1 when none does.
int choose_scale(int asked, const char *variable, int desktop, int work_w, int work_h);

// Opens the editor's window at scale, or at 1 when that fails, with the desktop's arrow
// pointer. follow_desktop: the scale came from the desktop, so a move to a monitor of another
// density changes it. After set_color_depth and everything set_gfx_mode needs; on the thread
// that runs the dialogs. Zero when no window could be opened.
int open_scaled_window(int scale, bool follow_desktop);
// The scale the window shows the picture at.
int screen_scale();
// Shows what was drawn on the picture since the last call, enlarged, and follows a change of
// the monitor's density. Does nothing at scale 1, or on another thread than the dialogs'.
void show_drawing();

// Notes which rows of bmp (a memory bitmap) every drawing writes to, from now on; one
// bitmap at a time, null for none.
void track_drawing(BITMAP *bmp);
// Takes the band of rows drawn on the tracked bitmap since the last call: zero when nothing
// was drawn.
int take_drawn_rows(int *top, int *rows);
// Enlarges rows rows of from, from row top, into to (scale times its size, same colour depth)
// at top * scale: each pixel an exact scale x scale square.
void enlarge_rows(BITMAP *from, BITMAP *to, int top, int rows, int scale);
