// Undo, redo and the editor's keys as a user meets them in the real window: each key does its
// command, the "*" of the title follows the saved state across a Save, the changed clip is
// selected after an undo, and an editor killed after an undo brings back what it showed.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor_layout.h"
#include "harness.h"
#include "saved_clips.h"

namespace {

using desktop::App;
using desktop::BUTTON_X;
using desktop::CLIP_LIST_X;
using desktop::EVENT_LIST_X;
using desktop::LIST_TOP;
using desktop::NAVY;
using desktop::poll_until;
using desktop::ROW_HEIGHT;
using desktop::settled;

const std::string TITLE       = "Tarvo Commentary Editor - ";
const std::string ADD_CAPTION = "Select Sound File";

// clang-format off
constexpr int  TAGS_BAR_X    = 400;   // the Tags window's navy title bar
constexpr int  TAGS_BAR_Y    = 38;
constexpr auto DOUBLE_CLICK  = std::chrono::milliseconds(400);
// clang-format on

class UndoKeys : public ::testing::Test {
  protected:
    std::string home, files;
    std::unique_ptr<App> app;
    std::chrono::steady_clock::time_point last_click{};

    void SetUp() override
    {
        home  = desktop::make_temp_dir("tarvo-undo-home");
        files = desktop::make_temp_dir("tarvo-undo-files");
        for (const char *sox : {"-r 8000 -b 8 -c 1 one.wav synth 0.05 sine 440",
                                "-r 11025 -b 16 -c 1 two.wav synth 0.08 square 220",
                                "-r 8000 -b 16 -c 2 three.wav synth 0.06 sine 330"})
            ASSERT_EQ(desktop::run_command("cd '" + files + "' && sox -D -n " + sox), 0);
    }

    void TearDown() override
    {
        if (app && getenv("UNDO_DEBUG")) fprintf(stderr, "%s", app->stderr_text().c_str());
    }

    void start(bool sound = false)
    {
        desktop::Options options;
        options.home          = home;
        options.sound_capture = sound;
        app                   = App::start(options);
        ASSERT_TRUE(app);
        ASSERT_TRUE(
            poll_until([&] { return app->pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; }));
        app->move(desktop::WINDOW_W / 2, 198); // keys go to the window under the pointer
    }

    // Whether a box stands in the middle of the window: the clip list's white is covered.
    bool box_shown()
    {
        const std::vector<uint32_t> pixels = settled(*app);
        int covered                        = 0;
        for (int y = 90; y < 180 && !pixels.empty(); y++)
            for (int x = 196; x < 348; x++)
                covered += pixels[y * desktop::WINDOW_W + x] != 0xFFFFFF;
        return covered > 500;
    }
    bool title_is(const std::string &name, bool mark)
    {
        return app->wait_title((mark ? "*" : "") + TITLE + name);
    }
    bool rows(int n)
    {
        return poll_until([&] { return desktop::clip_rows(settled(*app)) == n; });
    }
    bool event_selected(int event)
    {
        return poll_until([&] {
            return app->pixel(EVENT_LIST_X + 150, LIST_TOP + event * ROW_HEIGHT + 4) == NAVY;
        });
    }
    bool clip_selected(int clip)
    {
        return poll_until([&] {
            return app->pixel(CLIP_LIST_X + 150, LIST_TOP + clip * ROW_HEIGHT + 4) == NAVY;
        });
    }

    // Adds the sound file name to the selected event with the Add button, and waits for its
    // row (by then the keyboard is back with the editor's window).
    bool add(const std::string &name)
    {
        const int before = desktop::clip_rows(settled(*app));
        click(BUTTON_X, desktop::ADD_Y);
        return app->answer_chooser(ADD_CAPTION, files + "/" + name) && rows(before + 1);
    }
    // A click, after the one before it has been taken whole: a list follows the pointer for as
    // long as it sees the button held.
    void click(int x, int y)
    {
        std::this_thread::sleep_until(last_click + DOUBLE_CLICK);
        app->click(x, y);
        last_click = std::chrono::steady_clock::now();
    }
    void click_event(int event) { click(EVENT_LIST_X + 40, LIST_TOP + event * ROW_HEIGHT + 4); }
    void click_clip(int clip) { click(CLIP_LIST_X + 40, LIST_TOP + clip * ROW_HEIGHT + 4); }

