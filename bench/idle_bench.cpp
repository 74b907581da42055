// Idle cost of the main window: the editor's start-up, then its main window run for a spell
// through run_dialog and for the same spell through Allegro's do_dialog, printing the
// processor share of each and the period of their steps. Needs an X display.
#include <allegro.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>
#include <string>
#include <unistd.h>

#include "app/editor.h"
#include "app/main_window.h"
#include "gui/dialog_runner.h"

namespace {

using steady = std::chrono::steady_clock;

// How long each way of running the window is measured.
double spell_seconds = 10.0;
// Step times seen by the recorder entry during one spell.
std::vector<steady::time_point> steps;
steady::time_point spell_end;

// Notes every idle step and closes the window when the spell is over.
int recorder_proc(int msg, DIALOG *, int)
{
    if (msg != MSG_IDLE) return D_O_K;
    steps.push_back(steady::now());
    return steps.back() >= spell_end ? D_CLOSE : D_O_K;
}

// Processor time of the whole process (all threads), in seconds.
double cpu_seconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct FIGURES {
    double cpu_share; // of one core
    double median_period_ms;
    double p90_period_ms;
    size_t steps;
};

// Runs the window with runner for one spell and measures it.
template <typename RUNNER> FIGURES measure(DIALOG *dialog, RUNNER runner)
{
    steps.clear();
    steps.reserve(1 << 20);
    spell_end = steady::now() + std::chrono::duration_cast<steady::duration>(
                                    std::chrono::duration<double>(spell_seconds));
    auto wall_start = steady::now();
    double cpu      = cpu_seconds();
    runner(dialog);
    double wall = std::chrono::duration<double>(steady::now() - wall_start).count();
    cpu         = cpu_seconds() - cpu;

    std::vector<double> periods;
    for (size_t i = 1; i < steps.size(); i++)
        periods.push_back(
            std::chrono::duration<double, std::milli>(steps[i] - steps[i - 1]).count());
    std::sort(periods.begin(), periods.end());
    FIGURES f{cpu / wall, 0, 0, steps.size()};
    if (!periods.empty()) {
        f.median_period_ms = periods[periods.size() / 2];
        f.p90_period_ms    = periods[periods.size() * 9 / 10];
    }
    return f;
}

// Processor time of each thread so far (main thread first), to show where an idle
// window's share goes: Allegro's input thread, its timer thread, the main thread.
void print_thread_times()
{
    std::string command = "for t in /proc/" + std::to_string(getpid()) +
                          "/task/*/stat; do awk '{printf \"  thread %s: %.2f s\\n\", $1, ($14 + "
                          "$15) / 100}' $t; done";
    printf("processor time by thread after the run_dialog spell (and start-up):\n");
    fflush(stdout);
    if (system(command.c_str()) != 0) printf("  (not available)\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1) spell_seconds = atof(argv[1]);
    if (!init_editor()) {
        fprintf(stderr, "the editor did not start\n");
        return 1;
    }
    // The main window as the editor runs it, with the recorder behind its last entry.
    std::vector<DIALOG> dialog;
    for (DIALOG *d = main_dialog; d->proc; d++)
        dialog.push_back(*d);
    dialog.push_back({recorder_proc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr});
    dialog.push_back({});

    FIGURES ours = measure(dialog.data(), [](DIALOG *d) { run_dialog(d, 0); });
    print_thread_times();
    FIGURES base = measure(dialog.data(), [](DIALOG *d) { do_dialog(d, 0); });

    printf("idle main window over %.0f s      run_dialog   do_dialog (baseline)\n", spell_seconds);
    printf("processor share of a core         %8.1f %%   %8.1f %%\n", 100 * ours.cpu_share,
           100 * base.cpu_share);
    printf("steps                             %10zu   %10zu\n", ours.steps, base.steps);
    printf("median step period                %7.2f ms   %7.3f ms\n", ours.median_period_ms,
           base.median_period_ms);
    printf("90th percentile step period       %7.2f ms   %7.3f ms\n", ours.p90_period_ms,
           base.p90_period_ms);
    printf("processor share ratio (ours/base)  %.3f\n", ours.cpu_share / base.cpu_share);
    printf("targets: share <= 8 %%, median period 10 +- 0.5 ms\n");
    allegro_exit();
    return 0;
}
