// The Windows editor under Wine, as a user of the Windows build meets it: its title, the
// real Open and Save dialogs answered by typing, the commentary file it writes, and its way
// out. The editor runs in Wine's virtual desktop on the test binary's Xvfb display.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "saved_clips.h"
#include "wine_harness.h"

#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using desktop::pixels_changed;
using desktop::poll_until;

// clang-format off
constexpr int      CLIENT_W      = 464;
constexpr int      CLIENT_H      = 200;
constexpr uint32_t NAVY          = 0x000080;   // the selected row's band
constexpr int      EVENT_LIST_X  = 16;
constexpr int      CLIP_LIST_X   = 192;
constexpr int      LIST_TOP      = 32 + 2;     // rows start inside the list's 2-pixel bevel
constexpr int      ROW_HEIGHT    = 8;
constexpr int      BUTTON_X      = 408;
constexpr int      ADD_Y         = 48;
constexpr int      DELETE_Y      = 88;
constexpr int      BOX_AREA      = 2000;       // pixels that change when a menu or alert comes
constexpr int      STARTUP_MS    = 60000;      // Wine's first start in a prefix is slow
// clang-format on

const std::string TITLE = "Tarvo Commentary Editor - ";

// The Windows editor to test, named by the build; "" when there is none.
std::string editor_exe()
{
    const char *exe = getenv("TARVO_WINE_EDITOR");
    return exe ? exe : "";
}

// A probe of the Windows build, a program the tests run beside the editor.
fs::path probe_exe(const std::string &name)
{
    return fs::path(editor_exe()).parent_path().parent_path().parent_path() /
           ("tests/wine/probes/" + name + ".exe");
}

// Whether the first row of the clip list has text on it.
bool first_clip_shown(const std::vector<uint32_t> &client)
{
    if (client.size() < static_cast<size_t>(CLIENT_W * CLIENT_H)) return false;
    const uint32_t background = client[(LIST_TOP + 4) * CLIENT_W + CLIP_LIST_X + 150];
    for (int y = LIST_TOP + 1; y < LIST_TOP + ROW_HEIGHT - 1; y++)
        for (int x = CLIP_LIST_X + 4; x < CLIP_LIST_X + 100; x++)
            if (client[y * CLIENT_W + x] != background) return true;
    return false;
}

// The byte stream of a packed file as Allegro unpacks it.
std::string unpacked(const fs::path &path)
{
    std::string bytes;
    PACKFILE *f = pack_fopen(path.c_str(), F_READ_PACKED);
    if (!f) return bytes;
    for (int c; (c = pack_getc(f)) != EOF;)
        bytes += static_cast<char>(c);
    pack_fclose(f);
    return bytes;
}

// The stream the Linux build writes for a new commentary whose first event holds the clip
// loaded from wav, as Add loads it.
std::string linux_stream(const fs::path &wav, const fs::path &scratch)
{
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    COMMENTARY *c               = installed ? commentary_create() : nullptr;
    if (!c) return "";
    if (PACKFILE *f = pack_fopen(wav.c_str(), F_READ)) {
        c->events[0].voices[0].sample = load_wav_pf(f);
        pack_fclose(f);
    }
    c->events[0].voice_count = c->events[0].voices[0].sample ? 1 : 0;
    const int saved          = commentary_save(c, scratch.c_str());
    commentary_destroy(c);
    return saved ? unpacked(scratch) : "";
}

// Gives the keyboard back to the window under the pointer, as on a fresh display: a Wine
// desktop that has ended leaves the X focus on None, and a new one does not take it.
void keyboard_follows_pointer()
{
    Display *display = XOpenDisplay(desktop::display_name().c_str());
    if (!display) return;
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XCloseDisplay(display);
}

// Presses keys until something of at least area pixels comes or goes in the client area, at
// most three times (the editor empties its key buffer while its main window starts); whether
// it came.
bool keys_open(wine::Program &editor, const std::string &keys, int area)
{
    for (int attempt = 0; attempt < 3; attempt++) {
        wine::wait_drawn(editor.frame());
        const std::vector<uint32_t> before = editor.grab();
        editor.keys(keys);
        if (poll_until([&] { return pixels_changed(editor.grab(), before) > area; }, 3000))
            return wine::wait_drawn(editor.frame());
    }
    editor.screenshot("wine_editor_keys_lost");
    return false;
}

class WineEditor : public ::testing::Test {
  protected:
    fs::path files;

