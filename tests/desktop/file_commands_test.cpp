// New, Open, Save, Save As and Exit as the user meets them in the real window: the files
// they write, the title, the prompts, and the work that is never lost on the way.
#include <allegro.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "editor_layout.h"
#include "harness.h"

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
using desktop::LIST_TOP;
using desktop::pixels_changed;
using desktop::poll_until;
using desktop::ROW_HEIGHT;
using desktop::WINDOW_W;

const std::string TITLE = "Tarvo Commentary Editor - ";
// The captions of the choosers of Open, Save As (and Save of an untitled commentary), and Add.
const std::string OPEN_CAPTION = "Select Commentary File";
const std::string SAVE_CAPTION = "Save Commentary As";
const std::string ADD_CAPTION  = "Select Sound File";

// Destroys a loaded commentary at the end of a check.
struct CommentaryDeleter {
    void operator()(COMMENTARY *c) const { commentary_destroy(c); }
};
using CommentaryPtr = std::unique_ptr<COMMENTARY, CommentaryDeleter>;

// Reads a commentary file in this process, or null.
CommentaryPtr load(const std::string &path)
{
    static bool installed = false;
    if (!installed) installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    return CommentaryPtr(commentary_load(path.c_str()));
}

// Clips of event 0 in the commentary file at path, or -1 when it does not load.
int clips_in_file(const std::string &path)
{
    CommentaryPtr c = load(path);
    return c ? c->events[0].voice_count : -1;
}

// Bytes of a file, or "" when there is none.
std::string bytes_of(const std::string &path)
{
    return fs::exists(path) ? desktop::read_file(path) : std::string();
}

// Makes a folder or file that the tests cannot write, even as root, and writable again at
// the end: the immutable attribute holds for root too, plain permission bits do not.
class Locked {
  public:
    explicit Locked(const std::string &path) : path_(path)
    {
        locked_ = desktop::run_command("chattr +i '" + path_ + "' 2>/dev/null") == 0;
        if (!locked_ && geteuid() != 0)
            locked_ = chmod(path_.c_str(), fs::is_directory(path_) ? 0555 : 0444) == 0;
    }
    ~Locked()
    {
        desktop::run_command("chattr -i '" + path_ + "' 2>/dev/null");
        chmod(path_.c_str(), fs::is_directory(path_) ? 0755 : 0644);
    }
    bool locked() const { return locked_; }

  private:
    std::string path_;
    bool locked_ = false;
};

class FileCommands : public ::testing::Test {
  protected:
    std::string files; // sounds and commentaries of the test

    void SetUp() override
    {
        files = desktop::make_temp_dir("file-commands");
        ASSERT_EQ(desktop::run_command("sox -D -n -r 22050 -b 16 -c 1 '" + files +
                                       "/tone.wav' synth 0.2 sine 440"),
                  0);
    }

    void TearDown() override { fs::remove_all(files); }

    // Writes a commentary file of clips clips with the save probe.
    static bool prepare(const std::string &path, int clips, int frames = 2205)
    {
        return desktop::run_command(desktop::probe_path("save_probe") + " '" + path + "' " +
                                    std::to_string(clips) + " Prepared " + std::to_string(frames) +
                                    " >/dev/null") == 0;
    }

    // Starts the editor (or a program run as the editor) and waits until its first event is
    // selected.
    static std::unique_ptr<App> start_editor(const desktop::Options &options = {})
    {
        auto app = App::start(options);
        if (!app) return app;
        // Ready once the untitled window has been drawn and stays as it is.
        std::vector<uint32_t> last;
        const bool ready = poll_until([&] {
            std::vector<uint32_t> now = app->grab();
            const bool steady =
                app->title() == TITLE + "Untitled" && now == last &&
                pixels_changed(now, std::vector<uint32_t>(now.size(), now[0])) > CHOOSER_AREA;
            last = std::move(now);
            return steady;
        });
        return ready ? std::move(app) : nullptr;
    }

