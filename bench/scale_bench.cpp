// The window at a larger scale: a step that redraws the whole main window and shows it, until
// the X server has taken it, at scales 1 to 4 next to the same step at 1, with the time of the
// enlargement alone; and the processor share of the idle main window at 2 next to 1.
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

// Milliseconds per step that draws every entry of the main window and shows the picture,
// waiting each time until the X server has taken it: the mean of rounds steps.
double redraw_ms(int rounds)
{
    sync_display();
    const steady::time_point start = steady::now();
    for (int i = 0; i < rounds; i++) {
        for (DIALOG *d = main_dialog; d->proc; d++)
            object_message(d, MSG_DRAW, 0);
        show_drawing();
        sync_display();
    }
    return std::chrono::duration<double, std::milli>(steady::now() - start).count() / rounds;
}

// Milliseconds that enlarging the whole picture s times takes, alone: the mean of rounds.
double enlarge_ms(int s, int rounds)
{
    BITMAP *from = create_bitmap(PICTURE_W, PICTURE_H);
    BITMAP *to   = create_bitmap(PICTURE_W * s, PICTURE_H * s);
    if (!from || !to) return 0;
    blit(screen, from, 0, 0, 0, 0, PICTURE_W, PICTURE_H);
    const steady::time_point start = steady::now();
    for (int i = 0; i < rounds; i++)
        enlarge_rows(from, to, 0, PICTURE_H, s);
    const double ms =
        std::chrono::duration<double, std::milli>(steady::now() - start).count() / rounds;
    destroy_bitmap(to);
    destroy_bitmap(from);
    return ms;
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
    double at1           = 0;
    printf("Whole main window drawn, shown and taken by the X server, mean of %d steps:\n", ROUNDS);
    for (int s = 1; s <= SCALE_MAX; s++) {
        if (!open_scaled_window(s, false) || screen_scale() != s) {
            printf("  %dx: the window could not be opened\n", s);
            continue;
        }
        redraw_ms(10); // warm up
        const double ms = redraw_ms(ROUNDS);
        if (s == 1) at1 = ms;
        printf("  %dx (%4d x %3d): %6.3f ms (%5.2f x 1x); the enlargement alone %6.3f ms\n", s,
               PICTURE_W * s, PICTURE_H * s, ms, ms / at1, s > 1 ? enlarge_ms(s, ROUNDS) : 0.0);
    }

    // Alternating spells, so that the machine's other load falls on both alike.
    constexpr int SPELLS = 3;
    printf("Idle main window, %d spells of %.0f s at each scale, alternating:\n", SPELLS, seconds);
    double share[3] = {0, 0, 0};
    for (int spell = 0; spell < SPELLS; spell++)
        for (int s : {1, 2}) {
            if (!open_scaled_window(s, false)) continue;
            draw_main_window();
            share[s] += idle_share(seconds) / SPELLS;
        }
    printf("  1x: %.2f %% of a core\n", share[1] * 100);
    printf("  2x: %.2f %% of a core (%.2f x 1x)\n", share[2] * 100, share[2] / share[1]);
    return 0;
}
END_OF_MAIN()