    static void TearDownTestSuite()
    {
        if (wine::prefix().empty()) return;
        wine::stop_prefix();
        fs::remove_all(wine::prefix());
    }

    void SetUp() override
    {
        if (editor_exe().empty()) GTEST_SKIP() << "TARVO_WINE_EDITOR names no Windows editor";
        files = desktop::make_temp_dir("wine-files");
        ASSERT_EQ(desktop::run_command("sox -D -n -r 22050 -b 16 -c 1 '" + files.string() +
                                       "/tone.wav' synth 0.5 sine 440"),
                  0);
    }

    void TearDown() override
    {
        if (!files.empty()) fs::remove_all(files);
    }

    // Waits until something of at least area pixels came or went in the client area after
    // action, and stands still. The client area must stand still before it, too: under Wine
    // the part that a closed dialog covered is drawn again a little later.
    static bool changes(wine::Program &editor, int area, const std::function<void()> &action,
                        const std::string &what)
    {
        EXPECT_TRUE(wine::wait_drawn(editor.frame()));
        const std::vector<uint32_t> before = editor.grab();
        action();
        if (poll_until([&] { return pixels_changed(editor.grab(), before) > area; }) &&
            wine::wait_drawn(editor.frame()))
            return true;
        ADD_FAILURE() << "nothing came or went after " << what << "; the X focus is on "
                      << wine::focus_description();
        editor.screenshot("wine_editor_stuck_" + what);
        return false;
    }

    // Waits until the dialog titled title is shown and drawn, and pictures it as screen.
    static unsigned long shown_dialog(const std::string &title, const std::string &screen)
    {
        const unsigned long dialog = wine::wait_window(title);
        if (!dialog) {
            ADD_FAILURE() << "no dialog titled \"" << title << "\"";
            return 0;
        }
        EXPECT_TRUE(wine::wait_focus(dialog)) << "\"" << title << "\" never takes the keys";
        EXPECT_TRUE(wine::wait_drawn(dialog));
        wine::screenshot(dialog, screen);
        return dialog;
    }

    // Types path into the dialog's file name field and, once the field shows it, presses
    // Return: a Return typed along with the path is lost now and then.
    static void answer(wine::Program &editor, unsigned long dialog, const std::string &path)
    {
        editor.type(path);
        EXPECT_TRUE(wine::wait_drawn(dialog));
        editor.keys("Return");
    }
};

