// tarvo-commentary diff against list, in the same run, on two commentaries of 640 clips of
// 2.4 s of 16-bit mono noise at 44100 Hz (about 136 MB of clips each) that differ in their
// title, 20 clips changed, 10 moved and 10 removed:
// - diff of the two files next to list of the one plus list of the other (each reads both
//   files whole; diff hashes every clip's sound and compares the lists);
// - list --diff-text of both, git's textconv, next to the same.
// Each figure is the median of several runs; the tool runs as a process of its own.
#include "commentary/commentary_file.h"
#include "noise_commentary.h"
#include "timed_run.h"

#include <algorithm>
#include <allegro.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Runs per figure.
constexpr int BENCH_RUNS = 3;

// Frames of each clip: 2.4 s at 44100 Hz.
constexpr int CLIP_FREQ   = 44100;
constexpr int CLIP_FRAMES = 105840;

// A clip of noise from seed.
SAMPLE *noise_clip(uint32_t seed)
{
    return noise_sample(CLIP_FREQ, CLIP_FRAMES, &seed);
}

// The first commentary, or the second with its changes: in every event two clips changed,
// the first clip moved to the end and one clip removed.
COMMENTARY *bench_commentary(bool changed)
{
    COMMENTARY *c = commentary_create();
    strcpy(c->title, changed ? "Diff benchmark, second" : "Diff benchmark");
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        COMMENTARY_EVENT &event = c->events[e];
        std::vector<uint32_t> seeds;
        for (int i = 0; i < COMMENTARY_MAX_VOICES; i++)
            seeds.push_back(static_cast<uint32_t>(e * 64 + i + 1));
        if (changed) {
            seeds[10] += 100000;
            seeds[20] += 100000;
            std::rotate(seeds.begin(), seeds.begin() + 1, seeds.end());
            seeds.erase(seeds.begin() + 30);
        }
        for (const uint32_t seed : seeds)
            event.voices[event.voice_count++].sample = noise_clip(seed);
    }
    return c;
}

} // namespace

int main()
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    char name[]              = "/tmp/tc-diff-bench-XXXXXX";
    const std::string folder = mkdtemp(name);
    const std::string tool   = TARVO_TOOL_PATH;
    const std::string a = folder + "/a.tc", b = folder + "/b.tc";
    for (bool changed : {false, true}) {
        COMMENTARY *c = bench_commentary(changed);
        if (!commentary_save(c, (changed ? b : a).c_str())) abort();
        commentary_destroy(c);
    }
    struct stat sa, sb;
    stat(a.c_str(), &sa);
    stat(b.c_str(), &sb);

    // Interleaved, so that a slower spell of the machine falls on all three alike.
    std::vector<double> lists, diffs, texts;
    for (int run = 0; run < BENCH_RUNS; run++) {
        lists.push_back(timed_run({tool, "list", a}) + timed_run({tool, "list", b}));
        diffs.push_back(timed_run({tool, "diff", a, b}, 1));
        texts.push_back(timed_run({tool, "list", "--diff-text", a}) +
                        timed_run({tool, "list", "--diff-text", b}));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double list = median(lists), diff = median(diffs), text = median(texts);

    printf("two commentaries of 640 clips of 2.4 s: %.1f and %.1f MB on disk, %.1f MB of clips "
           "each\n",
           sa.st_size / 1e6, sb.st_size / 1e6, 640.0 * CLIP_FRAMES * 2 / 1e6);
    printf("tarvo-commentary list of both        %8.1f ms\n", list * 1e3);
    printf("tarvo-commentary diff                %8.1f ms   %.2f x list of both (goal: at most "
           "1.5)\n",
           diff * 1e3, diff / list);
    printf("tarvo-commentary list --diff-text    %8.1f ms   %.2f x list of both\n", text * 1e3,
           text / list);

    std::string remove = "rm -rf '" + folder + "'";
    return system(remove.c_str()) == 0 ? 0 : 1;
}
