// The voice commands behind the main window's Add, Delete, Export and Listen buttons.
#pragma once

#include <allegro.h>

#include "commentary/editor_state.h"

// Path both sound choosers start from: the last file added or exported.
extern char last_sound_path[EDITOR_PATH_SIZE];

int voice_add(DIALOG *d);
int voice_delete(DIALOG *d);
int voice_export(DIALOG *d);
int voice_listen(DIALOG *d);
