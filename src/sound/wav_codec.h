// The WAV codec: an Allegro SAMPLE to a RIFF/WAVE image on an open packfile and back.
#pragma once

#include <allegro.h>
#include <memory>
#include <vector>

// Closes a packfile on every return path.
struct PACKFILE_CLOSER {
    void operator()(PACKFILE *f) const { pack_fclose(f); }
};
using PACKFILE_PTR = std::unique_ptr<PACKFILE, PACKFILE_CLOSER>;

// Destroys a sample until it is handed over.
struct SAMPLE_DESTROYER {
    void operator()(SAMPLE *spl) const { destroy_sample(spl); }
};
using SAMPLE_PTR = std::unique_ptr<SAMPLE, SAMPLE_DESTROYER>;

// Closes f and tells whether everything, the final flush included, reached the file:
// Allegro reports a failed flush while closing only through its error number.
int pack_fclose_checked(PACKFILE *f);

int write_sample_wav(SAMPLE *spl, PACKFILE *f);
SAMPLE *read_sample_wav(PACKFILE *f);
int save_sample_wav(SAMPLE *spl, const char *name);
// The WAV image that save_sample_wav writes for spl, made in memory (what a copy offers).
std::vector<unsigned char> sample_wav_image(SAMPLE *spl);
