// Allegro without a window, enough for packfiles, samples, Unicode text and memory bitmaps.
#pragma once

// Installs Allegro with the SYSTEM_NONE driver once per process.
void ensure_allegro();
