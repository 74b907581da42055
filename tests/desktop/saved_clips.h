// The clips of a commentary that the editor or the tool saved, read back for the desktop tests.
#pragma once

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"

namespace desktop {

// One clip as its sample holds it.
struct SAVED_CLIP {
    int bits = 0, stereo = 0, freq = 0;
    unsigned long len = 0;
    std::string data;
    bool operator==(const SAVED_CLIP &o) const
    {
        return bits == o.bits && stereo == o.stereo && freq == o.freq && len == o.len &&
               data == o.data;
    }
};

// The clips of event (0-9) in the commentary at path; none when it cannot be read.
inline std::vector<SAVED_CLIP> saved_clips(const std::string &path, int event = 0)
{
    static bool installed = false;
    if (!installed) installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    std::vector<SAVED_CLIP> clips;
    COMMENTARY *c = commentary_load(path.c_str());
    if (!c) return clips;
    for (int i = 0; i < c->events[event].voice_count; i++) {
        const SAMPLE *s = c->events[event].voices[i].sample;
        SAVED_CLIP clip;
        if (s) {
            clip.bits   = s->bits;
            clip.stereo = s->stereo;
            clip.freq   = s->freq;
            clip.len    = s->len;
            clip.data.assign(static_cast<const char *>(s->data),
                             s->len * (s->stereo ? 2 : 1) * (s->bits / 8));
        }
        clips.push_back(clip);
    }
    commentary_destroy(c);
    return clips;
}

// The lengths in frames of those clips, in order.
inline std::vector<unsigned long> saved_lengths(const std::string &path, int event = 0)
{
    std::vector<unsigned long> lengths;
    for (const SAVED_CLIP &clip : saved_clips(path, event))
        lengths.push_back(clip.len);
    return lengths;
}

// The byte stream of a packed file (a saved commentary), unpacked; "" when it can't be read.
inline std::string unpacked_stream(const std::string &path)
{
    std::string bytes;
    PACKFILE *f = pack_fopen(path.c_str(), F_READ_PACKED);
    for (int c; f && (c = pack_getc(f)) != EOF;)
        bytes += static_cast<char>(c);
    if (f) pack_fclose(f);
    return bytes;
}

} // namespace desktop
