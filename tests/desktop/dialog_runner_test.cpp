// The pacing clock and the modal dialog runner, in this process's own Allegro window.
#include <gtest/gtest.h>

#include <allegro.h>
#include <chrono>

#include "gui/dialog_runner.h"
#include "gui/pacing_clock.h"
#include "platform/monotonic_clock.h"

#include "harness.h"

namespace {

using std::chrono::steady_clock;

// Milliseconds that f takes.
template <typename F> double time_ms(F f)
{
    auto start = steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(steady_clock::now() - start).count();
}

// One Allegro window for the whole binary, with keyboard, timers and the pacing clock.
class Runner : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(allegro_init(), 0) << allegro_error;
        install_timer();
        install_keyboard();
        install_mouse();
        ASSERT_EQ(pacing_timer_start(), 0);
        set_color_depth(desktop_color_depth());
        ASSERT_EQ(set_gfx_mode(GFX_AUTODETECT_WINDOWED, 464, 200, 0, 0), 0) << allegro_error;
        set_window_title("Tarvo Commentary Editor - runner test");
        init_gui_look();
    }
    // Allegro leaves before the virtual display does.
    static void TearDownTestSuite() { allegro_exit(); }
};

TEST_F(Runner, WaitOfTenTakesTwentyTicksAboutTenMilliseconds)
{
    // Use up what is stored, then time waits from an empty store.
    pacing_wait(PACING_MAX_TICKS / 2);
    pacing_wait(1);
    double total = time_ms([] {
        for (int i = 0; i < 50; i++)
            pacing_wait(10);
    });
    // Twenty ticks of about 0.5 ms each; a late step stores the ticks it missed, and they
    // shorten the next, but a machine that holds the thread back for longer than the store
    // covers makes the average longer. Ten ticks (5 ms) or a busy return would fall well below;
    // the deadlines themselves are checked to the nanosecond by the unit tests, so the upper
    // bound only catches a clock off by a factor.
    EXPECT_GE(total / 50, 8.0);
    EXPECT_LT(total / 50, 100.0);
}

TEST_F(Runner, AnIdleSpellStoresExactlyOneHundredTicks)
{
    rest(120);
    EXPECT_EQ(pacing_ticks_stored(), PACING_MAX_TICKS);
    // Stored ticks serve the next waits at once until the backlog is used up: a wait of 50
    // units sleeps to no later than now. (Timing it would measure the machine's load.)
    const int64_t now = monotonic_now_ns();
    EXPECT_LE(pacing_take(&pacing_clock, now, 50), now);
    EXPECT_EQ(pacing_clock.stored, 0);
}

TEST_F(Runner, NonPositiveWaitsOnlyYield)
{
    rest(120);
    for (int n : {0, -1, -1000}) {
        // A yield, which a loaded machine can stretch to tens of milliseconds, but no sleep.
        EXPECT_LT(time_ms([n] { pacing_wait(n); }), 250.0) << n;
        EXPECT_EQ(pacing_ticks_stored(), PACING_MAX_TICKS) << "took ticks for " << n;
    }
}

TEST_F(Runner, WithoutTheTimerEveryWaitIsOneYield)
{
    pacing_timer_running = 0;
    int before           = pacing_ticks_stored();
    double taken         = time_ms([] { pacing_wait(1000); });
    pacing_timer_running = 1;
    // A yield, not a second's sleep.
    EXPECT_LT(taken, 250.0);
    EXPECT_GE(pacing_ticks_stored(), before) << "a clock that is not running never takes ticks";
}

// Steps seen by the recorder entry, and what it does on its first step.
int idle_steps;
void (*first_step)();

// A dialog entry that acts once and closes the dialog after a few steps.
int recorder_proc(int msg, DIALOG *, int)
{
    if (msg != MSG_IDLE) return D_O_K;
    if (idle_steps++ == 0 && first_step) first_step();
    return idle_steps > 5 ? D_CLOSE : D_O_K;
}

DIALOG recorder_dialog[] = {
    {d_box_proc, 0, 0, 464, 200, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
    {recorder_proc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
};

TEST_F(Runner, KeysHeldAtTheCloseCountAsReleasedButModifiersKeepTheirState)
{
    idle_steps = 0;
    first_step = [] {
        for (int k : {KEY_A, KEY_ENTER, KEY_SPACE})
            key[k] = 1;
        for (int k : {KEY_LSHIFT, KEY_RSHIFT, KEY_LCONTROL, KEY_RCONTROL, KEY_ALT, KEY_ALTGR})
            key[k] = 1;
        simulate_keypress((KEY_B << 8) | 'b');
    };
    run_dialog(recorder_dialog, 0);
    EXPECT_FALSE(key[KEY_A] || key[KEY_ENTER] || key[KEY_SPACE]);
    for (int k : {KEY_LSHIFT, KEY_RSHIFT, KEY_LCONTROL, KEY_RCONTROL, KEY_ALT, KEY_ALTGR})
        EXPECT_TRUE(key[k]) << "modifier " << k;
    EXPECT_FALSE(keypressed()) << "the key buffer is empty";
    for (int k : {KEY_LSHIFT, KEY_RSHIFT, KEY_LCONTROL, KEY_RCONTROL, KEY_ALT, KEY_ALTGR})
        key[k] = 0;
}

TEST_F(Runner, EscapeEndsARunWithMinusOne)
{
    idle_steps = 0;
    first_step = [] { simulate_keypress((KEY_ESC << 8) | 27); };
    EXPECT_EQ(run_dialog(recorder_dialog, 0), -1);
    first_step = nullptr;
    EXPECT_EQ(run_dialog(recorder_dialog, 0), 1) << "closed by the recorder entry";
}

TEST_F(Runner, StepsAreAtLeastTenMillisecondsApartOnceTheBacklogIsUsed)
{
    pacing_wait(PACING_MAX_TICKS / 2);
    idle_steps   = 0;
    first_step   = nullptr;
    double taken = time_ms([] { run_dialog(recorder_dialog, 0); });
    // Six steps, five waits between them; the benchmark measures the steady period.
    EXPECT_GE(taken / 5, 8.0);
}

} // namespace
