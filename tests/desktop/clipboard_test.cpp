// Clips through the system clipboard, as a user meets them in the real window: what other
// programs offer (a WAV, a FLAC, lists of files as file managers copy them, plain text,
// nothing) pasted with Ctrl+V; a clip copied with Ctrl+C read by another program, cut with
// Ctrl+X into a second editor, and the cut undone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
using desktop::poll_until;
using desktop::settled;

const std::string TITLE = "Tarvo Commentary Editor - ";

class Clipboard : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override
    {
        dir = desktop::make_temp_dir("tarvo-clipboard");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }

    // Makes a sound file in dir; its path.
    std::string sound(const std::string &name, int frames, const std::string &form = "-b 16",
                      int rate = 8000)
    {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(desktop::make_sound(path, frames, form, rate)) << name;
        return path;
    }

    // An empty commentary made by the tool, with the sound files given added to its first event.
    std::string commentary(const std::string &name, const std::vector<std::string> &sounds = {})
    {
        const std::string path = dir + "/" + name;
        std::string command    = std::string("'") + TARVO_TOOL_PATH + "' new '" + path + "'";
        if (!sounds.empty())
            command += std::string(" && '") + TARVO_TOOL_PATH + "' add '" + path + "' 1";
        for (const std::string &s : sounds)
            command += " '" + s + "'";
        EXPECT_EQ(0, desktop::run_command(command + " > /dev/null 2>&1"));
        return path;
    }

    // Starts the editor on file and waits for its first event, the pointer resting on it.
    std::unique_ptr<App> start_editor(const std::string &file)
    {
        desktop::Options options;
        options.workdir = dir;
        options.manual  = false;
        options.args    = {file};
        auto app        = App::start(options);
        if (!app) return app;
        const bool ready =
            poll_until([&] { return app->pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; }) &&
            app->wait_title(TITLE + file);
        app->move(desktop::WINDOW_W / 2, 198); // keys go to the window under the pointer
        return ready ? std::move(app) : nullptr;
    }

    static bool rows(App &app, int n)
    {
        return poll_until([&] { return clip_rows(settled(app)) == n; });
    }

    // Whether a box stands in the middle of the window: the clip list's white is covered.
    static bool box_shown(App &app)
    {
        return poll_until([&] {
            const std::vector<uint32_t> pixels = settled(app);
            int covered                        = 0;
            for (int y = 90; y < 180 && !pixels.empty(); y++)
                for (int x = 196; x < 348; x++)
                    covered += pixels[y * desktop::WINDOW_W + x] != 0xFFFFFF;
            return covered > 500;
        });
    }

    // Offers the bytes of file as type, and presses Ctrl+V once the offer stands.
    static void paste(App &app, const std::string &type, const std::string &file)
    {
        ASSERT_TRUE(desktop::offer_clipboard(type, file));
        app.keys("ctrl+v");
    }
};

// What other programs offer, pasted in turn into one event: a WAV and a FLAC become a clip
// each; of a uri-list of three sounds the damaged one is named in one box and the others added
// in natural order; a file manager's list adds its files; nothing and plain text add nothing
// and show no box. The saved commentary holds those clips, in that order.
TEST_F(Clipboard, WhatOtherProgramsOfferIsPastedAsAddAddsIt)
{
    const std::string file = commentary("table.tc");
    auto app               = start_editor(file);
    ASSERT_TRUE(app);

    paste(*app, "audio/x-wav", sound("a.wav", 300));
    ASSERT_TRUE(rows(*app, 1));
    paste(*app, "audio/flac", sound("b.flac", 400));
    ASSERT_TRUE(rows(*app, 2));

    desktop::write_file(dir + "/take-2.wav", "RIFF, but no sound\n");
    const std::vector<std::string> three = {sound("take-10.wav", 500), dir + "/take-2.wav",
                                            sound("take-1.wav", 600)};
    desktop::write_file(dir + "/uris", desktop::uri_list(three));
    paste(*app, "text/uri-list", dir + "/uris");
    ASSERT_TRUE(box_shown(*app)) << "the box naming take-2.wav";
    app->screenshot("clipboard_paste_refused");
    app->keys("Return");
    ASSERT_TRUE(rows(*app, 4));

    desktop::write_file(dir + "/copied",
                        "copy\nfile://" + dir + "/c%20d.wav\nfile://" + dir + "/e.flac");
    sound("c d.wav", 700);
    sound("e.flac", 800);
    paste(*app, "x-special/gnome-copied-files", dir + "/copied");
    ASSERT_TRUE(rows(*app, 6));

    // An empty clipboard (its owner has gone), then plain text: nothing is added and no box
    // stands in the way of the Save that follows.
    desktop::write_file(dir + "/text", "file://" + dir + "/a.wav\n");
    ASSERT_TRUE(desktop::offer_clipboard("UTF8_STRING", dir + "/text", 1, dir + "/text.done"));
    ASSERT_EQ(0, desktop::run_command("timeout 5 xclip -selection clipboard -o > /dev/null"));
    ASSERT_TRUE(poll_until([&] { return fs::exists(dir + "/text.done"); }));
    app->keys("ctrl+v");
    paste(*app, "UTF8_STRING", dir + "/text");
    app->keys("ctrl+s");
    ASSERT_TRUE(app->wait_title(TITLE + file));
    EXPECT_EQ(desktop::saved_lengths(file),
              (std::vector<unsigned long>{300, 400, 600, 500, 700, 800}));
}

