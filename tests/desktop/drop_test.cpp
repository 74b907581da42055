// Files dragged from a real drag source (a GTK program, as file managers are) and dropped on
// the editor's window: sounds are added, one commentary opens, anything else is refused and
// the source is told so.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "editor_layout.h"
#include "harness.h"
#include "saved_clips.h"

namespace {

namespace fs = std::filesystem;
using desktop::App;
using desktop::CLIP_LIST_X;
using desktop::clip_rows;
using desktop::EVENT_LIST_X;
using desktop::LIST_TOP;
using desktop::NAVY;
using desktop::pixels_changed;
using desktop::poll_until;
using desktop::WINDOW_W;

using desktop::saved_lengths;
using desktop::uri_list;

// clang-format off
constexpr int      DROP_X        = CLIP_LIST_X + 60;
constexpr int      DROP_Y        = LIST_TOP + 80;
const std::string  TITLE         = "Tarvo Commentary Editor - ";
// clang-format on

class Drop : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override
    {
        dir = desktop::make_temp_dir("tarvo-drop");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }

    // Makes a 16-bit mono WAV file of frames frames at 8000 frames per second.
    std::string sound(const std::string &name, int frames)
    {
        const std::string path = dir + "/" + name;
        const std::string made = dir + "/made.wav";
        EXPECT_EQ(0, desktop::run_command("sox -D -r 8000 -n -b 16 -c 1 '" + made + "' synth " +
                                          std::to_string(frames) + "s sine 440"));
        fs::rename(made, path);
        return path;
    }

    // Writes a commentary whose first event holds count clips of 4 frames.
    std::string commentary(const std::string &name, int count)
    {
        saved_lengths(""); // Allegro, for the samples
        const std::string path = dir + "/" + name;
        COMMENTARY *c          = commentary_create();
        for (int i = 0; i < count; i++)
            c->events[0].voices[c->events[0].voice_count++].sample = create_sample(8, 0, 11025, 4);
        EXPECT_TRUE(commentary_save(c, path.c_str()));
        commentary_destroy(c);
        return path;
    }

    // Starts the editor and waits until its first event is selected.
    static std::unique_ptr<App> start_editor()
    {
        auto app = App::start();
        if (!app) return app;
        const bool ready =
            poll_until([&] { return app->pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; });
        return ready ? std::move(app) : nullptr;
    }

    // Drags what a source offers (type, data) onto the editor's clip list; how the source says
    // the drop ended.
    static std::string drag(App &editor, const std::string &type, const std::string &data)
    {
        return desktop::drag_onto(editor, type, data, DROP_X, DROP_Y);
    }

    // Drags files onto the editor.
    static std::string drag_files(App &editor, const std::vector<std::string> &paths)
    {
        return drag(editor, "text/uri-list", uri_list(paths));
    }

