// The fingerprint of a commentary for tests that compare commentaries: equal fingerprints,
// equal commentaries as a save writes them.
#pragma once

#include <allegro.h>
#include <string>

#include "commentary/commentary.h"

// Everything of a commentary that a save writes: the tag fields whole, and per event every
// clip's layout and sound data.
inline std::string fingerprint(const COMMENTARY *c)
{
    std::string f(c->title, sizeof(c->title));
    f.append(c->author, sizeof(c->author));
    f.append(c->comment, sizeof(c->comment));
    for (const COMMENTARY_EVENT &event : c->events) {
        f += "|" + std::to_string(event.voice_count);
        for (int i = 0; i < event.voice_count; i++) {
            const SAMPLE *spl = event.voices[i].sample;
            if (!spl) {
                f += ":none";
                continue;
            }
            f += ":" + std::to_string(spl->bits) + "/" + std::to_string(spl->stereo ? 2 : 1) + "/" +
                 std::to_string(spl->freq) + "/" + std::to_string(spl->len) + "/";
            f.append(static_cast<const char *>(spl->data),
                     spl->len * (spl->stereo ? 2 : 1) * (spl->bits / 8));
        }
    }
    return f;
}
