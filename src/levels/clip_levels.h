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
    double true_peak_dbtp;      // the highest of the channels' true peaks (oversampled, refined)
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
// at a rate below 1 Hz or above 2822400 Hz, which is not measured.
int measure_clip(const SAMPLE *spl, double silence_dbfs, CLIP_LEVELS *levels);

// What normalize_gain finds for one clip.
enum NORMALIZE_CASE {
    NORMALIZE_GAIN,      // a gain to apply
    NORMALIZE_DONE,      // at the target or the ceiling already, within what one pass can reach
    NORMALIZE_SILENT,    // no loudness: nothing to scale
    NORMALIZE_IMPOSSIBLE // a loudness no clip can have, or none that is a number: left alone
};

// The gain in dB that takes a clip of levels (stored with bits, 8 or 16, in channels) to the
// loudness target, stopped where its true peak would pass ceiling less a margin that covers
// the rounding and dither of a pass (at least 0.02 dB, and three steps of the sample's bits).
// *capped says whether the ceiling stopped it. A clip that a gain of this size could not
// move by more than a pass's own rounding is NORMALIZE_DONE, so that normalizing a
// normalized clip again changes nothing.
NORMALIZE_CASE normalize_gain(const CLIP_LEVELS &levels, int bits, int channels, double target,
                              double ceiling, double *gain_db, bool *capped);

// Multiplies every value of spl by gain_db, rounding to the sample's own bits (with TPDF dither
// of one step either way, from the generator seeded by seed, unless dither is false) and
// clipping at full scale. Digital silence (a value of 0) stays silent: it gets no dither.
void apply_gain(SAMPLE *spl, double gain_db, bool dither, uint64_t *seed);

// A new sample holding frames start to end of spl (end not included), faded in over fade
// frames at a start that falls on sound and out over fade frames at an end that does; null
// when memory ran out.
SAMPLE *cut_clip(const SAMPLE *spl, size_t start, size_t end, size_t fade);
