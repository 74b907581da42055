// The voice commands behind the main window's Add, Delete, Export and Listen buttons.
#pragma once

#include <allegro.h>

#include "document/editor_state.h"

// Path both sound choosers start from: the last file added or exported.
extern char last_sound_path[EDITOR_PATH_SIZE];

// Highest rate, in frames per second, that Allegro's mixer steps through without overflow.
constexpr int MIXER_MAX_FREQ = 524287;

// Whether Listen can play spl: a sample with frames, at a rate from 1 to MIXER_MAX_FREQ.
int sample_playable(const SAMPLE *spl);

int voice_add(DIALOG *d);
int voice_delete(DIALOG *d);
int voice_export(DIALOG *d);
int voice_listen(DIALOG *d);
