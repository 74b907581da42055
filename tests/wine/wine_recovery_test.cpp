// The Windows editor under Wine, killed with unsaved work and started again: its recovery
// journal lies in %LOCALAPPDATA%, the next editor offers the work, Yes brings it back, and a
// Save writes it. This suite runs before the other Wine suite of the binary, in the same prefix.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "wine_harness.h"

#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using desktop::pixels_changed;
using desktop::poll_until;

// clang-format off
constexpr int      CLIENT_W     = 464;
constexpr int      CLIENT_H     = 200;
constexpr uint32_t NAVY         = 0x000080;
constexpr int      LIST_TOP     = 32 + 2;
constexpr int      BOX_AREA     = 2000;      // pixels that change when a menu or box comes
constexpr int      TAGS_BAR_X   = 400;       // the Tags window's navy title bar
constexpr int      TAGS_BAR_Y   = 38;
constexpr int      STARTUP_MS   = 60000;
// clang-format on

const std::string TITLE = "Tarvo Commentary Editor - ";

std::string editor_exe()
{
    const char *exe = getenv("TARVO_WINE_EDITOR");
    return exe ? exe : "";
}

// The journal folders under the prefix's user profiles, wherever Wine puts %LOCALAPPDATA%.
std::vector<fs::path> recovery_folders()
{
    std::vector<fs::path> found;
    std::error_code error;
    const fs::path users = fs::path(wine::prefix()) / "drive_c" / "users";
    for (fs::recursive_directory_iterator it(users, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_directory(error) && it->path().filename() == "Recovery" &&
            it->path().parent_path().filename() == "Tarvo Commentary Editor")
            found.push_back(it->path());
    }
    return found;
}

// Journals in those folders.
int journal_count()
{
    int n = 0;
    for (const fs::path &folder : recovery_folders())
        for (const auto &entry : fs::directory_iterator(folder))
            n += entry.path().extension() == ".journal";
    return n;
}

// The title tag stored in the commentary file at path, or "".
std::string stored_title(const fs::path &path)
{
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    COMMENTARY *c               = installed ? commentary_load(path.c_str()) : nullptr;
    if (!c) return "";
    std::string title = c->title;
    commentary_destroy(c);
    return title;
}

// Starts the editor and waits until its main window is drawn and takes keys.
std::unique_ptr<wine::Program> start_editor()
{
    desktop::Options options;
    options.window_ms = STARTUP_MS;
    auto editor       = wine::Program::start(editor_exe(), CLIENT_W, CLIENT_H, options);
    if (!editor) return nullptr;
    if (!poll_until([&] { return editor->pixel(16 + 150, LIST_TOP + 4) == NAVY; }, STARTUP_MS) ||
        !editor->wait_keys())
        return nullptr;
    return editor;
}

// Does action and waits until more than area pixels of the client area changed and it stands
// still again.
bool changes(wine::Program &editor, int area, const std::function<void()> &action,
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
    editor.screenshot("wine_recovery_stuck_" + what);
    return false;
}

// Gives the keyboard back to the window under the pointer, as on a bare Xvfb. A Wine desktop
// that took the X focus leaves it on no window at all when it closes, and the next program's
// keys would go nowhere.
void restore_pointer_focus()
{
    Display *display = XOpenDisplay(desktop::display_name().c_str());
    if (!display) return;
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XCloseDisplay(display);
}

class WineRecovery : public ::testing::Test {
  protected:
    fs::path files;

    void SetUp() override
    {
        if (editor_exe().empty()) GTEST_SKIP() << "TARVO_WINE_EDITOR names no Windows editor";
        files = desktop::make_temp_dir("wine-recovery-files");
    }

    void TearDown() override
    {
        restore_pointer_focus();
        if (!files.empty()) fs::remove_all(files);
        for (const fs::path &folder : recovery_folders())
            for (const auto &entry : fs::directory_iterator(folder))
                fs::remove(entry.path());
    }
};

