// Sound start-up.
#include "sound/sound_start.h"

// Not written yet: sound is never installed.
int sound_started = 0;
int midi_available = 1;
SAMPLE *silent_sample = nullptr;
char music_extensions[32][8];
int music_extension_count = 0;

int sound_start() { return 0; }
void add_music_extension(const char *) {}
