// Feeds arbitrary byte streams to the commentary reader: each input is packed into a
// temporary .tc file by the editor's own packer, which is fast enough for a run to cost a
// fraction of a millisecond; commentary_load then reads it through the unpacker, and
// commentary_read after it, which must come to the same commentary.
#include "commentary/commentary_file.h"
#include "packfile/packed_stream.h"

#include <allegro.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The temporary file of this process, reused by every run.
std::string fuzz_path;

// Where the touched values go, so that the loops over them stay.
unsigned value_sink;

// Installs Allegro once and picks a file name no other fuzzing process uses.
void set_up()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) abort();
    const char *tmp = getenv("TMPDIR");
    char name[64];
    snprintf(name, sizeof(name), "/commentary_load_fuzz_%ld.tc", static_cast<long>(getpid()));
    fuzz_path = std::string(tmp && *tmp ? tmp : "/tmp") + name;
    atexit([] { remove(fuzz_path.c_str()); });
}

// Checks what the record promises and touches every clip's values, so that a sample longer
// than its data shows up.
void check(const COMMENTARY *c)
{
    if (!memchr(c->title, 0, sizeof(c->title)) || !memchr(c->author, 0, sizeof(c->author)) ||
        !memchr(c->comment, 0, sizeof(c->comment)))
        abort();
    for (const COMMENTARY_EVENT &event : c->events) {
        if (event.voice_count < 0 || event.voice_count > COMMENTARY_MAX_VOICES) abort();
        for (int i = 0; i < event.voice_count; i++) {
            const SAMPLE *spl = event.voices[i].sample;
            if (!spl) continue;
            const unsigned long bytes = spl->len * (spl->stereo ? 2 : 1) * (spl->bits / 8);
            for (unsigned long b = 0; b < bytes; b++)
                value_sink += static_cast<const unsigned char *>(spl->data)[b];
        }
    }
}

// Whether two samples hold the same layout and values (or both are null).
bool same_sample(const SAMPLE *a, const SAMPLE *b)
{
    if (!a || !b) return a == b;
    if (a->bits != b->bits || !a->stereo != !b->stereo || a->freq != b->freq || a->len != b->len)
        return false;
    return memcmp(a->data, b->data, a->len * (a->stereo ? 2 : 1) * (a->bits / 8)) == 0;
}

// Checks that the reading mode came to the commentary the editor's load came to, and that
// its notes cover every clip kept.
void check_reading(const COMMENTARY *loaded, const COMMENTARY *read,
                   const COMMENTARY_READING &reading)
{
    if (!loaded || !read) {
        if (loaded != read) abort();
        return;
    }
    if (memcmp(loaded->title, read->title, sizeof(read->title)) != 0 ||
        memcmp(loaded->author, read->author, sizeof(read->author)) != 0 ||
        memcmp(loaded->comment, read->comment, sizeof(read->comment)) != 0)
        abort();
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        const COMMENTARY_EVENT &a = loaded->events[e], &b = read->events[e];
        if (a.voice_count != b.voice_count) abort();
        if (reading.events[e].clips.size() != static_cast<size_t>(b.voice_count)) abort();
        for (int i = 0; i < a.voice_count; i++)
            if (!same_sample(a.voices[i].sample, b.voices[i].sample)) abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (set_up(), true);
    (void)ready;

    PACKFILE *f =
        packed_stream_write_fd(open(fuzz_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (!f) abort();
    pack_fwrite(data, static_cast<long>(size), f);
    pack_fclose(f);

    COMMENTARY *c = commentary_load(fuzz_path.c_str());
    if (c) check(c);
    COMMENTARY_READING reading;
    COMMENTARY *r = commentary_read(fuzz_path.c_str(), &reading, 1);
    check_reading(c, r, reading);
    if (c) commentary_destroy(c);
    if (r) commentary_destroy(r);
    return 0;
}
