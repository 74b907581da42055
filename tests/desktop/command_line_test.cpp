// The editor started with a file, or with a command line it does not take: the file opens as
// File -> Open would open it, a file that can't be read is reported over an untitled
// commentary, and a wrong command line ends with the usage line before any window opens.
#include <allegro.h>
#include <gtest/gtest.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "editor_layout.h"
#include "harness.h"

namespace {

using desktop::App;
using desktop::BOX_AREA;
using desktop::CLIP_LIST_X;
using desktop::LIST_TOP;
using desktop::NAVY;
using desktop::pixels_changed;
using desktop::poll_until;
using desktop::ROW_HEIGHT;
using desktop::settled;
using desktop::WINDOW_W;

const std::string TITLE     = "Tarvo Commentary Editor - ";
const std::string USAGE     = "usage: tarvo-commentary-editor [--scale N] [--] [FILE.tc]\n"
                              "  --scale N  show the window N times larger (1, 2, 3 or 4)\n";
const std::string BAD_SCALE = "tarvo-commentary-editor: --scale takes a whole number from 1 to 4\n";

// clang-format off
constexpr int ALERT_OK_X = 232;   // the middle of a one-line alert's OK button
constexpr int ALERT_OK_Y = 115;
// clang-format on

// The main window drawn whole, its first event selected, once it has stopped changing.
std::vector<uint32_t> main_window(App &app)
{
    poll_until([&] { return app.pixel(16 + 150, LIST_TOP + 4) == NAVY; });
    return settled(app);
}

// Whether a box stands over the main window: the window is drawn (its first event selected,
// above where a box comes) and differs from the plain main window by more than a box's area.
// A window not drawn yet differs from it too, so the drawing is checked first.
bool alert_over_main_window(App &app, const std::vector<uint32_t> &plain)
{
    const std::vector<uint32_t> pixels = settled(app);
    return pixels[(LIST_TOP + 4) * WINDOW_W + 16 + 150] == NAVY &&
           pixels_changed(pixels, plain) > BOX_AREA;
}

// Whether the first row of the clip list shows text.
bool first_clip_shown(const std::vector<uint32_t> &pixels)
{
    const uint32_t background = pixels[(LIST_TOP + 4) * WINDOW_W + CLIP_LIST_X + 150];
    for (int y = LIST_TOP + 1; y < LIST_TOP + ROW_HEIGHT - 1; y++)
        for (int x = CLIP_LIST_X + 4; x < CLIP_LIST_X + 100; x++)
            if (pixels[y * WINDOW_W + x] != background) return true;
    return false;
}

// Writes a commentary with one short clip in its first event, through the editor's writer.
bool write_commentary(const std::string &path)
{
    static bool installed = false;
    if (!installed) installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    COMMENTARY *commentary = commentary_create();
    SAMPLE *sample         = create_sample(16, 0, 11025, 1000);
    if (!commentary || !sample) return false;
    commentary->events[0].voices[0].sample = sample;
    commentary->events[0].voice_count      = 1;
    const bool written                     = commentary_save(commentary, path.c_str()) != 0;
    commentary_destroy(commentary);
    return written;
}

// Starts the editor in folder with the arguments.
std::unique_ptr<App> start(const std::string &folder, std::vector<std::string> args)
{
    desktop::Options options;
    options.workdir = folder;
    options.args    = std::move(args);
    return App::start(options);
}

TEST(CommandLine, NoArgumentStartsUntitledAndAGoodFileOpensWithItsClips)
{
    const std::string folder = desktop::make_temp_dir("tarvo-command-line");
    ASSERT_TRUE(write_commentary(folder + "/good.tc"));

    auto plain = start(folder, {});
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->wait_title(TITLE + "Untitled"));
    EXPECT_FALSE(first_clip_shown(main_window(*plain)));
    plain.reset();

