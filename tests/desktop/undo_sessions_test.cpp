// Random sessions through the real window against a plain model of the commentary: 20 seeds of
// 200 commands each (Add, Delete, Tags, copy, cut, paste, Save, undo and redo interleaved, made
// with the mouse and keys as a user makes them). After every command the title's "*" is what the
// model's history says and the selected event shows the model's clips; every tenth command and at
// the end of a seed a Save writes the stream the model predicts, byte for byte. (A Save after every
// command would make every state the saved one and leave the "*" nothing to follow.)
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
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
using desktop::CLIP_LIST_X;
using desktop::EVENT_LIST_X;
using desktop::LIST_TOP;
using desktop::NAVY;
using desktop::poll_until;
using desktop::ROW_HEIGHT;
using desktop::settled;
using desktop::WINDOW_W;

const std::string TITLE = "Tarvo Commentary Editor - ";

// clang-format off
constexpr int SEEDS       = 20;
constexpr int COMMANDS    = 200;
constexpr int SAVE_EVERY  = 10;
constexpr int EVENTS      = 3;     // the sessions work in the first three events
constexpr int MOST_CLIPS  = 12;    // every clip row stays in view
constexpr int TAGS_BAR_X  = 400;   // the Tags window's navy title bar
constexpr int TAGS_BAR_Y  = 38;
constexpr auto CLICK_GAP  = std::chrono::milliseconds(150);
// clang-format on

// What a commentary of the session holds: its title field, whole, and which sound each clip
// of the first events was added from.
struct STATE {
    std::string title = std::string(COMMENTARY_TITLE_SIZE, '\0');
    std::vector<int> clips[EVENTS];
    size_t title_length() const { return strlen(title.c_str()); }
};

// The model: the states of the history, where it stands, the saved one, and for each step the
// event it changed (-1 for Tags), which an undo or redo selects.
struct MODEL {
    std::vector<STATE> states{STATE{}};
    std::vector<int> changed_event, changed_clip;
    size_t at  = 0;
    long saved = 0;
    int event  = 0; // selected in the window
    int clip   = 0;
    const STATE &now() const { return states[at]; }
    bool marked() const { return saved != static_cast<long>(at); }
    void change(const STATE &next, int event_changed, int clip_changed)
    {
        states.resize(at + 1);
        changed_event.resize(at);
        changed_clip.resize(at);
        if (saved > static_cast<long>(at)) saved = -1;
        states.push_back(next);
        changed_event.push_back(event_changed);
        changed_clip.push_back(clip_changed);
        at++;
    }
    void select_step(size_t step)
    {
        if (changed_event[step] < 0) return;
        event           = changed_event[step];
        const int count = static_cast<int>(now().clips[event].size());
        clip            = std::max(0, std::min(changed_clip[step], count - 1));
    }
    bool undo()
    {
        if (at == 0) return false;
        at--;
        select_step(at);
        return true;
    }
    bool redo()
    {
        if (at + 1 >= states.size()) return false;
        at++;
        select_step(at - 1);
        return true;
    }
};

class UndoSessions : public ::testing::Test {
  protected:
    std::string home, files;
    std::vector<std::string> sounds;
    std::unique_ptr<App> app;
    std::mt19937 random;
    MODEL model;
    std::string file;
    std::chrono::steady_clock::time_point last_click{};
    std::string log;    // the commands since the last check of a Save
    int clipboard = -1; // the sound of the clip last copied or cut, -1 for none

    void SetUp() override
    {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
        home  = desktop::make_temp_dir("tarvo-sessions-home");
        files = desktop::make_temp_dir("tarvo-sessions-files");
        const struct {
            const char *name, *sox;
        } made[] = {{"a.wav", "-r 8000 -b 8 -c 1 a.wav synth 0.02 sine 440"},
                    {"b.wav", "-r 11025 -b 16 -c 1 b.wav synth 0.03 square 220"},
                    {"c.wav", "-r 8000 -b 16 -c 2 c.wav synth 0.02 sine 330"}};
        for (const auto &sound : made) {
            ASSERT_EQ(desktop::run_command("cd '" + files + "' && sox -D -n " + sound.sox), 0);
            sounds.push_back(files + "/" + sound.name);
        }
    }

    int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

    // The stream of the commentary that state describes, each clip loaded as Add loads it.
    std::string stream_of(const STATE &state)
    {
        COMMENTARY *c = commentary_create();
        memcpy(c->title, state.title.data(), COMMENTARY_TITLE_SIZE);
        for (int e = 0; e < EVENTS; e++) {
            for (int sound : state.clips[e]) {
                PACKFILE_PTR f(pack_fopen_path(sounds[static_cast<size_t>(sound)].c_str(), F_READ));
                COMMENTARY_EVENT &event                  = c->events[e];
                event.voices[event.voice_count++].sample = f ? sound_import_wav(f.get()) : nullptr;
            }
        }
        const std::string scratch = files + "/expected.tc";
        const bool saved          = commentary_save(c, scratch.c_str()) != 0;
        commentary_destroy(c);
        return saved ? desktop::unpacked_stream(scratch) : "";
    }

