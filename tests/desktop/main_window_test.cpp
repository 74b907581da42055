// The editor as a user first meets it: its window, title, event list, and the ways out.
#include <cstdlib>
#include <gtest/gtest.h>

#include "harness.h"

namespace {

using desktop::App;

constexpr uint32_t NAVY = 0x000080;

// Event list rows: one line of the 8x8 font each, inside the list's 2-pixel bevel.
constexpr int EVENT_LIST_X   = 16;
constexpr int EVENT_LIST_TOP = 32 + 2;
constexpr int ROW_HEIGHT     = 8;

// Whether the row at index shows the navy selection band.
bool row_selected(App &app, int index)
{
    return app.pixel(EVENT_LIST_X + 150, EVENT_LIST_TOP + index * ROW_HEIGHT + 4) == NAVY;
}

// Whether the row at index has any dark (text) pixels on a light background, or light pixels
// on the selection band.
bool row_has_text(const std::vector<uint32_t> &pixels, int index)
{
    int top = EVENT_LIST_TOP + index * ROW_HEIGHT;
    for (int y = top; y < top + ROW_HEIGHT; y++)
        for (int x = EVENT_LIST_X + 4; x < EVENT_LIST_X + 140; x++) {
            uint32_t p = pixels[y * 464 + x];
            if (p == 0x000000 || p == 0xFFFFFF) {
                uint32_t background = pixels[(top)*464 + EVENT_LIST_X + 150];
                if (p != background) return true;
            }
        }
    return false;
}

TEST(MainWindow, OpensUntitledWithTheTenEventsAndTheFirstSelected)
{
    auto app = App::start();
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->wait_title("Tarvo Commentary Editor - Untitled"));
    ASSERT_TRUE(desktop::poll_until([&] { return row_selected(*app, 0); }));
    // The first row is drawn before the others: the rows are read once the picture holds still.
    std::vector<uint32_t> pixels = desktop::settled(*app);
    app->screenshot("main_window");
    ASSERT_EQ(pixels.size(), 464u * 200u) << "the window is 464 x 200";
    for (int row = 0; row < 10; row++)
        EXPECT_TRUE(row_has_text(pixels, row)) << "event row " << row;
    EXPECT_FALSE(row_has_text(pixels, 10)) << "only ten events";
    for (int row = 1; row < 10; row++)
        EXPECT_FALSE(row_selected(*app, row)) << row;
}

TEST(MainWindow, ClickingAnEventSelectsIt)
{
    auto app = App::start();
    ASSERT_TRUE(app);
    ASSERT_TRUE(desktop::poll_until([&] { return row_selected(*app, 0); }));
    app->click(EVENT_LIST_X + 40, EVENT_LIST_TOP + 8 * ROW_HEIGHT + 4);
    EXPECT_TRUE(desktop::poll_until([&] { return row_selected(*app, 8); }));
    EXPECT_FALSE(row_selected(*app, 0));
    app->screenshot("main_window_water_hazard");
}

// Waits until the quit prompt covers the middle of the window.
bool prompt_shown(App &app, uint32_t before)
{
    return desktop::poll_until([&] { return app.pixel(232, 100) != before; });
}

TEST(MainWindow, EscapeAsksToQuitNoKeepsRunningYesEnds)
{
    auto app = App::start();
    ASSERT_TRUE(app);
    ASSERT_TRUE(desktop::poll_until([&] { return row_selected(*app, 0); }));
    uint32_t middle = app->pixel(232, 100);

    app->keys("Escape");
    ASSERT_TRUE(prompt_shown(*app, middle));
    app->screenshot("quit_prompt");
    app->keys("Escape"); // Escape answers No
    EXPECT_TRUE(desktop::poll_until([&] { return app->pixel(232, 100) == middle; }));
    EXPECT_EQ(app->wait_exit(300), -1) << "No keeps the editor running";

    app->keys("Escape");
    ASSERT_TRUE(prompt_shown(*app, middle));
    app->keys("Return"); // Enter answers Yes
    EXPECT_EQ(app->wait_exit(5000), 0);
}

TEST(MainWindow, FileExitAsksToQuitAndYesEnds)
{
    auto app = App::start();
    ASSERT_TRUE(app);
    ASSERT_TRUE(desktop::poll_until([&] { return row_selected(*app, 0); }));
    uint32_t middle     = app->pixel(232, 100);
    uint32_t under_menu = app->pixel(30, 60); // inside the event list, where the menu drops

    app->keys("alt+f");
    ASSERT_TRUE(desktop::poll_until([&] { return app->pixel(30, 60) != under_menu; }));
    app->screenshot("file_menu");
    EXPECT_EQ(app->pixel(3, 3), NAVY) << "the open menu's title is highlighted";
    app->keys("x");
    ASSERT_TRUE(prompt_shown(*app, middle));
    EXPECT_NE(app->pixel(3, 3), NAVY) << "the bar is plain again while the command runs";
    app->keys("Return");
    EXPECT_EQ(app->wait_exit(5000), 0);
}

TEST(MainWindow, WithoutADisplayStartUpFailsWithAMessage)
{
    std::string log = desktop::make_temp_dir("tarvo-nodisplay");
    int status = desktop::run_command("cd '" + log + "' && env -u DISPLAY HOME='" + log + "' '" +
                                      TARVO_EDITOR_FOR_TESTS + "' 2>'" + log + "/err'");
    EXPECT_EQ(status, 255);
    EXPECT_EQ(desktop::read_file(log + "/err").rfind("Can't initialise Allegro: ", 0), 0u)
        << desktop::read_file(log + "/err");
}

} // namespace
