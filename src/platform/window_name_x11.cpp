// The window's name on X11: _NET_WM_NAME, in UTF8_STRING, on the top-level window that
// Allegro's X11 driver gives to the window manager.
#include "platform/window_name.h"

#include <allegro.h>
#include <cstring>
#include <xalleg.h>

// Sets Allegro's title, then _NET_WM_NAME on Allegro's top-level window, under Allegro's lock
// of the X connection, which its input thread shares.
void set_whole_window_title(const char *title)
{
    if (!title) return;
    set_window_title(title);
    XLOCK();
    if (_xwin.display && _xwin.wm_window != None) {
        Atom name        = XInternAtom(_xwin.display, "_NET_WM_NAME", False);
        Atom utf8_string = XInternAtom(_xwin.display, "UTF8_STRING", False);
        XChangeProperty(_xwin.display, _xwin.wm_window, name, utf8_string, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(title),
                        static_cast<int>(strlen(title)));
        XFlush(_xwin.display);
    }
    XUNLOCK();
}
