// A Unicode window procedure in front of Allegro's ANSI one, for the Windows platform files.
#pragma once

// Makes the window (an HWND) keep its text as UTF-16. Allegro registers its window class with
// an ANSI window procedure, and the system hands an ANSI window its text through the ANSI code
// page: SetWindowTextW would store a '?' for every character the code page lacks. So the
// window gets a Unicode procedure in front of Allegro's, which keeps the window's text itself
// and passes every other message on. Does nothing for a window it has done this for already.
void make_window_unicode(void *window);
