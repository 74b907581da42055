// Sound files to clips: the editor's own WAV reading first, then (where the build has it)
// libsndfile for other formats, converted to 16-bit PCM at the file's own rate.
#pragma once

#include <allegro.h>
#include <string>
#include <string_view>
#include <vector>

// Rates, in frames per second, that a clip may have, whichever way it was read.
constexpr int SOUND_IMPORT_MIN_RATE = 1;
constexpr int SOUND_IMPORT_MAX_RATE = 768000;

// Whether this build reads formats beyond the editor's WAV files.
bool sound_import_has_libsndfile();

// The extensions of the sound files this build reads, in lower case without the dot: "wav"
// first, then those of the formats libsndfile reads here, with their usual other spellings
// ("aif" beside "aiff", "ogg" beside "oga", "mp3" beside "m1a").
std::vector<std::string> sound_import_extensions();

// Reads an 8- or 16-bit PCM WAV file from f the way the editor's Add always has (the last data
// chunk taken, an odd stereo size rounded up), mended where that way went wrong: a data size
// of 0xFFFFFFFF ("length unknown") or one larger than the stream is read as far as the stream
// goes, a data area that holds no whole frame is refused, and a rate outside
// SOUND_IMPORT_MIN_RATE to SOUND_IMPORT_MAX_RATE is refused. Returns a new sample owned by
// the caller, or null, setting reason (where given) to why.
SAMPLE *sound_import_wav(PACKFILE *f, std::string *reason = nullptr);

// Reads the sound file at path as a new sample owned by the caller: a regular file, or a pipe
// (/dev/stdin, a shell's <(...)) read to its end. Returns null and sets reason to why the file
// was refused.
SAMPLE *sound_import(const char *path, std::string *reason);

// Reads a sound file's bytes held in memory (a sound pasted from the clipboard) as sound_import
// reads a file: the editor's WAV reading, then libsndfile.
SAMPLE *sound_import_memory(std::string_view bytes, std::string *reason);

// Reads a clip that extract wrote: a WAV image as the commentary stores it, or any file
// sound_import takes.
SAMPLE *sound_import_clip(const char *path, std::string *reason);
