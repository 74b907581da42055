// The window's name on Windows: the whole title as UTF-16 on Allegro's window. Allegro's own
// set_window_title keeps only the first 127 characters, in ASCII.
#include "platform/window_name.h"

#include <allegro.h>
#include <winalleg.h>

#include "platform/allegro_window_win32.h"
#include "platform/unicode_window_win32.h"
#include "platform/wide_path_win32.h"

#include <windows.h>

// Sets Allegro's title, then the whole caption of Allegro's window, when there is one, made a
// Unicode window first so that every character of the title stays.
void set_whole_window_title(const char *title)
{
    if (!title) return;
    set_window_title(title);
    HWND window = static_cast<HWND>(allegro_window_handle());
    if (!window) return;
    make_window_unicode(window);
    SetWindowTextW(window, widen_utf8(title).c_str());
}
