// Opening a packfile by a user's path, whatever its length or characters.
#pragma once

#include <allegro.h>

// Opens path in mode (F_READ, F_READ_PACKED, F_WRITE, F_WRITE_PACKED) as pack_fopen would,
// but by the system's own name of the file: Allegro cuts names at 1023 bytes and reads a '#'
// as the start of a datafile object's name. Returns the packfile, or null when the file
// cannot be opened (or, read packed, holds no packed stream).
PACKFILE *pack_fopen_path(const char *path, const char *mode);

// Wraps the open descriptor fd, at the start of its file, in a packfile of mode; the packfile
// owns fd from then on, and pack_fclose closes it. When no packfile can be made, fd is closed
// and null returned.
PACKFILE *pack_fdopen_owned(int fd, const char *mode);
