// Add, Delete, Export and Listen as the user meets them: the four buttons of the real
// window, the file chooser answered by typing, and every sound caught through ALSA.
//
// Add and Delete draw the clip list again themselves; where nothing changed, the tests draw
// it the way a user would, by moving the keyboard focus onto it (Shift+Tab from the button
// last pressed) or by clicking its selected row.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "editor_layout.h"
#include "harness.h"
#include "sound/wav_codec.h"

namespace {

namespace fs = std::filesystem;
using desktop::App;
using desktop::BUTTON_X;
using desktop::CLIP_LIST_X;
using desktop::EVENT_LIST_X;
using desktop::LIST_TOP;
using desktop::NAVY;
using desktop::pixels_changed;
using desktop::poll_until;
using desktop::ROW_HEIGHT;
using desktop::VISIBLE_ROWS;
using desktop::WINDOW_W;

// clang-format off
constexpr auto     DOUBLE_CLICK_TIME = std::chrono::milliseconds(400);   // Allegro's is ~200 ms
// clang-format on

// The main window's entries that take the focus, in table (Tab) order.
enum ENTRY { CLIP_LIST = 3, LISTEN = 4, ADD = 5, DELETE = 6, EXPORT = 7 };

// clang-format off
constexpr int      LOUD          = 1000;       // distance from silence that counts as sound
constexpr size_t   QUIET_TAIL    = 16384;      // bytes of silence that end a playback (~0.1 s)
constexpr uint32_t FACE          = 0xC0C0C0;   // a box's face
// clang-format on

// Where a button sits: Add at the top, then Delete, Export and Listen.
int button_y(ENTRY button)
{
    switch (button) {
    case ADD:
        return 48;
    case DELETE:
        return 88;
    case EXPORT:
        return 128;
    default:
        return 168;
    }
}

// Whether row index of the clip list shows the selection band.
bool row_selected(const std::vector<uint32_t> &pixels, int index)
{
    int y = LIST_TOP + index * ROW_HEIGHT + 4;
    return pixels[y * WINDOW_W + CLIP_LIST_X + 150] == NAVY;
}

// Whether row index of the clip list has text on it.
bool row_has_text(const std::vector<uint32_t> &pixels, int index)
{
    int top             = LIST_TOP + index * ROW_HEIGHT;
    uint32_t background = pixels[(top + 4) * WINDOW_W + CLIP_LIST_X + 150];
    for (int y = top + 1; y < top + ROW_HEIGHT - 1; y++)
        for (int x = CLIP_LIST_X + 4; x < CLIP_LIST_X + 100; x++)
            if (pixels[y * WINDOW_W + x] != background) return true;
    return false;
}

// What the clip list shows: its row count and its selected row (-1 for none).
struct CLIP_LIST_VIEW {
    int rows;
    int selected;
};

CLIP_LIST_VIEW view_of(const std::vector<uint32_t> &pixels)
{
    CLIP_LIST_VIEW view{0, -1};
    while (view.rows < VISIBLE_ROWS && row_has_text(pixels, view.rows))
        view.rows++;
    for (int i = 0; i < VISIBLE_ROWS; i++)
        if (row_selected(pixels, i)) view.selected = i;
    return view;
}

// Bytes of a file, or "" when it does not exist.
std::string file_bytes(const fs::path &path)
{
    return fs::exists(path) ? desktop::read_file(path.string()) : std::string();
}

// The WAV image Export must write for a clip that Add loaded from source.
std::string expected_image(const fs::path &source, const fs::path &scratch)
{
    static bool installed = false;
    if (!installed) installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    SAMPLE *spl = load_wav(source.c_str());
    if (!spl) return "";
    save_sample_wav(spl, scratch.c_str());
    destroy_sample(spl);
    return file_bytes(scratch);
}

// Writes a commentary whose first event holds 64 clips of a few frames each.
bool write_full_event(const fs::path &path)
{
    static bool installed = false;
    if (!installed) installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    COMMENTARY *c = installed ? commentary_create() : nullptr;
    if (!c) return false;
    for (int i = 0; i < COMMENTARY_MAX_VOICES; i++)
        c->events[0].voices[c->events[0].voice_count++].sample = create_sample(8, 0, 11025, 4);
    const int saved = commentary_save(c, path.c_str());
    commentary_destroy(c);
    return saved;
}

// The row, counted from the top of the box, of the first black text in a box that stands
// over the main window; -1 when there is none. Only a band around the window's middle is
// looked at, where every centred box has its text and no other part of the window changes.
int first_text_row(const std::vector<uint32_t> &box, const std::vector<uint32_t> &under)
{
    const int left = WINDOW_W / 2 - 60, right = WINDOW_W / 2 + 60;
    const int rows = static_cast<int>(std::min(box.size(), under.size())) / WINDOW_W;
    int top        = -1;
    for (int y = 0; y < rows; y++)
        for (int x = left; x < right; x++) {
            const size_t i = static_cast<size_t>(y * WINDOW_W + x);
            if (top < 0 && box[i] != under[i]) top = y;
            if (top >= 0 && y > top + 3 && box[i] == 0x000000) return y - top;
        }
    return -1;
}

// Distances from silence of the captured values from byte offset on.
std::vector<int> capture_levels(App &app, size_t offset)
{
    std::string bytes = desktop::read_file(app.capture_path());
    std::vector<int> levels;
    for (size_t i = offset & ~size_t(1); i + 1 < bytes.size(); i += 2) {
        int value = static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8;
        levels.push_back(abs(value - 0x8000));
    }
    return levels;
}

// One playback as the capture shows it: the loudest value and the number of loud values.
struct PLAYBACK {
    int peak;
    size_t loud;
};

// Waits until sound has come after offset and silence has followed it; the sound heard.
bool wait_playback(App &app, size_t offset, PLAYBACK *heard, int ms = 8000)
{
    return poll_until(
        [&] {
            std::vector<int> levels = capture_levels(app, offset);
            PLAYBACK p{0, 0};
            for (int v : levels) {
                p.peak = std::max(p.peak, v);
                p.loud += v > LOUD;
            }
            if (!p.loud || levels.size() < QUIET_TAIL / 2) return false;
            for (size_t i = levels.size() - QUIET_TAIL / 2; i < levels.size(); i++)
                if (levels[i] > LOUD) return false;
            *heard = p;
            return true;
        },
        ms);
}

// The sound files of the tests, made with sox and espeak-ng.
class VoiceCommands : public ::testing::Test {
  protected:
    fs::path sounds, other, out;