TEST_F(WineRecovery, AKilledEditorsWorkIsOfferedAndBroughtBack)
{
    auto editor = start_editor();
    ASSERT_TRUE(editor) << "no Windows editor window under Wine";
    EXPECT_EQ(journal_count(), 0);

    // A Tags change: the title typed into the Tags window.
    ASSERT_TRUE(changes(
        *editor, BOX_AREA, [&] { editor->keys("alt+f"); }, "alt+f"));
    editor->keys("t");
    ASSERT_TRUE(poll_until([&] { return editor->pixel(TAGS_BAR_X, TAGS_BAR_Y) == NAVY; }))
        << "no Tags window";
    ASSERT_TRUE(wine::wait_drawn(editor->frame()));
    // Key by key, each held as a person holds it: under Wine the editor misses keys typed
    // faster now and then.
    for (const char *key : {"Tab", "w", "i", "n", "e"})
        editor->keys(key);
    ASSERT_TRUE(wine::wait_drawn(editor->frame()));
    editor->keys("Return");
    ASSERT_TRUE(editor->wait_title("*" + TITLE + "Untitled"));
    EXPECT_EQ(journal_count(), 1)
        << "no journal in %LOCALAPPDATA%\\Tarvo Commentary Editor\\Recovery";

    // Every Windows process of the prefix ends at once, as at a power cut.
    wine::stop_prefix();
    ASSERT_TRUE(editor->wait_exit(30000));
    editor.reset();
    EXPECT_EQ(journal_count(), 1);

    editor = start_editor();
    ASSERT_TRUE(editor) << "no Windows editor window under Wine the second time";
    // The box covers the middle of the clip list, white without it.
    ASSERT_TRUE(poll_until([&] {
        return editor->pixel(16 + 150, LIST_TOP + 4) == NAVY &&
               editor->pixel(CLIENT_W / 2, CLIENT_H / 2) != 0xFFFFFF;
    })) << "no recovery box";
    ASSERT_TRUE(wine::wait_drawn(editor->frame()));
    editor->screenshot("wine_recovery_offer");
    editor->keys("Return");
    ASSERT_TRUE(editor->wait_title("*" + TITLE + "Untitled")) << editor->title();

    // Save As through Wine's Save dialog writes the recovered tags; the journal goes.
    ASSERT_TRUE(editor->wait_keys());
    ASSERT_TRUE(changes(
        *editor, BOX_AREA, [&] { editor->keys("alt+f"); }, "alt+f again"));
    editor->keys("a");
    const unsigned long dialog = wine::wait_window("Save Commentary As");
    ASSERT_TRUE(dialog) << "no Save dialog";
    ASSERT_TRUE(wine::wait_focus(dialog));
    ASSERT_TRUE(wine::wait_drawn(dialog));
    const std::string saved = wine::windows_path((files / "found").string());
    editor->type(saved);
    ASSERT_TRUE(wine::wait_drawn(dialog));
    editor->keys("Return");
    ASSERT_TRUE(wine::wait_window_gone(dialog));
    EXPECT_TRUE(editor->wait_title(TITLE + saved + ".tc")) << editor->title();
    EXPECT_TRUE(poll_until([&] { return stored_title(files / "found.tc") == "wine"; }))
        << "the title tag is \"" << stored_title(files / "found.tc") << "\"";
    EXPECT_EQ(journal_count(), 0);

    // Escape and Yes end the editor, nothing being unsaved.
    ASSERT_TRUE(editor->wait_keys());
    ASSERT_TRUE(changes(
        *editor, BOX_AREA, [&] { editor->keys("Escape"); }, "Escape"));
    for (int attempt = 0; attempt < 3 && editor->app().running(); attempt++) {
        editor->keys("Return");
        poll_until([&] { return !editor->app().running(); }, 3000);
    }
    EXPECT_TRUE(editor->wait_exit(30000)) << "the editor still runs after Escape and Yes";
}

} // namespace