    // Waits until a centred box (an alert) stands steadily over the picture under, and
    // differs from the picture other when one is given (the box it replaces).
    static bool box_over(App &app, const std::vector<uint32_t> &under,
                         const std::vector<uint32_t> &other = {})
    {
        auto centre_differs = [](const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
            if (b.empty()) return true;
            int n = 0;
            for (int y = 70; y < 130; y++)
                for (int x = 120; x < 344; x++)
                    n += a[y * WINDOW_W + x] != b[y * WINDOW_W + x];
            return n > 500;
        };
        std::vector<uint32_t> last;
        if (poll_until([&] {
                std::vector<uint32_t> now = app.grab();
                const bool shown =
                    now == last && centre_differs(now, under) && centre_differs(now, other);
                last = std::move(now);
                return shown;
            }))
            return true;
        ADD_FAILURE() << "no box came up";
        app.screenshot("file_commands_no_box");
        return false;
    }

    // Opens the File menu and chooses the entry with the given letter.
    static bool file_menu(App &app, const char *letter)
    {
        return changes(
                   app, BOX_AREA, [&] { app.keys("alt+f"); }, "alt+f") &&
               (app.keys(letter), true);
    }

    // Runs a File command that shows a chooser.
    static bool chooser_from_menu(App &app, const char *letter)
    {
        return changes(
                   app, BOX_AREA, [&] { app.keys("alt+f"); }, "alt+f") &&
               (app.keys(letter), true);
    }

    // Adds tone.wav to the selected event, which marks the commentary changed.
    bool add_clip(App &app)
    {
        app.click(BUTTON_X, ADD_Y);
        return app.answer_chooser(ADD_CAPTION, files + "/tone.wav") &&
               poll_until([&] { return app.title().rfind("*", 0) == 0; });
    }

    // Answers the save-changes prompt with button 1, 2 or 3 once it stands over under (the
    // main window): keys sent before it is up would be lost, since the box empties the key
    // buffer as it opens, and a lost Tab answers with the wrong button.
    static bool answer_save_changes(App &app, int button, const std::vector<uint32_t> &under)
    {
        if (!box_over(app, under)) return false;
        for (int i = 1; i < button; i++)
            app.keys("Tab");
        app.keys("Return");
        return true;
    }
};

TEST_F(FileCommands, SaveAsTake2WritesTake2TcAndShowsItWithoutMark)
{
    auto app = start_editor();
    ASSERT_TRUE(app);
    ASSERT_TRUE(add_clip(*app));
    EXPECT_EQ(app->title(), "*" + TITLE + "Untitled");

    ASSERT_TRUE(chooser_from_menu(*app, "a"));
    ASSERT_TRUE(app->answer_chooser(SAVE_CAPTION, files + "/take2"));
    EXPECT_TRUE(app->wait_title(TITLE + files + "/take2.tc"));
    EXPECT_EQ(clips_in_file(files + "/take2.tc"), 1);
    EXPECT_FALSE(fs::exists(files + "/take2"));
}

// A commentary without an extension opens by its own name, and a bare name typed into Save
// As's chooser names a file in the folder it shows, the folder of the open commentary, not the
// editor's working folder. The two choosers are photographed over the editor.
TEST_F(FileCommands, OpenTakesANameWithoutExtensionAndSaveAsABareNameInTheFolderShown)
{
    ASSERT_TRUE(prepare(files + "/plain", 1));
    auto app = start_editor();
    ASSERT_TRUE(app);

    ASSERT_TRUE(chooser_from_menu(*app, "o"));
    ASSERT_TRUE(app->wait_chooser(OPEN_CAPTION));
    app->screenshot_screen("chooser_open_over_editor");
    ASSERT_TRUE(app->answer_chooser(OPEN_CAPTION, files + "/plain"));
    ASSERT_TRUE(app->wait_title(TITLE + files + "/plain"));

    ASSERT_TRUE(chooser_from_menu(*app, "a"));
    ASSERT_TRUE(app->wait_chooser(SAVE_CAPTION));
    app->screenshot_screen("chooser_save_over_editor");
    ASSERT_TRUE(app->answer_chooser(SAVE_CAPTION, "copy"));
    EXPECT_TRUE(app->wait_title(TITLE + files + "/copy.tc"));
    EXPECT_EQ(clips_in_file(files + "/copy.tc"), 1);
    EXPECT_FALSE(fs::exists(app->workdir() + "/copy.tc"));
    EXPECT_FALSE(fs::exists(files + "/plain.tc"));
}

