// Writes a commentary file for the desktop tests: save_probe PATH CLIPS [TITLE] [FRAMES]
// builds a commentary of CLIPS clips (16-bit mono noise of FRAMES frames at 22050 Hz, one
// second by default), filling the events in order, and saves it to PATH. It prints "saving"
// just before the save starts and "saved" once it has succeeded, so that a test can time a
// kill into the middle of the save.
#include <allegro.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: save_probe PATH CLIPS [TITLE] [FRAMES]\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;

    const int clips  = atoi(argv[2]);
    const int frames = argc > 4 ? atoi(argv[4]) : 22050;
    COMMENTARY *c    = commentary_create();
    if (!c || clips < 0 || clips > COMMENTARY_EVENT_COUNT * COMMENTARY_MAX_VOICES) return 1;
    if (argc > 3) ustrzcpy(c->title, sizeof(c->title), argv[3]);

    uint32_t state = 2024;
    for (int n = 0; n < clips; n++) {
        COMMENTARY_EVENT &event = c->events[n / COMMENTARY_MAX_VOICES];
        SAMPLE *spl             = create_sample(16, 0, 22050, frames);
        if (!spl) return 1;
        auto *values = static_cast<unsigned short *>(spl->data);
        for (int v = 0; v < frames; v++) {
            state     = state * 1664525u + 1013904223u;
            values[v] = static_cast<unsigned short>(state >> 16);
        }
        event.voices[event.voice_count++].sample = spl;
    }

    printf("saving\n");
    fflush(stdout);
    if (!commentary_save(c, argv[1])) return 1;
    printf("saved\n");
    return 0;
}
