// X errors on the connections of our own threads (the drop target's, the clipboard's).
//
// Those threads make requests about other programs' windows, which may go away at any moment;
// the request then fails, which is no fault. Xlib has one error handler for the whole process,
// so the errors of the connections named here are ignored and every other error goes on to
// the handler that was there before.
#pragma once

#include <X11/Xlib.h>

// Ignores the errors of display from now on. Called on the thread that opened it, before the
// connection is handed to its own thread.
void x11_ignore_errors(Display *display);
