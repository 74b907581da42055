// The commentary record: three text tags and ten game events of up to 64 voice clips each.
#pragma once

#include <allegro.h>
#include <cstdint>

constexpr int COMMENTARY_EVENT_COUNT  = 10;
constexpr int COMMENTARY_MAX_VOICES   = 64;
constexpr int COMMENTARY_TITLE_SIZE   = 128;
constexpr int COMMENTARY_AUTHOR_SIZE  = 256;
constexpr int COMMENTARY_COMMENT_SIZE = 1024;

// One clip: its sound, owned by the commentary (null for a clip without sound).
// The caption and file name are reserved: the editor never fills, reads or stores them.
struct COMMENTARY_VOICE {
    char caption[64];
    SAMPLE *sample;
    char file_name[1024];
};

// One game event: clips 0 to voice_count - 1 are in use, in order.
struct COMMENTARY_EVENT {
    COMMENTARY_VOICE voices[COMMENTARY_MAX_VOICES];
    int32_t voice_count;
};

// The whole document, one fixed-size record; each tag ends with a zero byte inside its field.
struct COMMENTARY {
    char title[COMMENTARY_TITLE_SIZE];
    char author[COMMENTARY_AUTHOR_SIZE];
    char comment[COMMENTARY_COMMENT_SIZE];
    COMMENTARY_EVENT events[COMMENTARY_EVENT_COUNT];
};

// Display names of the ten events, by event index.
extern const char *const event_names[COMMENTARY_EVENT_COUNT];

COMMENTARY *commentary_create();
void commentary_destroy(COMMENTARY *commentary);
const char *event_list_getter(int index, int *list_size);
