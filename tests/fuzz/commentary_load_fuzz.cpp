// Feeds arbitrary byte streams to the commentary reader: each input is packed into a
// temporary .tc file by the editor's own packer, which is fast enough for a run to cost a
// fraction of a millisecond, and commentary_load then reads it through the unpacker.
#include "commentary/commentary_file.h"
#include "sound/packed_stream.h"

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
    if (c) {
        check(c);
        commentary_destroy(c);
    }
    return 0;
}