// n copies of the three-byte character "あ".
std::string hiragana(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "\xe3\x81\x82";
    return s;
}

TEST_F(FileCommands, SaveAsOfAPathThatTcMakesLongerThan1023BytesWritesTheWholeName)
{
    // The chooser gives back paths of up to 1023 UTF-16 units; the name is typed bare into
    // it, in the folder that it starts in, the working one. No component is over 255 bytes.
    std::string utf8_folder = files;
    for (int n : {84, 84, 84, 70})
        utf8_folder += "/" + hiragana(n);
    std::string ascii_folder = files;
    for (int i = 0; i < 4; i++)
        ascii_folder += "/" + std::string(200, 'd');
    struct Case {
        const char *what;
        std::string folder;
        size_t length;         // of the typed path
        std::string extension; // typed at its end
    } cases[] = {
        {"1022 bytes in folders of three-byte characters, no extension", utf8_folder, 1022, ""},
        {"1023 ASCII bytes ending in .x", ascii_folder, 1023, ".x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name =
            std::string(c.length - c.folder.size() - 1 - c.extension.size(), 'n') + c.extension;
        const std::string chosen = c.folder + "/" + name;
        const std::string saved  = chosen.substr(0, chosen.size() - c.extension.size()) + ".tc";
        fs::create_directories(c.folder);
        fs::copy_file(files + "/tone.wav", c.folder + "/tone.wav");
        // A file where Allegro's replace_extension would cut the name to.
        char cut[4096];
        replace_extension(cut, chosen.c_str(), "tc", sizeof(cut));
        ASSERT_NE(saved, cut);
        desktop::write_file(cut, "someone else's file\n");

        desktop::Options options;
        options.workdir = c.folder;
        options.manual  = false;
        auto app        = start_editor(options);
        ASSERT_TRUE(app);
        app->click(BUTTON_X, ADD_Y);
        ASSERT_TRUE(app->answer_chooser(ADD_CAPTION, "tone.wav"));
        ASSERT_TRUE(poll_until([&] { return app->title().rfind("*", 0) == 0; }));

        ASSERT_TRUE(chooser_from_menu(*app, "a"));
        ASSERT_TRUE(app->answer_chooser(SAVE_CAPTION, name));

        EXPECT_TRUE(poll_until([&] { return clips_in_file(saved) == 1; }));
        EXPECT_TRUE(poll_until([&] { return app->title().rfind("*", 0) != 0; }));
        EXPECT_EQ(bytes_of(cut), "someone else's file\n");
        EXPECT_FALSE(fs::exists(chosen));
    }
}

TEST_F(FileCommands, OpenedOldDatIsSavedAsOldTcFromThenOn)
{
    ASSERT_TRUE(prepare(files + "/old.dat", 2));
    const std::string old_bytes = bytes_of(files + "/old.dat");
    auto app                    = start_editor();
    ASSERT_TRUE(app);

    ASSERT_TRUE(chooser_from_menu(*app, "o"));
    ASSERT_TRUE(app->answer_chooser(OPEN_CAPTION, files + "/old.dat"));
    ASSERT_TRUE(app->wait_title(TITLE + files + "/old.dat"));
    ASSERT_TRUE(poll_until([&] { return clip_rows(app->grab()) == 2; }));

    ASSERT_TRUE(add_clip(*app));
    ASSERT_TRUE(file_menu(*app, "s"));
    EXPECT_TRUE(app->wait_title(TITLE + files + "/old.tc"));
    EXPECT_EQ(clips_in_file(files + "/old.tc"), 3);
    EXPECT_EQ(bytes_of(files + "/old.dat"), old_bytes);

    // From then on Save writes old.tc again.
    ASSERT_TRUE(add_clip(*app));
    ASSERT_TRUE(file_menu(*app, "s"));
    EXPECT_TRUE(app->wait_title(TITLE + files + "/old.tc"));
    EXPECT_TRUE(poll_until([&] { return clips_in_file(files + "/old.tc") == 4; }));
}

TEST_F(FileCommands, SaveOnUntitledWithChooserCancelledChangesNothing)
{
    auto app = start_editor();
    ASSERT_TRUE(app);
    ASSERT_TRUE(add_clip(*app));

    ASSERT_TRUE(chooser_from_menu(*app, "s"));
    ASSERT_TRUE(app->answer_chooser(SAVE_CAPTION, ""));
    ASSERT_TRUE(app->running());
    EXPECT_EQ(app->title(), "*" + TITLE + "Untitled");
    for (const auto &entry : fs::directory_iterator(app->workdir()))
        EXPECT_NE(entry.path().extension(), ".tc") << entry.path();
}

TEST_F(FileCommands, NewWithUnsavedChangesFollowsTheAnswer)
{
    struct Case {
        const char *what;
        int button;          // 1 Save, 2 Discard, 3 Cancel
        std::string chooser; // for Save: the path typed, "" to cancel
        bool replaced;       // an empty untitled commentary took the place of the old one
    } cases[] = {
        {"cancel", 3, "", false},
        {"discard", 2, "", true},
        {"save", 1, files + "/kept.tc", true},
        {"save, chooser cancelled", 1, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto app = start_editor();
        ASSERT_TRUE(app);
        ASSERT_TRUE(add_clip(*app));
        const std::vector<uint32_t> main_window = app->grab();

        ASSERT_TRUE(changes(
            *app, BOX_AREA, [&] { app->keys("alt+f"); }, "alt+f"));
        ASSERT_TRUE(changes(
            *app, BOX_AREA, [&] { app->keys("n"); }, "New"));
        ASSERT_TRUE(answer_save_changes(*app, c.button, main_window));
        if (c.button == 1) {
            ASSERT_TRUE(app->answer_chooser(SAVE_CAPTION, c.chooser));
        }

        if (c.replaced) {
            EXPECT_TRUE(app->wait_title(TITLE + "Untitled"));
            EXPECT_TRUE(poll_until([&] { return clip_rows(app->grab()) == 0; }));
        } else {
            EXPECT_TRUE(poll_until([&] { return clip_rows(app->grab()) == 1; }));
            EXPECT_EQ(app->title(), "*" + TITLE + "Untitled");
        }
        if (!c.chooser.empty()) {
            EXPECT_EQ(clips_in_file(c.chooser), 1);
            fs::remove(c.chooser);
        }
    }
}

TEST_F(FileCommands, ExitWithUnsavedChangesFollowsTheAnswer)
{
    struct Case {
        const char *what;
        int button;
        std::string chooser;
        bool ends;
    } cases[] = {
        {"cancel", 3, "", false},
        {"discard", 2, "", true},
        {"save", 1, files + "/at_exit.tc", true},
        {"save, chooser cancelled", 1, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto app = start_editor();
        ASSERT_TRUE(app);
        ASSERT_TRUE(add_clip(*app));

        const std::vector<uint32_t> main_window = app->grab();
        app->keys("Escape");
        ASSERT_TRUE(box_over(*app, main_window));
        const std::vector<uint32_t> quit_prompt = app->grab();
        app->keys("Return"); // Yes
        ASSERT_TRUE(box_over(*app, main_window, quit_prompt));
        ASSERT_TRUE(answer_save_changes(*app, c.button, main_window));
        if (c.button == 1) {
            ASSERT_TRUE(app->answer_chooser(SAVE_CAPTION, c.chooser));
        }

        if (c.ends) {
            EXPECT_EQ(app->wait_exit(), 0);
        } else {
            EXPECT_TRUE(poll_until([&] { return clip_rows(app->grab()) == 1; }));
            EXPECT_TRUE(app->running());
            EXPECT_EQ(app->title(), "*" + TITLE + "Untitled");
        }
        if (!c.chooser.empty()) {
            EXPECT_EQ(clips_in_file(c.chooser), 1);
        }
        for (const auto &entry : fs::directory_iterator(app->workdir()))
            EXPECT_NE(entry.path().extension(), ".tc") << entry.path();
    }
}

TEST_F(FileCommands, ExitWithoutChangesAsksOnlyToQuit)
{
    auto app = start_editor();
    ASSERT_TRUE(app);
    const std::vector<uint32_t> main_window = app->grab();
    ASSERT_TRUE(changes(
        *app, BOX_AREA, [&] { app->keys("alt+f"); }, "alt+f"));
    app->keys("x");
    ASSERT_TRUE(box_over(*app, main_window));
    app->keys("Escape"); // No
    EXPECT_TRUE(poll_until([&] { return app->grab() == main_window; }));
    EXPECT_TRUE(app->running());

    app->keys("Escape");
    ASSERT_TRUE(box_over(*app, main_window));
    app->keys("Return"); // Yes, and no second prompt
    EXPECT_EQ(app->wait_exit(), 0);
}

TEST_F(FileCommands, OpenCancelledKeepsCommentaryAndListsInStep)
{
    ASSERT_TRUE(prepare(files + "/two.tc", 66)); // 64 clips in event 0, 2 in event 1
    auto app = start_editor();
    ASSERT_TRUE(app);
    ASSERT_TRUE(chooser_from_menu(*app, "o"));
    ASSERT_TRUE(app->answer_chooser(OPEN_CAPTION, files + "/two.tc"));
    ASSERT_TRUE(app->wait_title(TITLE + files + "/two.tc"));

    ASSERT_TRUE(chooser_from_menu(*app, "o"));
    ASSERT_TRUE(app->answer_chooser(OPEN_CAPTION, ""));
    EXPECT_EQ(app->title(), TITLE + files + "/two.tc");

    // The event list still leads the clip list.
    for (const auto &[row, clips] : {std::pair{1, 2}, std::pair{2, 0}, std::pair{0, 18}}) {
        EXPECT_TRUE(poll_until([&] {
            app->click(EVENT_LIST_X + 40, LIST_TOP + row * ROW_HEIGHT + 4);
            return clip_rows(app->grab()) == clips;
        })) << "event "
            << row;
    }
}

TEST_F(FileCommands, OpenOfAnotherFileSaysSoAndKeepsTheWork)
{
    desktop::write_file(files + "/notes.tc", "not a commentary at all\n");
    ASSERT_TRUE(prepare(files + "/mine.tc", 1));
    auto app = start_editor();
    ASSERT_TRUE(app);
    ASSERT_TRUE(chooser_from_menu(*app, "o"));
    ASSERT_TRUE(app->answer_chooser(OPEN_CAPTION, files + "/mine.tc"));
    ASSERT_TRUE(app->wait_title(TITLE + files + "/mine.tc"));
    ASSERT_TRUE(add_clip(*app));
    const std::vector<uint32_t> main_window = app->grab();

    ASSERT_TRUE(chooser_from_menu(*app, "o"));
    ASSERT_TRUE(answer_save_changes(*app, 2, main_window)); // Discard, then the non-commentary
    ASSERT_TRUE(app->answer_chooser(OPEN_CAPTION, files + "/notes.tc"));
    ASSERT_TRUE(box_over(*app, main_window));
    app->screenshot("file_commands_open_failed");
    ASSERT_TRUE(changes(
        *app, BOX_AREA, [&] { app->keys("Return"); }, "OK"));
    EXPECT_TRUE(poll_until([&] { return clip_rows(app->grab()) == 2; }));
    EXPECT_EQ(app->title(), "*" + TITLE + files + "/mine.tc");
}

TEST_F(FileCommands, SaveWhereTheFolderOrTheFileCannotBeWrittenFollowsTheFile)
{
    // A file that may be written is written in place when its folder takes no new names; a
    // file that may not be written is left as it was, with the failure shown.
    struct Case {
        const char *what;
        const char *locked; // "folder" or "file"
        bool saved;
    } cases[] = {
        {"folder locked, file writable", "folder", true},
        {"file locked", "file", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = files + "/locked", path = folder + "/a.tc";
        fs::create_directory(folder);
        ASSERT_TRUE(prepare(path, 1));
        const std::string old_bytes = bytes_of(path);
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        auto app = start_editor();
        ASSERT_TRUE(app);
        ASSERT_TRUE(chooser_from_menu(*app, "o"));
        ASSERT_TRUE(app->answer_chooser(OPEN_CAPTION, path));
        ASSERT_TRUE(app->wait_title(TITLE + path));
        ASSERT_TRUE(add_clip(*app));

        {
            Locked lock(std::string(c.locked) == "folder" ? folder : path);
            if (!lock.locked()) GTEST_SKIP() << "no way to make a " << c.locked << " unwritable";
            const std::vector<uint32_t> main_window = app->grab();
            ASSERT_TRUE(changes(
                *app, BOX_AREA, [&] { app->keys("alt+f"); }, "alt+f"));
            app->keys("s");
            if (c.saved) {
                EXPECT_TRUE(app->wait_title(TITLE + path));
                EXPECT_TRUE(poll_until([&] { return clips_in_file(path) == 2; }));
            } else {
                ASSERT_TRUE(box_over(*app, main_window));
                app->screenshot("file_commands_save_failed");
                ASSERT_TRUE(changes(
                    *app, BOX_AREA, [&] { app->keys("Return"); }, "OK"));
                EXPECT_EQ(app->title(), "*" + TITLE + path);
                EXPECT_EQ(bytes_of(path), old_bytes);
            }
            EXPECT_TRUE(poll_until([&] { return clip_rows(app->grab()) == 2; }));
        }
        struct stat after;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced, not written";
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << "nothing but the file in its folder";
        EXPECT_TRUE(app->running());
        fs::remove_all(folder);
    }
}

TEST_F(FileCommands, ExitSaveWithFailingWriteLeavesTheEditorRunningWithItsWork)
{
    // A name that is an existing folder cannot be replaced by a file, even by root. The name
    // typed is taken.wav, which Save turns into taken.tc: typing a prefix of the folder's
    // name would make the chooser complete it and enter the folder.
    fs::create_directory(files + "/taken.tc");
    auto app = start_editor();
    ASSERT_TRUE(app);
    ASSERT_TRUE(add_clip(*app));

    const std::vector<uint32_t> main_window = app->grab();
    app->keys("Escape");
    ASSERT_TRUE(box_over(*app, main_window));
    const std::vector<uint32_t> quit_prompt = app->grab();
    app->keys("Return"); // Yes
    ASSERT_TRUE(box_over(*app, main_window, quit_prompt));
    ASSERT_TRUE(answer_save_changes(*app, 1, main_window));
    ASSERT_TRUE(app->answer_chooser(SAVE_CAPTION, files + "/taken.wav"));
    ASSERT_TRUE(box_over(*app, main_window));
    app->screenshot("file_commands_exit_save_failed");
    ASSERT_TRUE(changes(
        *app, BOX_AREA, [&] { app->keys("Return"); }, "OK under \"Could not save\""));
    EXPECT_TRUE(poll_until([&] { return clip_rows(app->grab()) == 1; }));
    EXPECT_TRUE(app->running());
    EXPECT_EQ(app->title(), "*" + TITLE + files + "/taken.tc");
    EXPECT_TRUE(fs::is_directory(files + "/taken.tc"));
}

// Starts the save probe on path and waits until it starts saving; returns its pid and sets
// *out to the read end of its output, or returns -1.
pid_t start_saving(const std::string &path, int clips, int *out)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const std::string probe = desktop::probe_path("save_probe");
    const pid_t pid         = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        execl(probe.c_str(), probe.c_str(), path.c_str(), std::to_string(clips).c_str(), "Newer",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char line[8] = {};
    if (read(fds[0], line, 7) != 7) {
        close(fds[0]);
        return -1;
    }
    *out = fds[0];
    return pid;
}

TEST_F(FileCommands, KillDuringSaveLeavesThePreviousFileReadableAndUnchanged)
{
    constexpr int CLIPS    = 160; // about 7 MB of sound
    constexpr int TRIALS   = 20;
    const std::string path = files + "/work.tc";
    ASSERT_TRUE(prepare(path, 3));
    const std::string previous = bytes_of(path);

    // How long a whole save takes here: the shortest of a few, so that one save slowed down
    // by the rest of a busy machine does not put most kills after the end of the saves.
    int out        = -1;
    pid_t pid      = -1;
    int status     = 0;
    double save_ms = 0;
    for (int timing = 0; timing < 3; timing++) {
        pid = start_saving(files + "/timing.tc", CLIPS, &out);
        ASSERT_GT(pid, 0);
        const auto start = std::chrono::steady_clock::now();
        waitpid(pid, &status, 0);
        close(out);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        save_ms = timing == 0 ? ms : std::min(save_ms, ms);
    }
    const std::string newer = bytes_of(files + "/timing.tc");

    std::mt19937 random(7);
    std::uniform_real_distribution<double> moment(0.0, save_ms);
    int killed_mid_save    = 0;
    int linked_not_renamed = 0;
    for (int trial = 0; trial < TRIALS; trial++) {
        pid = start_saving(path, CLIPS, &out);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(moment(random)));
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        close(out);
        const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;

        // A kill after the rename but before the exit leaves the whole new file.
        const std::string now = bytes_of(path);
        if (finished) {
            EXPECT_TRUE(now == newer) << "trial " << trial;
        } else {
            EXPECT_TRUE(now == previous || now == newer) << "trial " << trial;
            killed_mid_save += now == previous;
        }
        CommentaryPtr c = load(path);
        ASSERT_NE(c.get(), nullptr) << "trial " << trial;
        EXPECT_STREQ(c->title, now == previous ? "Prepared" : "Newer") << "trial " << trial;
        if (now != previous) desktop::write_file(path, previous);

        // The killed save left no temporary file behind. The new file only gets a name of its
        // own for the moment between linking it into the folder and renaming it over the old
        // one (Linux cannot link over an existing name); a kill in that moment leaves the
        // whole new file under that name, never a part of it.
        std::vector<fs::path> left;
        for (const auto &entry : fs::directory_iterator(files))
            if (entry.path().filename().string().rfind(".tc-save-", 0) == 0)
                left.push_back(entry.path());
        for (const fs::path &temp : left) {
            EXPECT_TRUE(bytes_of(temp.string()) == newer)
                << "trial " << trial << ": part of a save left as " << temp;
            fs::remove(temp);
            linked_not_renamed++;
        }
    }
    EXPECT_GE(killed_mid_save, TRIALS / 2) << "the kills came too late to test anything";
    EXPECT_LE(linked_not_renamed, TRIALS / 10) << "temporary files outlived kills too often";
}

} // namespace