TEST_F(WineEditor, StartsAddsAClipSavesItAsLinuxWouldUndoesADeleteAndQuits)
{
    desktop::Options options;
    options.sound_capture = true;
    options.window_ms     = STARTUP_MS;
    auto editor           = wine::Program::start(editor_exe(), CLIENT_W, CLIENT_H, options);
    ASSERT_TRUE(editor) << "no Windows editor window under Wine";
    EXPECT_TRUE(editor->wait_title(TITLE + "Untitled"));
    ASSERT_TRUE(poll_until([&] { return editor->pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; },
                           STARTUP_MS))
        << "the first event is never selected";
    ASSERT_TRUE(editor->wait_keys());
    EXPECT_TRUE(wine::wait_drawn(editor->frame()));
    editor->screenshot("wine_editor_start");

    // Add: Wine's Open dialog, a typed path, and the clip in the list.
    // The GUI gives the focus to the button under the pointer, and it must see the pointer
    // there before the press is its.
    EXPECT_TRUE(editor->hover(BUTTON_X, ADD_Y)) << "Add never takes the focus under the pointer";
    // Under load the editor now and then misses a press; the dialog is modal, so a press
    // made while it is up goes nowhere.
    unsigned long open_dialog = 0;
    for (int attempt = 0; attempt < 3 && !open_dialog; attempt++) {
        editor->click(BUTTON_X, ADD_Y);
        open_dialog = wine::wait_window("Select Sound File", 5000);
    }
    open_dialog = shown_dialog("Select Sound File", "wine_editor_open_dialog");
    ASSERT_TRUE(open_dialog);
    answer(*editor, open_dialog, wine::windows_path(files.string() + "/tone.wav"));
    if (!wine::wait_window_gone(open_dialog)) {
        wine::screenshot(open_dialog, "wine_editor_open_dialog_stays");
        FAIL() << "the Open dialog stays";
    }
    EXPECT_TRUE(editor->wait_title("*" + TITLE + "Untitled"));
    ASSERT_TRUE(editor->wait_keys());
    EXPECT_TRUE(poll_until([&] { return first_clip_shown(editor->grab()); }))
        << "\"Voice 1\" never shows in the clip list";
    editor->screenshot("wine_editor_voice_1");

    // Save As: Wine's Save dialog, a name without an extension, and take2.tc on disk.
    ASSERT_TRUE(changes(
        *editor, BOX_AREA, [&] { editor->keys("alt+f"); }, "alt+f"));
    editor->keys("a");
    const unsigned long save_dialog = shown_dialog("Save Commentary As", "wine_editor_save_dialog");
    ASSERT_TRUE(save_dialog);
    const std::string take2 = wine::windows_path(files.string() + "/take2");
    answer(*editor, save_dialog, take2);
    if (!wine::wait_window_gone(save_dialog)) {
        wine::screenshot(save_dialog, "wine_editor_save_dialog_stays");
        FAIL() << "the Save dialog stays";
    }
    EXPECT_TRUE(editor->wait_title(TITLE + take2 + ".tc"));
    ASSERT_TRUE(poll_until([&] { return fs::exists(files / "take2.tc"); }));
    // The title shows the file once it is written; its stream is the Linux build's.
    const std::string expected = linux_stream(files / "tone.wav", files / "linux.tc");
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(poll_until([&] { return unpacked(files / "take2.tc") == expected; }))
        << "take2.tc unpacks to " << unpacked(files / "take2.tc").size()
        << " bytes that differ from the Linux build's " << expected.size();
    EXPECT_FALSE(fs::exists(files / "take2"));
    ASSERT_TRUE(editor->wait_keys());

    // Delete, then Ctrl+Z: the clip comes back and, back at what was saved, the "*" goes.
    EXPECT_TRUE(editor->hover(BUTTON_X, DELETE_Y));
    ASSERT_TRUE(editor->click(BUTTON_X, DELETE_Y)) << "Delete never takes the clip";
    EXPECT_TRUE(editor->wait_title("*" + TITLE + take2 + ".tc"));
    EXPECT_TRUE(poll_until([&] { return !first_clip_shown(editor->grab()); }));
    ASSERT_TRUE(editor->wait_keys());
    editor->keys("ctrl+z");
    EXPECT_TRUE(editor->wait_title(TITLE + take2 + ".tc")) << "the title is " << editor->title();
    EXPECT_TRUE(poll_until([&] { return first_clip_shown(editor->grab()); }))
        << "the clip never comes back";
    editor->screenshot("wine_editor_undone_delete");

    // Escape asks whether to quit; Yes (Return) ends the editor, nothing being unsaved. Yes
    // is pressed again while the prompt stays and the editor runs: under load the editor
    // now and then misses a key.
    ASSERT_TRUE(wine::wait_drawn(editor->frame()));
    const std::vector<uint32_t> main_window = editor->grab();
    ASSERT_TRUE(changes(
        *editor, BOX_AREA, [&] { editor->keys("Escape"); }, "Escape"));
    editor->screenshot("wine_editor_quit_prompt");
    for (int attempt = 0; attempt < 3 && editor->app().running(); attempt++) {
        editor->keys("Return");
        poll_until(
            [&] {
                return !editor->app().running() ||
                       pixels_changed(editor->grab(), main_window) < BOX_AREA;
            },
            3000);
    }
    if (!editor->wait_exit(30000)) {
        editor->screenshot("wine_editor_still_running");
        FAIL() << "the editor still runs after Escape and Yes; the X focus is on "
               << wine::focus_description() << "; Wine's output:\n"
               << editor->app().stderr_text();
    }
}

