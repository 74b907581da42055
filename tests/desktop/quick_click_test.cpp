// Clicks with no hold, as automation tools and remote-desktop clients send them: the press
// and the release reach the editor together, between two steps of its dialog.
#include <gtest/gtest.h>

#include "editor_layout.h"
#include "harness.h"

namespace {

using desktop::ADD_Y;
using desktop::App;
using desktop::BUTTON_X;
using desktop::CHOOSER_AREA;
using desktop::EVENT_LIST_X;
using desktop::LIST_TOP;
using desktop::NAVY;
using desktop::pixels_changed;
using desktop::poll_until;
using desktop::WINDOW_W;

// clang-format off
constexpr int      TRIES         = 10;
// clang-format on

TEST(QuickClick, OnAddOpensTheChooserEveryTime)
{
    auto app = App::start();
    ASSERT_TRUE(app);
    ASSERT_TRUE(poll_until(
        [&] { return app->grab()[(LIST_TOP + 4) * WINDOW_W + EVENT_LIST_X + 150] == NAVY; }));

    int opened = 0;
    for (int i = 0; i < TRIES; i++) {
        const std::vector<uint32_t> main_window = app->grab();
        app->quick_click(BUTTON_X, ADD_Y);
        if (!poll_until([&] { return pixels_changed(app->grab(), main_window) > CHOOSER_AREA; }))
            continue;
        opened++;
        const std::vector<uint32_t> chooser = app->grab();
        app->keys("Escape");
        ASSERT_TRUE(poll_until([&] { return pixels_changed(app->grab(), chooser) > CHOOSER_AREA; }))
            << "the chooser stays after Escape, try " << i;
    }
    EXPECT_EQ(opened, TRIES);
    EXPECT_EQ(app->title(), "Tarvo Commentary Editor - Untitled") << "nothing was added";
}

} // namespace
