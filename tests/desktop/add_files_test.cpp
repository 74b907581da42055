// Add with many files and with every sound format, as the user meets it: the real GTK chooser
// with several files chosen at once, the alert that names what was refused, the progress box
// of a long batch, and the clips that FLAC, Ogg Vorbis and 24-bit and float WAV files become.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor_layout.h"
#include "harness.h"
#include "saved_clips.h"

namespace {

namespace fs = std::filesystem;
using desktop::ADD_Y;
using desktop::App;
using desktop::BUTTON_X;
using desktop::CLIP_LIST_X;
using desktop::clip_rows;
using desktop::EVENT_LIST_X;
using desktop::LIST_TOP;
using desktop::NAVY;
using desktop::pixels_changed;
using desktop::poll_until;
using desktop::saved_clips;
using desktop::saved_lengths;
using desktop::WINDOW_W;

// clang-format off
const std::string  TITLE         = "Tarvo Commentary Editor - ";
constexpr uint32_t FACE          = 0xC0C0C0;
constexpr int      BATCH         = 40;      // files of the long batch, of SECONDS each:
constexpr int      SECONDS       = 30;      // some seconds' work for the editor
constexpr int      BAR_X         = WINDOW_W / 2 - 90;  // a block of the progress bar
constexpr int      BAR_Y         = 106;
// clang-format on

class AddFiles : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override
    {
        dir = desktop::make_temp_dir("tarvo-add-files");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }

    // Makes a sound file with sox: frames frames at rate frames per second, in the form the
    // options give ("-b 16", "-b 24", "-e floating-point -b 32", with "-c 2" for stereo; an
    // extension of ".flac" or ".ogg" gives those formats).
    std::string sound(const std::string &name, int frames, const std::string &form = "-b 16",
                      int rate = 8000)
    {
        const std::string path = dir + "/" + name;
        const std::string made = dir + "/made" + fs::path(name).extension().string();
        EXPECT_EQ(0, desktop::run_command("sox -D -r " + std::to_string(rate) + " -n " + form +
                                          " '" + made + "' synth " + std::to_string(frames) +
                                          "s sine 440 vol 0.5"));
        fs::rename(made, path);
        return path;
    }

    // Starts the editor in dir, where the choosers open, and waits for its first event.
    std::unique_ptr<App> start_editor()
    {
        desktop::Options options;
        options.workdir = dir;
        options.manual  = false;
        auto app        = App::start(options);
        if (!app) return app;
        const bool ready =
            poll_until([&] { return app->pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; });
        return ready ? std::move(app) : nullptr;
    }

    // Saves the commentary under path through Save As and its chooser.
    static bool save_as(App &app, const std::string &path)
    {
        const std::vector<uint32_t> before = app.grab();
        app.keys("alt+f");
        if (!poll_until([&] { return pixels_changed(app.grab(), before) > 0; })) return false;
        app.keys("a");
        return app.answer_chooser("Save Commentary As", path) && app.wait_title(TITLE + path);
    }

    // Waits until a box stands over the main window's middle: face colour where the clip
    // list's white is.
    static bool box_shown(App &app)
    {
        if (!poll_until([&] { return app.pixel(CLIP_LIST_X + 80, 96) == FACE; })) return false;
        desktop::settled(app);
        return true;
    }
};

// Twelve files chosen at once in the real chooser land in natural name order, a name in capitals
// among them (the filter matches any case); the damaged one is named in one alert and the rest
// are added, a 24-bit file read like the others.
TEST_F(AddFiles, TwelveChosenAtOnceLandInNaturalNameOrder)
{
    std::vector<unsigned long> expected;
    for (int i = 12; i >= 1; i--) {
        const std::string name = i == 7 ? "TAKE-7.WAV" : "take-" + std::to_string(i) + ".wav";
        if (i == 5)
            desktop::write_file(dir + "/" + name, "RIFF, but no sound\n");
        else
            sound(name, 100 * i, i == 9 ? "-b 24" : "-b 16");
    }
    for (int i = 1; i <= 12; i++)
        if (i != 5) expected.push_back(100 * i);
    sound("take.flac", 50); // not a WAV file: the chooser's first filter hides it
    auto app = start_editor();
    ASSERT_TRUE(app);

    app->click(BUTTON_X, ADD_Y);
    ASSERT_TRUE(app->choose_all("Select Sound File"));
    ASSERT_TRUE(box_shown(*app)) << "the alert naming take-5.wav";
    app->screenshot("add_files_refused");
    app->keys("Return");
    ASSERT_TRUE(poll_until([&] { return clip_rows(app->grab()) == 11; }));
    EXPECT_TRUE(app->wait_title("*" + TITLE + "Untitled"));

    ASSERT_TRUE(save_as(*app, dir + "/twelve.tc"));
    EXPECT_EQ(expected, saved_lengths(dir + "/twelve.tc"));
}