    // Opens the Tags window from the File menu and appends text to the title.
    bool add_to_title(const std::string &text)
    {
        const std::vector<uint32_t> before = settled(*app);
        app->keys("alt+f");
        if (!poll_until([&] { return desktop::file_menu_area_changed(app->grab(), before) > 200; }))
            return false;
        app->keys("t");
        if (!app->wait_pixel(TAGS_BAR_X, TAGS_BAR_Y, NAVY)) return false;
        app->keys("Tab");
        app->keys("End");
        app->type(text);
        app->keys("Return");
        return poll_until([&] { return app->pixel(TAGS_BAR_X, TAGS_BAR_Y) != NAVY; });
    }
};

// Add, Delete (button and key) and Tags, each undone and done again, with the changed event
// and clip selected after each; the "*" goes exactly when the commentary is back where it began.
TEST_F(UndoKeys, EveryChangeUndoesAndRedoesAsOneStepAndSelectsWhatChanged)
{
    start();
    click_event(2);
    ASSERT_TRUE(event_selected(2));
    ASSERT_TRUE(add("one.wav"));
    ASSERT_TRUE(add("two.wav"));
    ASSERT_TRUE(add("three.wav"));
    ASSERT_TRUE(rows(3));
    ASSERT_TRUE(add_to_title("Links"));
    ASSERT_TRUE(title_is("Untitled", true));

    // Delete the middle clip with the Delete key on the clip list, then move elsewhere.
    click_clip(1);
    ASSERT_TRUE(clip_selected(1));
    app->keys("Delete");
    ASSERT_TRUE(rows(2));
    click_event(5);
    ASSERT_TRUE(rows(0));

    // Undo brings the deleted clip back in its place, and shows it selected in its event.
    app->keys("ctrl+z");
    ASSERT_TRUE(event_selected(2));
    ASSERT_TRUE(rows(3));
    EXPECT_TRUE(clip_selected(1));
    app->screenshot("undo_delete_selects_clip");

    // Tags, then the three Adds: five undos in all leave nothing, without the "*".
    app->keys("ctrl+z"); // Tags
    app->keys("ctrl+z"); // three.wav
    ASSERT_TRUE(rows(2));
    app->keys("ctrl+z");
    app->keys("ctrl+z");
    ASSERT_TRUE(rows(0));
    EXPECT_TRUE(title_is("Untitled", false));
    app->keys("ctrl+z"); // nothing left to undo
    EXPECT_TRUE(title_is("Untitled", false));

    // Redo with both keys: Ctrl+Y and Ctrl+Shift+Z.
    app->keys("ctrl+y");
    ASSERT_TRUE(rows(1));
    EXPECT_TRUE(title_is("Untitled", true));
    app->keys("ctrl+shift+z");
    ASSERT_TRUE(rows(2));
    EXPECT_TRUE(clip_selected(1)) << "a redone Add selects the clip it adds";
    app->keys("ctrl+y");
    app->keys("ctrl+y");
    app->keys("ctrl+y");
    ASSERT_TRUE(rows(2)) << "the Delete done again";

    // What a Save writes is what the window shows: one.wav and three.wav, and the title.
    app->keys("ctrl+s");
    ASSERT_TRUE(app->answer_chooser("Save Commentary As", files + "/undone"));
    ASSERT_TRUE(title_is(files + "/undone.tc", false));
    const auto clips = desktop::saved_clips(files + "/undone.tc", 2);
    ASSERT_EQ(clips.size(), 2u);
    COMMENTARY *c = commentary_load((files + "/undone.tc").c_str());
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->title, "Links");
    EXPECT_EQ(c->events[2].voices[1].sample->freq, 8000);
    EXPECT_NE(c->events[2].voices[1].sample->stereo, 0) << "three.wav follows one.wav";
    commentary_destroy(c);

    // A change after undos forgets what could be redone.
    app->keys("ctrl+z");
    ASSERT_TRUE(rows(3));
    click_event(2);
    click_clip(0);
    ASSERT_TRUE(clip_selected(0));
    click(BUTTON_X, desktop::DELETE_Y);
    ASSERT_TRUE(rows(2));
    app->keys("ctrl+y");
    app->keys("ctrl+z");
    ASSERT_TRUE(rows(3)) << "Ctrl+Y had nothing left to do";
}

