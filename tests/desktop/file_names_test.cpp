// File names as they come from users: outside ASCII under a locale that is not UTF-8, with
// a '#' in them, and long enough that the title must hold more than a short line.
#include <allegro.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "editor_layout.h"
#include "harness.h"
#include "sound/wav_codec.h"

namespace {

namespace fs = std::filesystem;
using desktop::ADD_Y;
using desktop::App;
using desktop::BOX_AREA;
using desktop::BUTTON_X;
using desktop::changes;
using desktop::CHOOSER_AREA;
using desktop::CLIP_LIST_X;
using desktop::clip_rows;
using desktop::EVENT_LIST_X;
using desktop::EXPORT_Y;
using desktop::LIST_TOP;
using desktop::NAVY;
using desktop::pixels_changed;
using desktop::poll_until;
using desktop::ROW_HEIGHT;
using desktop::WINDOW_W;

const std::string TITLE = "Tarvo Commentary Editor - ";
const std::string AANET = "\xC3\xA4\xC3\xA4net"; // äänet
const std::string AANI  = "\xC3\xA4\xC3\xA4ni";  // ääni
const std::string GRIN  = "\xF0\x9F\x98\x80";    // U+1F600, four bytes in UTF-8
const std::string CYRIL = "\xD0\x9A\xD0\xBE\xD0\xBC\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82"; // Коммент
const std::string LOCALE_C[] = {"LANG=C", "LC_ALL", "LC_CTYPE"};

// Starts Allegro in this process for reading the files the editor wrote.
void install_allegro_here()
{
    static bool installed = false;
    if (!installed) installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
}

// Destroys a loaded commentary at the end of a check.
struct CommentaryDeleter {
    void operator()(COMMENTARY *c) const { commentary_destroy(c); }
};
using CommentaryPtr = std::unique_ptr<COMMENTARY, CommentaryDeleter>;

// Clips of event 0 in the commentary file at path, or -1 when it does not load.
int clips_in_file(const fs::path &path)
{
    install_allegro_here();
    CommentaryPtr c(commentary_load(path.c_str()));
    return c ? c->events[0].voice_count : -1;
}

// The WAV image Export writes for clip 0 of the commentary file at path.
std::string first_clip_image(const fs::path &path, const fs::path &scratch)
{
    install_allegro_here();
    CommentaryPtr c(commentary_load(path.c_str()));
    if (!c || c->events[0].voice_count < 1) return "";
    if (!save_sample_wav(c->events[0].voices[0].sample, scratch.c_str())) return "";
    return desktop::read_file(scratch.string());
}

class FileNames : public ::testing::Test {
  protected:
    fs::path files; // the test's own folder

    void SetUp() override { files = desktop::make_temp_dir("file-names"); }
    void TearDown() override { fs::remove_all(files); }

    // Writes a commentary of clips clips to path (through an ASCII name, so that the probe's
    // own locale does not matter).
    bool prepare(const fs::path &path, int clips)
    {
        const fs::path plain = files / "prepared.tc";
        if (desktop::run_command(desktop::probe_path("save_probe") + " '" + plain.string() + "' " +
                                 std::to_string(clips) + " Prepared 2205 >/dev/null") != 0)
            return false;
        fs::rename(plain, path);
        return true;
    }

    // Makes a short tone at path with sox (through an ASCII name as well).
    bool tone(const fs::path &path)
    {
        const fs::path plain = files / "tone.wav";
        if (desktop::run_command("sox -D -n -r 22050 -b 16 -c 1 '" + plain.string() +
                                 "' synth 0.2 sine 440") != 0)
            return false;
        fs::rename(plain, path);
        return true;
    }

    // Starts the editor in folder with the environment changes env, and waits until its first
    // event is selected and the window stands still.
    static std::unique_ptr<App> start_editor(const fs::path &folder,
                                             const std::vector<std::string> &env = {})
    {
        desktop::Options options;
        options.workdir = folder.string();
        options.env     = env;
        auto app        = App::start(options);
        if (!app) return app;
        std::vector<uint32_t> last;
        const bool ready = poll_until([&] {
            std::vector<uint32_t> now = app->grab();
            const bool steady =
                now == last && now[(LIST_TOP + 4) * WINDOW_W + EVENT_LIST_X + 150] == NAVY;
            last = std::move(now);
            return steady;
        });
        return ready ? std::move(app) : nullptr;
    }

    // Runs a File command that shows a chooser.
    static bool chooser_from_menu(App &app, const char *letter)
    {
        return changes(
                   app, BOX_AREA, [&] { app.keys("alt+f"); }, "alt+f") &&
               (app.keys(letter), true);
    }