    void SetUp() override
    {
        sounds              = desktop::make_temp_dir("voice-sounds");
        other               = desktop::make_temp_dir("voice-other");
        out                 = desktop::make_temp_dir("voice-out");
        const std::string s = sounds.string() + "/";
        const char *sox     = "sox -D -n ";
        ASSERT_EQ(desktop::run_command("espeak-ng -w '" + s + "speech.wav' 'Great shot'"), 0);
        ASSERT_EQ(desktop::run_command(sox + std::string("-r 22050 -b 16 -c 1 '") + s +
                                       "tone.wav' synth 0.5 sine 440"),
                  0);
        ASSERT_EQ(desktop::run_command(sox + std::string("-r 11025 -b 8 -c 2 '") + s +
                                       "buzz.wav' synth 0.3 square 220"),
                  0);
        ASSERT_EQ(desktop::run_command(sox + std::string("-r 44100 -b 16 -c 2 '") + s +
                                       "hum.wav' synth 0.4 sine 330"),
                  0);
        // Steady levels, so that two playbacks at once add up instead of cancelling.
        ASSERT_EQ(desktop::run_command(sox + std::string("-r 22050 -b 16 -c 1 '") + s +
                                       "level.wav' synth 3 sine 0 dcshift 0.25"),
                  0);
        ASSERT_EQ(desktop::run_command(sox + std::string("-r 22050 -b 16 -c 1 '") + s +
                                       "long.wav' synth 20 sine 0 dcshift 0.25"),
                  0);
        desktop::write_file((other / "broken.wav").string(), "these are words, not sound\n");
        fs::copy_file(sounds / "tone.wav", other / "again.wav");
    }

    void TearDown() override
    {
        for (const fs::path &dir : {sounds, other, out})
            fs::remove_all(dir);
    }

    // Starts the editor and waits until its first event is selected.
    std::unique_ptr<App> start_editor(bool capture = false)
    {
        desktop::Options options;
        options.sound_capture = capture;
        auto app              = App::start(options);
        if (!app) return app;
        bool ready =
            poll_until([&] { return app->pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; });
        return ready ? std::move(app) : nullptr;
    }

