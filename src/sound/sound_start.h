// Start-up of the sound library: digital sound (and MIDI when there is a driver), DUMB's
// settings, and the list of music extensions the library can play.
#pragma once

#include <allegro.h>

extern int sound_started;
extern int midi_available;
extern SAMPLE *silent_sample;
extern char music_extensions[32][8];
extern int music_extension_count;

int sound_start();
void add_music_extension(const char *ext);