    struct Case {
        std::string argument, title;
    };
    ASSERT_TRUE(write_commentary(folder + "/-x.tc"));
    const Case cases[] = {
        {"good.tc", TITLE + "good.tc"},
        {folder + "/good.tc", TITLE + folder + "/good.tc"},
        {"-x.tc", TITLE + "-x.tc"}, // after "--"
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {c.argument};
        if (c.argument[0] == '-') args.insert(args.begin(), "--");
        auto app = start(folder, args);
        ASSERT_TRUE(app) << c.argument;
        EXPECT_TRUE(app->wait_title(c.title)) << app->title();
        EXPECT_TRUE(poll_until([&] { return first_clip_shown(app->grab()); }))
            << c.argument << ": the clip of the first event is listed";
        app->screenshot("command_line_good_file");
    }
}

TEST(CommandLine, AFileThatCantBeReadIsReportedOverAnUntitledCommentary)
{
    const std::string folder = desktop::make_temp_dir("tarvo-command-line");
    ASSERT_TRUE(write_commentary(folder + "/good.tc"));
    // The signature's first letter, the first literal behind the packed file's own signature
    // and the LZSS flag byte, changed; and the file cut inside that signature.
    const std::string good = desktop::read_file(folder + "/good.tc");
    ASSERT_EQ(good.substr(5, 8), "Tarvo_tc");
    std::string damaged = good;
    damaged[5]          = 'X';
    desktop::write_file(folder + "/damaged.tc", damaged);
    desktop::write_file(folder + "/cut.tc", good.substr(0, 10));
    desktop::write_file(folder + "/text.tc", "Not a commentary at all.\n");

    auto plain = start(folder, {});
    ASSERT_TRUE(plain);
    const std::vector<uint32_t> untitled = main_window(*plain);
    plain.reset();

    for (const char *file : {"damaged.tc", "cut.tc", "text.tc", "missing.tc"}) {
        auto app = start(folder, {file});
        ASSERT_TRUE(app) << file;
        EXPECT_TRUE(poll_until([&] { return alert_over_main_window(*app, untitled); }))
            << file << ": the failure is shown";
        app->screenshot(std::string("command_line_unreadable_") + file);
        EXPECT_EQ(app->title(), TITLE + "Untitled") << file;
        // Clicked, not answered with Return: the box's button has the keyboard only while the
        // pointer has not left it, and the editor may learn where the pointer rests (outside
        // the box) only after the box came up, which takes the focus off the button.
        app->click(ALERT_OK_X, ALERT_OK_Y);
        EXPECT_TRUE(poll_until([&] { return app->grab() == untitled; }))
            << file << ": an untitled, empty commentary after the alert";
        EXPECT_TRUE(app->running());
    }
}

TEST(CommandLine, TwoFilesAnUnknownOptionOrABadScaleGiveTheUsageLinesAndStatusTwo)
{
    const std::string folder = desktop::make_temp_dir("tarvo-command-line");
    ASSERT_TRUE(write_commentary(folder + "/good.tc"));
    const struct {
        std::string arguments, error;
    } lines[] = {
        {"good.tc good.tc", USAGE},
        {"--bogus", USAGE},
        {"-x good.tc", USAGE},
        {"good.tc --bogus", USAGE},
        {"--scale 0", BAD_SCALE + USAGE},
        {"--scale 5 good.tc", BAD_SCALE + USAGE},
        {"--scale=1.5", BAD_SCALE + USAGE},
        {"good.tc --scale", BAD_SCALE + USAGE},
    };
    for (const auto &line : lines) {
        // Bounded, so that an editor that wrongly opens its window can't hold the test up.
        const std::string command = "cd '" + folder + "' && DISPLAY=" + desktop::display_name() +
                                    " timeout 20 '" + TARVO_EDITOR_FOR_TESTS + "' " +
                                    line.arguments + " >out 2>err";
        EXPECT_EQ(desktop::run_command(command), 2) << line.arguments;
        EXPECT_EQ(desktop::read_file(folder + "/err"), line.error) << line.arguments;
        EXPECT_EQ(desktop::read_file(folder + "/out"), "") << line.arguments;
    }

    const std::string help = "cd '" + folder + "' && timeout 20 '" +
                             std::string(TARVO_EDITOR_FOR_TESTS) + "' --help >out 2>err";
    EXPECT_EQ(desktop::run_command(help), 0);
    EXPECT_EQ(desktop::read_file(folder + "/out"), USAGE);
    EXPECT_EQ(desktop::read_file(folder + "/err"), "");
}

} // namespace
