// Files by the user's paths, as the system names and replaces them.
//
// Paths are UTF-8 of any length. Allegro's own file functions cut names at 1023 bytes and
// take a '#' for a datafile object; the editor opens users' files here instead and hands
// Allegro the descriptor. Replacing a file keeps the old one whole until the new contents are
// complete and on disk: the system's own ways of doing that differ, and live behind
// replace_file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Makes Allegro's own file functions read the editor's UTF-8 texts as names the way the
// system stores them. Called once, after allegro_init.
void use_native_file_names();

// Kinds of file that the readers tell apart: only a regular file has an end that is sure to
// come; a pipe ends when its writer closes it; anything else (a device, a socket, a folder)
// may never end.
enum FILE_KIND { FILE_KIND_NONE, FILE_KIND_REGULAR, FILE_KIND_PIPE, FILE_KIND_OTHER };

// The kind of file at path, following symbolic links; FILE_KIND_NONE when there is none.
FILE_KIND file_kind(const char *path);

// Opens the file at path for reading, or, when write is non-zero, for writing into a file
// made empty (created when missing). Returns a descriptor in binary mode, or -1. For reading,
// only a regular file is opened: a pipe or a device, which might never end (or never let the
// open return), gives -1 at once.
int file_descriptor_open(const char *path, int write);
// Opens the file at path for reading whatever its kind, without waiting for a writer to come
// to a pipe that has none (its reads then end at once), and sets *kind. Returns a descriptor
// in binary mode, or -1.
int file_descriptor_open_any(const char *path, FILE_KIND *kind);
// The system's own words for why the file at path cannot be opened for reading ("No such file
// or directory", "Permission denied"; on Windows the text FormatMessageW gives), without a
// closing full stop; "" when it can be opened. Asked after a reading failed, to tell a missing
// or forbidden file from one that is no commentary or no sound.
std::string file_open_failure(const char *path);
// Whether fd is a terminal.
int file_descriptor_is_terminal(int fd);
// Closes a descriptor from file_descriptor_open or replace_file.
void file_descriptor_close(int fd);
// Writes all of the n bytes at p to fd. Returns 0 on failure.
int file_descriptor_write_all(int fd, const unsigned char *p, size_t n);
// Reads up to n bytes from fd into p. Returns the count, 0 at the end, -1 on failure.
long file_descriptor_read(int fd, unsigned char *p, size_t n);
// Moves fd back to the start of its file. Returns 0 on failure.
int file_descriptor_rewind(int fd);

// Writes a file's new contents into the descriptor it is given, which is open for writing at
// the start of an empty file and which the writer closes whatever happens. Returns non-zero
// when everything was written.
using FILE_CONTENTS_WRITER = std::function<int(int fd)>;

// Is shown the finished contents once they are complete and on disk, before they take the old
// file's place: a descriptor of its own that reads them from the start, which it leaves open.
// (The recovery journal notes what a Save is about to put in place.)
using FILE_READY_HOOK = std::function<void(int fd)>;

// Writes the file that path names (following symbolic links) with write and puts it in place
// of the old one only once it is complete and flushed to disk; ready, when given, sees the
// contents just before. Returns 1 on success; 0 when anything failed or the file may not be
// written, the old file then being left as it was. (Where the system allows no new file
// beside it but the file itself may be written, it is written over in place, ready seeing it
// afterwards, and a failure then leaves it damaged.)
int replace_file(const char *path, const FILE_CONTENTS_WRITER &write,
                 const FILE_READY_HOOK &ready = nullptr);
