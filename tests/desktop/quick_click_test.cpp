// Clicks with no hold, as automation tools and remote-desktop clients send them: the press
// and the release reach the editor together, between two steps of its dialog; and brisk taps
// that follow each other as fast as a double click.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "editor_layout.h"
#include "harness.h"

namespace {

using desktop::ADD_Y;
using desktop::App;
using desktop::BUTTON_X;
using desktop::clip_rows;
using desktop::DELETE_Y;
using desktop::EVENT_LIST_X;
using desktop::LIST_TOP;
using desktop::NAVY;
using desktop::poll_until;
using desktop::WINDOW_W;

// clang-format off
constexpr int      TRIES         = 10;
constexpr int      PAIRS         = 8;     // pairs of taps on Delete
constexpr int      CLIPS         = 2 * PAIRS + 2;
constexpr int      TAP_HOLD      = 10;    // ms a brisk tap holds the button
constexpr int      TAP_GAP       = 60;    // ms between the two taps of a pair
constexpr int      PAIR_GAP      = 500;   // ms between pairs, past the double-click time
// clang-format on

// Writes a commentary whose first event holds count clips of a few frames each.
bool write_clips(const std::string &path, int count)
{
    static bool installed = false;
    if (!installed) installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    COMMENTARY *c = installed ? commentary_create() : nullptr;
    if (!c) return false;
    for (int i = 0; i < count; i++)
        c->events[0].voices[c->events[0].voice_count++].sample = create_sample(8, 0, 11025, 4);
    const int saved = commentary_save(c, path.c_str());
    commentary_destroy(c);
    return saved;
}

TEST(QuickClick, OnAddOpensTheChooserEveryTime)
{
    auto app = App::start();
    ASSERT_TRUE(app);
    ASSERT_TRUE(poll_until(
        [&] { return app->grab()[(LIST_TOP + 4) * WINDOW_W + EVENT_LIST_X + 150] == NAVY; }));

    for (int i = 0; i < TRIES; i++) {
        SCOPED_TRACE(i);
        app->quick_click(BUTTON_X, ADD_Y);
        ASSERT_TRUE(app->answer_chooser("Select Sound File", "")) << "try " << i;
    }
    EXPECT_EQ(app->title(), "Tarvo Commentary Editor - Untitled") << "nothing was added";
}

// A tap that comes while the GUI still waits to tell a double click from a click (some 200 ms
// after the release of the last) is a press of its own, though it lasts less than the 20 ms
// in which Allegro's double-click check looks at the buttons: Delete tapped twice, eight times
// over, takes sixteen clips away.
TEST(QuickClick, TwoBriskTapsOnAButtonAreTwoPresses)
{
    const std::string dir  = desktop::make_temp_dir("tarvo-taps");
    const std::string file = dir + "/clips.tc";
    ASSERT_TRUE(write_clips(file, CLIPS));
    desktop::Options options;
    options.args = {file};
    auto app     = App::start(options);
    ASSERT_TRUE(app);
    ASSERT_TRUE(poll_until([&] { return clip_rows(app->grab()) == CLIPS; }));

    for (int pair = 1; pair <= PAIRS; pair++) {
        app->tap(BUTTON_X, DELETE_Y, TAP_HOLD);
        std::this_thread::sleep_for(std::chrono::milliseconds(TAP_GAP));
        app->tap(BUTTON_X, DELETE_Y, TAP_HOLD);
        int rows = 0;
        ASSERT_TRUE(poll_until([&] { return (rows = clip_rows(app->grab())) == CLIPS - 2 * pair; }))
            << "after pair " << pair << " the list shows " << rows << " clips";
        std::this_thread::sleep_for(std::chrono::milliseconds(PAIR_GAP));
    }
    app->screenshot("quick_click_taps");
    std::filesystem::remove_all(dir);
}

} // namespace