// A paste into an event that takes one clip more keeps the first file of a list and says that
// the event is full; a sound pasted into the full event says so too.
TEST_F(Clipboard, APasteIntoAFullEventKeepsWhatFitsAndSaysSo)
{
    const std::vector<std::string> clips(63, sound("tiny.wav", 4));
    const std::string file = commentary("full.tc", clips);
    auto app               = start_editor(file);
    ASSERT_TRUE(app);

    desktop::write_file(dir + "/uris",
                        desktop::uri_list({sound("x-1.wav", 11), sound("x-2.wav", 12)}));
    paste(*app, "text/uri-list", dir + "/uris");
    ASSERT_TRUE(box_shown(*app)) << "the box that says the event is full";
    app->screenshot("clipboard_paste_full");
    app->keys("Return");
    ASSERT_TRUE(app->wait_title("*" + TITLE + file));
    app->keys("ctrl+s");
    ASSERT_TRUE(app->wait_title(TITLE + file));
    std::vector<unsigned long> expected(63, 4);
    expected.push_back(11);
    EXPECT_EQ(desktop::saved_lengths(file), expected);

    paste(*app, "audio/x-wav", sound("y.wav", 13));
    EXPECT_TRUE(box_shown(*app)) << "the box that says the event is full";
}

// A clip copied in one editor is a WAV that sox reads as the same sound; cut, and the cut
// undone, it is back unchanged, and the clipboard still holds it: it pastes into a second
// editor byte for byte the same clip.
TEST_F(Clipboard, ACopiedClipTravelsToOtherProgramsAndToASecondEditor)
{
    // Two seconds of stereo: more than one X request carries, so it travels in pieces.
    const std::string take   = sound("take.wav", 88200, "-b 16 -c 2", 44100);
    const std::string source = commentary("source.tc", {take});
    const std::string target = commentary("target.tc");
    auto first               = start_editor(source);
    ASSERT_TRUE(first);
    ASSERT_TRUE(rows(*first, 1));
    first->click(CLIP_LIST_X + 40, LIST_TOP + 4);
    ASSERT_TRUE(first->wait_pixel(CLIP_LIST_X + 150, LIST_TOP + 4, NAVY));

    first->keys("ctrl+c");
    // The editor holds the clipboard once it offers audio/wav too, as xclip never does.
    const std::string out = dir + "/out.wav";
    ASSERT_TRUE(poll_until([&] {
        return desktop::run_command("timeout 5 xclip -selection clipboard -t TARGETS -o > '" + out +
                                    "' 2>/dev/null") == 0 &&
               desktop::read_file(out).find("audio/wav") != std::string::npos;
    }));
    ASSERT_EQ(0, desktop::run_command("timeout 5 xclip -selection clipboard -t audio/x-wav -o > '" +
                                      out + "'"));
    const std::string sound_of = "sox -D '%s' -t raw -e signed -b 16 -c 2 -r 44100 '%s.raw'";
    for (const std::string &f : {take, out}) {
        char command[1024];
        snprintf(command, sizeof(command), sound_of.c_str(), f.c_str(), f.c_str());
        ASSERT_EQ(0, desktop::run_command(command)) << f;
    }
    EXPECT_TRUE(desktop::read_file(out + ".raw") == desktop::read_file(take + ".raw"));

    first->keys("ctrl+x");
    ASSERT_TRUE(rows(*first, 0));
    ASSERT_TRUE(first->wait_title("*" + TITLE + source));
    first->keys("ctrl+z");
    ASSERT_TRUE(rows(*first, 1));
    EXPECT_TRUE(first->wait_title(TITLE + source)) << "the cut undone is the saved state";

    // The second editor's window stands over the first's from here on.

    auto second = start_editor(target);
    ASSERT_TRUE(second);
    second->keys("ctrl+v");
    ASSERT_TRUE(rows(*second, 1));
    second->keys("ctrl+s");
    ASSERT_TRUE(second->wait_title(TITLE + target));
    const std::vector<desktop::SAVED_CLIP> pasted = desktop::saved_clips(target);
    const std::vector<desktop::SAVED_CLIP> copied = desktop::saved_clips(source);
    ASSERT_EQ(pasted.size(), 1u);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_TRUE(pasted[0] == copied[0]);
}

} // namespace
