// Saving and loading a full commentary against Allegro packing and unpacking the very same
// byte stream, in the same run, on two commentaries: 640 one-second clips of noise (16-bit
// mono at 22050 Hz, about 28 MB), and 640 clips of speech with long silences that espeak-ng
// makes. Prints the throughput ratios (targets: save at least 5 times Allegro's packer, open
// at least 3 times its unpacker), the file sizes (target: ours at most 2 % larger) and the
// peak memory of a load and of a save over what the clips themselves take.
//
// Unpacking alone is timed twice in the same child: into a fresh buffer, as the open does it,
// where the first touch of every page (the kernel's page faults) costs about as much as the
// unpacking itself, and once more into that buffer, which then measures the unpacker's own work
// (target: ours at least 1 GB/s on the speech commentary).
//
// Every measurement runs in a child process of its own, so that its peak resident size
// (getrusage's ru_maxrss) belongs to that measurement alone. Opening and unpacking are measured
// in OPEN_ROUNDS rounds, ours and Allegro's in turn, and the fastest of each counts, so that a
// burst of other work on a shared machine does not decide a ratio.
#include "commentary/commentary_file.h"
#include "noise_commentary.h"
#include "packfile/packed_stream.h"

#include <algorithm>
#include <allegro.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One second of 16-bit mono per clip, in every clip slot of every event.
constexpr int BENCH_FREQ        = NOISE_CLIP_FREQ;
constexpr int BENCH_CLIPS       = COMMENTARY_EVENT_COUNT * COMMENTARY_MAX_VOICES;
constexpr double CLIP_BYTES     = BENCH_FREQ * 2.0;
constexpr double ALL_CLIP_BYTES = CLIP_BYTES * BENCH_CLIPS;
constexpr int OPEN_ROUNDS       = 3;

using Clock = std::chrono::steady_clock;

// What one child measured.
struct FIGURES {
    double seconds;
    double peak_growth; // bytes the peak resident size grew by during the measurement
    double stream_bytes;
    double again_seconds; // a second unpacking into the same, now touched, buffer
};

// Folder of the run's files.
std::string folder;

// The spoken clip of the second commentary, or null for noise.
SAMPLE *speech_clip;

// Bytes of sound in all clips of the commentary being measured.
double clip_bytes()
{
    return speech_clip ? speech_clip->len * 2.0 * BENCH_CLIPS : ALL_CLIP_BYTES;
}

// Peak resident size of this process so far, in bytes.
double peak_resident()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024.0;
}

// A commentary whose clips hold noise-like values, the same in every run; or, when there is
// a spoken clip, copies of that.
COMMENTARY *noisy_commentary()
{
    COMMENTARY *c = commentary_create();
    if (speech_clip) {
        for (COMMENTARY_EVENT &event : c->events) {
            for (int i = 0; i < COMMENTARY_MAX_VOICES; i++) {
                SAMPLE *spl = create_sample(16, 0, speech_clip->freq, speech_clip->len);
                if (!spl) abort();
                memcpy(spl->data, speech_clip->data, speech_clip->len * 2);
                event.voices[i].sample = spl;
            }
            event.voice_count = COMMENTARY_MAX_VOICES;
        }
        return c;
    }
    strcpy(c->title, "Benchmark");
    fill_with_noise(c);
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
    return {s, peak_resident() - rss, 0, 0};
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
    return {s, peak_resident() - rss, static_cast<double>(stream.size()), 0};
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
    return {s, grew, 0, 0};
}

// Opens the stream of path with Allegro's unpacker or with ours.
PACKFILE *open_stream(const std::string &path, bool ours)
{
    PACKFILE *f =
        ours ? packed_stream_read_path(path.c_str()) : pack_fopen(path.c_str(), F_READ_PACKED);
    if (!f) abort();
    return f;
}

// Unpacks the file at path into stream; returns the number of bytes it gave.
long unpack_into(const std::string &path, bool ours, std::vector<unsigned char> &stream)
{
    PACKFILE *f  = open_stream(path, ours);
    const long n = pack_fread(stream.data(), static_cast<long>(stream.size()), f);
    pack_fclose(f);
    return n;
}

// An unpacker alone unpacking a file into memory: once into a fresh buffer, whose pages the
// unpacker's caller and the unpacker touch first, then once more into the same buffer.
FIGURES unpack_into_memory(const std::string &path, bool ours)
{
    const double rss = peak_resident();
    auto start       = Clock::now();
    std::vector<unsigned char> stream(static_cast<size_t>(clip_bytes() * 1.01));
    const long n      = unpack_into(path, ours, stream);
    const double s    = std::chrono::duration<double>(Clock::now() - start).count();
    const double grew = peak_resident() - rss;
    start             = Clock::now();
    if (unpack_into(path, ours, stream) != n) abort();
    const double again = std::chrono::duration<double>(Clock::now() - start).count();
    return {s, grew, static_cast<double>(n), again};
}