// Saving in the middle of the history: undo marks the commentary changed, redo clears the
// mark again, and the questions of Exit agree with the title.
TEST_F(UndoKeys, UndoAcrossASaveBringsTheMarkBackAndRedoClearsIt)
{
    start();
    ASSERT_TRUE(add("one.wav"));
    ASSERT_TRUE(add("two.wav"));
    app->keys("ctrl+s");
    ASSERT_TRUE(app->answer_chooser("Save Commentary As", files + "/saved"));
    const std::string name = files + "/saved.tc";
    ASSERT_TRUE(title_is(name, false));
    app->keys("ctrl+z");
    ASSERT_TRUE(title_is(name, true));
    ASSERT_TRUE(rows(1));
    app->keys("ctrl+y");
    ASSERT_TRUE(title_is(name, false));
    ASSERT_TRUE(rows(2));
    app->keys("ctrl+y"); // nothing to redo: still the saved state
    app->keys("ctrl+z");
    app->keys("ctrl+z");
    ASSERT_TRUE(rows(0));
    ASSERT_TRUE(title_is(name, true));
    app->keys("ctrl+y");
    app->keys("ctrl+y");
    ASSERT_TRUE(title_is(name, false));

    // Ctrl+Q with the saved state shown asks only "Want to quit?".
    app->keys("ctrl+q");
    ASSERT_TRUE(poll_until([&] { return box_shown(); }));
    app->keys("Return");
    EXPECT_EQ(app->wait_exit(), 0) << "no unsaved-changes question";
}

// The File keys, F1, and Space on the clip list.
TEST_F(UndoKeys, FileKeysManualAndListenKeysDoTheirCommands)
{
    start(true);
    ASSERT_TRUE(add("two.wav"));
    ASSERT_TRUE(title_is("Untitled", true));

    // Space on the clip list plays the clip; on the event list it does nothing.
    click_clip(0);
    ASSERT_TRUE(clip_selected(0));
    size_t offset = app->capture_size();
    app->keys("space");
    EXPECT_TRUE(poll_until([&] { return app->capture_has_sound_since(offset); }));

    // Ctrl+Shift+S is Save As, also on a titled commentary; Ctrl+S then saves without asking.
    app->keys("ctrl+shift+s");
    ASSERT_TRUE(app->answer_chooser("Save Commentary As", files + "/first"));
    ASSERT_TRUE(title_is(files + "/first.tc", false));
    app->keys("ctrl+shift+s");
    ASSERT_TRUE(app->answer_chooser("Save Commentary As", files + "/second"));
    ASSERT_TRUE(title_is(files + "/second.tc", false));
    ASSERT_TRUE(add("one.wav"));
    ASSERT_TRUE(title_is(files + "/second.tc", true));
    app->keys("ctrl+s");
    ASSERT_TRUE(title_is(files + "/second.tc", false));
    EXPECT_EQ(desktop::saved_clips(files + "/second.tc").size(), 2u);

    // Ctrl+N: an empty untitled commentary, and a fresh history.
    app->keys("ctrl+n");
    ASSERT_TRUE(title_is("Untitled", false));
    ASSERT_TRUE(rows(0));
    app->keys("ctrl+z");
    EXPECT_TRUE(title_is("Untitled", false));
    ASSERT_TRUE(rows(0));

    // Ctrl+O opens, with its chooser.
    app->keys("ctrl+o");
    ASSERT_TRUE(app->answer_chooser("Select Commentary File", files + "/second.tc"));
    ASSERT_TRUE(title_is(files + "/second.tc", false));
    ASSERT_TRUE(rows(2));

    // F1 shows the manual; Escape closes it, and keys typed in it reach nothing else.
    const std::vector<uint32_t> main = settled(*app);
    app->keys("F1");
    ASSERT_TRUE(poll_until([&] { return desktop::pixels_changed(app->grab(), main) > 2000; }));
    app->screenshot("f1_manual");
    app->keys("ctrl+n");
    app->keys("Escape");
    ASSERT_TRUE(poll_until([&] { return app->grab() == main; }));
    EXPECT_TRUE(title_is(files + "/second.tc", false)) << "Ctrl+N in the help window did nothing";

    // Nor does Ctrl+N reach the main window from the Tags window, closed with Escape.
    const std::vector<uint32_t> before_tags = settled(*app);
    app->keys("alt+f");
    ASSERT_TRUE(poll_until(
        [&] { return desktop::file_menu_area_changed(app->grab(), before_tags) > 200; }));
    app->keys("t");
    ASSERT_TRUE(app->wait_pixel(TAGS_BAR_X, TAGS_BAR_Y, NAVY));
    app->keys("ctrl+n");
    app->keys("Escape");
    ASSERT_TRUE(poll_until([&] { return app->pixel(TAGS_BAR_X, TAGS_BAR_Y) != NAVY; }));
    ASSERT_TRUE(poll_until([&] { return app->grab() == before_tags; }));
    EXPECT_TRUE(title_is(files + "/second.tc", false)) << "Ctrl+N in the Tags window did nothing";

    // Ctrl+Q asks "Want to quit?" and then about the unsaved change; Cancel keeps the editor.
    click_clip(1);
    ASSERT_TRUE(clip_selected(1));
    app->keys("Delete");
    ASSERT_TRUE(rows(1));
    app->keys("ctrl+q");
    ASSERT_TRUE(poll_until([&] { return box_shown(); }));
    app->keys("ctrl+z"); // the box has the keys: no undo of the Delete
    app->keys("Return"); // Yes
    app->keys("Escape"); // Cancel the unsaved-changes question
    ASSERT_TRUE(poll_until([&] { return !box_shown(); }));
    EXPECT_TRUE(title_is(files + "/second.tc", true));
    EXPECT_TRUE(rows(1));
    EXPECT_TRUE(app->running());
}