    // Presses a button that shows the chooser captioned caption, and answers it with a bare
    // name, in the folder it shows, or a whole path.
    static bool choose_by_button(App &app, int y, const char *caption, const std::string &typed)
    {
        app.click(BUTTON_X, y);
        return app.answer_chooser(caption, typed);
    }
};

// Open, Add, Save and Export of files named outside ASCII, with a locale that names no
// character set: Allegro must not read the names as Latin-1.
TEST_F(FileNames, NonAsciiNamesWorkUnderTheCLocale)
{
    const fs::path folder = files / AANET;
    fs::create_directory(folder);
    const fs::path commentary = folder / (AANI + ".tc");
    const fs::path sound      = folder / (AANI + ".wav");
    ASSERT_TRUE(prepare(commentary, 1));
    ASSERT_TRUE(tone(sound));
    const std::string expected = first_clip_image(commentary, files / "expected.wav");
    ASSERT_FALSE(expected.empty());

    auto app = start_editor(folder, {std::begin(LOCALE_C), std::end(LOCALE_C)});
    ASSERT_TRUE(app);

    // Each command runs on what the one before it left: one commentary, edited and saved.
    const struct {
        const char *command;
        std::function<bool()> run;
        std::function<bool()> done;
    } steps[] = {
        {"Open",
         [&] {
             return chooser_from_menu(*app, "o") &&
                    app->answer_chooser("Select Commentary File", AANI + ".tc");
         },
         [&] {
             return app->title() == TITLE + commentary.string() && clip_rows(app->grab()) == 1;
         }},
        {"Add", [&] { return choose_by_button(*app, ADD_Y, "Select Sound File", AANI + ".wav"); },
         [&] {
             return app->title() == "*" + TITLE + commentary.string() &&
                    clip_rows(app->grab()) == 2;
         }},
        {"Save",
         [&] {
             return changes(
                        *app, BOX_AREA, [&] { app->keys("alt+f"); }, "alt+f") &&
                    (app->keys("s"), true);
         },
         [&] {
             return app->title() == TITLE + commentary.string() && clips_in_file(commentary) == 2;
         }},
        // Clip 1 (Add selected the clip it added; the first is chosen again) goes over the tone
        // it was not made from.
        {"Export",
         [&] {
             return poll_until([&] {
                        app->click(CLIP_LIST_X + 40, LIST_TOP + 4);
                        const std::vector<uint32_t> now = settled(*app);
                        return !now.empty() && (now[(LIST_TOP + 4) * WINDOW_W + CLIP_LIST_X + 150] &
                                                0xffffff) == NAVY;
                    }) &&
                    choose_by_button(*app, EXPORT_Y, "Export Sound", AANI + ".wav");
         },
         [&] { return desktop::read_file(sound.string()) == expected; }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.command);
        ASSERT_TRUE(step.run());
        EXPECT_TRUE(poll_until(step.done))
            << "title: " << app->title() << "; " << sound << ": "
            << desktop::read_file(sound.string()).size() << " bytes, expected " << expected.size();
    }
    for (const auto &entry : fs::directory_iterator(files))
        EXPECT_TRUE(entry.path() == folder || entry.path().filename() == "expected.wav")
            << "written beside the folder: " << entry.path();
    app->screenshot("file_names_c_locale");
}

// An Allegro datafile "voices" holding one object, "take.wav", whose bytes are no sound.
const std::string VOICES_DATAFILE = std::string("slh.ALL.\0\0\0\1", 12) +           // one object
                                    std::string("propNAME\0\0\0\x08take.wav", 20) + // its name
                                    std::string("DATA\0\0\0\x0b\0\0\0\x0bnot a sound", 23);

// Allegro's pack_fopen reads "a#b" as object b of datafile a when there is such an object:
// Add must read the file the user chose, whatever stands beside it.
TEST_F(FileNames, AddTakesAPathWithAHash)
{
    desktop::write_file((files / "voices").string(), VOICES_DATAFILE);
    const fs::path paths[] = {files / "take#1.wav", files / "sounds#2" / "tone.wav",
                              files / "voices#take.wav"};
    for (const fs::path &path : paths) {
        SCOPED_TRACE(path.string());
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(tone(path));
        auto app = start_editor(files);
        ASSERT_TRUE(app);
        ASSERT_TRUE(choose_by_button(*app, ADD_Y, "Select Sound File", path.string()));
        EXPECT_TRUE(poll_until([&] {
            return app->title() == "*" + TITLE + "Untitled" && clip_rows(app->grab()) == 1;
        })) << "title: "
            << app->title();
    }
}

// The window's UTF-8 name holds the whole path, Cyrillic and characters beyond 16 bits
// included, where Allegro's own title keeps 127 bytes of Latin-1.
TEST_F(FileNames, TitleHoldsALongPathWithCyrillicAndAnEmoji)
{
    std::string outer, inner;
    for (int i = 0; i < 10; i++)
        outer += CYRIL;
    for (int i = 0; i < 10; i++)
        inner += CYRIL;
    const fs::path folder = files / outer / (inner + GRIN);
    fs::create_directories(folder);
    ASSERT_TRUE(prepare(folder / "a.tc", 1));
    ASSERT_GE((folder / "a.tc").string().size(), 300u);

    const struct {
        const char *command;
        const char *letter;
        const char *caption;
        const char *typed;
        const char *file;
    } cases[] = {
        {"Open", "o", "Select Commentary File", "a.tc", "a.tc"},
        {"Save As", "a", "Save Commentary As", "b", "b.tc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        auto app = start_editor(folder);
        ASSERT_TRUE(app);
        ASSERT_TRUE(chooser_from_menu(*app, c.letter));
        ASSERT_TRUE(app->answer_chooser(c.caption, c.typed));
        const std::string expected = TITLE + (folder / c.file).string();
        EXPECT_TRUE(app->wait_title(expected)) << "title: " << app->title();
        EXPECT_TRUE(fs::exists(folder / c.file));
    }
}

} // namespace
