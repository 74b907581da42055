// The levels of a clip in a build without libebur128: nothing can be measured, and so nothing
// is mended; the commands say so.
#include "cli/clip_levels.h"

// Measures nothing.
int clip_levels_available()
{
    return 0;
}

// Measures nothing.
int measure_clip(const SAMPLE *, double, CLIP_LEVELS *)
{
    return 0;
}

// Changes nothing.
void apply_gain(SAMPLE *, double, bool, uint64_t *) {}

// Cuts nothing.
SAMPLE *cut_clip(const SAMPLE *, size_t, size_t, size_t)
{
    return nullptr;
}
