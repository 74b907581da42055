// The commentary record: creation, destruction and the event list's callback.
#include "commentary/commentary.h"

#include <cstdlib>
#include <cstring>

// Event index to display name; the index is also the list row and the file block.
// clang-format off
const char *const event_names[COMMENTARY_EVENT_COUNT] = {
    /* 0 */ "Finish Good",
    /* 1 */ "Finish Better",
    /* 2 */ "Finish Great",
    /* 3 */ "Finish Excellent",
    /* 4 */ "Finish Poor",
    /* 5 */ "Finish Very Poor",
    /* 6 */ "Ball Zapped",
    /* 7 */ "Close Shot",
    /* 8 */ "Water Hazard",
    /* 9 */ "Ball Crushed",
};
// clang-format on

// Allocates an empty commentary: no clips, three empty tags zero-filled to their ends.
COMMENTARY *commentary_create()
{
    auto *commentary = static_cast<COMMENTARY *>(malloc(sizeof(COMMENTARY)));
    if (!commentary) return nullptr;

    for (COMMENTARY_EVENT &event : commentary->events)
        event.voice_count = 0;
    memset(commentary->title, 0, sizeof(commentary->title));
    memset(commentary->author, 0, sizeof(commentary->author));
    memset(commentary->comment, 0, sizeof(commentary->comment));
    return commentary;
}

// Destroys every sample of the clips in use, then the record itself.
void commentary_destroy(COMMENTARY *commentary)
{
    for (COMMENTARY_EVENT &event : commentary->events) {
        for (int i = 0; i < event.voice_count; i++) {
            if (event.voices[i].sample) destroy_sample(event.voices[i].sample);
        }
    }
    free(commentary);
}

// List callback of the event list: a name for rows 0-9, the row count for anything else.
const char *event_list_getter(int index, int *list_size)
{
    if (index >= 0 && index < COMMENTARY_EVENT_COUNT) return event_names[index];
    *list_size = COMMENTARY_EVENT_COUNT;
    return nullptr;
}