// Allegro unpacking the same stream into memory.
FIGURES load_baseline()
{
    return unpack_into_memory(folder + "/baseline.tc", false);
}

// Our unpacker alone unpacking our file into memory, as load_baseline does with Allegro's.
FIGURES unpack_ours()
{
    return unpack_into_memory(folder + "/ours.tc", true);
}

// The processor's model name, so that figures from different machines are read as such.
std::string processor_name()
{
    FILE *f = fopen("/proc/cpuinfo", "r");
    if (!f) return "unknown";
    char line[512];
    std::string name = "unknown";
    while (fgets(line, sizeof(line), f)) {
        if (strncmp(line, "model name", 10) != 0) continue;
        const char *colon = strchr(line, ':');
        if (colon) name = colon + 1 + strspn(colon + 1, " \t");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        break;
    }
    fclose(f);
    return name;
}

// File size of path in bytes.
double file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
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

// Keeps in best the fastest times of best and more.
void keep_fastest(FIGURES *best, const FIGURES &more)
{
    best->seconds       = std::min(best->seconds, more.seconds);
    best->again_seconds = std::min(best->again_seconds, more.again_seconds);
}

// Measures saving and opening the commentary of the current kind and prints the figures.
void measure(const char *kind)
{
    const FIGURES ours_save = in_child(save_ours);
    const FIGURES base_save = in_child(save_baseline);
    FIGURES ours_load       = in_child(load_ours);
    FIGURES base_load       = in_child(load_baseline);
    FIGURES ours_unp        = in_child(unpack_ours);
    for (int round = 1; round < OPEN_ROUNDS; round++) {
        keep_fastest(&ours_load, in_child(load_ours));
        keep_fastest(&base_load, in_child(load_baseline));
        keep_fastest(&ours_unp, in_child(unpack_ours));
    }
    const double stream    = base_save.stream_bytes;
    const double mb        = 1024.0 * 1024.0;
    const double ours_size = file_size(folder + "/ours.tc");
    const double base_size = file_size(folder + "/baseline.tc");

    printf("%s: %d clips, %.1f MB of sound, stream %.1f MB\n", kind, BENCH_CLIPS, clip_bytes() / mb,
           stream / mb);
    printf("  save: commentary_save %7.2f MB/s (with fsync), Allegro packing %6.2f MB/s, "
           "ratio %.2f (target >= 5)\n",
           stream / ours_save.seconds / mb, stream / base_save.seconds / mb,
           base_save.seconds / ours_save.seconds);
    printf("  open (fastest of %d): commentary_load %7.2f MB/s, Allegro unpacking %6.2f MB/s, "
           "ratio %.2f (target >= 3)\n",
           OPEN_ROUNDS, stream / ours_load.seconds / mb, stream / base_load.seconds / mb,
           base_load.seconds / ours_load.seconds);
    printf("  unpacking alone into fresh memory: ours %7.2f MB/s, Allegro's %6.2f MB/s, "
           "ratio %.2f\n",
           stream / ours_unp.seconds / mb, stream / base_load.seconds / mb,
           base_load.seconds / ours_unp.seconds);
    printf("  unpacking alone into touched memory: ours %7.2f MB/s, Allegro's %6.2f MB/s, "
           "ratio %.2f (target: ours >= 1000 MB/s on speech)\n",
           stream / ours_unp.again_seconds / mb, stream / base_load.again_seconds / mb,
           base_load.again_seconds / ours_unp.again_seconds);
    printf("  file: ours %.0f bytes, Allegro's %.0f bytes, ours %+.2f %% (target <= +2 %%)\n",
           ours_size, base_size, (ours_size / base_size - 1) * 100);
    printf("  peak memory: load %.1f MB = %.3f x the clips' bytes; save adds %.2f MB = %.3f x\n",
           ours_load.peak_growth / mb, ours_load.peak_growth / clip_bytes(),
           ours_save.peak_growth / mb, ours_save.peak_growth / clip_bytes());
}

} // namespace

int main()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    char name[] = "/tmp/commentary-bench-XXXXXX";
    if (!mkdtemp(name)) return 1;
    folder = name;
    printf("processor: %s, %ld cores online\n", processor_name().c_str(),
           sysconf(_SC_NPROCESSORS_ONLN));

    measure("noise");

    // Speech with a second of silence between words, as one 16-bit mono clip.
    const std::string wav = folder + "/speech.wav";
    if (system(("espeak-ng -g 100 -w " + wav + " 'Great shot. Goal.' >/dev/null 2>&1").c_str()) ==
        0)
        speech_clip = load_wav(wav.c_str());
    if (speech_clip && speech_clip->bits == 16 && !speech_clip->stereo)
        measure("speech with long silences");
    else
        printf("speech with long silences: espeak-ng made no 16-bit mono clip, skipped\n");
    remove(wav.c_str());

    remove((folder + "/ours.tc").c_str());
    remove((folder + "/baseline.tc").c_str());
    rmdir(folder.c_str());
    return 0;
}
