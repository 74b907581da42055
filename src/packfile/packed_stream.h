// Allegro's packed files, written and read by the editor's own LZSS coder.
//
// The format is Allegro's to the bit: the "slh!" signature (F_PACK_MAGIC), then groups of a
// flag byte and eight items over a 4096-byte ring, so that Allegro's own unpacker (and every
// program that reads these files through it) reads what we write, and we read what it packs.
// Only the speed differs: matches are found with hash chains instead of Allegro's binary
// trees, and the unpacker copies whole groups at a time.
#pragma once

#include <allegro.h>

// Wraps the open descriptor fd, at the start of an empty file, in a packfile that packs
// everything written to it; the packfile owns fd from then on, and pack_fclose finishes the
// stream and closes it (non-zero, with errno set, when anything failed to reach the file).
// When no packfile can be made, fd is closed and null returned.
PACKFILE *packed_stream_write_fd(int fd);

// Wraps the open descriptor fd, at the start of its file, in a packfile that reads it as
// pack_fopen's mode "rp" does: a packed stream is unpacked, a file stored unpacked ("slh.")
// is read as it stands, and any other file is refused (fd closed, null returned). The
// packfile owns fd.
PACKFILE *packed_stream_read_fd(int fd);

// Opens the file at path, by the system's own name of it, for packed_stream_read_fd.
PACKFILE *packed_stream_read_path(const char *path);

// Sees every byte of the file, in order, as the unpacker reads it: n bytes at p.
struct PACKED_INPUT_WATCH {
    void (*see)(void *context, const unsigned char *p, long n);
    void *context;
};

// Opens the file at path as packed_stream_read_path does, showing watch every byte read from
// the file, so that what is unpacked is known to be what was seen. Only a packed stream is
// taken: a file stored unpacked, which Allegro would read itself, is refused (null).
PACKFILE *packed_stream_read_path_watched(const char *path, PACKED_INPUT_WATCH watch);
