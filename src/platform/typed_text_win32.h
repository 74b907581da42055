// Typed text on Windows, for the window procedure in front of Allegro's.
#pragma once

#include <windows.h>

// Sees a message of the window first: turns key presses into character messages and takes
// the characters (WM_CHAR, WM_IME_CHAR) into Allegro's key buffer, once typed_text_start has
// run. Returns non-zero, with the message's result in *result, when it took the message. The
// window is an HWND, passed as void *: Allegro's <winalleg.h> and <windows.h> name the type
// apart.
int typed_text_message(void *window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result);
