// Undo and redo of a batch Add against the Add itself, in the same run:
// - the editor's batch of 64 one-second 16-bit WAV files (voice_add_files, each clip recorded
//   in the recovery journal and flushed before it is stored), then its undo (64 clips taken
//   out, recorded in one flush) and its redo (64 clips put back, their sound recorded again in
//   one flush), each the median of several runs;
// - the memory of a session that adds the 64 clips, deletes them one by one, undoes every
//   Delete and does them all again, in a process of its own, next to the clips' bytes.
#include "commentary/commentary.h"
#include "document/edit_history.h"
#include "document/editor_state.h"
#include "sound/wav_codec.h"
#include "voice/voice_commands.h"

#include <algorithm>
#include <allegro.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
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

// Peak resident memory of this process so far, in bytes (VmHWM).
long peak_bytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
    return 0;
}

// Seconds that f takes.
template <typename F> double timed(F f)
{
    const Clock::time_point start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The event list and clip list the commands read their selection from.
DIALOG event_list{}, clip_list{};

// A fresh, empty commentary with a fresh history and no journal.
void fresh_commentary()
{
    if (current_commentary) commentary_destroy(current_commentary);
    current_commentary = commentary_create();
    history_reset(1);
    unsaved_changes = 0;
    journal_set_base(&editor_journal, current_commentary, nullptr);
}

} // namespace

int main()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    char pattern[]             = "/tmp/tarvo-undo-bench-XXXXXX";
    const std::string dir      = mkdtemp(pattern);
    const std::string journals = dir + "/journals";
    mkdir(journals.c_str(), 0700);
    editor_journal.folder = journals;
    std::vector<std::string> paths;
    uint32_t state = 12345;
    for (int i = 1; i <= FILES; i++) {
        SAMPLE *spl  = create_sample(16, 0, RATE, RATE);
        auto *values = static_cast<unsigned short *>(spl->data);
        for (int v = 0; v < RATE; v++) {
            state     = state * 1664525u + 1013904223u;
            values[v] = static_cast<unsigned short>(state >> 16);
        }
        paths.push_back(dir + "/take-" + std::to_string(i) + ".wav");
        save_sample_wav(spl, paths.back().c_str());
        destroy_sample(spl);
    }
    event_list_entry   = &event_list;
    clip_list_entry    = &clip_list;
    const double clips = static_cast<double>(FILES) * RATE * 2;

    // Memory first, in a child that has done nothing else: its peak before the session (after
    // one clip added and deleted, which sets up the reading code and the allocator) is the
    // baseline.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return 1;
    if (fork() == 0) {
        close(pipe_fds[0]);
        fresh_commentary();
        voice_add_files({paths[0]});
        fresh_commentary();
        long figures[2] = {peak_bytes(), 0};
        voice_add_files(paths);
        for (int i = 0; i < FILES; i++)
            voice_delete(nullptr);
        for (int i = 0; i < FILES; i++)
            history_undo();
        for (int i = 0; i < FILES; i++)
            history_redo();
        history_undo();
        figures[1] = peak_bytes();
        journal_end(&editor_journal);
        if (write(pipe_fds[1], figures, sizeof(figures)) != sizeof(figures)) _exit(1);
        _exit(0);
    }
    close(pipe_fds[1]);
    long figures[2] = {0, 0};
    if (read(pipe_fds[0], figures, sizeof(figures)) != sizeof(figures)) return 1;
    wait(nullptr);

    std::vector<double> add, undo, redo;
    for (int run = 0; run < BENCH_RUNS; run++) {
        fresh_commentary();
        add.push_back(timed([&] { voice_add_files(paths); }));
        undo.push_back(timed([] { history_undo(); }));
        redo.push_back(timed([] { history_redo(); }));
        if (current_commentary->events[0].voice_count != FILES) {
            fprintf(stderr, "the redo left %d clips\n", current_commentary->events[0].voice_count);
            return 1;
        }
    }
    journal_end(&editor_journal);
    const double a = median(add), u = median(undo), r = median(redo);
    printf("Add of %d one-second 16-bit WAV files (%.1f MB of clips), with the recovery journal,\n"
           "median of %d runs:\n",
           FILES, clips / 1e6, BENCH_RUNS);
    printf("  the Add (baseline)                    %8.1f ms\n", a * 1000);
    printf("  its undo                              %8.1f ms   (goal < 50 ms)\n", u * 1000);
    printf("  its redo                              %8.1f ms   (goal < 50 ms)\n", r * 1000);
    printf("  undo / Add                            %8.3f\n", u / a);
    printf("  redo / Add                            %8.3f\n", r / a);
    printf(
        "peak memory of a session that adds them, deletes each, undoes and redoes every Delete:\n");
    printf("  before the session                    %8.1f MB\n", figures[0] / 1e6);
    printf("  its peak                              %8.1f MB\n", figures[1] / 1e6);
    printf("  growth / clips' bytes                 %8.3f   (goal <= 1.1)\n",
           (figures[1] - figures[0]) / clips);

    fresh_commentary();
    commentary_destroy(current_commentary);
    current_commentary = nullptr;
    for (const std::string &path : paths)
        unlink(path.c_str());
    rmdir(journals.c_str());
    rmdir(dir.c_str());
    return 0;
}
