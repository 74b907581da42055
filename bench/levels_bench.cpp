// tarvo-commentary levels and normalize against list and build, in the same run, on a
// commentary of 640 clips of about 2.3 s of 16-bit mono at 44100 Hz (about 130 MB): noise
// shaped into bursts like speech, each clip at a level of its own, up to 12 dB apart.
// - levels of the file next to list of it (both read the whole file; levels measures
//   loudness, true peak and silences of every clip);
// - normalize of a copy of the file next to build of the same pack from an extracted folder
//   (both write the whole file; normalize measures and changes every clip first).
// Each figure is the median of several runs; the tool runs as a process of its own.
#include "commentary/commentary_file.h"
#include "timed_run.h"

#include <algorithm>
#include <allegro.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs per figure.
constexpr int BENCH_RUNS = 3;

// Frames of each clip: 2.3 s at 44100 Hz.
constexpr int CLIP_FREQ   = 44100;
constexpr int CLIP_FRAMES = 101430;

using Clock = std::chrono::steady_clock;

// A commentary of 640 clips of noise in bursts, each at its own level.
COMMENTARY *bench_commentary()
{
    COMMENTARY *c  = commentary_create();
    uint32_t state = 4711;
    strcpy(c->title, "Levels benchmark");
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        COMMENTARY_EVENT &event = c->events[e];
        for (int i = 0; i < COMMENTARY_MAX_VOICES; i++) {
            SAMPLE *spl = create_sample(16, 0, CLIP_FREQ, CLIP_FRAMES);
            if (!spl) abort();
            const double level = 0.3 * std::pow(10.0, -((e * 7 + i * 3) % 13) / 20.0);
            auto *values       = static_cast<unsigned short *>(spl->data);
            for (int v = 0; v < CLIP_FRAMES; v++) {
                state                 = state * 1664525u + 1013904223u;
                const double noise    = (static_cast<int>(state >> 16) - 32768) / 32768.0;
                const double envelope = 0.5 + 0.5 * std::sin(v * 2 * M_PI * 3 / CLIP_FREQ);
                values[v]             = static_cast<unsigned short>(
                    32768 + std::lround(noise * level * envelope * 32767));
            }
            event.voices[i].sample = spl;
        }
        event.voice_count = COMMENTARY_MAX_VOICES;
    }
    return c;
}

// The median of BENCH_RUNS timings of work.
template <typename WORK> double median_seconds(WORK work)
{
    std::vector<double> times;
    for (int i = 0; i < BENCH_RUNS; i++)
        times.push_back(work());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    char name[]              = "/tmp/tc-levels-bench-XXXXXX";
    const std::string folder = mkdtemp(name);
    const std::string tool   = TARVO_TOOL_PATH;
    const std::string full = folder + "/full.tc", copy = folder + "/copy.tc";
    const std::string built = folder + "/built.tc", dir = folder + "/extracted";

    COMMENTARY *c = bench_commentary();
    if (!commentary_save(c, full.c_str())) abort();
    commentary_destroy(c);
    timed_run({tool, "extract", full, dir});
    struct stat st;
    stat(full.c_str(), &st);

    const double list      = median_seconds([&] { return timed_run({tool, "list", full}); });
    const double levels    = median_seconds([&] { return timed_run({tool, "levels", full}, 1); });
    const double build     = median_seconds([&] { return timed_run({tool, "build", dir, built}); });
    const double normalize = median_seconds([&] {
        timed_run({"cp", full, copy});
        return timed_run({tool, "normalize", copy});
    });

    printf("commentary of 640 clips of 2.3 s: %.1f MB on disk\n", st.st_size / 1e6);
    printf("tarvo-commentary list         %8.1f ms\n", list * 1e3);
    printf("tarvo-commentary levels       %8.1f ms   %.2f x list (goal: at most 2)\n", levels * 1e3,
           levels / list);
    printf("tarvo-commentary build        %8.1f ms\n", build * 1e3);
    printf("tarvo-commentary normalize    %8.1f ms   %.2f x build (goal: at most 3)\n",
           normalize * 1e3, normalize / build);

    std::string remove = "rm -rf '" + folder + "'";
    return system(remove.c_str()) == 0 ? 0 : 1;
}
