// Sound files to clips: the editor's own WAV reader first, then (where the build has it)
// libsndfile for other formats, converted to 16-bit PCM at the file's own rate.
#pragma once

#include <allegro.h>
#include <string>

// Whether this build reads formats beyond the editor's WAV files.
bool sound_import_has_libsndfile();

// Reads the sound file at path as a new sample owned by the caller. Returns null and sets
// reason to why the file was refused.
SAMPLE *sound_import(const char *path, std::string *reason);

// Reads a clip that extract wrote: a WAV image as the commentary stores it, or any file
// sound_import takes.
SAMPLE *sound_import_clip(const char *path, std::string *reason);
