// Which files the editor takes as sounds, and what a drop of files on its window means.
#pragma once

#include <allegro.h>

#include "files/file_chooser.h"
#include <string>
#include <vector>

// The extensions of the sound files Add reads, in lower case, without the dot.
const std::vector<std::string> &sound_file_extensions();

// Adds to list the entries of Add's chooser: "Sound Files (*.wav)", the default, then "All
// Sound Files" with every extension read (saying so where the build reads WAV files only),
// then "All Files (*.*)". Zero when the list takes no more.
int add_sound_filters(FILE_FILTER_LIST *list);

// Whether path names a sound file by its extension, in any letter case.
bool is_sound_file_name(const std::string &path);
// Whether path names a commentary by its extension ("tc"), in any letter case.
bool is_commentary_file_name(const std::string &path);

// What a drop of files on the main window asks for.
enum DROP_KIND {
    DROP_REFUSED,   // anything else: nothing, no file, a mix, several commentaries
    DROP_SOUNDS,    // sound files only: added to the selected event
    DROP_COMMENTARY // one commentary: opened as File -> Open opens it
};
DROP_KIND drop_kind(const std::vector<std::string> &paths);
// drop_kind as a yes or no, for the window's drop target to tell the source.
int drop_welcome(const std::vector<std::string> &paths);

// Reads the sound file at path as a new clip, or returns null with why set to a short
// reason fit to show the user.
SAMPLE *read_sound_file(const char *path, std::string *why);
