// The modal dialog runner and the GUI look shared by every window of the editor.
#pragma once

#include <allegro.h>
#include <string>
#include <vector>

// 1 while one edit field carries the extra height tall_edit_proc gives it.
extern int tall_edit_active;

// Runs dialog with the focus offered to entry focus until it closes, sleeping about 10 ms
// between steps. Returns the closing entry, -1 for Escape, 0 when no player could be made.
// The outermost run (the main window's) tells the window's drop target while it waits for
// the user, hands files dropped on the window to dialog_drop_handler between two steps, and
// has the drops that came as it closed refused.
int run_dialog(DIALOG *dialog, int focus);
// What the editor does with files dropped on its window: D_O_K, or D_CLOSE to end the run as
// a menu command ends it. Called by the outermost run between two of its steps.
extern int (*dialog_drop_handler)(const std::vector<std::string> &paths);
// The editor's keys on the main window (the outermost run). Every key pressed while the main
// window is up is taken, in order, between two steps: dialog_key_wanted says whether it is one
// of the editor's, given key_shifts as they were when it was pressed and the entry that has
// the focus (null when none has), and dialog_key_handler runs it, returning D_O_K, D_REDRAW
// to draw the window again, or D_CLOSE to end the run as a menu command ends it; the others go
// on to the window's widgets. No key is taken while a box or another window is up.
extern bool (*dialog_key_wanted)(int scancode, int shifts, const DIALOG *focus);
extern int (*dialog_key_handler)(int scancode, int shifts, DIALOG *focus);
// Forgets the keys pressed so far and not yet taken.
void dialog_forget_keys();
// While a command reads keys from Allegro's buffer itself over the main window (a progress
// box), keys go there: dialog_keys_to_buffer(1) as it starts, (0) as it ends.
void dialog_keys_to_buffer(int on);

// Makes a click whose press and release both fall between two looks of the GUI count: the
// press is shown held for a brisk tap's time (50 ms) from the first look. Takes Allegro's
// mouse_callback, and keyboard_ucallback to note the modifiers of each key pressed (a
// keyboard_ucallback already installed runs first); call it after install_keyboard,
// install_mouse and typed_text_start, on the thread that runs the dialogs.
void install_click_latch();
// Points Allegro's GUI hooks at the theme and takes over its colours. After set_gfx_mode.
void init_gui_look();
// Sets fg and bg of every entry up to, not including, the terminator.
void apply_dialog_colors(DIALOG *dialog, int fg, int bg);
// The edit field of Allegro's own dialogs: 3 pixels higher and 6 taller while it runs.
int tall_edit_proc(int msg, DIALOG *d, int c);
