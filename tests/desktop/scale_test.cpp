// The window at 2x and 3x: every window of the editor is its 1x picture enlarged pixel for
// pixel, clicks, keys and drops do at 2x what they do at 1x, and the scale follows Xft.dpi and
// gives way to a screen too small for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editor_layout.h"
#include "harness.h"
#include "tags_font_pixels.h"

namespace {

namespace fs = std::filesystem;
using desktop::App;
using desktop::CLIP_LIST_X;
using desktop::EVENT_LIST_X;
using desktop::LIST_TOP;
using desktop::NAVY;
using desktop::poll_until;
using desktop::ROW_HEIGHT;
using desktop::settled;

// Screen 0 holds the window at 3x (1392 x 600); screen 1, a common laptop's, only at 2x.
const bool screens_chosen = [] {
    desktop::xvfb_screens[0] = "1400x700x24";
    desktop::xvfb_screens[1] = "1024x768x24";
    return true;
}();

// clang-format off
constexpr int      PICTURE_W   = 464;
constexpr int      PICTURE_H   = 200;
constexpr uint32_t FACE        = 0xC0C0C0;
constexpr int      DROP_X      = CLIP_LIST_X + 60;
constexpr int      DROP_Y      = LIST_TOP + 80;
const std::string  TITLE       = "Tarvo Commentary Editor - ";
const std::string  TAGS[3]     = {"Русский: Съешь же ещё этих", "Українська: Ґанок їжак є",
                                  "Қазақ әліпбиі: ғ қ ң ө ұ ү һ"};
// clang-format on

// The 1x picture, every pixel an s x s square.
std::vector<uint32_t> enlarged(const std::vector<uint32_t> &picture, int s)
{
    std::vector<uint32_t> big;
    if (picture.size() != static_cast<size_t>(PICTURE_W) * PICTURE_H) return big;
    big.reserve(picture.size() * s * s);
    for (int y = 0; y < PICTURE_H * s; y++)
        for (int x = 0; x < PICTURE_W * s; x++)
            big.push_back(picture[(y / s) * PICTURE_W + x / s]);
    return big;
}

// The picture's pixels in a window at scale s: the top left pixel of every square.
std::vector<uint32_t> shrunk(const std::vector<uint32_t> &window, int s)
{
    std::vector<uint32_t> picture;
    if (window.size() != static_cast<size_t>(PICTURE_W) * PICTURE_H * s * s) return picture;
    for (int y = 0; y < PICTURE_H; y++)
        for (int x = 0; x < PICTURE_W; x++)
            picture.push_back(window[(y * s) * PICTURE_W * s + x * s]);
    return picture;
}

// The pixel of the picture at x, y in a window at scale s.
uint32_t picture_pixel(App &app, int s, int x, int y)
{
    return app.pixel(x * s + s / 2, y * s + s / 2);
}

// Whether event row row is the one selected.
bool event_selected(App &app, int s, int row)
{
    return picture_pixel(app, s, EVENT_LIST_X + 150, LIST_TOP + row * ROW_HEIGHT + 4) == NAVY;
}

// A commentary with Cyrillic tags, in folder.
std::string cyrillic_commentary(const std::string &folder)
{
    const std::string path = folder + "/tags.tc";
    EXPECT_TRUE(tags_font::write_commentary(path, TAGS));
    return path;
}

// Starts the editor in folder with args, on screen, with env; waits for its title.
std::unique_ptr<App> start(const std::string &folder, std::vector<std::string> args,
                           const std::string &title, int screen = 0,
                           std::vector<std::string> env = {})
{
    desktop::Options options;
    options.workdir = folder;
    options.args    = std::move(args);
    options.screen  = screen;
    options.env     = std::move(env);
    auto app        = App::start(options);
    if (app && !app->wait_title(title)) {
        ADD_FAILURE() << "title " << app->title();
        return nullptr;
    }
    return app;
}

// One window of the editor: the keys that open it from the main window, what shows it is up
// (in picture pixels), and the keys that close it.
struct VIEW {
    const char *name;
    std::vector<const char *> keys;
    std::function<bool(App &, int)> up;
    const char *close;
};

// A grab of the window once it shows expected (empty: once it holds still). A window with an
// edit field shows one of two pictures, the caret's blink on or off: it comes within a blink.
std::vector<uint32_t> shown(App &app, const std::vector<uint32_t> &expected)
{
    if (expected.empty()) return settled(app);
    std::vector<uint32_t> now;
    poll_until([&] { return (now = app.grab()) == expected; }, 3000);
    return now;
}

// Grabs each window of the editor at scale s, in the order of views, the main window first,
// and writes their screenshots as scale<s>_<name>. With at1, the grabs at scale 1, each grab
// is taken once the window shows that picture enlarged, or after a few seconds.
std::vector<std::vector<uint32_t>> tour(App &app, int s, const std::vector<VIEW> &views,
                                        const std::vector<std::vector<uint32_t>> &at1 = {})
{
    auto expected = [&](size_t i) {
        return i < at1.size() ? enlarged(at1[i], s) : std::vector<uint32_t>();
    };
    std::vector<std::vector<uint32_t>> grabs;
    if (!poll_until([&] { return event_selected(app, s, 0); })) return grabs;
    const std::vector<uint32_t> main = settled(app);
    grabs.push_back(shown(app, expected(0)));
    app.screenshot("scale" + std::to_string(s) + "_main_window");
    for (const VIEW &view : views) {
        // A key pressed while one run of the main window ends and the next begins is lost;
        // the first key is pressed again until the window changes.
        std::vector<uint32_t> before = main;
        for (const char *keys : view.keys) {
            for (int attempt = 0; attempt < 3; attempt++) {
                app.keys(keys);
                if (poll_until([&] { return app.grab() != before; }, 2000)) break;
            }
            before = settled(app);
        }
        if (!poll_until([&] { return view.up(app, s); })) {
            ADD_FAILURE() << view.name << " did not come at scale " << s;
            app.screenshot("scale" + std::to_string(s) + "_" + view.name + "_missing");
            return grabs;
        }
        grabs.push_back(shown(app, expected(grabs.size())));
        app.screenshot("scale" + std::to_string(s) + "_" + view.name);
        if (view.close) app.keys(view.close);
        if (!poll_until([&] { return app.grab() == main; })) {
            ADD_FAILURE() << view.name << " did not close at scale " << s;
            return grabs;
        }
    }
    return grabs;
}

TEST(ScaledWindow, EveryWindowAt2xAnd3xIsThe1xPictureEnlargedPixelForPixel)
{
    const std::string folder = desktop::make_temp_dir("tarvo-scale");
    const std::string file   = cyrillic_commentary(folder);
    auto title_bar           = [](int x, int y) {
        return [x, y](App &app, int s) { return picture_pixel(app, s, x, y) == NAVY; };
    };
    // The About box stands over the clip list's white middle.
    auto box_up = [](App &app, int s) { return picture_pixel(app, s, 232, 100) == FACE; };
    const std::vector<VIEW> views = {
        {"file_menu", {"alt+f"}, [](App &, int) { return true; }, "Escape"},
        {"tags_window",
         {"alt+f", "t"},
         title_bar(tags_font::TITLE_BAR_X, tags_font::TITLE_BAR_Y),
         "Escape"},
        {"help_window", {"alt+h", "m"}, title_bar(400, 6), "Escape"},
        {"about_box", {"alt+h", "a"}, box_up, "Return"},
    };

    std::vector<std::vector<uint32_t>> at1;
    for (int s = 1; s <= 3; s++) {
        SCOPED_TRACE("scale " + std::to_string(s));
        auto app = start(folder, {"--scale", std::to_string(s), file}, TITLE + file);
        ASSERT_TRUE(app);
        EXPECT_EQ(app->width(), PICTURE_W * s);
        EXPECT_EQ(app->height(), PICTURE_H * s);
        const std::vector<std::vector<uint32_t>> grabs = tour(*app, s, views, at1);
        ASSERT_EQ(grabs.size(), views.size() + 1);
        if (s == 1) {
            at1 = grabs;
            continue;
        }
        for (size_t i = 0; i < grabs.size(); i++) {
            const char *name = i == 0 ? "main_window" : views[i - 1].name;
            EXPECT_EQ(desktop::pixels_changed(grabs[i], enlarged(at1[i], s)), 0) << name;
        }
    }
}

// Makes a 16-bit mono WAV file of a tenth of a second in folder.
std::string sound(const std::string &folder)
{
    const std::string path = folder + "/tone.wav";
    EXPECT_EQ(
        desktop::run_command("sox -D -r 8000 -n -b 16 -c 1 '" + path + "' synth 800s sine 440"), 0);
    return path;
}

// Clicks, quick taps, keys and drops on the editor at scale s, then Save: the file it saves.
std::string session(int s)
{
    const std::string folder = desktop::make_temp_dir("tarvo-scale-session");
    const std::string file   = cyrillic_commentary(folder);
    const std::string wav    = sound(folder);
    auto app                 = start(folder, {"--scale", std::to_string(s), file}, TITLE + file);
    if (!app) return "";
    auto at    = [s](int x) { return x * s + s / 2; };
    auto row_y = [&](int row) { return at(LIST_TOP + row * ROW_HEIGHT + 4); };
    auto clips = [&] { return desktop::clip_rows(shrunk(app->grab(), s)); };
    auto drop  = [&](int rows) {
        EXPECT_EQ(desktop::drag_onto(*app, "text/uri-list", desktop::uri_list({wav}), at(DROP_X),
                                      at(DROP_Y)),
                   "taken");
        EXPECT_TRUE(poll_until([&] { return clips() == rows; })) << clips() << " clips shown";
    };

    EXPECT_TRUE(poll_until([&] { return event_selected(*app, s, 0); }));
    app->click(at(EVENT_LIST_X + 40), row_y(3));
    EXPECT_TRUE(poll_until([&] { return event_selected(*app, s, 3); }));
    drop(1);
    app->quick_click(at(EVENT_LIST_X + 40), row_y(5));
    EXPECT_TRUE(poll_until([&] { return event_selected(*app, s, 5); }));
    drop(1);
    // The keyboard goes where the pointer rests (the drop left it over the clip list).
    app->move(at(EVENT_LIST_X + 40), row_y(12));
    app->keys("Down");
    EXPECT_TRUE(poll_until([&] { return event_selected(*app, s, 6); }));
    drop(1);
    drop(2);
    app->click(at(CLIP_LIST_X + 40), row_y(0));
    EXPECT_TRUE(poll_until(
        [&] { return picture_pixel(*app, s, CLIP_LIST_X + 150, LIST_TOP + 4) == NAVY; }));
    app->click(at(desktop::BUTTON_X), at(desktop::DELETE_Y));
    EXPECT_TRUE(poll_until([&] { return clips() == 1; })) << "Delete took one clip";

    const std::string before             = desktop::read_file(file);
    const std::vector<uint32_t> unopened = settled(*app);
    app->keys("alt+f");
    EXPECT_TRUE(poll_until([&] { return app->grab() != unopened; })) << "the File menu";
    app->keys("s");
    EXPECT_TRUE(poll_until([&] { return desktop::read_file(file) != before; })) << "saved";
    app->screenshot("scale" + std::to_string(s) + "_session");
    const std::string saved = desktop::read_file(file);
    fs::remove_all(folder);
    return saved;
}

TEST(ScaledWindow, ClicksKeysAndDropsAt2xSaveTheSameFileAsAt1x)
{
    const std::string at1 = session(1);
    const std::string at2 = session(2);
    EXPECT_FALSE(at1.empty());
    EXPECT_TRUE(at1 == at2) << "the files differ: " << at1.size() << " and " << at2.size()
                            << " bytes";
}

TEST(ScaledWindow, FollowsXftDpiAndGivesWayToAScreenTooSmall)
{
    const std::string folder = desktop::make_temp_dir("tarvo-scale-desktop");
    const std::string xrdb   = "DISPLAY=" + desktop::display_name() + " xrdb";
    ASSERT_EQ(desktop::run_command("echo 'Xft.dpi: 192' | " + xrdb + " -merge"), 0);
    auto app = start(folder, {}, TITLE + "Untitled");
    EXPECT_EQ(desktop::run_command(xrdb + " -remove"), 0);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->width(), 928);
    EXPECT_EQ(app->height(), 400);
    app.reset();

    // 1392 x 600 does not fit 1024 x 768; 928 x 400 does.
    app = start(folder, {}, TITLE + "Untitled", 1, {"TARVO_SCALE=3"});
    ASSERT_TRUE(app);
    EXPECT_EQ(app->width(), 928);
    EXPECT_EQ(app->height(), 400);
    EXPECT_TRUE(poll_until([&] { return event_selected(*app, 2, 0); }));
    app->screenshot("scale_small_screen");
}

} // namespace