    // Whether the window shows what the model says: the mark, and the selected event's rows.
    bool shown()
    {
        const std::string title = (model.marked() ? "*" : "") + TITLE + file;
        const int rows          = static_cast<int>(model.now().clips[model.event].size());
        return poll_until([&] {
            if (app->title() != title) return false;
            const std::vector<uint32_t> pixels = app->grab();
            return !pixels.empty() &&
                   pixels[(LIST_TOP + model.event * ROW_HEIGHT + 4) * WINDOW_W + EVENT_LIST_X +
                          150] == NAVY &&
                   desktop::clip_rows(pixels) == rows;
        });
    }

    // A click, once the one before it has been taken whole: a list follows the pointer while
    // it sees the button held.
    void click(int x, int y)
    {
        std::this_thread::sleep_until(last_click + CLICK_GAP);
        app->click(x, y);
        last_click = std::chrono::steady_clock::now();
    }

    // Clicks the row of event and waits until it shows selected.
    void click_event(int event)
    {
        click(EVENT_LIST_X + 40, LIST_TOP + event * ROW_HEIGHT + 4);
        ASSERT_TRUE(poll_until([&] {
            return app->pixel(EVENT_LIST_X + 150, LIST_TOP + event * ROW_HEIGHT + 4) == NAVY;
        }));
        model.event = event;
    }

    // Selects event with a click and, within it, clip with the keys: Tab takes the focus on to
    // the clip list, and the window takes keys in the order they were pressed. The click must
    // show before the keys go: on the event already selected, another one is clicked first.
    void select(int event, int clip)
    {
        if (model.event == event) click_event((event + 1) % EVENTS);
        click_event(event);
        app->keys("Tab");
        app->keys("Home");
        for (int i = 0; i < clip; i++)
            app->keys("Down");
        model.clip = clip;
    }

    // Saves with Ctrl+S and checks the file against the model.
    void save_and_check(int seed, int command)
    {
        app->keys("ctrl+s");
        model.saved                = static_cast<long>(model.at);
        const std::string expected = stream_of(model.now());
        const bool same = poll_until([&] { return desktop::unpacked_stream(file) == expected; });
        if (!same) {
            std::string saved = "unreadable";
            if (COMMENTARY *c = commentary_load(file.c_str())) {
                saved = std::string("title \"") + c->title + "\", clips";
                for (int e = 0; e < EVENTS; e++)
                    saved += " " + std::to_string(c->events[e].voice_count);
                commentary_destroy(c);
            }
            std::string wanted = "title \"" + std::string(model.now().title.c_str()) + "\", clips";
            for (int e = 0; e < EVENTS; e++)
                wanted += " " + std::to_string(model.now().clips[e].size());
            FAIL() << "seed " << seed << ", after command " << command
                   << ": the Save differs from the model: " << saved << "; the model: " << wanted
                   << " (" << log << ")";
        }
        ASSERT_TRUE(shown()) << "seed " << seed << ", after the Save at command " << command;
    }

