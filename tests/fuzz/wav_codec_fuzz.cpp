// Feeds arbitrary bytes to the WAV readers through a packfile over memory: the commentary's
// own, and the import library's reading of WAV files that Add and the tool share.
#include "sound/wav_codec.h"

#include <allegro.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "import/sound_import.h"

namespace {

// The bytes of one run and how far the reader has got.
struct FUZZ_STREAM {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

// The packfile methods over a FUZZ_STREAM: reading only, ending at its last byte.
int fuzz_fclose(void *)
{
    return 0;
}

int fuzz_getc(void *userdata)
{
    auto *s = static_cast<FUZZ_STREAM *>(userdata);
    return s->pos < s->size ? s->data[s->pos++] : EOF;
}

int fuzz_ungetc(int c, void *userdata)
{
    auto *s = static_cast<FUZZ_STREAM *>(userdata);
    if (s->pos == 0) return EOF;
    s->pos--;
    return c;
}

long fuzz_fread(void *p, long n, void *userdata)
{
    auto *s = static_cast<FUZZ_STREAM *>(userdata);
    if (n <= 0) return 0;
    const size_t left  = s->size - s->pos;
    const size_t count = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
    if (count) memcpy(p, s->data + s->pos, count);
    s->pos += count;
    return static_cast<long>(count);
}

int fuzz_putc(int, void *)
{
    return EOF;
}

long fuzz_fwrite(const void *, long, void *)
{
    return 0;
}

int fuzz_fseek(void *userdata, int offset)
{
    auto *s = static_cast<FUZZ_STREAM *>(userdata);
    if (offset < 0) return -1;
    const size_t left = s->size - s->pos;
    s->pos += static_cast<size_t>(offset) < left ? static_cast<size_t>(offset) : left;
    return 0;
}

int fuzz_feof(void *userdata)
{
    auto *s = static_cast<FUZZ_STREAM *>(userdata);
    return s->pos >= s->size;
}

int fuzz_ferror(void *)
{
    return 0;
}

PACKFILE_VTABLE fuzz_vtable = {
    fuzz_fclose, fuzz_getc,  fuzz_ungetc, fuzz_fread,  fuzz_putc,
    fuzz_fwrite, fuzz_fseek, fuzz_feof,   fuzz_ferror,
};

// Where the touched values go, so that the loop over them stays.
unsigned value_sink;

// Touches every value of spl, so that a sample longer than its data shows up, and destroys it.
void touch_and_destroy(SAMPLE *spl)
{
    const unsigned long bytes = spl->len * (spl->stereo ? 2 : 1) * (spl->bits / 8);
    unsigned sum              = 0;
    for (unsigned long i = 0; i < bytes; i++)
        sum += static_cast<const unsigned char *>(spl->data)[i];
    value_sink += sum;
    destroy_sample(spl);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    if (!installed) abort();

    FUZZ_STREAM stream = {data, size, 0};
    PACKFILE *f        = pack_fopen_vtable(&fuzz_vtable, &stream);
    if (!f) return 0;

    SAMPLE *spl = read_sample_wav(f);
    if (spl) {
        if (stream.pos > stream.size) abort();
        touch_and_destroy(spl);
    }
    pack_fclose(f);

    FUZZ_STREAM again = {data, size, 0};
    f                 = pack_fopen_vtable(&fuzz_vtable, &again);
    if (!f) return 0;
    std::string reason;
    spl = sound_import_wav(f, &reason);
    if (spl) {
        if (again.pos > again.size) abort();
        touch_and_destroy(spl);
    } else if (reason.empty()) {
        abort();
    }
    pack_fclose(f);
    return 0;
}
