// Idle cost of the main window: the editor's start-up, then its main window run for a spell
// through run_dialog and for the same spell through Allegro's do_dialog, printing the
// processor share of each and the period of their steps; then the same spell with the file
// chooser open over the window, the editor waiting in GTK's loop. Needs an X display.
#include <allegro.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>
#include <string>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <thread>

#include "app/editor.h"
#include "files/file_chooser.h"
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
// window's share goes: Allegro's input thread, its timer thread, the main thread, and the
// drop target's thread (tarvo-drops), which sleeps until a drag comes.
void print_thread_times()
{
    std::string command = "for t in /proc/" + std::to_string(getpid()) +
                          "/task/*/stat; do awk '{printf \"  thread %s %s: %.2f s\\n\", $1, $2, "
                          "($14 + $15) / 100}' $t; done";
    printf("processor time by thread after the run_dialog spell (and start-up):\n");
    fflush(stdout);
    if (system(command.c_str()) != 0) printf("  (not available)\n");
}

// The caption of the chooser measured.
const char CHOOSER_CAPTION[] = "Select Sound File";

// The viewable window named name under parent, or None.
Window find_named(Display *display, Window parent, const char *name)
{
    Window root, up, *children = nullptr, found = None;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return None;
    for (unsigned int i = 0; i < count && found == None; i++) {
        char *title = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &title) && title && !strcmp(title, name) &&
            XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found = children[i];
        if (title) XFree(title);
        if (found == None) found = find_named(display, children[i], name);
    }
    if (children) XFree(children);
    return found;
}

// Processor time (user and system, in clock ticks) of each thread of the process by its id.
std::vector<std::pair<long, long>> thread_ticks()
{
    std::vector<std::pair<long, long>> ticks;
    const std::string command = "cat /proc/" + std::to_string(getpid()) + "/task/*/stat";
    FILE *in                  = popen(command.c_str(), "r");
    if (!in) return ticks;
    char line[1024];
    while (fgets(line, sizeof(line), in)) {
        long id = atol(line), user = 0, system = 0;
        const char *after_name = strrchr(line, ')');
        if (after_name &&
            sscanf(after_name + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &user,
                   &system) == 2)
            ticks.push_back({id, user + system});
    }
    pclose(in);
    return ticks;
}

// The threads' processor time while the chooser was open, printed after the figures.
std::string chooser_threads;

// From another thread and X connection: waits for the chooser, measures the process's
// processor time over one spell while it is open, then closes it as a window manager would.
void measure_open_chooser(double *share)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) return;
    Window chooser = None;
    for (int i = 0; i < 500 && chooser == None; i++) {
        chooser = find_named(display, DefaultRootWindow(display), CHOOSER_CAPTION);
        if (chooser == None) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (chooser != None) {
        // Let the chooser settle: its folder read and first drawing are not idle time.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto before = thread_ticks();
        auto wall_start   = steady::now();
        double cpu        = cpu_seconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(spell_seconds));
        cpu              = cpu_seconds() - cpu;
        const auto after = thread_ticks();
        const long hz    = sysconf(_SC_CLK_TCK);
        for (const auto &[id, ticks] : after) {
            long start = 0;
            for (const auto &[id0, ticks0] : before)
                if (id0 == id) start = ticks0;
            char text[128];
            snprintf(text, sizeof(text), "  thread %ld%s: %.2f s\n", id,
                     id == getpid() ? " (main, in GTK's loop)" : "", double(ticks - start) / hz);
            chooser_threads += text;
        }
        double wall = std::chrono::duration<double>(steady::now() - wall_start).count();
        *share      = cpu / wall;

        XEvent close{};
        close.xclient.type         = ClientMessage;
        close.xclient.window       = chooser;
        close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        close.xclient.format       = 32;
        close.xclient.data.l[0]    = XInternAtom(display, "WM_DELETE_WINDOW", False);
        close.xclient.data.l[1]    = CurrentTime;
        XSendEvent(display, chooser, False, NoEventMask, &close);
        XSync(display, False);
    }
    XCloseDisplay(display);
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

    // The chooser over the main window, shown the way Add shows it.
    double chooser_share = -1;
    std::thread watcher(measure_open_chooser, &chooser_share);
    const char *chosen = select_file(0, nullptr, CHOOSER_CAPTION, sound_filters);
    watcher.join();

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
    if (chooser_share < 0 || chosen)
        printf("file chooser open: not measured (no chooser came, or it did not close)\n");
    else
        printf("file chooser open over %.0f s: processor share %.1f %% (%.2f of the idle main "
               "window's)\n",
               spell_seconds, 100 * chooser_share, chooser_share / ours.cpu_share);
    printf("processor time by thread while the chooser was open:\n%s", chooser_threads.c_str());
    allegro_exit();
    return 0;
}