// FLAC, Ogg Vorbis, 24-bit and floating-point WAV files become through Add the very clips that
// tarvo-commentary add makes of them; so does an 8-bit WAV file, read the editor's own way.
TEST_F(AddFiles, EveryFormatGivesTheClipThatTheToolMakes)
{
    const std::vector<std::string> files = {
        sound("a.flac", 800),         sound("b.ogg", 900),
        sound("c.wav", 700, "-b 24"), sound("d.wav", 600, "-e floating-point -b 32"),
        sound("e.wav", 500, "-b 8"),
    };
    auto app = start_editor();
    ASSERT_TRUE(app);
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const int rows = clip_rows(app->grab());
        app->click(BUTTON_X, ADD_Y);
        ASSERT_TRUE(app->answer_chooser("Select Sound File", file));
        ASSERT_TRUE(poll_until([&] { return clip_rows(app->grab()) == rows + 1; }));
    }
    ASSERT_TRUE(save_as(*app, dir + "/editor.tc"));

    std::string command = std::string("'") + TARVO_TOOL_PATH + "' new '" + dir + "/tool.tc' && '" +
                          TARVO_TOOL_PATH + "' add '" + dir + "/tool.tc' 1";
    for (const std::string &file : files)
        command += " '" + file + "'";
    ASSERT_EQ(0, desktop::run_command(command + " > /dev/null 2>&1"));

    const std::vector<desktop::SAVED_CLIP> editor = saved_clips(dir + "/editor.tc"),
                                           tool   = saved_clips(dir + "/tool.tc");
    ASSERT_EQ(files.size(), editor.size());
    ASSERT_EQ(files.size(), tool.size());
    for (size_t i = 0; i < files.size(); i++) {
        EXPECT_TRUE(editor[i] == tool[i]) << files[i];
        EXPECT_GT(editor[i].len, 0u) << files[i];
    }
}

// A batch that runs longer than half a second shows its progress; Escape stops it after the
// file at hand and keeps what was added.
TEST_F(AddFiles, ALongBatchShowsItsProgressAndEscapeStopsIt)
{
    std::vector<std::string> files;
    for (int i = 1; i <= BATCH; i++)
        files.push_back(
            sound("take-" + std::to_string(i) + ".flac", SECONDS * 44100, "-b 16 -c 2", 44100));
    auto app = start_editor();
    ASSERT_TRUE(app);

    // The drop hands the files over; the box stands over the window's middle, its bar navy.
    const std::string said = desktop::drag_onto(*app, "text/uri-list", desktop::uri_list(files),
                                                CLIP_LIST_X + 60, LIST_TOP + 120);
    EXPECT_EQ("taken", said);
    ASSERT_TRUE(poll_until([&] { return app->pixel(BAR_X, BAR_Y) == NAVY; })) << "no progress box";
    app->screenshot("add_files_progress");
    app->keys("Escape");
    ASSERT_TRUE(poll_until([&] { return app->pixel(BAR_X, BAR_Y) != NAVY; }));
    ASSERT_TRUE(app->wait_title("*" + TITLE + "Untitled")) << "what was added is kept";
    const std::vector<uint32_t> after = desktop::settled(*app);
    const int rows                    = clip_rows(after);
    EXPECT_GT(rows, 0);
    EXPECT_EQ(app->title(), "*" + TITLE + "Untitled");

    ASSERT_TRUE(save_as(*app, dir + "/stopped.tc"));
    const size_t kept = saved_lengths(dir + "/stopped.tc").size();
    EXPECT_GE(kept, static_cast<size_t>(rows));
    EXPECT_LT(kept, static_cast<size_t>(BATCH)) << "Escape stopped the batch";
}

} // namespace
