// Throughput of the WAV codec on a plain packfile against raw pack_fwrite/pack_fread of
// the same bytes, measured in the same run: one minute of 16-bit stereo at 44.1 kHz.
#include "sound/wav_codec.h"

#include <algorithm>
#include <allegro.h>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

// One minute of CD-quality sound and the number of timed rounds of each kind.
constexpr int BENCH_FREQ   = 44100;
constexpr int BENCH_FRAMES = 60 * BENCH_FREQ;
constexpr long BENCH_BYTES = BENCH_FRAMES * 4L;
constexpr int BENCH_ROUNDS = 15;

using Clock = std::chrono::steady_clock;

// Seconds since start.
double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes the bytes raw to the file.
double time_raw_write(const char *name, const std::vector<unsigned char> &bytes)
{
    const auto start = Clock::now();
    PACKFILE *f      = pack_fopen(name, F_WRITE);
    if (!f || pack_fwrite(bytes.data(), BENCH_BYTES, f) != BENCH_BYTES) abort();
    pack_fclose(f);
    return seconds_since(start);
}

// Reads the bytes raw from the file.
double time_raw_read(const char *name, std::vector<unsigned char> *bytes)
{
    const auto start = Clock::now();
    PACKFILE *f      = pack_fopen(name, F_READ);
    if (!f || pack_fread(bytes->data(), BENCH_BYTES, f) != BENCH_BYTES) abort();
    pack_fclose(f);
    return seconds_since(start);
}

// Writes the sample's image to the file.
double time_codec_write(const char *name, SAMPLE *spl)
{
    const auto start = Clock::now();
    if (!save_sample_wav(spl, name)) abort();
    return seconds_since(start);
}

// Reads the image back from the file into a new sample and destroys it.
double time_codec_read(const char *name)
{
    const auto start = Clock::now();
    PACKFILE *f      = pack_fopen(name, F_READ);
    SAMPLE *spl      = f ? read_sample_wav(f) : nullptr;
    if (!spl || spl->len != static_cast<unsigned long>(BENCH_FRAMES)) abort();
    destroy_sample(spl);
    pack_fclose(f);
    return seconds_since(start);
}

// Prints one line of figures.
void report(const char *what, double raw, double codec)
{
    const double mb = BENCH_BYTES / 1e6;
    printf("%-6s raw %8.1f MB/s   codec %8.1f MB/s   ratio %.2f\n", what, mb / raw, mb / codec,
           raw / codec);
}

} // namespace

int main()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;

    char raw_name[64], wav_name[64];
    snprintf(raw_name, sizeof(raw_name), "/tmp/wav_codec_bench_%d.raw", static_cast<int>(getpid()));
    snprintf(wav_name, sizeof(wav_name), "/tmp/wav_codec_bench_%d.wav", static_cast<int>(getpid()));

    SAMPLE *spl = create_sample(16, TRUE, BENCH_FREQ, BENCH_FRAMES);
    if (!spl) return 1;
    auto *values = static_cast<unsigned short *>(spl->data);
    uint32_t x   = 12345;
    for (long i = 0; i < 2L * BENCH_FRAMES; i++) {
        x         = x * 1664525u + 1013904223u;
        values[i] = static_cast<unsigned short>(x >> 16);
    }
    std::vector<unsigned char> bytes(static_cast<const unsigned char *>(spl->data),
                                     static_cast<const unsigned char *>(spl->data) + BENCH_BYTES);

    // Best of several rounds, the kinds taking turns so that drift hits them alike.
    double raw_write = 1e9, codec_write = 1e9, raw_read = 1e9, codec_read = 1e9;
    for (int round = 0; round < BENCH_ROUNDS; round++) {
        raw_write   = std::min(raw_write, time_raw_write(raw_name, bytes));
        codec_write = std::min(codec_write, time_codec_write(wav_name, spl));
        raw_read    = std::min(raw_read, time_raw_read(raw_name, &bytes));
        codec_read  = std::min(codec_read, time_codec_read(wav_name));
    }

    printf("one minute of 16-bit stereo at 44100 Hz, %.2f MB, best of %d rounds\n",
           BENCH_BYTES / 1e6, BENCH_ROUNDS);
    report("write", raw_write, codec_write);
    report("read", raw_read, codec_read);

    destroy_sample(spl);
    remove(raw_name);
    remove(wav_name);
    return 0;
}
