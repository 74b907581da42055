// The commentary file (.tc): an Allegro packed file holding the tags and, event by event,
// every clip as a WAV image.
#pragma once

#include <cstdint>
#include <vector>

#include "commentary/commentary.h"
#include "packfile/packed_stream.h"
#include "platform/file_access.h"

// The signature at the start of the stream, compared without regard to case when read.
constexpr char COMMENTARY_FILE_MAGIC[] = "Tarvo_tc";
// The version byte; the events are read only from files of this version.
constexpr int COMMENTARY_FILE_VERSION = 1;

// Writes commentary to path, replacing the file there only once the whole stream is safely on
// disk; ready, when given, reads the new file just before it takes the old one's place.
// Returns 1 on success; 0 when anything failed, the old file then being left as it was.
int commentary_save(const COMMENTARY *commentary, const char *path,
                    const FILE_READY_HOOK &ready = nullptr);

// Reads the commentary stored at path. Returns a new commentary owned by the caller, or null
// when the file cannot be read as a commentary.
COMMENTARY *commentary_load(const char *path);

// Size of the stream's header: the signature, seven reserved bytes and the version.
constexpr int COMMENTARY_FILE_HEADER_SIZE = 16;

// What the reader met in one clip that it stored.
struct COMMENTARY_CLIP_READING {
    int present;                      // the presence byte was not 0 (or the data had ended)
    int sound;                        // the image gave a sample
    int cut_short;                    // the stream ended inside the image
    int image_differs;                // the stored image is not what the writer makes of it
    std::vector<unsigned char> image; // the image's bytes as stored, when they were asked for
};

// What the reader met in one event block of the ten.
struct COMMENTARY_EVENT_READING {
    int reached;                                // the block's clip count was read whole
    int32_t clip_count;                         // the count as stored
    std::vector<COMMENTARY_CLIP_READING> clips; // one per clip kept, in order
};

// The facts of one reading beyond what the commentary holds: what the editor keeps, cuts,
// passes over or never reaches in the stream.
struct COMMENTARY_READING {
    unsigned char header[COMMENTARY_FILE_HEADER_SIZE];
    int tag_cut[3];      // title, author, comment: the field held no zero byte
    int events_read;     // the event count was read (version 1 only)
    int32_t event_count; // the count as stored
    COMMENTARY_EVENT_READING events[COMMENTARY_EVENT_COUNT];
    int data_ended;       // the stream ended before the reader was through with it
    int64_t unread_bytes; // bytes behind the point where the reader stopped
};

// How much of the stored images a reading keeps.
enum {
    COMMENTARY_IMAGES_NONE      = 0, // none
    COMMENTARY_IMAGES_ALL       = 1, // every stored clip's image
    COMMENTARY_IMAGES_DIFFERENT = 2, // only those that differ from what the writer makes of the
                                     // clip's sound (image_differs tells which), so that a
                                     // reading holds little more than the sound itself
};

// Reads the commentary at path exactly as commentary_load does and fills reading with what
// the reading met; with keep_images (one of COMMENTARY_IMAGES_*), stored images as well.
// Returns what commentary_load would return.
COMMENTARY *commentary_read(const char *path, COMMENTARY_READING *reading, int keep_images);

// Reads as commentary_read does and shows watch every byte read from the file, to its end: a
// caller that checks them knows that the commentary came from exactly those bytes. A file
// stored unpacked (which the editor never writes) is not read this way.
COMMENTARY *commentary_read_watched(const char *path, COMMENTARY_READING *reading, int keep_images,
                                    PACKED_INPUT_WATCH watch);

// Whether a reading took the whole stream: no tag field cut, no event or clip passed over, no
// clip whose sound did not read, no end of the data before the reader was through, and nothing
// behind what it reads. A commentary from a reading that is not whole holds less than its file.
int commentary_reading_whole(const COMMENTARY_READING *reading);