    // Entry that has the keyboard focus: the one clicked last, or where Tab moved it.
    int focus = -1;
    // When the last click was made.
    std::chrono::steady_clock::time_point last_click{};

    // Moves the focus along the table order with Tab and Shift+Tab, one entry at a time:
    // each step shows as the focus mark moving. Now and then the window misses a key sent
    // this way; a step that shows nothing within a second is sent again.
    void move_focus(App &app, ENTRY entry)
    {
        while (focus != entry) {
            int step                     = focus < entry ? 1 : -1;
            std::vector<uint32_t> before = app.grab();
            for (int attempt = 0; attempt < 3; attempt++) {
                app.keys(step > 0 ? "Tab" : "shift+Tab");
                if (poll_until([&] { return pixels_changed(app.grab(), before) > 0; }, 1000)) break;
            }
            focus += step;
        }
    }

    // Clicks like a user, who never clicks twice within the GUI's double-click time: a
    // click that soon after another is a double click, which buttons do not take.
    void click(App &app, ENTRY entry, int x, int y)
    {
        std::this_thread::sleep_until(last_click + DOUBLE_CLICK_TIME);
        app.click(x, y);
        last_click = std::chrono::steady_clock::now();
        focus      = entry;
    }

    // Presses a button with the mouse.
    void press(App &app, ENTRY button) { click(app, button, BUTTON_X, button_y(button)); }

    // Presses a button that shows the chooser captioned caption and answers it: a full path
    // or a bare name typed into its location field, "" cancelling with Escape.
    bool choose(App &app, ENTRY button, const char *caption, const std::string &answer)
    {
        press(app, button);
        return app.answer_chooser(caption, answer);
    }

    // Add with the chooser answered.
    bool add(App &app, const std::string &answer)
    {
        return choose(app, ADD, "Select Sound File", answer);
    }

    // Export with the chooser answered.
    bool export_to(App &app, const std::string &answer)
    {
        return choose(app, EXPORT, "Export Sound", answer);
    }

    // Draws the clip list by giving it the focus, and waits until it shows rows rows with
    // row selected selected (-1: none). Used where the new picture differs from the old one,
    // so that it proves the list was drawn again.
    bool clip_list_shows(App &app, int rows, int selected)
    {
        move_focus(app, CLIP_LIST);
        return list_reads(app, rows, selected);
    }

    // Waits until the clip list reads rows rows with row selected selected.
    static bool list_reads(App &app, int rows, int selected)
    {
        CLIP_LIST_VIEW view{};
        if (poll_until([&] {
                view = view_of(app.grab());
                return view.rows == rows && view.selected == selected;
            }))
            return true;
        app.screenshot("voice_commands_clip_list");
        ADD_FAILURE() << "the clip list shows " << view.rows << " rows with row " << view.selected
                      << " selected";
        return false;
    }

    // Draws the clip list by clicking its selected row, which keeps the selection.
    bool clip_list_keeps(App &app, int rows, int selected)
    {
        click(app, CLIP_LIST, CLIP_LIST_X + 40, LIST_TOP + selected * ROW_HEIGHT + 4);
        return list_reads(app, rows, selected);
    }

