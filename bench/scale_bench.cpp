// The window at a larger scale: a step that redraws the whole main window and shows it, at
// scales 1 to 4, next to the same step at 1 (with and without waiting for the X server to
// have taken the picture); and the processor share of the idle main window at 2 next to 1.
// Needs an X display whose screen holds 1856 x 800 (bench/run_scale_bench.sh).
#include <allegro.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <xalleg.h>

#include "app/editor.h"
#include "app/main_window.h"
#include "gui/dialog_runner.h"
#include "gui/scaled_screen.h"

namespace {

using steady = std::chrono::steady_clock;

// Processor time of the whole process, all threads, in seconds.
double cpu_seconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits until the X server has handled every request so far.
void sync_display()
{
    XLOCK();
    if (_xwin.display) XSync(_xwin.display, False);
    XUNLOCK();
}

// Milliseconds per step that draws every entry of the main window and shows the picture, the
// mean of rounds steps; with sync, each step also waits for the X server.
double redraw_ms(int rounds, bool sync)
{
    sync_display();
    const steady::time_point start = steady::now();
    for (int i = 0; i < rounds; i++) {
        for (DIALOG *d = main_dialog; d->proc; d++)
            object_message(d, MSG_DRAW, 0);
        show_drawing();
        if (sync) sync_display();
    }
    return std::chrono::duration<double, std::milli>(steady::now() - start).count() / rounds;
}

// The time at which the idle spell ends, checked by the recorder entry.
steady::time_point spell_end;

// Closes the window when the spell is over.
int spell_proc(int msg, DIALOG *, int)
{
    return msg == MSG_IDLE && steady::now() >= spell_end ? D_CLOSE : D_O_K;
}

// Processor share of one core while the main window idles through run_dialog for seconds.
double idle_share(double seconds)
{
    static DIALOG window[16];
    int n = 0;
    for (DIALOG *d = main_dialog; d->proc && n < 14; d++)
        window[n++] = *d;
    window[n++] = {spell_proc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr};
    window[n]   = {};
    spell_end   = steady::now() + std::chrono::duration_cast<steady::duration>(
                                    std::chrono::duration<double>(seconds));
    const double cpu = cpu_seconds();
    run_dialog(window, 0);
    return (cpu_seconds() - cpu) / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 5.0;
    if (!init_editor(1)) {
        fprintf(stderr, "the editor could not start\n");
        return 1;
    }
    draw_main_window();
    constexpr int ROUNDS = 200;
    double at1 = 0, at1_synced = 0;
    printf("Whole main window drawn and shown, mean of %d steps:\n", ROUNDS);
    for (int s = 1; s <= SCALE_MAX; s++) {
        if (!open_scaled_window(s, false) || screen_scale() != s) {
            printf("  %dx: the window could not be opened\n", s);
            continue;
        }
        redraw_ms(10, true); // warm up
        const double ms = redraw_ms(ROUNDS, false), synced = redraw_ms(ROUNDS, true);
        if (s == 1) {
            at1        = ms;
            at1_synced = synced;
        }
        printf("  %dx (%4d x %3d): %6.3f ms (%5.2f x 1x); waiting for the X server %6.3f ms "
               "(%5.2f x 1x)\n",
               s, PICTURE_W * s, PICTURE_H * s, ms, ms / at1, synced, synced / at1_synced);
    }

    printf("Idle main window, %.0f s each:\n", seconds);
    double idle1 = 0;
    for (int s : {1, 2}) {
        if (!open_scaled_window(s, false)) continue;
        draw_main_window();
        const double share = idle_share(seconds);
        if (s == 1) idle1 = share;
        printf("  %dx: %.2f %% of a core (%.2f x 1x)\n", s, share * 100, share / idle1);
    }
    return 0;
}
END_OF_MAIN()
