// The commentary file (.tc): an Allegro packed file holding the tags and, event by event,
// every clip as a WAV image.
#pragma once

#include "commentary/commentary.h"

// The signature at the start of the stream, compared without regard to case when read.
constexpr char COMMENTARY_FILE_MAGIC[] = "Tarvo_tc";
// The version byte; the events are read only from files of this version.
constexpr int COMMENTARY_FILE_VERSION = 1;

// Writes commentary to path, replacing the file there only once the whole stream is safely on
// disk. Returns 1 on success; 0 when anything failed, the old file then being left as it was.
int commentary_save(const COMMENTARY *commentary, const char *path);

// Reads the commentary stored at path. Returns a new commentary owned by the caller, or null
// when the file cannot be read as a commentary.
COMMENTARY *commentary_load(const char *path);