// A clip copied with Ctrl+C in one Windows editor (CF_WAVE) and pasted with Ctrl+V in a
// second is, once saved, the same clip byte for byte.
TEST_F(WineEditor, AClipCopiedInOneEditorPastesIntoAnother)
{
    ASSERT_FALSE(linux_stream(files / "tone.wav", files / "source.tc").empty());
    {
        COMMENTARY *empty = commentary_create();
        ASSERT_TRUE(empty);
        ASSERT_TRUE(commentary_save(empty, (files / "target.tc").c_str()));
        commentary_destroy(empty);
    }
    // Starts an editor on the commentary, its first event selected and the keys its own.
    auto start = [&](const std::string &name) {
        keyboard_follows_pointer();
        desktop::Options options;
        options.window_ms = STARTUP_MS;
        options.args      = {wine::windows_path((files / name).string())};
        auto editor       = wine::Program::start(editor_exe(), CLIENT_W, CLIENT_H, options);
        EXPECT_TRUE(editor) << "no Windows editor window under Wine for " << name;
        if (!editor) return editor;
        EXPECT_TRUE(poll_until(
            [&] { return editor->pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; }, STARTUP_MS));
        EXPECT_TRUE(editor->wait_title(TITLE + options.args[0]));
        EXPECT_TRUE(editor->wait_keys());
        return editor;
    };

    auto first = start("source.tc");
    ASSERT_TRUE(first);
    ASSERT_TRUE(poll_until([&] { return first_clip_shown(first->grab()); }));
    // The first clip of an event shown is the selected one.
    ASSERT_TRUE(poll_until([&] { return first->pixel(CLIP_LIST_X + 150, LIST_TOP + 4) == NAVY; }));
    first->keys("ctrl+c");

    // The second editor's window takes the keys from the first's once it is up. The copy was
    // taken long before, but a Ctrl+V lost while the window starts is pressed again.
    auto second = start("target.tc");
    ASSERT_TRUE(second);
    bool pasted = false;
    for (int attempt = 0; attempt < 3 && !pasted; attempt++) {
        second->keys("ctrl+v");
        pasted = poll_until([&] { return first_clip_shown(second->grab()); }, 5000);
    }
    ASSERT_TRUE(pasted) << "Voice 1 never shows in the second editor";
    second->screenshot("wine_editor_pasted");
    ASSERT_TRUE(
        second->wait_title("*" + TITLE + wine::windows_path((files / "target.tc").string())));
    second->keys("ctrl+s");
    ASSERT_TRUE(second->wait_title(TITLE + wine::windows_path((files / "target.tc").string())));
    const auto copied = desktop::saved_clips((files / "source.tc").string());
    const auto got    = desktop::saved_clips((files / "target.tc").string());
    ASSERT_EQ(copied.size(), 1u);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == copied[0]);
}

// Several files chosen at once in Wine's real Open dialog (names in quotes, as Windows takes
// them) land in natural name order, whatever order they were typed in.
TEST_F(WineEditor, AddsSeveralFilesChosenAtOnceInNaturalNameOrder)
{
    for (const auto &[name, frames] : {std::pair<const char *, int>{"take-10.wav", 1000},
                                       {"take-2.wav", 200},
                                       {"take-1.wav", 100}})
        ASSERT_EQ(desktop::run_command("sox -D -r 8000 -n -b 16 -c 1 '" + files.string() + "/" +
                                       name + "' synth " + std::to_string(frames) + "s sine 440"),
                  0);
    keyboard_follows_pointer();
    desktop::Options options;
    options.window_ms = STARTUP_MS;
    options.workdir   = files.string(); // where the Open dialog starts
    auto editor       = wine::Program::start(editor_exe(), CLIENT_W, CLIENT_H, options);
    ASSERT_TRUE(editor) << "no Windows editor window under Wine";
    ASSERT_TRUE(poll_until([&] { return editor->pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; },
                           STARTUP_MS));
    ASSERT_TRUE(editor->wait_keys()) << "the X focus is on " << wine::focus_description();
    EXPECT_TRUE(editor->hover(BUTTON_X, ADD_Y));
    unsigned long open_dialog = 0;
    for (int attempt = 0; attempt < 3 && !open_dialog; attempt++) {
        editor->click(BUTTON_X, ADD_Y);
        open_dialog = wine::wait_window("Select Sound File", 5000);
    }
    open_dialog = shown_dialog("Select Sound File", "wine_editor_open_several");
    ASSERT_TRUE(open_dialog);
    answer(*editor, open_dialog, "\"take-10.wav\" \"take-2.wav\" \"take-1.wav\"");
    if (!wine::wait_window_gone(open_dialog)) {
        wine::screenshot(open_dialog, "wine_editor_open_several_stays");
        FAIL() << "the Open dialog stays";
    }
    EXPECT_TRUE(editor->wait_title("*" + TITLE + "Untitled"));
    ASSERT_TRUE(editor->wait_keys());

    ASSERT_TRUE(changes(
        *editor, BOX_AREA, [&] { editor->keys("alt+f"); }, "alt+f"));
    editor->keys("a");
    const unsigned long save_dialog =
        shown_dialog("Save Commentary As", "wine_editor_save_several");
    ASSERT_TRUE(save_dialog);
    const std::string several = wine::windows_path(files.string() + "/several");
    answer(*editor, save_dialog, several);
    ASSERT_TRUE(wine::wait_window_gone(save_dialog));
    ASSERT_TRUE(editor->wait_title(TITLE + several + ".tc"));
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    ASSERT_TRUE(installed);
    std::vector<unsigned long> lengths;
    ASSERT_TRUE(poll_until([&] {
        lengths.clear();
        COMMENTARY *c = commentary_load((files / "several.tc").c_str());
        if (!c) return false;
        for (int i = 0; i < c->events[0].voice_count; i++)
            lengths.push_back(c->events[0].voices[i].sample->len);
        commentary_destroy(c);
        return true;
    }));
    EXPECT_EQ((std::vector<unsigned long>{100, 200, 1000}), lengths);
}

