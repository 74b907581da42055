// Allegro's window on Windows, for the platform files that cannot include <winalleg.h>
// (file_dialog.h declares a win_get_window of its own).
#pragma once

// The HWND of Allegro's window, or null while there is none.
void *allegro_window_handle();
// Forgets the keys Allegro buffered while a window of the system's own had the keyboard.
void forget_buffered_keys();
