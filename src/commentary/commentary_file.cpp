// The commentary file: writer and reader of the .tc stream.
//
// The stream, as handed to Allegro's packed mode: the 16-byte header (signature, seven
// reserved bytes, version), the three tag fields whole, the event count, then for each event
// its clip count and, per clip, a presence byte followed by the clip's WAV image when the
// byte is 1. Integers are signed 32-bit little-endian.
//
// A save never touches the old file until the new one is complete and flushed; how the new
// file takes the old one's place is the platform's (replace_file).
#include "commentary/commentary_file.h"

#include <allegro.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/file_access.h"
#include "packfile/packed_stream.h"
#include "packfile/packfile_path.h"
#include "sound/wav_codec.h"

namespace {

// clang-format off
constexpr int HEADER_SIZE     = 16;   // signature, reserved bytes, version
constexpr int SIGNATURE_SIZE  = 8;    // "Tarvo_tc"
constexpr int VERSION_OFFSET  = 15;
// clang-format on

// Releases a commentary until it is handed to the caller.
struct COMMENTARY_DESTROYER {
    void operator()(COMMENTARY *c) const { commentary_destroy(c); }
};
using COMMENTARY_PTR = std::unique_ptr<COMMENTARY, COMMENTARY_DESTROYER>;

/* ---------------------------------------------------------------------------------------- */
/*  Writing                                                                                 */
/* ---------------------------------------------------------------------------------------- */

// Writes the 16-byte header: the signature, seven zero bytes and the version.
void write_header(PACKFILE *f)
{
    unsigned char header[HEADER_SIZE] = {};
    memcpy(header, COMMENTARY_FILE_MAGIC, SIGNATURE_SIZE);
    header[VERSION_OFFSET] = COMMENTARY_FILE_VERSION;
    pack_fwrite(header, HEADER_SIZE, f);
}

// Writes the whole stream of commentary. Returns 0 as soon as a write fails.
int write_stream(const COMMENTARY *commentary, PACKFILE *f)
{
    write_header(f);
    pack_fwrite(commentary->title, sizeof(commentary->title), f);
    pack_fwrite(commentary->author, sizeof(commentary->author), f);
    pack_fwrite(commentary->comment, sizeof(commentary->comment), f);
    pack_iputl(COMMENTARY_EVENT_COUNT, f);
    if (pack_ferror(f)) return 0;

    for (const COMMENTARY_EVENT &event : commentary->events) {
        pack_iputl(event.voice_count, f);
        for (int i = 0; i < event.voice_count; i++) {
            SAMPLE *spl = event.voices[i].sample;
            if (spl) {
                pack_putc(1, f);
                if (!write_sample_wav(spl, f)) return 0;
            } else {
                pack_putc(0, f);
            }
            if (pack_ferror(f)) return 0;
        }
        if (pack_ferror(f)) return 0;
    }
    return 1;
}

// Writes the stream into the empty file open as fd, which is closed afterwards. Returns 0 on
// any failure.
int write_file(const COMMENTARY *commentary, int fd)
{
    PACKFILE *f = packed_stream_write_fd(fd);
    if (!f) return 0;

    int ok = write_stream(commentary, f);
    if (!pack_fclose_checked(f)) ok = 0;
    return ok;
}

/* ---------------------------------------------------------------------------------------- */
/*  Reading                                                                                 */
/* ---------------------------------------------------------------------------------------- */

// Whether header starts with "Tarvo_tc" in any mix of case, ended by a zero byte.
bool signature_matches(const unsigned char *header)
{
    for (int i = 0; i < SIGNATURE_SIZE; i++) {
        unsigned char a = header[i], b = static_cast<unsigned char>(COMMENTARY_FILE_MAGIC[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return header[SIGNATURE_SIZE] == 0;
}

// Watches a stream on behalf of commentary_read: counts what is read, notes a read that the
// data could not satisfy, and copies the bytes of an image while one is being read.
struct STREAM_WATCH {
    PACKFILE *inner;
    COMMENTARY_READING *reading;
    int keep_images;
    int ended;                        // a read came up short since the last look
    int ever_ended;                   // a read came up short at all
    std::vector<unsigned char> *copy; // where read bytes go, or null
};

// Packfile calls on a watched stream: each passes to the stream beneath.
int watch_fclose(void *)
{
    return 0;
}
int watch_getc(void *userdata)
{
    auto *w     = static_cast<STREAM_WATCH *>(userdata);
    const int c = pack_getc(w->inner);
    if (c == EOF)
        w->ended = w->ever_ended = 1;
    else if (w->copy)
        w->copy->push_back(static_cast<unsigned char>(c));
    return c;
}
int watch_ungetc(int c, void *userdata)
{
    return pack_ungetc(c, static_cast<STREAM_WATCH *>(userdata)->inner);
}
long watch_fread(void *p, long n, void *userdata)
{
    auto *w      = static_cast<STREAM_WATCH *>(userdata);
    const long m = pack_fread(p, n, w->inner);
    if (m < n) w->ended = w->ever_ended = 1;
    if (w->copy && m > 0) {
        auto *bytes = static_cast<unsigned char *>(p);
        w->copy->insert(w->copy->end(), bytes, bytes + m);
    }
    return m;
}
int watch_putc(int, void *)
{
    return EOF;
}
long watch_fwrite(const void *, long, void *)
{
    return 0;
}
int watch_fseek(void *, int)
{
    return -1;
}
int watch_feof(void *userdata)
{
    return pack_feof(static_cast<STREAM_WATCH *>(userdata)->inner);
}
int watch_ferror(void *userdata)
{
    return pack_ferror(static_cast<STREAM_WATCH *>(userdata)->inner);
}

// clang-format off
PACKFILE_VTABLE watch_vtable = {
    watch_fclose, watch_getc,  watch_ungetc, watch_fread, watch_putc,
    watch_fwrite, watch_fseek, watch_feof,   watch_ferror,
};
// clang-format on

// Compares what is written to it with bytes held: a stream that the writer writes an image
// into, to tell whether a stored image is the one it would write, without a copy.
struct IMAGE_COMPARE {
    const std::vector<unsigned char> *image;
    size_t at;
    int differs;
};

// Packfile calls of a compared stream: writes compare, reads give nothing.
int compare_fclose(void *)
{
    return 0;
}
int compare_getc(void *)
{
    return EOF;
}
int compare_ungetc(int, void *)
{
    return EOF;
}
long compare_fread(void *, long, void *)
{
    return 0;
}
long compare_fwrite(const void *p, long n, void *userdata)
{
    auto *c = static_cast<IMAGE_COMPARE *>(userdata);
    if (c->at + static_cast<size_t>(n) > c->image->size() ||
        memcmp(c->image->data() + c->at, p, static_cast<size_t>(n)) != 0)
        c->differs = 1;
    c->at += static_cast<size_t>(n);
    return n;
}
int compare_putc(int c, void *userdata)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    compare_fwrite(&byte, 1, userdata);
    return c;
}
int compare_fseek(void *, int)
{
    return -1;
}
int compare_feof(void *)
{
    return 0;
}
int compare_ferror(void *)
{
    return 0;
}

// clang-format off
PACKFILE_VTABLE compare_vtable = {
    compare_fclose, compare_getc,  compare_ungetc, compare_fread, compare_putc,
    compare_fwrite, compare_fseek, compare_feof,   compare_ferror,
};
// clang-format on

// Whether image holds exactly what write_sample_wav writes for spl.
bool image_as_written(SAMPLE *spl, const std::vector<unsigned char> &image)
{
    IMAGE_COMPARE compare{&image, 0, 0};
    PACKFILE_PTR f(pack_fopen_vtable(&compare_vtable, &compare));
    if (!f || !write_sample_wav(spl, f.get())) return false;
    return !compare.differs && compare.at == image.size();
}

// Reads a signed 32-bit little-endian integer; -1 at the end of the stream.
int32_t read_int32(PACKFILE *f)
{
    return static_cast<int32_t>(static_cast<uint32_t>(pack_igetl(f)));
}

// Reads a tag field whole and makes sure the text ends inside it. Returns 1 when the field
// held no zero byte of its own.
int read_tag(char *field, int size, PACKFILE *f)
{
    pack_fread(field, size, f);
    if (memchr(field, 0, size)) return 0;
    field[size - 1] = 0;
    return 1;
}

// Reads one clip: its presence byte and, when present, its image. Returns the sample, or
// null for a clip without sound (or whose image could not be read). A watch, when given,
// learns what the clip was like, into clip when that is given.
SAMPLE *read_clip(PACKFILE *f, STREAM_WATCH *watch, COMMENTARY_CLIP_READING *clip)
{
    const int presence = pack_getc(f);
    if (clip) clip->present = presence != 0;
    if (presence == 0) return nullptr;
    if (!watch) return read_sample_wav(f);

    watch->ended = 0;
    if (clip && watch->keep_images) watch->copy = &clip->image;
    SAMPLE *spl = read_sample_wav(f);
    watch->copy = nullptr;
    if (clip) {
        clip->sound     = spl != nullptr;
        clip->cut_short = watch->ended;
        if (watch->keep_images == COMMENTARY_IMAGES_DIFFERENT) {
            clip->image_differs = spl && !image_as_written(spl, clip->image);
            if (!clip->image_differs) std::vector<unsigned char>().swap(clip->image);
        }
        clip->image.shrink_to_fit();
    }
    return spl;
}

// Reads an event block of count clips into event. The first COMMENTARY_MAX_VOICES clips are
// kept; the images of the rest are read and thrown away, so that the next event block is
// found, until the stream runs out.
void read_event(COMMENTARY_EVENT *event, int32_t count, PACKFILE *f, STREAM_WATCH *watch,
                COMMENTARY_EVENT_READING *reading)
{
    if (count <= 0) return;

    const int32_t kept = count < COMMENTARY_MAX_VOICES ? count : COMMENTARY_MAX_VOICES;
    for (int32_t i = 0; i < kept; i++) {
        COMMENTARY_CLIP_READING *clip = nullptr;
        if (reading) clip = &reading->clips.emplace_back();
        event->voices[i].sample = read_clip(f, watch, clip);
        event->voice_count      = i + 1;
    }
    for (int32_t i = kept; i < count && !pack_feof(f); i++) {
        SAMPLE *surplus = read_clip(f, watch, nullptr);
        if (surplus) destroy_sample(surplus);
    }
}

// Reads the stream of f after its header into commentary; a watch, when given, takes note
// of what it meets.
void read_stream(COMMENTARY *commentary, const unsigned char *header, PACKFILE *f,
                 STREAM_WATCH *watch)
{
    COMMENTARY_READING *reading = watch ? watch->reading : nullptr;
    const int title_cut         = read_tag(commentary->title, sizeof(commentary->title), f);
    const int author_cut        = read_tag(commentary->author, sizeof(commentary->author), f);
    const int comment_cut       = read_tag(commentary->comment, sizeof(commentary->comment), f);
    if (reading) {
        reading->tag_cut[0] = title_cut;
        reading->tag_cut[1] = author_cut;
        reading->tag_cut[2] = comment_cut;
    }
    if (header[VERSION_OFFSET] != COMMENTARY_FILE_VERSION) return;

    if (watch) watch->ended = 0;
    const int32_t event_count = read_int32(f);
    if (reading) {
        reading->events_read = !watch->ended;
        reading->event_count = event_count;
    }
    for (int32_t e = 0; e < event_count && e < COMMENTARY_EVENT_COUNT; e++) {
        COMMENTARY_EVENT_READING *event_reading = reading ? &reading->events[e] : nullptr;
        if (watch) watch->ended = 0;
        const int32_t count = read_int32(f);
        if (event_reading) {
            event_reading->reached    = !watch->ended;
            event_reading->clip_count = count;
        }
        read_event(&commentary->events[e], count, f, watch, event_reading);
    }
}

// Opens path as a packed stream (watched, when watch says so) and checks its header into
// header. Returns the open stream, or null when the file holds no commentary.
PACKFILE *open_stream(const char *path, unsigned char *header,
                      PACKED_INPUT_WATCH watch = {nullptr, nullptr})
{
    if (!path) return nullptr;
    PACKFILE_PTR f(watch.see ? packed_stream_read_path_watched(path, watch)
                             : packed_stream_read_path(path));
    if (!f) return nullptr;
    if (pack_fread(header, HEADER_SIZE, f.get()) != HEADER_SIZE) return nullptr;
    if (!signature_matches(header)) return nullptr;
    return f.release();
}

} // namespace

// Writes the stream into a file that takes the place of the one at path only once it is whole
// and on disk. A file that the user may not write is left alone.
int commentary_save(const COMMENTARY *commentary, const char *path, const FILE_READY_HOOK &ready)
{
    if (!commentary || !path) return 0;
    return replace_file(
        path, [commentary](int fd) { return write_file(commentary, fd); }, ready);
}

// Reads a commentary; what a damaged or short stream holds beyond its header is kept as far
// as it goes, and nothing the file says is stored outside the record.
COMMENTARY *commentary_load(const char *path)
{
    unsigned char header[HEADER_SIZE];
    PACKFILE_PTR f(open_stream(path, header));
    if (!f) return nullptr;

    COMMENTARY_PTR commentary(commentary_create());
    if (!commentary) return nullptr;
    read_stream(commentary.get(), header, f.get(), nullptr);
    return commentary.release();
}

// Reads a commentary as commentary_load does, through a watch on the stream that notes what
// the reading meets, then counts what the reading left behind.
COMMENTARY *commentary_read(const char *path, COMMENTARY_READING *reading, int keep_images)
{
    return commentary_read_watched(path, reading, keep_images, {nullptr, nullptr});
}

// The reading runs to the stream's end, so that the watch sees every byte of the file.
COMMENTARY *commentary_read_watched(const char *path, COMMENTARY_READING *reading, int keep_images,
                                    PACKED_INPUT_WATCH input_watch)
{
    *reading = COMMENTARY_READING{};
    PACKFILE_PTR f(open_stream(path, reading->header, input_watch));
    if (!f) return nullptr;

    COMMENTARY_PTR commentary(commentary_create());
    if (!commentary) return nullptr;

    STREAM_WATCH watch{f.get(), reading, keep_images, 0, 0, nullptr};
    PACKFILE_PTR watched(pack_fopen_vtable(&watch_vtable, &watch));
    if (!watched) return nullptr;
    read_stream(commentary.get(), reading->header, watched.get(), &watch);
    reading->data_ended = watch.ever_ended;

    unsigned char piece[4096];
    long n;
    while ((n = pack_fread(piece, sizeof(piece), f.get())) > 0)
        reading->unread_bytes += n;
    return commentary.release();
}

// Every loss that a reading can note, the same that the command-line tool's check reports.
int commentary_reading_whole(const COMMENTARY_READING *reading)
{
    if (reading->tag_cut[0] || reading->tag_cut[1] || reading->tag_cut[2]) return 0;
    if (reading->header[VERSION_OFFSET] != COMMENTARY_FILE_VERSION) return 0;
    if (reading->events_read && reading->event_count > COMMENTARY_EVENT_COUNT) return 0;
    for (const COMMENTARY_EVENT_READING &event : reading->events) {
        if (event.clip_count > COMMENTARY_MAX_VOICES) return 0;
        for (const COMMENTARY_CLIP_READING &clip : event.clips)
            if (clip.cut_short || (clip.present && !clip.sound)) return 0;
    }
    return !reading->data_ended && reading->unread_bytes == 0;
}