    void session(int seed)
    {
        random.seed(static_cast<unsigned>(seed));
        model = MODEL{};
        file  = files + "/seed-" + std::to_string(seed) + ".tc";
        app->keys("ctrl+n");
        ASSERT_TRUE(app->wait_title(TITLE + "Untitled"));
        app->keys("ctrl+shift+s");
        ASSERT_TRUE(app->answer_chooser("Save Commentary As", file));
        clipboard = -1; // the chooser's path went through the clipboard, left empty
        ASSERT_TRUE(app->wait_title(TITLE + file));
        select(0, 0);

        for (int n = 1; n <= COMMANDS; n++) {
            const int kind   = below(100);
            const STATE &now = model.now();
            std::string what;
            if (kind < 2) {
                const int event = below(EVENTS);
                if (now.clips[event].size() >= MOST_CLIPS) continue;
                const int sound = below(static_cast<int>(sounds.size()));
                select(event, 0);
                click(desktop::BUTTON_X, desktop::ADD_Y);
                ASSERT_TRUE(
                    app->answer_chooser("Select Sound File", sounds[static_cast<size_t>(sound)]));
                STATE next = now;
                next.clips[event].push_back(sound);
                model.change(next, event, static_cast<int>(next.clips[event].size()) - 1);
                clipboard = -1; // the chooser's path went through the clipboard, left empty
                what      = "Add";
            } else if (kind < 23) {
                // Delete; Ctrl+X, a copy and a Delete in one step; or Ctrl+C with a Ctrl+V right
                // behind it, which appends the copy to the same event (nothing shows a copy
                // alone, and keys are taken in turn).
                const int event = below(EVENTS);
                if (now.clips[event].empty()) continue;
                const bool copy = kind >= 18 && kind < 20;
                if (copy && now.clips[event].size() >= MOST_CLIPS) continue;
                const int clip = below(static_cast<int>(now.clips[event].size()));
                select(event, clip);
                what = kind < 18 ? "Delete" : copy ? "Copy" : "Cut";
                app->keys(kind < 18 ? "Delete" : copy ? "ctrl+c" : "ctrl+x");
                if (kind >= 18) clipboard = now.clips[event][static_cast<size_t>(clip)];
                STATE next = now;
                if (copy) {
                    app->keys("ctrl+v");
                    next.clips[event].push_back(clipboard);
                    model.change(next, event, static_cast<int>(next.clips[event].size()) - 1);
                } else {
                    next.clips[event].erase(next.clips[event].begin() + clip);
                    model.change(next, event, clip);
                }
            } else if (kind < 28) {
                // Ctrl+V appends the clipboard's clip; with none nothing happens.
                const int event = below(EVENTS);
                if (now.clips[event].size() >= MOST_CLIPS) continue;
                select(event, 0);
                app->keys("ctrl+v");
                what = "Paste";
                if (clipboard >= 0) {
                    STATE next = now;
                    next.clips[event].push_back(clipboard);
                    model.change(next, event, static_cast<int>(next.clips[event].size()) - 1);
                }
            } else if (kind < 35) {
                STATE next          = now;
                const size_t length = now.title_length();
                std::string text    = now.title.substr(0, length);
                const bool shorter  = length > 0 && below(3) == 0;
                const int cut =
                    shorter ? 1 + below(static_cast<int>(std::min<size_t>(length, 3))) : 0;
                const char letter = static_cast<char>('a' + below(26));
                if (shorter)
                    text.resize(length - static_cast<size_t>(cut));
                else if (length < 40)
                    text += letter;
                else
                    continue;
                memcpy(next.title.data(), text.c_str(), text.size() + 1); // as ustrzcpy stores it
                ASSERT_TRUE(poll_until([&] { return app->pixel(TAGS_BAR_X, TAGS_BAR_Y) != NAVY; }));
                const std::vector<uint32_t> before = settled(*app);
                app->keys("alt+f");
                ASSERT_TRUE(poll_until(
                    [&] { return desktop::file_menu_area_changed(app->grab(), before) > 200; }));
                app->keys("t");
                ASSERT_TRUE(app->wait_pixel(TAGS_BAR_X, TAGS_BAR_Y, NAVY));
                app->keys("Tab");
                app->keys("End");
                for (int i = 0; i < cut; i++)
                    app->keys("BackSpace");
                if (!shorter) app->type(std::string(1, letter));
                app->keys("Return");
                ASSERT_TRUE(poll_until([&] { return app->pixel(TAGS_BAR_X, TAGS_BAR_Y) != NAVY; }));
                model.change(next, -1, 0);
                what = "Tags";
            } else if (kind < 70) {
                app->keys("ctrl+z");
                model.undo();
                what = "Undo";
            } else {
                app->keys(below(2) ? "ctrl+y" : "ctrl+shift+z");
                model.redo();
                what = "Redo";
            }
            if (!shown()) {
                app->screenshot("undo_session_differs");
                FAIL() << "seed " << seed << ", command " << n << " (" << what
                       << "): the window shows " << app->title() << " and "
                       << desktop::clip_rows(settled(*app)) << " rows; the model "
                       << (model.marked() ? "*" : "") << " and "
                       << model.now().clips[model.event].size() << " rows of event " << model.event;
            }
            log += what + " ";
            if (n % SAVE_EVERY == 0) {
                save_and_check(seed, n);
                log.clear();
            }
            if (HasFatalFailure()) return;
        }
        save_and_check(seed, COMMANDS);
    }
};

TEST_F(UndoSessions, TwentySeedsOfTwoHundredCommandsSaveWhatThePlainModelPredicts)
{
    desktop::Options options;
    options.home = home;
    app          = App::start(options);
    ASSERT_TRUE(app);
    ASSERT_TRUE(poll_until([&] { return app->pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; }));
    app->move(WINDOW_W / 2, 198);

    // TARVO_UNDO_SEED=N runs that seed alone, TARVO_UNDO_SEEDS=N-M those seeds (the build
    // runs the twenty as four tests that share the machine with the others).
    int first = 1, last = SEEDS;
    if (const char *only = getenv("TARVO_UNDO_SEED")) first = last = atoi(only);
    if (const char *range = getenv("TARVO_UNDO_SEEDS")) {
        first = atoi(range);
        last  = strchr(range, '-') ? atoi(strchr(range, '-') + 1) : first;
    }
    for (int seed = first; seed <= last; seed++) {
        const auto began = std::chrono::steady_clock::now();
        session(seed);
        std::cout << "seed " << seed << ": " << COMMANDS << " commands in "
                  << std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::steady_clock::now() - began)
                         .count()
                  << " s" << (HasFailure() ? ", FAILED" : "") << " (TARVO_UNDO_SEED=" << seed
                  << " repeats it)" << std::endl;
        if (HasFatalFailure()) return;
    }
}

} // namespace
