// A commentary file that reads only in part opens as far as it reads and says so, named on the
// command line and chosen through File -> Open alike; a file that reads whole opens without a
// word.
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
using desktop::poll_until;
using desktop::settled;
using desktop::WINDOW_W;

const std::string TITLE = "Tarvo Commentary Editor - ";

// Pixels of the clip list below its first rows that are not its white: an alert covers them.
int covered_clip_list(const std::vector<uint32_t> &pixels)
{
    int covered = 0;
    for (int y = 60; y < 180 && !pixels.empty(); y++)
        for (int x = 196; x < 348; x++)
            covered += pixels[y * WINDOW_W + x] != 0xFFFFFF;
    return covered;
}

// The byte stream of a commentary with one clip of noise in each of the first two events,
// long enough that its packed file passes 70 000 bytes.
std::string noisy_stream(const std::string &scratch)
{
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    COMMENTARY *c               = installed ? commentary_create() : nullptr;
    if (!c) return "";
    srand(7);
    for (int e = 0; e < 2; e++) {
        SAMPLE *spl = create_sample(16, 0, 22050, 40000);
        for (int i = 0; i < 40000; i++)
            static_cast<uint16_t *>(spl->data)[i] = static_cast<uint16_t>(rand());
        c->events[e].voices[0].sample = spl;
        c->events[e].voice_count      = 1;
    }
    const bool saved = commentary_save(c, scratch.c_str()) != 0;
    commentary_destroy(c);
    std::string bytes;
    PACKFILE *f = saved ? pack_fopen(scratch.c_str(), F_READ_PACKED) : nullptr;
    for (int ch; f && (ch = pack_getc(f)) != EOF;)
        bytes += static_cast<char>(ch);
    if (f) pack_fclose(f);
    return bytes;
}

// Packs a byte stream into path as the editor's files are packed.
void write_packed(const std::string &path, const std::string &stream)
{
    PACKFILE *f = pack_fopen(path.c_str(), F_WRITE_PACKED);
    ASSERT_NE(f, nullptr);
    pack_fwrite(stream.data(), static_cast<long>(stream.size()), f);
    pack_fclose(f);
}

// Waits for the file to open (its name in the title) and for the alert that comes right after
// it; pictures the alert, presses Return and checks that the window is back whole. Without an
// alert expected, checks that none has come a good while after the file opened.
bool opened_with_alert(App &app, const std::string &file, const std::string &screen, bool expected)
{
    EXPECT_TRUE(app.wait_title(TITLE + file)) << app.title();
    if (!expected) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return covered_clip_list(settled(app)) > 0;
    }
    if (!poll_until([&] { return covered_clip_list(settled(app)) > 0; })) return false;
    app.screenshot(screen);
    app.keys("Return");
    EXPECT_TRUE(poll_until([&] { return covered_clip_list(settled(app)) == 0; }))
        << screen << ": the alert stays";
    EXPECT_EQ(app.title(), TITLE + file) << "a file opened counts as unsaved";
    return true;
}

TEST(PartialRead, AFileThatReadsOnlyInPartSaysSoAtStartUpAndThroughOpen)
{
    const std::string folder = desktop::make_temp_dir("tarvo-partial");
    const std::string stream = noisy_stream(folder + "/scratch.tc");
    ASSERT_GT(stream.size(), 160000u);
    write_packed(folder + "/whole.tc", stream);
    const std::string packed = desktop::read_file(folder + "/whole.tc");
    ASSERT_GT(packed.size(), 70000u);
    desktop::write_file(folder + "/cut.tc", packed.substr(0, 70000));
    write_packed(folder + "/behind.tc", stream + "left over");
    // The second clip's presence byte says a sound follows, but its image is not a WAV image.
    const size_t second = stream.size() - 8 * 4 - (44 + 80000) - 1;
    ASSERT_EQ(stream[second], 1);
    std::string unreadable = stream;
    unreadable.replace(second + 1, 4, "JUNK");
    write_packed(folder + "/unreadable.tc", unreadable);

    struct Case {
        const char *file;
        bool alert;
    };
    const Case cases[] = {
        {"cut.tc", true}, {"behind.tc", true}, {"unreadable.tc", true}, {"whole.tc", false}};
    for (const Case &c : cases) {
        desktop::Options options;
        options.workdir = folder;
        options.args    = {c.file};
        auto app        = App::start(options);
        ASSERT_TRUE(app) << c.file;
        EXPECT_EQ(opened_with_alert(*app, c.file, std::string("partial_read_") + c.file, c.alert),
                  c.alert)
            << c.file;
    }

    // Through File -> Open, over an editor that already runs.
    desktop::Options options;
    options.workdir = folder;
    auto app        = App::start(options);
    ASSERT_TRUE(app);
    ASSERT_TRUE(desktop::open_file_menu(*app));
    app->keys("o");
    ASSERT_TRUE(app->answer_chooser("Select Commentary File", folder + "/cut.tc"));
    EXPECT_TRUE(opened_with_alert(*app, folder + "/cut.tc", "partial_read_open", true));
}

} // namespace
