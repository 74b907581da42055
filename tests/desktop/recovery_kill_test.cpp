// kill -9 of the editor at random moments of a session of Adds, Deletes and Tags changes, 20
// times over: each time the next editor offers the work, Yes brings it back, and the file a
// Save then writes is byte for byte the commentary the window showed at the last command
// completed (or, when the kill came in the middle of a command, the one that command makes).
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "editor_layout.h"
#include "harness.h"
#include "saved_clips.h"
#include "import/sound_import.h"
#include "packfile/packfile_path.h"
#include "sound/wav_codec.h"

namespace {

using desktop::App;
using desktop::BUTTON_X;
using desktop::CLIP_LIST_X;
using desktop::LIST_TOP;
using desktop::NAVY;
using desktop::poll_until;
using desktop::ROW_HEIGHT;
using desktop::settled;
using desktop::WINDOW_W;

const std::string TITLE = "Tarvo Commentary Editor - ";

// clang-format off
constexpr int  TRIALS         = 20;
constexpr int  MOST_CLIPS     = 6;     // clip rows stay above the part of the list a box covers
constexpr int  ADD_Y          = 48;
constexpr int  DELETE_Y       = 88;
constexpr int  TAGS_BAR_X     = 400;   // the Tags window's navy title bar
constexpr int  TAGS_BAR_Y     = 38;
constexpr int  KILL_DELAY_MS  = 250;   // the kill comes up to this long after a command's last input
constexpr int  KILL_SOON_MS   = 30;    // or, half the time, up to this long
constexpr auto DOUBLE_CLICK   = std::chrono::milliseconds(400);
// clang-format on

// What the session holds: the title typed so far and, in order, which sound each clip of the
// first event was added from.
struct MODEL {
    std::string title;
    std::vector<int> clips;
    bool operator==(const MODEL &other) const
    {
        return title == other.title && clips == other.clips;
    }
};

// Pixels of the clip list below the rows a session shows that are not its white: a box in
// the middle of the window covers them.
int covered_clip_list(const std::vector<uint32_t> &pixels)
{
    int covered = 0;
    for (int y = 90; y < 180 && !pixels.empty(); y++)
        for (int x = 196; x < 348; x++)
            covered += pixels[y * WINDOW_W + x] != 0xFFFFFF;
    return covered;
}

class RecoveryKill : public ::testing::Test {
  protected:
    std::string home, files, file;
    std::vector<std::string> sounds;
    std::mt19937 random;
    std::unique_ptr<App> app;
    MODEL model;
    std::chrono::steady_clock::time_point last_click{};

    void SetUp() override
    {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
        home  = desktop::make_temp_dir("tarvo-kill-home");
        files = desktop::make_temp_dir("tarvo-kill-files");
        file  = files + "/session.tc";
        // Sounds of a second and less, mono and stereo, 8 and 16 bits.
        const struct {
            const char *name, *sox;
        } made[] = {{"one.wav", "-r 22050 -b 16 -c 1 one.wav synth 1 sine 440"},
                    {"two.wav", "-r 11025 -b 8 -c 2 two.wav synth 0.3 square 220"},
                    {"three.wav", "-r 44100 -b 16 -c 2 three.wav synth 0.5 sine 330"}};
        for (const auto &sound : made) {
            ASSERT_EQ(desktop::run_command("cd '" + files + "' && sox -D -n " + sound.sox), 0);
            sounds.push_back(files + "/" + sound.name);
        }
        const char *seed_text = getenv("TARVO_KILL_SEED");
        const unsigned seed   = seed_text ? static_cast<unsigned>(atol(seed_text))
                                          : static_cast<unsigned>(std::random_device{}());
        std::cout << "kill table seed " << seed << " (TARVO_KILL_SEED repeats it)\n";
        random.seed(seed);
    }

    int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

    // Starts the editor on the session's file once it exists.
    void start_editor()
    {
        desktop::Options options;
        options.home = home;
        if (!desktop::read_file(file).empty()) options.args = {file};
        app = App::start(options);
    }

    // The stream of the commentary that model describes, each clip loaded as Add loads it.
    std::string stream_of(const MODEL &m)
    {
        COMMENTARY *c = commentary_create();
        ustrzcpy(c->title, sizeof(c->title), m.title.c_str());
        for (int sound : m.clips) {
            PACKFILE_PTR f(pack_fopen_path(sounds[static_cast<size_t>(sound)].c_str(), F_READ));
            COMMENTARY_EVENT &event                  = c->events[0];
            event.voices[event.voice_count++].sample = f ? sound_import_wav(f.get()) : nullptr;
        }
        const std::string scratch = files + "/expected.tc";
        const bool saved          = commentary_save(c, scratch.c_str()) != 0;
        commentary_destroy(c);
        return saved ? desktop::unpacked_stream(scratch) : "";
    }

    void click(int x, int y)
    {
        std::this_thread::sleep_until(last_click + DOUBLE_CLICK);
        app->click(x, y);
        last_click = std::chrono::steady_clock::now();
    }

    // Waits for the main window to hold still with the clip list showing rows rows.
    bool rows_shown(size_t rows)
    {
        return poll_until(
            [&] { return desktop::clip_rows(settled(*app)) == static_cast<int>(rows); });
    }

