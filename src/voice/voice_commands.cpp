// The voice commands. Not written yet: each button does nothing and keeps the window running.
#include "voice/voice_commands.h"

char last_sound_path[EDITOR_PATH_SIZE] = "";

int voice_add(DIALOG *) { return D_O_K; }
int voice_delete(DIALOG *) { return D_O_K; }
int voice_export(DIALOG *) { return D_O_K; }
int voice_listen(DIALOG *) { return D_O_K; }
