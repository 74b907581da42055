// The window's name as the desktop shows it: the whole title in UTF-8, for window managers
// and task bars. Allegro's own set_window_title keeps only 127 bytes of Latin-1.
#pragma once

// Gives the editor's window the name title (UTF-8, any length). Does nothing while there is no
// window. Call it after set_window_title, which it does not replace.
void set_window_title_utf8(const char *title);