// A WM_DROPFILES of two files, its block built as the shell builds it, reaches the editor's
// thread from Allegro's window thread with both paths as UTF-8; a drop while the editor is busy
// is let go.
TEST_F(WineEditor, DroppedFilesReachTheEditorsThread)
{
    const fs::path probe = probe_exe("file_drop_probe");
    ASSERT_TRUE(fs::exists(probe)) << probe;
    for (const char *name : {"take-1.wav", "caf\xC3\xA9 take.wav"})
        fs::copy_file(files / "tone.wav", files / name);
    desktop::Options options;
    options.window_ms = STARTUP_MS;
    options.env       = {"TARVO_DROP_FOLDER=" + wine::windows_path(files.string()),
                         "TARVO_DROP_OUTPUT=" + wine::windows_path(files.string() + "/handed.txt"),
                         "LC_ALL=C.UTF-8"};
    auto program      = wine::Program::start(probe.string(), CLIENT_W, CLIENT_H, options);
    ASSERT_TRUE(program) << "no window of the drop probe under Wine";
    const std::string folder = wine::windows_path(files.string());
    const std::string expected =
        folder + "\\take-1.wav\n" + folder + "\\caf\xC3\xA9 take.wav\nend\nrefused\n";
    std::string handed;
    EXPECT_TRUE(poll_until(
        [&] {
            handed = desktop::read_file((files / "handed.txt").string());
            return handed.size() >= expected.size();
        },
        30000));
    EXPECT_EQ(expected, handed);
}

// Starts that never hang: the editor started again and again, each time its window found and
// drawn (the first event's navy band) within 10 s, and quit with Escape and Yes. A start that
// hangs fails here: the harness starts nothing twice. About 3 s a start.
TEST_F(WineEditor, ThirtyStartsInARowAreEachDrawnWithinTenSeconds)
{
    constexpr int STARTS = 30, DRAWN_MS = 10000;
    // The prefix's first start is slow (Wine boots it): it is made before the count.
    {
        desktop::Options options;
        options.window_ms = STARTUP_MS;
        ASSERT_TRUE(wine::Program::start(editor_exe(), CLIENT_W, CLIENT_H, options));
    }
    for (int start = 1; start <= STARTS; start++) {
        desktop::Options options;
        options.window_ms = DRAWN_MS;
        auto editor       = wine::Program::start(editor_exe(), CLIENT_W, CLIENT_H, options);
        ASSERT_TRUE(editor) << "start " << start << ": no window within 10 s";
        if (!poll_until([&] { return editor->pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; },
                        DRAWN_MS)) {
            editor->screenshot("wine_editor_start_not_drawn");
            FAIL() << "start " << start << ": the window is not drawn within 10 s";
        }
        ASSERT_TRUE(editor->wait_keys());
        ASSERT_TRUE(keys_open(*editor, "Escape", BOX_AREA)) << "start " << start << ": no prompt";
        // Yes, again while the editor runs: under load it now and then misses a key.
        for (int attempt = 0; attempt < 3 && editor->app().running(); attempt++) {
            editor->keys("Return");
            poll_until([&] { return !editor->app().running(); }, 3000);
        }
        EXPECT_TRUE(editor->wait_exit(DRAWN_MS)) << "start " << start << ": the editor stays";
    }
}

// A keyboard layout set on the test's display before Wine starts (Wine reads it at its start),
// and the US one again when the test ends, however it ends.
struct KeyboardLayout {
    explicit KeyboardLayout(const std::string &layout)
    {
        wine::stop_prefix();
        set = desktop::run_command(setxkbmap + " " + layout) == 0;
    }
    ~KeyboardLayout()
    {
        wine::stop_prefix();
        desktop::run_command(setxkbmap + " us");
    }
    const std::string setxkbmap = "setxkbmap -display " + desktop::display_name();
    bool set                    = false;
};