    // The commands, each as a user makes it. Each returns once its last input is made;
    // finish() then waits until the window shows what it did.
    void tags_input(char letter)
    {
        app->move(WINDOW_W / 2, 198);
        ASSERT_TRUE(desktop::open_file_menu(*app));
        app->keys("t");
        ASSERT_TRUE(app->wait_pixel(TAGS_BAR_X, TAGS_BAR_Y, NAVY));
        app->keys("Tab");
        app->keys("End");
        app->type(std::string(1, letter));
        app->keys("Return");
    }
    void add_input(int sound, bool kill_in_chooser)
    {
        click(BUTTON_X, ADD_Y);
        if (kill_in_chooser) {
            ASSERT_TRUE(app->wait_chooser("Select Sound File"));
            return;
        }
        ASSERT_TRUE(app->answer_chooser("Select Sound File", sounds[static_cast<size_t>(sound)]));
    }
    void delete_input(int clip)
    {
        click(CLIP_LIST_X + 40, LIST_TOP + clip * ROW_HEIGHT + 4);
        ASSERT_TRUE(poll_until([&] {
            return app->pixel(CLIP_LIST_X + 150, LIST_TOP + clip * ROW_HEIGHT + 4) == NAVY;
        }));
        click(BUTTON_X, DELETE_Y);
    }

    // One command chosen at random, with the model it leaves; kill_in_chooser stops an Add
    // with its chooser open.
    enum KIND { TAGS, ADD, DELETE };
    struct COMMAND {
        KIND kind;
        int arg;
        MODEL after;
    };
    COMMAND choose_command()
    {
        for (;;) {
            COMMAND c{static_cast<KIND>(below(3)), 0, model};
            if (c.kind == TAGS) {
                if (model.title.size() >= 40) continue;
                c.arg = 'a' + below(26);
                c.after.title += static_cast<char>(c.arg);
            } else if (c.kind == ADD) {
                if (model.clips.size() >= MOST_CLIPS) continue;
                c.arg = below(static_cast<int>(sounds.size()));
                c.after.clips.push_back(c.arg);
            } else {
                if (model.clips.empty()) continue;
                c.arg = below(static_cast<int>(model.clips.size()));
                c.after.clips.erase(c.after.clips.begin() + c.arg);
            }
            return c;
        }
    }
    void input(const COMMAND &c, bool kill_in_chooser = false)
    {
        if (c.kind == TAGS) tags_input(static_cast<char>(c.arg));
        if (c.kind == ADD) add_input(c.arg, kill_in_chooser);
        if (c.kind == DELETE) delete_input(c.arg);
    }
    // Waits until the window shows the command done.
    void finish(const COMMAND &c)
    {
        if (c.kind == TAGS)
            ASSERT_TRUE(poll_until([&] {
                return app->title()[0] == '*' && app->pixel(TAGS_BAR_X, TAGS_BAR_Y) != NAVY;
            }));
        else
            ASSERT_TRUE(rows_shown(c.after.clips.size()));
        model = c.after;
    }

    // Saves under the session's file (File -> Save As the first time) and waits for the title.
    void save()
    {
        const bool titled = app->title().find(file) != std::string::npos;
        ASSERT_TRUE(desktop::open_file_menu(*app));
        app->keys(titled ? "s" : "a");
        if (!titled) {
            ASSERT_TRUE(app->answer_chooser("Save Commentary As", file));
        }
        ASSERT_TRUE(app->wait_title(TITLE + file)) << app->title();
    }
};

TEST_F(RecoveryKill, TwentyKillsAtRandomMomentsLoseNoChangeTheWindowShowed)
{
    start_editor();
    ASSERT_TRUE(app);
    ASSERT_TRUE(poll_until([&] { return app->pixel(16 + 150, LIST_TOP + 4) == NAVY; }));
    save();
    ASSERT_EQ(desktop::unpacked_stream(file), stream_of(model));

    int recovered = 0, in_flight_kept = 0;
    for (int trial = 0; trial < TRIALS; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        for (int done = below(3); done > 0; done--) {
            const COMMAND c = choose_command();
            input(c);
            finish(c);
        }
        // The command under way when the kill comes, or none; then the kill, a moment later.
        const MODEL before = model;
        const int moment   = below(5);
        MODEL in_flight    = model;
        if (moment < 4) {
            const COMMAND c = choose_command();
            in_flight       = c.after;
            input(c, c.kind == ADD && moment == 3);
        }
        // Half the kills come within the few milliseconds in which a command records and shows
        // its change.
        const int delay = below(2) ? below(KILL_DELAY_MS) : below(KILL_SOON_MS);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        kill(app->pid(), SIGKILL);
        app->wait_exit();
        app.reset();

        start_editor();
        ASSERT_TRUE(app);
        bool box = false;
        // Judged once the main window is drawn (its first event selected), since a window
        // not yet drawn covers the list as well.
        ASSERT_TRUE(poll_until([&] {
            const std::vector<uint32_t> now = settled(*app);
            if (now.empty() || now[(LIST_TOP + 4) * WINDOW_W + 16 + 150] != NAVY) return false;
            box = covered_clip_list(now) > 500;
            return box ||
                   (app->title() == TITLE + file && app->pixel(16 + 150, LIST_TOP + 4) == NAVY);
        }));
        if (box) {
            if (recovered++ == 0) app->screenshot("recovery_kill_offer");
            app->keys("Return");
            ASSERT_TRUE(app->wait_title("*" + TITLE + file)) << app->title();
            save();
        }
        const std::string saved = desktop::unpacked_stream(file);
        if (saved == stream_of(before)) {
            model = before;
        } else if (!(in_flight == before) && saved == stream_of(in_flight)) {
            model = in_flight;
            in_flight_kept++;
        } else {
            ADD_FAILURE() << "the file holds neither the commentary last shown (title \""
                          << before.title << "\", " << before.clips.size()
                          << " clips) nor the one the command under way makes";
            model = before;
            return;
        }
        ASSERT_TRUE(rows_shown(model.clips.size()));
    }
    std::cout << TRIALS << " kills: " << recovered << " offered and recovered, " << in_flight_kept
              << " of them with the change under way\n";
}

} // namespace
