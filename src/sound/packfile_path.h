// Opening a packfile by a user's path, whatever its length or characters.
#pragma once

#include <allegro.h>

// Opens path with pack_fopen in mode (F_READ, F_READ_PACKED, F_WRITE, F_WRITE_PACKED).
// Allegro cuts names at 1023 bytes and reads a '#' as the start of a datafile object's name;
// such paths are opened here and handed to Allegro as the process's descriptor of the file.
// Returns the packfile, or null when the file cannot be opened.
PACKFILE *pack_fopen_path(const char *path, const char *mode);
