// The files of the recovery journal, as each system keeps them: the folder they live in, a
// hold on a journal that tells other editors its owner still runs, and writes that are on
// disk before they return. Also the stamp of a file (size and time) that a journal names.
//
// A journal file is held from the moment it is made until it is let go or removed; the
// system lets the hold go when the process dies, however it dies. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The user's folder for recovery journals, made where missing with access for the user alone:
// $XDG_STATE_HOME/tarvo-commentary-editor/recovery (by default under ~/.local/state) on Linux,
// %LOCALAPPDATA%\Tarvo Commentary Editor\Recovery on Windows. "" when it can't be had.
std::string journal_folder();

// The file name in folder.
std::string journal_folder_path(const std::string &folder, const std::string &name);

// Names of the plain files in folder ("" and "." and ".." left out); empty when it can't be
// read.
std::vector<std::string> journal_folder_names(const std::string &folder);

// Removes from folder what journal_file_create leaves of a file whose making never finished
// (a passing name of its own), unless an editor still holds it.
void journal_folder_tidy(const std::string &folder);

// An open journal file that this process holds.
struct JOURNAL_FILE;

// Makes the new, empty file at path, readable by the user alone, and holds it from the
// start, so that no other editor ever sees it unheld. Null when a file of that name exists
// or none can be made.
JOURNAL_FILE *journal_file_create(const std::string &path);

// Opens the file at path and holds it, unless another process holds it (its editor runs):
// null then, and when the file is gone or can't be opened.
JOURNAL_FILE *journal_file_claim(const std::string &path);

// Bytes in the file; -1 when that can't be told.
int64_t journal_file_size(JOURNAL_FILE *file);

// When the file was last written, in nanoseconds since 1970 (UTC); 0 when that can't be told.
int64_t journal_file_time(JOURNAL_FILE *file);

// Reads up to n bytes at offset. Returns the count read (less only at the end), -1 on failure.
long journal_file_read(JOURNAL_FILE *file, int64_t offset, void *p, size_t n);

// Writes the n bytes at offset. Returns 0 on failure. Durable only after journal_file_sync.
int journal_file_write(JOURNAL_FILE *file, int64_t offset, const void *p, size_t n);

// Returns once everything written is on the disk. Returns 0 on failure.
int journal_file_sync(JOURNAL_FILE *file);

// Cuts the file down to size bytes and makes that durable. Returns 0 on failure.
int journal_file_truncate(JOURNAL_FILE *file, int64_t size);

// Removes the file from its folder for good and lets it go. Returns 0 when the file could
// not be removed (it is let go all the same).
int journal_file_remove(JOURNAL_FILE *file);

// Gives the file the new name new_path in the same folder, where no file of that name exists,
// and lets it go. Returns 0 when it kept its name (it is let go all the same).
int journal_file_rename(JOURNAL_FILE *file, const std::string &new_path);

// Lets the file go and keeps it as it stands.
void journal_file_close(JOURNAL_FILE *file);

// Size and modification time of a file, which together with a checksum of its bytes tell
// whether it is still the file it was.
struct FILE_STAMP {
    int64_t size;
    int64_t time_ns; // modification time, nanoseconds since 1970 (UTC)
};

// The stamp of the file at path (symbolic links followed). Returns 0 when there is no such
// file or it is not a plain file.
int file_stamp(const char *path, FILE_STAMP *stamp);

// The path as a full path from the root, relative parts resolved against the working folder
// (symbolic links are kept as they stand). "" when there is none.
std::string full_path(const char *path);

// Whether the two paths name one and the same file.
int same_file(const char *a, const char *b);

// The last component of a path: the file's name as a user knows it.
std::string path_leaf_name(const std::string &path);
