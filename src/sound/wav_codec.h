// The WAV codec: an Allegro SAMPLE to a RIFF/WAVE image on an open packfile and back.
#pragma once

#include <allegro.h>

int write_sample_wav(SAMPLE *spl, PACKFILE *f);
SAMPLE *read_sample_wav(PACKFILE *f);
int save_sample_wav(SAMPLE *spl, const char *name);