    // Waits until the clip list shows rows rows.
    static bool rows_shown(App &app, int rows)
    {
        int shown = -1;
        if (poll_until([&] { return (shown = clip_rows(app.grab())) == rows; })) return true;
        ADD_FAILURE() << "the clip list shows " << shown << " rows, not " << rows;
        return false;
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

    // Waits until a box stands over the main window's middle, away from what it was.
    static bool box_shown(App &app, const std::vector<uint32_t> &under)
    {
        std::vector<uint32_t> last;
        return poll_until([&] {
            std::vector<uint32_t> now = app.grab();
            int changed               = 0;
            for (int y = 70; y < 130; y++)
                for (int x = 120; x < 344; x++)
                    changed += now[y * WINDOW_W + x] != under[y * WINDOW_W + x];
            const bool steady = now == last && changed > 500;
            last              = std::move(now);
            return steady;
        });
    }
};

// Sounds of odd names, one of them not UTF-8, are added in natural name order; the source is
// told that the drop was taken.
TEST_F(Drop, SoundFilesAreAddedInNaturalNameOrder)
{
    const std::vector<std::string> files = {
        sound("take-10.wav", 400),
        sound("take-2.wav", 200),
        sound("my take 100% #1.wav", 100),
        sound("caf\xE9 take-3.wav", 300),
    };
    auto app = start_editor();
    ASSERT_TRUE(app);
    EXPECT_EQ("taken", drag_files(*app, files));
    ASSERT_TRUE(rows_shown(*app, 4));
    EXPECT_TRUE(app->wait_title("*" + TITLE + "Untitled"));
    app->screenshot("drop_sounds");

    ASSERT_TRUE(save_as(*app, dir + "/dropped.tc"));
    EXPECT_EQ((std::vector<unsigned long>{300, 100, 200, 400}), saved_lengths(dir + "/dropped.tc"))
        << "café take-3, my take 100% #1, take-2, take-10";
}

// One commentary opens as File -> Open opens it: at once without unsaved changes, after the
// save-changes question with them, where Cancel keeps what there is.
TEST_F(Drop, OneCommentaryOpensAsOpenOpensIt)
{
    const std::string pack = commentary("PACK.TC", 3), other = commentary("other.tc", 5);
    const std::string tone = sound("tone.wav", 100);
    auto app               = start_editor();
    ASSERT_TRUE(app);

    EXPECT_EQ("taken", drag_files(*app, {pack}));
    EXPECT_TRUE(app->wait_title(TITLE + pack));
    ASSERT_TRUE(rows_shown(*app, 3));

    EXPECT_EQ("taken", drag_files(*app, {tone}));
    ASSERT_TRUE(app->wait_title("*" + TITLE + pack));
    ASSERT_TRUE(rows_shown(*app, 4));
    std::vector<uint32_t> main = desktop::settled(*app);
    EXPECT_EQ("taken", drag_files(*app, {other}));
    ASSERT_TRUE(box_shown(*app, main)) << "the save-changes question";
    app->screenshot("drop_commentary_question");
    app->keys("Escape"); // Cancel
    ASSERT_TRUE(poll_until([&] { return app->grab() == main; }));
    EXPECT_EQ("*" + TITLE + pack, app->title());

    EXPECT_EQ("taken", drag_files(*app, {other}));
    ASSERT_TRUE(box_shown(*app, main));
    app->keys("Tab");
    app->keys("Return"); // Discard
    EXPECT_TRUE(app->wait_title(TITLE + other));
    EXPECT_TRUE(rows_shown(*app, 5));
}

// Text, a folder, a commentary with a sound, two commentaries and a file of no sound's name are
// refused, and so is any drop while a box stands over the window; nothing changes.
TEST_F(Drop, AnythingElseIsRefusedAndChangesNothing)
{
    const std::string tone = sound("tone.wav", 100), pack = commentary("pack.tc", 2);
    const std::string notes = dir + "/notes.txt";
    desktop::write_file(notes, "not a sound\n");
    fs::create_directory(dir + "/takes.wav");
    auto app = start_editor();
    ASSERT_TRUE(app);
    const std::vector<uint32_t> main = desktop::settled(*app);

    const struct {
        const char *what, *type;
        std::string data;
    } cases[] = {
        {"text", "text/plain", "take-2.wav"},
        {"a folder", "text/uri-list", uri_list({dir + "/takes.wav"})},
        {"a commentary and a sound", "text/uri-list", uri_list({pack, tone})},
        {"two commentaries", "text/uri-list", uri_list({pack, pack})},
        {"a file of another kind", "text/uri-list", uri_list({notes})},
        {"a file that is not there", "text/uri-list", uri_list({dir + "/gone.wav"})},
        {"a page's address", "text/uri-list", "https://example.org/take.wav\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ("refused", drag(*app, c.type, c.data));
        EXPECT_EQ(TITLE + "Untitled", app->title());
        EXPECT_EQ(0, clip_rows(app->grab()));
    }

    // The quit question stands over the window: a drop now is refused too.
    app->keys("Escape");
    ASSERT_TRUE(box_shown(*app, main));
    EXPECT_EQ("refused", drag_files(*app, {tone}));
    app->screenshot("drop_refused_under_box");
    app->keys("Escape"); // No
    ASSERT_TRUE(poll_until([&] { return app->grab() == main; }));
    EXPECT_EQ(TITLE + "Untitled", app->title());
    EXPECT_EQ("taken", drag_files(*app, {tone})) << "and taken again once it has gone";
    EXPECT_TRUE(rows_shown(*app, 1));
}

// A source that goes away in the middle of a drag, its files asked for, leaves nothing waiting:
// the editor goes on, and the next drag is taken.
TEST_F(Drop, ASourceThatGoesAwayMidDragLeavesNothingWaiting)
{
    const std::string tone = sound("tone.wav", 100);
    auto app               = start_editor();
    ASSERT_TRUE(app);
    {
        desktop::Options options;
        options.program      = desktop::probe_path("drop_source_probe");
        options.manual       = false;
        options.title_prefix = "Drop source";
        options.args         = {"600", "400", "text/uri-list", uri_list({tone})};
        auto source          = App::start(options);
        ASSERT_TRUE(source);
        desktop::settled(*source);
        app->drag_from(*source, 100, 50, DROP_X, DROP_Y, false);
        kill(source->pid(), SIGKILL);
        ASSERT_GE(source->wait_exit(), 0);
        app->release_button();
    }
    EXPECT_EQ(0, clip_rows(app->grab()));
    EXPECT_EQ("taken", drag_files(*app, {tone}));
    EXPECT_TRUE(rows_shown(*app, 1));
    EXPECT_EQ("*" + TITLE + "Untitled", app->title());
}

} // namespace
