// Random sessions through the real window against a plain model of the commentary: 20 seeds of
// 200 commands each (Add, Delete, Tags, copy, cut, paste, undo and redo interleaved, made with
// the mouse and keys as a user makes them). After every command the title's "*" is what the model's
// history says and the selected event shows the model's clips; then Ctrl+S saves, and the file
// holds the stream the model predicts, byte for byte, and the "*" is gone.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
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
    bool in_clips     = false; // the clip list has the keyboard
    bool sounds_shown = false; // the Add chooser starts in the sounds' folder
    int clipboard     = -1;    // the sound of the clip last copied or cut, -1 for none
    std::map<std::string, std::string> streams; // the streams of the states met so far

    void SetUp() override
    {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
        // In memory: a session saves some four thousand times, each flushed to the disk.
        home  = desktop::make_memory_dir("tarvo-sessions-home");
        files = desktop::make_memory_dir("tarvo-sessions-files");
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

    void TearDown() override
    {
        app.reset();
        desktop::run_command("rm -rf '" + home + "' '" + files + "'");
    }

    // Keys to the main window, which takes them in the order they were pressed: no need to
    // space their events as a chooser needs.
    void key(const std::string &sequence) { app->keys(sequence, 1000); }

    int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

    // The stream of the commentary that state describes, each clip loaded as Add loads it.
    std::string stream_of(const STATE &state)
    {
        std::string key = state.title;
        for (const std::vector<int> &clips : state.clips) {
            key += '|';
            for (int sound : clips)
                key += static_cast<char>('0' + sound);
        }
        if (streams.count(key)) return streams[key];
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
        return streams[key] = saved ? desktop::unpacked_stream(scratch) : "";
    }

    // Whether the window shows what the model says: the mark, and the selected event's rows.
    bool shown()
    {
        const std::string title = (model.marked() ? "*" : "") + TITLE + file;
        const int rows          = static_cast<int>(model.now().clips[model.event].size());
        return poll_until(
            [&] {
                if (app->title() != title) return false;
                const std::vector<uint32_t> pixels = app->grab();
                return !pixels.empty() &&
                       pixels[(LIST_TOP + model.event * ROW_HEIGHT + 4) * WINDOW_W + EVENT_LIST_X +
                              150] == NAVY &&
                       desktop::clip_rows(pixels) == rows;
            },
            5000, 5);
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

    // Selects event and, within it, clip. While the clip list has the keyboard and event is
    // the one selected, the keys alone do it. Otherwise a click on the event's row comes first,
    // then Tab takes the focus on to the clip list (the window takes keys in the order they
    // were pressed); the click must show before the keys go, so on the event already selected
    // another one is clicked first.
    void select(int event, int clip)
    {
        if (!in_clips || model.event != event) {
            if (model.event == event) click_event((event + 1) % EVENTS);
            click_event(event);
            key("Tab");
            in_clips = true;
        }
        key("Home");
        for (int i = 0; i < clip; i++)
            key("Down");
        model.clip = clip;
    }

    // Saves with Ctrl+S and checks the file against the model, and that the "*" went.
    void save_and_check(int seed, int command, const std::string &what)
    {
        key("ctrl+s");
        model.saved                = static_cast<long>(model.at);
        const std::string expected = stream_of(model.now());
        const bool same =
            poll_until([&] { return desktop::unpacked_stream(file) == expected; }, 5000, 5);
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
            FAIL() << "seed " << seed << ", command " << command << " (" << what
                   << "): the Save differs from the model: " << saved << "; the model: " << wanted;
        }
        ASSERT_TRUE(shown()) << "seed " << seed << ", after the Save of command " << command;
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
        in_clips = false;
        select(0, 0);

        for (int n = 1; n <= COMMANDS; n++) {
            const int kind   = n == 1 ? 0 : below(200); // clips to work on first
            const STATE &now = model.now();
            std::string what;
            if (kind < 3) {
                // One file typed into the chooser; once it shows the sounds' folder, the first
                // file picked in its list (Home: the last file chosen is selected as it opens),
                // or all of them at once (one step).
                const int event  = below(EVENTS);
                const int pick   = sounds_shown ? below(3) : -1;
                const bool batch = pick >= 1;
                if (now.clips[event].size() + (batch ? sounds.size() : 1) > MOST_CLIPS) continue;
                select(event, 0);
                click(desktop::BUTTON_X, desktop::ADD_Y);
                STATE next = now;
                if (batch) {
                    ASSERT_TRUE(app->choose_all("Select Sound File"));
                    for (size_t k = 0; k < sounds.size(); k++)
                        next.clips[event].push_back(static_cast<int>(k));
                } else if (pick >= 0) {
                    ASSERT_TRUE(app->choose_in_list("Select Sound File", "Home"));
                    next.clips[event].push_back(0);
                } else {
                    const int sound = below(static_cast<int>(sounds.size()));
                    ASSERT_TRUE(app->answer_chooser("Select Sound File",
                                                    sounds[static_cast<size_t>(sound)]));
                    next.clips[event].push_back(sound);
                    clipboard = -1; // the chooser's path went through the clipboard, left empty
                }
                sounds_shown = true;
                const int first =
                    static_cast<int>(next.clips[event].size() - (batch ? sounds.size() : 1));
                model.change(next, event, first);
                in_clips = false; // the Add button has it
                what     = batch ? "Add of all" : "Add";
            } else if (kind < 60) {
                // Delete; Ctrl+X, a copy and a Delete in one step; or Ctrl+C with a Ctrl+V right
                // behind it, which appends the copy to the same event (nothing shows a copy
                // alone). Mostly in the event shown, where the keys alone select the clip.
                int event = below(4) ? model.event : below(EVENTS);
                for (int e = 0; e < EVENTS && now.clips[event].empty(); e++)
                    event = (event + 1) % EVENTS;
                if (now.clips[event].empty()) continue;
                const bool copy = kind >= 54;
                if (copy && now.clips[event].size() >= MOST_CLIPS) continue;
                const int clip = below(static_cast<int>(now.clips[event].size()));
                select(event, clip);
                what = kind < 48 ? "Delete" : copy ? "Copy" : "Cut";
                key(kind < 48 ? "Delete" : copy ? "ctrl+c" : "ctrl+x");
                if (kind >= 48) clipboard = now.clips[event][static_cast<size_t>(clip)];
                STATE next = now;
                if (copy) {
                    key("ctrl+v");
                    next.clips[event].push_back(clipboard);
                    model.change(next, event, static_cast<int>(next.clips[event].size()) - 1);
                } else {
                    next.clips[event].erase(next.clips[event].begin() + clip);
                    model.change(next, event, clip);
                }
            } else if (kind < 66) {
                // Ctrl+V appends the clipboard's clip; with none nothing happens.
                const int event = below(4) ? model.event : below(EVENTS);
                if (now.clips[event].size() >= MOST_CLIPS) continue;
                select(event, 0);
                key("ctrl+v");
                what = "Paste";
                if (clipboard >= 0) {
                    STATE next = now;
                    next.clips[event].push_back(clipboard);
                    model.change(next, event, static_cast<int>(next.clips[event].size()) - 1);
                }
            } else if (kind < 72) {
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
                // The window shows the model's state (checked after the last command): the
                // picture the menu drops down over.
                const std::vector<uint32_t> before = app->grab();
                key("alt+f");
                ASSERT_TRUE(poll_until(
                    [&] { return desktop::file_menu_area_changed(app->grab(), before) > 200; }));
                key("t");
                ASSERT_TRUE(app->wait_pixel(TAGS_BAR_X, TAGS_BAR_Y, NAVY));
                key("Tab");
                key("End");
                for (int i = 0; i < cut; i++)
                    key("BackSpace");
                if (!shorter) app->type(std::string(1, letter));
                key("Return");
                ASSERT_TRUE(poll_until([&] { return app->pixel(TAGS_BAR_X, TAGS_BAR_Y) != NAVY; }));
                model.change(next, -1, 0);
                what = "Tags";
            } else if (kind < 138) {
                key("ctrl+z");
                model.undo();
                what = "Undo";
            } else {
                key(below(2) ? "ctrl+y" : "ctrl+shift+z");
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
            if (HasFatalFailure()) return;
            save_and_check(seed, n, what);
            if (HasFatalFailure()) return;
        }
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