    // Selects clip row index with the mouse and waits for its band.
    bool select_clip(App &app, int index)
    {
        click(app, CLIP_LIST, CLIP_LIST_X + 40, LIST_TOP + index * ROW_HEIGHT + 4);
        if (poll_until([&] { return row_selected(app.grab(), index); })) return true;
        app.screenshot("voice_commands_not_selected");
        return false;
    }
};

TEST_F(VoiceCommands, AddAppendsAfterTheLastClipAndSelectsTheClipAdded)
{
    auto app = start_editor();
    ASSERT_TRUE(app);
    ASSERT_EQ(app->title(), "Tarvo Commentary Editor - Untitled");

    // On an event without clips these do nothing; had one opened a chooser, the Add below
    // would not find the window as it was.
    press(*app, DELETE);
    press(*app, EXPORT);
    press(*app, LISTEN);

    ASSERT_TRUE(add(*app, (sounds / "speech.wav").string()));
    EXPECT_TRUE(app->wait_title("*Tarvo Commentary Editor - Untitled"));
    ASSERT_TRUE(add(*app, (sounds / "tone.wav").string()));
    ASSERT_TRUE(add(*app, (sounds / "buzz.wav").string()));
    EXPECT_TRUE(clip_list_shows(*app, 3, 2));
    ASSERT_TRUE(select_clip(*app, 1));

    ASSERT_TRUE(add(*app, (sounds / "hum.wav").string()));
    EXPECT_TRUE(list_reads(*app, 4, 3)) << "Voice 4 appended at once and selected";
    app->screenshot("voice_add_fourth_clip");

    ASSERT_TRUE(add(*app, "")) << "cancelled";
    EXPECT_TRUE(clip_list_keeps(*app, 4, 3));
    // A file that is not a sound is named in an alert, and nothing is added.
    ASSERT_TRUE(add(*app, (other / "broken.wav").string())) << "not a WAV file";
    ASSERT_TRUE(poll_until([&] { return app->pixel(CLIP_LIST_X + 80, 96) == FACE; }))
        << "no alert naming broken.wav";
    desktop::settled(*app);
    app->screenshot("voice_add_refused");
    app->keys("Return");
    EXPECT_TRUE(clip_list_keeps(*app, 4, 3));
    EXPECT_EQ(app->title(), "*Tarvo Commentary Editor - Untitled");

    // The next chooser starts in the folder of the file that failed: a bare name finds it.
    ASSERT_TRUE(add(*app, "again.wav"));
    EXPECT_TRUE(clip_list_shows(*app, 5, 4));
    app->screenshot("voice_add_after_failed_file");
}

// A sound file named with a character beyond 16 bits is found by the path the chooser gives.
TEST_F(VoiceCommands, AddTakesAFileNamedWithAnEmoji)
{
    const fs::path emoji = sounds / "\xF0\x9F\x98\x80.wav";
    fs::copy_file(sounds / "tone.wav", emoji, fs::copy_options::overwrite_existing);
    auto app = start_editor();
    ASSERT_TRUE(app);
    ASSERT_TRUE(add(*app, emoji.string()));
    EXPECT_TRUE(app->wait_title("*Tarvo Commentary Editor - Untitled"));
    EXPECT_TRUE(clip_list_shows(*app, 1, 0));
}

// The box of a full event reads like the editor's other one-line boxes, its text on the
// middle of the three lines: the text stands as far down the box as in "Want to quit?".
TEST_F(VoiceCommands, AddOnAFullEventShowsItsBoxTextOnTheMiddleLine)
{
    ASSERT_TRUE(write_full_event(sounds / "full.tc"));
    auto app = start_editor();
    ASSERT_TRUE(app);
    // The menu must have dropped down before its key: an "o" sent as the first pixels of a
    // starting window changed was lost while the menu came up.
    ASSERT_TRUE(desktop::open_file_menu(*app));
    app->keys("o");
    ASSERT_TRUE(app->answer_chooser("Select Commentary File", (sounds / "full.tc").string()));
    ASSERT_TRUE(app->wait_title("Tarvo Commentary Editor - " + (sounds / "full.tc").string()));
    std::vector<uint32_t> main;
    ASSERT_TRUE(poll_until([&] {
        std::vector<uint32_t> now = app->grab();
        bool steady               = now == main && view_of(now).rows == VISIBLE_ROWS;
        main                      = now;
        return steady;
    }));

    // A box counts as shown once it stands still over the main window.
    auto box = [&] {
        std::vector<uint32_t> last, now;
        poll_until([&] {
            now         = app->grab();
            bool steady = now == last && pixels_changed(now, main) > 1000;
            last        = now;
            return steady;
        });
        return now;
    };

    app->keys("Escape");
    const std::vector<uint32_t> quit = box();
    app->keys("Escape"); // No
    ASSERT_TRUE(poll_until([&] { return app->grab() == main; }));

    press(*app, ADD);
    const std::vector<uint32_t> full = box();
    app->screenshot("voice_add_full_event");
    app->keys("Return"); // OK; the focus now marks Add, the rest is as before
    ASSERT_TRUE(poll_until([&] { return pixels_changed(app->grab(), main) < 1000; }));

    const int quit_row = first_text_row(quit, main);
    ASSERT_GT(quit_row, 0);
    EXPECT_EQ(first_text_row(full, main), quit_row);
    EXPECT_EQ(app->title(), "Tarvo Commentary Editor - " + (sounds / "full.tc").string());
}

TEST_F(VoiceCommands, DeleteMovesTheFollowingClipsUpAndExportWritesTheirImages)
{
    auto app = start_editor(true);
    ASSERT_TRUE(app);
    ASSERT_TRUE(add(*app, (sounds / "speech.wav").string()));
    ASSERT_TRUE(add(*app, (sounds / "tone.wav").string()));
    ASSERT_TRUE(add(*app, (sounds / "buzz.wav").string()));

    ASSERT_TRUE(select_clip(*app, 1));
    press(*app, DELETE);
    EXPECT_TRUE(list_reads(*app, 2, 1)) << "the deleted row goes at once";
    const std::string title = app->title();
    EXPECT_EQ(title, "*Tarvo Commentary Editor - Untitled");

    // Row 1 is now the former third clip, row 0 still the first. A name without an
    // extension gets ".wav"; another extension is replaced.
    ASSERT_TRUE(export_to(*app, (out / "second.txt").string()));
    ASSERT_TRUE(select_clip(*app, 0));
    ASSERT_TRUE(export_to(*app, (out / "first").string()));
    fs::path scratch = out.parent_path() / (out.filename().string() + "-expected.wav");
    // The editor writes the file after its chooser has gone, so the test waits for it whole.
    for (const auto &[written, source] : {std::pair{out / "first.wav", sounds / "speech.wav"},
                                          std::pair{out / "second.wav", sounds / "buzz.wav"}}) {
        const std::string expected = expected_image(source, scratch);
        poll_until([&] { return file_bytes(written) == expected; });
        EXPECT_EQ(file_bytes(written), expected) << written;
    }
    fs::remove(scratch);
    EXPECT_FALSE(fs::exists(out / "first"));
    EXPECT_FALSE(fs::exists(out / "second.txt"));
    EXPECT_EQ(app->title(), title) << "Export is no change to the commentary";

    // Deleting the last clip while it is selected leaves no clip selected.
    ASSERT_TRUE(select_clip(*app, 1));
    press(*app, DELETE);
    EXPECT_TRUE(list_reads(*app, 1, -1));

    // Then Delete, Export and Listen do nothing: no row goes, no chooser, no file, no sound.
    size_t offset = app->capture_size();
    press(*app, DELETE);
    press(*app, EXPORT);
    press(*app, LISTEN);
    ASSERT_TRUE(add(*app, (sounds / "tone.wav").string()));
    EXPECT_TRUE(clip_list_shows(*app, 2, 1));
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
    EXPECT_FALSE(app->capture_has_sound_since(offset));
}

TEST_F(VoiceCommands, ListenPlaysOverlappingAndDeleteSilencesAPlayingClip)
{
    auto app = start_editor(true);
    ASSERT_TRUE(app);
    ASSERT_TRUE(add(*app, (sounds / "level.wav").string()));
    ASSERT_TRUE(add(*app, (sounds / "long.wav").string()));
    ASSERT_TRUE(select_clip(*app, 0)) << "the level clip, after Add selected the long one";

    PLAYBACK once{}, twice{}, cut{};
    size_t offset = app->capture_size();
    press(*app, LISTEN);
    ASSERT_TRUE(wait_playback(*app, offset, &once)) << "Listen is heard";

    // The second press comes as soon as a user can press again, well inside the 3 s.
    offset = app->capture_size();
    press(*app, LISTEN);
    ASSERT_TRUE(poll_until([&] { return app->capture_has_sound_since(offset); }));
    press(*app, LISTEN);
    ASSERT_TRUE(wait_playback(*app, offset, &twice));
    EXPECT_GT(twice.peak, once.peak * 3 / 2) << "the two playbacks sound at the same time";
    EXPECT_LT(twice.loud, once.loud * 2);

    // The long clip plays for 20 s; deleting it as soon as it is heard stops it.
    ASSERT_TRUE(select_clip(*app, 1));
    offset = app->capture_size();
    press(*app, LISTEN);
    ASSERT_TRUE(poll_until([&] { return app->capture_has_sound_since(offset); }));
    press(*app, DELETE);
    ASSERT_TRUE(wait_playback(*app, offset, &cut, 5000)) << "the sound stops";
    EXPECT_LT(cut.loud, 10u * 44100 * 2) << "well before its 20 seconds";
    EXPECT_TRUE(clip_list_shows(*app, 1, -1));
}

} // namespace
