// The commentary the benchmarks measure: every clip slot of every event filled with one second
// of 16-bit mono noise at 22050 Hz, the same values in every run.
#pragma once

#include <allegro.h>
#include <cstdint>
#include <cstdlib>

#include "commentary/commentary.h"

// Rate and length in frames of each noise clip.
constexpr int NOISE_CLIP_FREQ = 22050;

// A 16-bit mono clip of frames frames of noise at freq Hz, drawn from *state, which it moves
// on; aborts when memory runs out.
inline SAMPLE *noise_sample(int freq, int frames, uint32_t *state)
{
    SAMPLE *spl = create_sample(16, 0, freq, frames);
    if (!spl) abort();
    auto *values = static_cast<unsigned short *>(spl->data);
    for (int v = 0; v < frames; v++) {
        *state    = *state * 1664525u + 1013904223u;
        values[v] = static_cast<unsigned short>(*state >> 16);
    }
    return spl;
}

// Fills every clip slot of c with noise from one fixed seed; aborts when memory runs out.
inline void fill_with_noise(COMMENTARY *c)
{
    uint32_t state = 12345;
    for (COMMENTARY_EVENT &event : c->events) {
        for (int i = 0; i < COMMENTARY_MAX_VOICES; i++)
            event.voices[i].sample = noise_sample(NOISE_CLIP_FREQ, NOISE_CLIP_FREQ, &state);
        event.voice_count = COMMENTARY_MAX_VOICES;
    }
}
