// The voice commands behind the main window's Add, Delete, Export and Listen buttons.
#pragma once

#include <allegro.h>
#include <string>
#include <vector>

#include "document/editor_state.h"

// Path both sound choosers start from: the last file added or exported.
extern char last_sound_path[EDITOR_PATH_SIZE];

// Highest rate, in frames per second, that Allegro's mixer steps through without overflow.
constexpr int MIXER_MAX_FREQ = 524287;

// Whether Listen can play spl: a sample with frames, at a rate from 1 to MIXER_MAX_FREQ.
int sample_playable(const SAMPLE *spl);

int voice_add(DIALOG *d);
// Appends spl, a clip just read, at the end of slot and counts it as one unsaved change.
// Every clip that Add or a drop stores enters the commentary here, once per clip.
void voice_store_clip(COMMENTARY_EVENT *slot, SAMPLE *spl);
// Adds the sound files at paths to the selected event as Add adds files chosen together: in
// natural name order, as many as the event takes, the files that cannot be read named in one
// alert afterwards. Returns the number of clips stored.
int voice_add_files(std::vector<std::string> paths);
int voice_delete(DIALOG *d);
int voice_export(DIALOG *d);
int voice_listen(DIALOG *d);
// The clipboard: Copy offers the selected clip to other programs as a WAV image; Cut copies it
// and deletes it; Paste appends a sound or the sound files on the clipboard to the selected
// event as Add does.
int voice_copy(DIALOG *d);
int voice_cut(DIALOG *d);
int voice_paste(DIALOG *d);
