// Allegro's window on Windows.
#include "platform/allegro_window_win32.h"

#include <allegro.h>
#include <winalleg.h>

// Asks Allegro's Windows driver for its window, on every call: the window may be made again.
void *allegro_window_handle()
{
    return win_get_window();
}

// Empties Allegro's key buffer, when the keyboard is installed.
void forget_buffered_keys()
{
    if (keyboard_driver) clear_keybuf();
}