// kill -9 after an undo: the next editor offers the work, and a Save writes what the killed
// editor showed.
TEST_F(UndoKeys, KillAfterAnUndoRecoversWhatTheWindowShowed)
{
    start();
    ASSERT_TRUE(add("one.wav"));
    ASSERT_TRUE(add("two.wav"));
    ASSERT_TRUE(add("three.wav"));
    app->keys("ctrl+s");
    ASSERT_TRUE(app->answer_chooser("Save Commentary As", files + "/kept"));
    const std::string name = files + "/kept.tc";
    ASSERT_TRUE(title_is(name, false));
    const auto saved = desktop::saved_clips(name);
    ASSERT_EQ(saved.size(), 3u);

    // Delete the first clip and the last, undo the last Delete; then Delete, undo of it in the
    // middle of the event (a clip put back in its place).
    click_clip(0);
    ASSERT_TRUE(clip_selected(0));
    app->keys("Delete");
    ASSERT_TRUE(rows(2));
    click_clip(1);
    ASSERT_TRUE(clip_selected(1));
    app->keys("Delete");
    ASSERT_TRUE(rows(1));
    app->keys("ctrl+z");
    ASSERT_TRUE(rows(2));
    ASSERT_TRUE(add_to_title("Windy"));
    app->keys("ctrl+z");
    app->keys("ctrl+z");
    ASSERT_TRUE(rows(3));
    app->keys("ctrl+y");
    ASSERT_TRUE(rows(2));
    ASSERT_TRUE(title_is(name, true));
    // Shown now: two.wav, three.wav; no title.

    kill(app->pid(), SIGKILL);
    app->wait_exit();
    app.reset();
    start();
    // The offer of the journal, answered Yes.
    ASSERT_TRUE(poll_until([&] { return box_shown(); }));
    app->keys("Return");
    ASSERT_TRUE(title_is(name, true));
    // The main window runs once the box has gone; a key pressed before that goes with the box.
    // A Save made twice writes the same file.
    ASSERT_TRUE(poll_until([&] {
        app->keys("ctrl+s");
        return app->wait_title(TITLE + name, 1000);
    }));
    const auto recovered = desktop::saved_clips(name);
    ASSERT_EQ(recovered.size(), 2u);
    EXPECT_TRUE(recovered[0] == saved[1]);
    EXPECT_TRUE(recovered[1] == saved[2]);
    COMMENTARY *c = commentary_load(name.c_str());
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->title, "");
    commentary_destroy(c);
}

// An undo back to the saved state leaves no journal: a kill then offers nothing.
TEST_F(UndoKeys, UndoBackToTheSavedStateLeavesNothingToRecover)
{
    start();
    ASSERT_TRUE(add("one.wav"));
    app->keys("ctrl+s");
    ASSERT_TRUE(app->answer_chooser("Save Commentary As", files + "/clean"));
    const std::string name = files + "/clean.tc";
    ASSERT_TRUE(title_is(name, false));
    ASSERT_TRUE(add("two.wav"));
    ASSERT_TRUE(title_is(name, true));
    app->keys("ctrl+z");
    ASSERT_TRUE(title_is(name, false));
    ASSERT_TRUE(rows(1));
    kill(app->pid(), SIGKILL);
    app->wait_exit();
    app.reset();
    start();
    // Without an offer box, Ctrl+O reaches the main window at once.
    EXPECT_EQ(app->title(), TITLE + "Untitled");
    app->keys("ctrl+o");
    ASSERT_TRUE(app->answer_chooser("Select Commentary File", name));
    ASSERT_TRUE(rows(1));
}

} // namespace
