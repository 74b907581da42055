// Saving and loading a full commentary (640 one-second clips, 16-bit mono at 22050 Hz, about
// 28 MB) against Allegro packing and unpacking the very same byte stream, in the same run.
// Prints throughput ratios (target: at least 0.9 both ways) and the peak memory of a load
// and of a save over what the clips themselves take (target: at most 1.1 times).
//
// Every measurement runs in a child process of its own, so that its peak resident size
// (getrusage's ru_maxrss) belongs to that measurement alone.
#include "commentary/commentary_file.h"

#include <allegro.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One second of 16-bit mono per clip, in every clip slot of every event.
constexpr int BENCH_FREQ        = 22050;
constexpr int BENCH_CLIPS       = COMMENTARY_EVENT_COUNT * COMMENTARY_MAX_VOICES;
constexpr double CLIP_BYTES     = BENCH_FREQ * 2.0;
constexpr double ALL_CLIP_BYTES = CLIP_BYTES * BENCH_CLIPS;

using Clock = std::chrono::steady_clock;

// What one child measured.
struct FIGURES {
    double seconds;
    double peak_growth; // bytes the peak resident size grew by during the measurement
    double stream_bytes;
};

// Folder of the run's files.
std::string folder;

// Peak resident size of this process so far, in bytes.
double peak_resident()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024.0;
}

// A commentary whose clips hold noise-like values, the same in every run.
COMMENTARY *noisy_commentary()
{
    COMMENTARY *c  = commentary_create();
    uint32_t state = 12345;
    strcpy(c->title, "Benchmark");
    for (COMMENTARY_EVENT &event : c->events) {
        for (int i = 0; i < COMMENTARY_MAX_VOICES; i++) {
            SAMPLE *spl = create_sample(16, 0, BENCH_FREQ, BENCH_FREQ);
            if (!spl) abort();
            auto *values = static_cast<unsigned short *>(spl->data);
            for (int v = 0; v < BENCH_FREQ; v++) {
                state     = state * 1664525u + 1013904223u;
                values[v] = static_cast<unsigned short>(state >> 16);
            }
            event.voices[i].sample = spl;
        }
        event.voice_count = COMMENTARY_MAX_VOICES;
    }
    return c;
}

// The unpacked byte stream of a packed file.
std::vector<unsigned char> unpack(const std::string &path)
{
    std::vector<unsigned char> bytes;
    PACKFILE *f = pack_fopen(path.c_str(), F_READ_PACKED);
    if (!f) abort();
    unsigned char piece[65536];
    long n;
    while ((n = pack_fread(piece, sizeof(piece), f)) > 0)
        bytes.insert(bytes.end(), piece, piece + n);
    pack_fclose(f);
    return bytes;
}

// commentary_save of the whole commentary.
FIGURES save_ours()
{
    COMMENTARY *c    = noisy_commentary();
    const double rss = peak_resident();
    const auto start = Clock::now();
    if (!commentary_save(c, (folder + "/ours.tc").c_str())) abort();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    return {s, peak_resident() - rss, 0};
}

// Allegro packing the stream that commentary_save wrote, from memory.
FIGURES save_baseline()
{
    const std::vector<unsigned char> stream = unpack(folder + "/ours.tc");
    const double rss                        = peak_resident();
    const auto start                        = Clock::now();
    PACKFILE *f = pack_fopen((folder + "/baseline.tc").c_str(), F_WRITE_PACKED);
    if (!f) abort();
    pack_fwrite(stream.data(), static_cast<long>(stream.size()), f);
    if (pack_fclose(f) != 0) abort();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    return {s, peak_resident() - rss, static_cast<double>(stream.size())};
}

// commentary_load of the saved file.
FIGURES load_ours()
{
    const double rss  = peak_resident();
    const auto start  = Clock::now();
    COMMENTARY *c     = commentary_load((folder + "/ours.tc").c_str());
    const double s    = std::chrono::duration<double>(Clock::now() - start).count();
    const double grew = peak_resident() - rss;
    if (!c || c->events[9].voice_count != COMMENTARY_MAX_VOICES) abort();
    return {s, grew, 0};
}

// Allegro unpacking the same stream into memory.
FIGURES load_baseline()
{
    const double rss = peak_resident();
    const auto start = Clock::now();
    PACKFILE *f      = pack_fopen((folder + "/baseline.tc").c_str(), F_READ_PACKED);
    if (!f) abort();
    std::vector<unsigned char> stream(static_cast<size_t>(ALL_CLIP_BYTES * 1.01));
    const long n = pack_fread(stream.data(), static_cast<long>(stream.size()), f);
    pack_fclose(f);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    return {s, peak_resident() - rss, static_cast<double>(n)};
}

// Runs one measurement in a child process and returns its figures.
FIGURES in_child(FIGURES (*measure)())
{
    int fds[2];
    if (pipe(fds) != 0) abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const FIGURES figures = measure();
        if (write(fds[1], &figures, sizeof(figures)) != sizeof(figures)) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    FIGURES figures = {};
    if (read(fds[0], &figures, sizeof(figures)) != sizeof(figures)) abort();
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return figures;
}

} // namespace

int main()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    char name[] = "/tmp/commentary-bench-XXXXXX";
    if (!mkdtemp(name)) return 1;
    folder = name;

    const FIGURES ours_save = in_child(save_ours);
    const FIGURES base_save = in_child(save_baseline);
    const FIGURES ours_load = in_child(load_ours);
    const FIGURES base_load = in_child(load_baseline);
    const double stream     = base_save.stream_bytes;
    const double mb         = 1024.0 * 1024.0;

    printf("commentary of %d clips: %.1f MB of sound, stream %.1f MB\n", BENCH_CLIPS,
           ALL_CLIP_BYTES / mb, stream / mb);
    printf("save: commentary_save %6.2f MB/s (with fsync), Allegro packing %6.2f MB/s, "
           "ratio %.2f (target >= 0.9)\n",
           stream / ours_save.seconds / mb, stream / base_save.seconds / mb,
           base_save.seconds / ours_save.seconds);
    printf("load: commentary_load %6.2f MB/s, Allegro unpacking %6.2f MB/s, "
           "ratio %.2f (target >= 0.9)\n",
           stream / ours_load.seconds / mb, stream / base_load.seconds / mb,
           base_load.seconds / ours_load.seconds);
    printf("peak memory: load %.1f MB = %.3f x the clips' bytes (target <= 1.1); "
           "save adds %.1f MB = %.3f x\n",
           ours_load.peak_growth / mb, ours_load.peak_growth / ALL_CLIP_BYTES,
           ours_save.peak_growth / mb, ours_save.peak_growth / ALL_CLIP_BYTES);

    remove((folder + "/ours.tc").c_str());
    remove((folder + "/baseline.tc").c_str());
    rmdir(folder.c_str());
    return 0;
}
