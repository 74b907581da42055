// The levels of one clip (loudness by ITU-R BS.1770-4 / EBU R128, true and
// sample peak, silence at either end, clipping, DC offset) and the two mendings built on them:
// one gain for the whole clip, and a cut of the silence at either end.
#pragma once

#include <allegro.h>
#include <cstddef>
#include <cstdint>

// What measure_clip finds in a clip. Levels in dB are minus infinity for silence.
struct CLIP_LEVELS {
    double integrated_lufs;     // gated integrated loudness, or the short clip's fallback
    double true_peak_dbtp;      // the highest of the channels' true peaks (4x oversampled)
    double sample_peak_dbfs;    // the highest value of any channel
    double leading_silence_ms;  // time before the first value above the silence threshold
    double trailing_silence_ms; // time after the last value above it
    long clipped_samples;       // values at full scale in runs of two or more in a channel
    double dc_offset;           // the channels' mean value, the largest in size, of full scale
    bool short_clip;            // shorter than one 400 ms gating block: the loudness of the whole
                                // clip, ungated, stands in for the integrated loudness
    size_t leading_frames, trailing_frames; // the silences in frames
};

// Measures spl, whose values below silence_dbfs count as silence. Returns 0 for a clip stored
// at a rate below 16 Hz or above 2822400 Hz, which is not measured (it cannot be played).
int measure_clip(const SAMPLE *spl, double silence_dbfs, CLIP_LEVELS *levels);

// Multiplies every value of spl by gain_db, rounding to the sample's own bits (with TPDF dither
// of one step either way, from the generator seeded by seed, unless dither is false) and
// clipping at full scale.
void apply_gain(SAMPLE *spl, double gain_db, bool dither, uint64_t *seed);

// A new sample holding frames start to end of spl (end not included), faded in over fade
// frames at a start that falls on sound and out over fade frames at an end that does; null
// when memory ran out.
SAMPLE *cut_clip(const SAMPLE *spl, size_t start, size_t end, size_t fade);
