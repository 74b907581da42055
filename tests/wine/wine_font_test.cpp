// The Windows editor's pixels under Wine: Cyrillic tags of a file in the Tags window with the
// same pixels as the Linux editor (the glyphs of the font built into it, drawn here in the
// test), and at a LogPixels of 192 the window at 2x, its picture the 1x picture enlarged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tags_font_pixels.h"
#include "wine_harness.h"

namespace {

namespace fs = std::filesystem;
using desktop::poll_until;
using namespace tags_font;

constexpr int CLIENT_W     = 464;
constexpr int CLIENT_H     = 200;
constexpr uint32_t NAVY    = 0x000080;
constexpr int STARTUP_MS   = 60000; // Wine's first start in a prefix is slow
constexpr int EVENT_LIST_X = 16, LIST_TOP = 32 + 2;

// The Windows editor to test, named by the build; "" when there is none.
std::string editor_exe()
{
    const char *exe = getenv("TARVO_WINE_EDITOR");
    return exe ? exe : "";
}

class WineFont : public ::testing::Test {
  protected:
    fs::path files;

    static void TearDownTestSuite()
    {
        if (wine::prefix().empty()) return;
        wine::stop_prefix();
        fs::remove_all(wine::prefix());
    }

    void SetUp() override
    {
        if (editor_exe().empty()) GTEST_SKIP() << "TARVO_WINE_EDITOR names no Windows editor";
        files = desktop::make_temp_dir("wine-font");
    }

    void TearDown() override
    {
        if (!files.empty()) fs::remove_all(files);
    }
};

TEST_F(WineFont, TagsWindowShowsCyrillicTagsWithTheGlyphsOfTheEditorsFont)
{
    const std::string tags[3] = {"Русский: Съешь же ещё этих", "Українська: Ґанок їжак є",
                                 "Српски: Љубав њива ђак ћуп џеп"};
    const std::string file    = (files / "cyrillic.tc").string();
    ASSERT_TRUE(write_commentary(file, tags));

    desktop::Options options;
    options.window_ms = STARTUP_MS;
    options.args      = {wine::windows_path(file)};
    auto editor       = wine::Program::start(editor_exe(), CLIENT_W, CLIENT_H, options);
    ASSERT_TRUE(editor) << "no Windows editor window under Wine";
    ASSERT_TRUE(editor->wait_title("Tarvo Commentary Editor - " + wine::windows_path(file)))
        << editor->title();
    ASSERT_TRUE(poll_until([&] { return editor->pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; },
                           STARTUP_MS))
        << "the first event is never selected";
    ASSERT_TRUE(editor->wait_keys());
    EXPECT_TRUE(wine::wait_drawn(editor->frame()));

    // File, Tags; under load the editor now and then misses a key, so the menu is asked for
    // again until the Tags window's title bar is up.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; attempt++) {
        const std::vector<uint32_t> before = editor->grab();
        editor->keys("alt+f");
        if (!poll_until([&] { return desktop::pixels_changed(editor->grab(), before) > 500; },
                        5000))
            continue;
        editor->keys("t");
        shown = poll_until([&] { return editor->pixel(TITLE_BAR_X, TITLE_BAR_Y) == NAVY; });
    }
    ASSERT_TRUE(shown) << "the Tags window never opens; the X focus is on "
                       << wine::focus_description();
    EXPECT_TRUE(wine::wait_drawn(editor->frame()));
    const std::vector<uint32_t> window = editor->grab();
    editor->screenshot("wine_tags_window_cyrillic");

    const Drawn caret = draw("^");
    for (int field = 0; field < 3; field++) {
        EXPECT_TRUE(found(window, draw(tags[field]), FIELDS[field]))
            << "field " << field << " does not show " << tags[field];
        EXPECT_FALSE(found(window, caret, FIELDS[field])) << "a '^' in field " << field;
    }
    editor->keys("Escape");
}

