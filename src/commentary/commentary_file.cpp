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

#include "platform/file_access.h"
#include "sound/packfile_path.h"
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
    PACKFILE *f = pack_fdopen_owned(fd, F_WRITE_PACKED);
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

// Reads a signed 32-bit little-endian integer; -1 at the end of the stream.
int32_t read_int32(PACKFILE *f)
{
    return static_cast<int32_t>(static_cast<uint32_t>(pack_igetl(f)));
}

// Reads a tag field whole and makes sure the text ends inside it.
void read_tag(char *field, int size, PACKFILE *f)
{
    pack_fread(field, size, f);
    if (!memchr(field, 0, size)) field[size - 1] = 0;
}

// Reads one clip: its presence byte and, when present, its image. Returns the sample, or
// null for a clip without sound (or whose image could not be read).
SAMPLE *read_clip(PACKFILE *f)
{
    if (pack_getc(f) == 0) return nullptr;
    return read_sample_wav(f);
}

// Reads an event block of count clips into event. The first COMMENTARY_MAX_VOICES clips are
// kept; the images of the rest are read and thrown away, so that the next event block is
// found, until the stream runs out.
void read_event(COMMENTARY_EVENT *event, int32_t count, PACKFILE *f)
{
    if (count <= 0) return;

    const int32_t kept = count < COMMENTARY_MAX_VOICES ? count : COMMENTARY_MAX_VOICES;
    for (int32_t i = 0; i < kept; i++) {
        event->voices[i].sample = read_clip(f);
        event->voice_count      = i + 1;
    }
    for (int32_t i = kept; i < count && !pack_feof(f); i++) {
        SAMPLE *surplus = read_clip(f);
        if (surplus) destroy_sample(surplus);
    }
}

} // namespace

// Writes the stream into a file that takes the place of the one at path only once it is whole
// and on disk. A file that the user may not write is left alone.
int commentary_save(const COMMENTARY *commentary, const char *path)
{
    if (!commentary || !path) return 0;
    return replace_file(path, [commentary](int fd) { return write_file(commentary, fd); });
}

// Reads a commentary; what a damaged or short stream holds beyond its header is kept as far
// as it goes, and nothing the file says is stored outside the record.
COMMENTARY *commentary_load(const char *path)
{
    if (!path) return nullptr;

    PACKFILE_PTR f(pack_fopen_path(path, F_READ_PACKED));
    if (!f) return nullptr;

    unsigned char header[HEADER_SIZE];
    if (pack_fread(header, HEADER_SIZE, f.get()) != HEADER_SIZE) return nullptr;
    if (!signature_matches(header)) return nullptr;

    COMMENTARY_PTR commentary(commentary_create());
    if (!commentary) return nullptr;

    read_tag(commentary->title, sizeof(commentary->title), f.get());
    read_tag(commentary->author, sizeof(commentary->author), f.get());
    read_tag(commentary->comment, sizeof(commentary->comment), f.get());
    if (header[VERSION_OFFSET] != COMMENTARY_FILE_VERSION) return commentary.release();

    const int32_t event_count = read_int32(f.get());
    for (int32_t e = 0; e < event_count && e < COMMENTARY_EVENT_COUNT; e++)
        read_event(&commentary->events[e], read_int32(f.get()), f.get());

    return commentary.release();
}
