// Clicks with no hold, as automation tools and remote-desktop clients send them: the press
// and the release reach the editor together, between two steps of its dialog.
#include <gtest/gtest.h>

#include "editor_layout.h"
#include "harness.h"

namespace {

using desktop::ADD_Y;
using desktop::App;
using desktop::BUTTON_X;
using desktop::EVENT_LIST_X;
using desktop::LIST_TOP;
using desktop::NAVY;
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

    for (int i = 0; i < TRIES; i++) {
        SCOPED_TRACE(i);
        app->quick_click(BUTTON_X, ADD_Y);
        ASSERT_TRUE(app->answer_chooser("Select Sound File", "")) << "try " << i;
    }
    EXPECT_EQ(app->title(), "Tarvo Commentary Editor - Untitled") << "nothing was added";
}

} // namespace
