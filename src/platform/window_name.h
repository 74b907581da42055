// The window's name as the desktop shows it: the whole title in UTF-8, for window managers
// and task bars. Allegro's own set_window_title keeps only 127 bytes of Latin-1.
#pragma once

// Sets the editor's window title (UTF-8, any length) through Allegro's set_window_title, and the
// whole title as the desktop's own name of the window while there is a window.
void set_whole_window_title(const char *title);