// An empty commentary file at path, for the editor to open.
bool write_empty_commentary(const fs::path &path)
{
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    COMMENTARY *c               = installed ? commentary_create() : nullptr;
    const bool saved            = c && commentary_save(c, path.c_str());
    if (c) commentary_destroy(c);
    return saved;
}

// Writes an empty commentary file, starts the editor on it and waits until its window is
// drawn and takes the keys.
std::unique_ptr<wine::Program> start_on(const fs::path &file)
{
    if (!write_empty_commentary(file)) {
        ADD_FAILURE() << "could not write " << file;
        return nullptr;
    }
    desktop::Options options;
    options.window_ms = STARTUP_MS;
    options.args      = {wine::windows_path(file.string())};
    keyboard_follows_pointer();
    auto editor = wine::Program::start(editor_exe(), CLIENT_W, CLIENT_H, options);
    if (!editor) return nullptr;
    EXPECT_TRUE(editor->wait_title(TITLE + options.args[0], STARTUP_MS));
    EXPECT_TRUE(poll_until([&] { return editor->pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; },
                           STARTUP_MS));
    EXPECT_TRUE(editor->wait_keys()) << "the X focus is on " << wine::focus_description();
    return editor;
}

// The tags a commentary file holds; "(unreadable)" as its title where it cannot be read.
struct Tags {
    std::string title = "(unreadable)", author, comment;
};
Tags saved_tags(const fs::path &file)
{
    Tags tags;
    if (COMMENTARY *saved = commentary_load(file.c_str())) {
        tags = {saved->title, saved->author, saved->comment};
        commentary_destroy(saved);
    }
    return tags;
}

// Letters typed in the Tags window on a Finnish keyboard layout (set before Wine starts the
// editor) reach the field as the characters they are: ä, Ö, ö and a dead key's ä, which
// Allegro's own keyboard dropped. Ctrl+V pastes Cyrillic text that a Windows program put on the
// clipboard, and then text that an X11 program offers. Save writes the file the editor opened.
TEST_F(WineEditor, TagsTakeLettersTypedOnAFinnishLayoutAndTextPastedFromEitherSide)
{
    constexpr int PASTED_AREA = 20; // pixels that change when a word comes into a field
    const fs::path probe      = probe_exe("clipboard_set_probe");
    ASSERT_TRUE(fs::exists(probe)) << probe;
    const fs::path file = files / "typed.tc";
    KeyboardLayout finnish("fi");
    ASSERT_TRUE(finnish.set);
    auto editor = start_on(file);
    ASSERT_TRUE(editor);
    const std::string title = TITLE + wine::windows_path(file.string());
    ASSERT_TRUE(keys_open(*editor, "alt+f", BOX_AREA));
    ASSERT_TRUE(keys_open(*editor, "t", BOX_AREA));
    editor->keys("Tab");
    editor->keys("adiaeresis");
    editor->keys("shift+odiaeresis");
    editor->keys("odiaeresis");
    editor->keys("dead_diaeresis");
    editor->keys("a");
    editor->keys("Tab");
    ASSERT_EQ(wine::run(probe.string(), {"Пётр Ёж"}).status, 0);
    EXPECT_TRUE(changes(
        *editor, PASTED_AREA, [&] { editor->keys("ctrl+v"); }, "paste_from_windows"));
    editor->keys("Tab");
    ASSERT_TRUE(desktop::offer_clipboard("Чай Järvi"));
    EXPECT_TRUE(changes(
        *editor, PASTED_AREA, [&] { editor->keys("ctrl+v"); }, "paste_from_x11"));
    editor->screenshot("wine_tags_typed_fi");
    editor->keys("Return");
    ASSERT_TRUE(editor->wait_title("*" + title));
    ASSERT_TRUE(keys_open(*editor, "alt+f", BOX_AREA));
    editor->keys("s");
    EXPECT_TRUE(editor->wait_title(title));
    const Tags tags = saved_tags(file);
    EXPECT_EQ(tags.title, "äÖöä");
    EXPECT_EQ(tags.author, "Пётр Ёж");
    EXPECT_EQ(tags.comment, "Чай Järvi");
}

