// Allegro's start on each windowing system.
#pragma once

#include <string>

// Starts Allegro's system driver for the editor's window (allegro_init). On X11, with a display
// named, it asks for the X11 driver, and asks again for a few seconds while the display refuses
// it without a word: an X server closes the connections that come while it resets (as it does
// when its last client leaves), and a loaded machine makes that moment long. Zero on success;
// otherwise non-zero with why holding Allegro's own reason (allegro_error), or, when Allegro
// gives none, what could not be done.
int start_allegro_system(std::string *why);
