// Add of many files at once against tarvo-commentary add, in the same run:
// - the editor's batch (voice_add_files: natural name order, each file read through the import
//   code and stored) of 64 one-second 16-bit WAV files, next to `tarvo-commentary add` of the
//   same files run as a process of its own (which also saves the commentary);
// - the batch's peak memory, in a process of its own, next to the bytes of the clips it stores
//   and the process's own peak before the batch.
// Each time is the median of several runs.
#include "commentary/commentary.h"
#include "document/editor_state.h"
#include "voice/voice_commands.h"

#include <algorithm>
#include <allegro.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// clang-format off
constexpr int BENCH_RUNS = 7;
constexpr int FILES      = 64;
constexpr int RATE       = 44100;
// clang-format on

using Clock = std::chrono::steady_clock;

// A one-second 16-bit mono WAV image of noise-like values, different for each seed.
std::string wav_image(uint32_t seed)
{
    auto word = [](uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; i++)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    const uint32_t data = RATE * 2;
    std::string image   = "RIFF" + word(36 + data, 4) + "WAVEfmt " + word(16, 4) + word(1, 2) +
                        word(1, 2) + word(RATE, 4) + word(RATE * 2, 4) + word(2, 2) + word(16, 2) +
                        "data" + word(data, 4);
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < RATE; i++) {
        x = x * 1664525u + 1013904223u;
        image += word(x >> 16, 2);
    }
    return image;
}

// Peak resident memory of this process so far, in bytes (VmHWM).
long peak_bytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
    return 0;
}

// The event list and clip list the batch reads its selection from.
DIALOG event_list{}, clip_list{};

// One batch of paths into the current commentary, which is then destroyed; seconds, and the
// clips' bytes.
double editor_batch(const std::vector<std::string> &paths, long *clip_bytes = nullptr)
{
    if (!current_commentary) current_commentary = commentary_create();
    unsaved_changes               = 0;
    const Clock::time_point start = Clock::now();
    const int stored              = voice_add_files(paths);
    const double seconds          = std::chrono::duration<double>(Clock::now() - start).count();
    if (stored != FILES) {
        fprintf(stderr, "the batch stored %d of %d files\n", stored, FILES);
        exit(1);
    }
    if (clip_bytes) {
        *clip_bytes = 0;
        for (int i = 0; i < current_commentary->events[0].voice_count; i++) {
            const SAMPLE *s = current_commentary->events[0].voices[i].sample;
            *clip_bytes += static_cast<long>(s->len) * (s->stereo ? 2 : 1) * (s->bits / 8);
        }
    }
    commentary_destroy(current_commentary);
    current_commentary = nullptr;
    return seconds;
}

// Runs a program with its output thrown away; seconds from start to exit.
double run_program(const std::vector<std::string> &args)
{
    const Clock::time_point start = Clock::now();
    const pid_t child             = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed\n", args[0].c_str());
        exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of the timings.
double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    char pattern[]        = "/tmp/tarvo-add-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::vector<std::string> paths;
    for (int i = FILES; i >= 1; i--) {
        paths.push_back(dir + "/take-" + std::to_string(i) + ".wav");
        std::ofstream(paths.back(), std::ios::binary) << wav_image(i);
    }
    event_list_entry = &event_list;
    clip_list_entry  = &clip_list;

    // Memory first, in a child that has done nothing else, so that its peak is the batch's:
    // the editor's state before it (its commentary, empty) is the baseline. The first file
    // any Add reads pages in the reading code and sets up the allocator's arena, once per
    // editor; the goal's baseline is an editor that has added and deleted one clip before,
    // and the cold figure is printed beside it.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return 1;
    if (fork() == 0) {
        close(pipe_fds[0]);
        current_commentary = commentary_create();
        long figures[4]    = {peak_bytes(), 0, 0, 0};
        voice_add_files({paths[0]});
        commentary_destroy(current_commentary);
        current_commentary = commentary_create();
        figures[3]         = peak_bytes();
        editor_batch(paths, &figures[2]);
        figures[1] = peak_bytes();
        if (write(pipe_fds[1], figures, sizeof(figures)) != sizeof(figures)) _exit(1);
        _exit(0);
    }
    close(pipe_fds[1]);
    long figures[4] = {0, 0, 0, 0};
    if (read(pipe_fds[0], figures, sizeof(figures)) != sizeof(figures)) return 1;
    wait(nullptr);

    std::vector<double> editor, tool;
    for (int run = 0; run < BENCH_RUNS; run++) {
        editor.push_back(editor_batch(paths));
        const std::string tc = dir + "/tool.tc";
        run_program({TARVO_TOOL_PATH, "new", tc, "--force"});
        std::vector<std::string> add = {TARVO_TOOL_PATH, "add", tc, "1"};
        add.insert(add.end(), paths.begin(), paths.end());
        tool.push_back(run_program(add));
    }
    const double e = median(editor), t = median(tool);
    const double clips = static_cast<double>(figures[2]);
    printf("%d one-second 16-bit WAV files (%.1f MB of clips), median of %d runs:\n", FILES,
           clips / 1e6, BENCH_RUNS);
    printf("  editor's batch (voice_add_files)      %8.1f ms\n", e * 1000);
    printf("  tarvo-commentary add (with its save)  %8.1f ms\n", t * 1000);
    printf("  ratio editor / tool                   %8.2f   (goal <= 1.5)\n", e / t);
    printf("peak memory of a process of its own:\n");
    printf("  before any Add                        %8.1f MB\n", figures[0] / 1e6);
    printf("  after one Add of one clip, deleted    %8.1f MB\n", figures[3] / 1e6);
    printf("  during the batch                      %8.1f MB\n", figures[1] / 1e6);
    printf("  growth / clips' bytes                 %8.3f   (goal <= 1.1)\n",
           (figures[1] - figures[3]) / clips);
    printf("  growth from before any Add            %8.3f\n", (figures[1] - figures[0]) / clips);

    for (const std::string &path : paths)
        unlink(path.c_str());
    unlink((dir + "/tool.tc").c_str());
    rmdir(dir.c_str());
    return 0;
}