// The main window at scale s, drawn whole (its first event selected, its last button's
// black lower edge drawn), once it holds still; empty when it is never drawn whole.
std::vector<uint32_t> main_window(wine::Program &editor, int s)
{
    constexpr int LISTEN_X = 408, LISTEN_BOTTOM = 183;
    if (!poll_until(
            [&] {
                return editor.pixel((EVENT_LIST_X + 150) * s, (LIST_TOP + 4) * s) == NAVY &&
                       editor.pixel(LISTEN_X * s, LISTEN_BOTTOM * s) == 0;
            },
            STARTUP_MS))
        return {};
    wine::wait_drawn(editor.frame());
    return editor.grab();
}

// Sets the LogPixels of the prefix's user (Windows' screen density), or removes it with 0.
bool set_log_pixels(int dpi)
{
    const std::string key = "HKCU\\Control Panel\\Desktop";
    const wine::Result result =
        dpi ? wine::run("reg", {"add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                                std::to_string(dpi), "/f"})
            : wine::run("reg", {"delete", key, "/v", "LogPixels", "/f"});
    return result.status == 0;
}

TEST_F(WineFont, AtALogPixelsOf192TheWindowIsTwiceAsLargeAndItsPictureThe1xEnlarged)
{
    desktop::Options options;
    options.window_ms = STARTUP_MS;
    std::vector<uint32_t> at1;
    {
        auto editor = wine::Program::start(editor_exe(), CLIENT_W, CLIENT_H, options);
        ASSERT_TRUE(editor) << "no Windows editor window under Wine";
        at1 = main_window(*editor, 1);
        ASSERT_FALSE(at1.empty()) << "the first event is never selected";
    } // the editor ends with everything in the prefix
    wine::wait_idle();

    ASSERT_TRUE(set_log_pixels(192));
    // At 192 dpi Wine's frame has borders of other widths: the client area is found by its
    // own X window.
    auto editor =
        wine::Program::start(editor_exe(), CLIENT_W * 2, CLIENT_H * 2, options, STARTUP_MS);
    ASSERT_TRUE(editor) << "no window with a client area of 928 x 400 under Wine";
    ASSERT_FALSE(main_window(*editor, 2).empty()) << "the first event is never selected";
    std::vector<uint32_t> enlarged;
    for (int y = 0; y < CLIENT_H * 2; y++)
        for (int x = 0; x < CLIENT_W * 2; x++)
            enlarged.push_back(at1[(y / 2) * CLIENT_W + x / 2]);
    std::vector<uint32_t> at2;
    EXPECT_TRUE(poll_until([&] { return (at2 = editor->grab()) == enlarged; }))
        << desktop::pixels_changed(at2, enlarged) << " pixels are not the 1x picture's";
    editor->screenshot("wine_main_window_2x");
    editor.reset();
    wine::wait_idle();
    EXPECT_TRUE(set_log_pixels(0));
}

// A WM_DPICHANGED of 192 dpi, as Windows sends when the window moves onto such a monitor,
// opens the window again at 2x, the picture kept and shown enlarged.
TEST_F(WineFont, AMoveToAMonitorOf192DpiShowsTheWindowAt2x)
{
    const fs::path probe = fs::path(editor_exe()).parent_path().parent_path().parent_path() /
                           "tests/wine/probes/density_change_probe.exe";
    ASSERT_TRUE(fs::exists(probe)) << probe;
    const fs::path output = files / "density.txt";
    desktop::Options options;
    options.window_ms = STARTUP_MS;
    options.env       = {"TARVO_DENSITY_OUTPUT=" + wine::windows_path(output.string())};
    auto program      = wine::Program::start(probe.string(), CLIENT_W, CLIENT_H, options);
    ASSERT_TRUE(program) << "no window of the density probe under Wine";
    std::string written;
    EXPECT_TRUE(poll_until(
        [&] {
            written = desktop::read_file(output.string());
            return written.find("end\n") != std::string::npos;
        },
        30000));
    EXPECT_EQ(written, "before 1 464x200\nafter 2 928x400\ndiffering 0\nend\n");
}

} // namespace