// Cyrillic letters typed in the Tags window on a Russian layout reach the field: the keys are
// pressed by their keycodes, as a keyboard sends them (the G key types п here). The menus are
// worked with the mouse: Wine gives the keys of a layout without Latin letters scan codes that
// say nothing of their places, so no Windows program can tell Alt+F there.
TEST_F(WineEditor, TagsTakeCyrillicTypedOnARussianLayout)
{
    constexpr int FILE_MENU_X = 16, MENU_Y = 7, ITEM_X = 30, SAVE_Y = 46, TAGS_Y = 83;
    const fs::path file = files / "typed.tc";
    KeyboardLayout russian("ru");
    ASSERT_TRUE(russian.set);
    auto editor = start_on(file);
    ASSERT_TRUE(editor);
    const std::string title = TITLE + wine::windows_path(file.string());
    ASSERT_TRUE(changes(
        *editor, BOX_AREA, [&] { editor->click(FILE_MENU_X, MENU_Y); }, "file_menu"));
    ASSERT_TRUE(changes(
        *editor, BOX_AREA, [&] { editor->click(ITEM_X, TAGS_Y); }, "tags"));
    editor->keys("Tab");
    for (const char *key : {"shift+42", "49", "57", "43"}) // Shift+G, `, N, H: Пётр
        editor->keys(key);
    EXPECT_TRUE(wine::wait_drawn(editor->frame()));
    editor->screenshot("wine_tags_typed_ru");
    editor->keys("Return");
    ASSERT_TRUE(editor->wait_title("*" + title));
    ASSERT_TRUE(changes(
        *editor, BOX_AREA, [&] { editor->click(FILE_MENU_X, MENU_Y); }, "file_menu"));
    editor->click(ITEM_X, SAVE_Y);
    EXPECT_TRUE(editor->wait_title(title));
    EXPECT_EQ(saved_tags(file).title, "Пётр");
}

// Drags from an X11 program (the GTK drag source of the desktop tests) onto the editor's own
// window, outside Wine's virtual desktop: Wine hands them to the editor's OLE drop target,
// which refuses a text file and two commentary files (the source is told so, and nothing
// changes) and takes sounds, which Add's way adds, the first selected.
TEST_F(WineEditor, DropsFromAnX11ProgramReachTheDropTargetWhichTakesSoundsAndRefusesTheRest)
{
    const std::string notes = (files / "notes.txt").string();
    desktop::write_file(notes, "not a sound\n");
    for (const char *name : {"a.tc", "b.tc"})
        ASSERT_TRUE(write_empty_commentary(files / name));
    fs::copy_file(files / "tone.wav", files / "second take.wav");
    desktop::Options options;
    options.window_ms = STARTUP_MS;
    auto editor       = wine::Program::start(editor_exe(), CLIENT_W, CLIENT_H, options, 0, false);
    ASSERT_TRUE(editor) << "no Windows editor window of its own under Wine";
    ASSERT_TRUE(poll_until([&] { return editor->pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; },
                           STARTUP_MS));
    ASSERT_TRUE(wine::wait_drawn(editor->frame()));
    const std::vector<uint32_t> untouched = editor->grab();
    const int x = CLIP_LIST_X + 60, y = LIST_TOP + 60;
    EXPECT_EQ(desktop::drag_onto(editor->app(), "text/uri-list", desktop::uri_list({notes}), x, y),
              "refused");
    EXPECT_EQ(desktop::drag_onto(
                  editor->app(), "text/uri-list",
                  desktop::uri_list({(files / "a.tc").string(), (files / "b.tc").string()}), x, y),
              "refused");
    EXPECT_TRUE(wine::wait_drawn(editor->frame()));
    EXPECT_EQ(editor->title(), TITLE + "Untitled");
    EXPECT_EQ(pixels_changed(editor->grab(), untouched), 0) << "a refused drop changed the window";
    EXPECT_EQ(desktop::drag_onto(editor->app(), "text/uri-list",
                                 desktop::uri_list({(files / "tone.wav").string(),
                                                    (files / "second take.wav").string()}),
                                 x, y),
              "taken");
    EXPECT_TRUE(editor->wait_title("*" + TITLE + "Untitled"));
    EXPECT_TRUE(poll_until([&] { return first_clip_shown(editor->grab()); }))
        << "the dropped sounds never show in the clip list";
    editor->screenshot("wine_editor_dropped");
}

} // namespace
