// Drives real programs in a real window on a virtual X display: start them, press keys,
// click, read the title and the pixels, write screenshots, and wait for them to end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace desktop {

struct Options {
    std::string program;           // default: the editor binary
    bool sound_capture = false;    // HOME/.asoundrc sends ALSA's default device to a file
    bool manual        = true;     // copy data/commentary_editor.txt into the working folder
    std::vector<std::string> args; // command-line arguments after the program name
    std::string workdir;           // default: a fresh temporary folder
    std::string home;              // default: a fresh temporary folder
    std::string title_prefix = "Tarvo Commentary Editor";
    int window_ms            = 10000; // how long to wait for the window
    // Changes to the program's environment, in order: "NAME=value" sets, a bare "NAME" removes.
    std::vector<std::string> env;
    int screen = 0; // the virtual display's screen the program opens its window on
};

// The screens of the test binary's virtual display, "WIDTHxHEIGHTxDEPTH" each, screen 0
// first, up to the first null; a binary that needs others sets them in a static initializer
// (the array is constant-initialized, so that comes first whatever the order of files).
constexpr int XVFB_SCREENS_MAX = 4;
extern const char *xvfb_screens[XVFB_SCREENS_MAX];

class App {
  public:
    // Starts the program and waits for its window; null when either fails.
    static std::unique_ptr<App> start(const Options &options = {});
    ~App();

    const std::string &home() const { return home_; }
    const std::string &workdir() const { return workdir_; }
    pid_t pid() const { return pid_; }
    unsigned long window() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }

    std::string title(); // _NET_WM_NAME (UTF-8), or WM_NAME where the window has none
    bool wait_title(const std::string &expected, int ms = 5000);

    // xdo key sequence: "alt+f", "Escape", "Return"; delay_us between its key events.
    void keys(const std::string &sequence, int delay_us = 12000);
    void type(const std::string &text);
    // Presses key while modifier is held for hold_ms, as a hand holds Shift or Ctrl: the
    // editor reads the modifiers' state when it takes the key, a step later.
    void keys_held(const std::string &modifier, const std::string &key, int hold_ms = 200);
    void move(int x, int y); // window-relative
    void click(int x, int y, int button = 1);
    // A click with no hold: press and release sent back to back, as automation tools and
    // remote-desktop clients send them.
    void quick_click(int x, int y, int button = 1);
    // A click held for hold_ms, the pointer already resting at x, y: press and release as
    // two commands, the way a brisk tap or two calls of a tool send them.
    void tap(int x, int y, int hold_ms, int button = 1);
    // Drags with the left button from (sx, sy) in source's window onto (x, y) in this one, as a
    // hand does: press, move in steps, rest there moving a little, release (unless release is
    // false: the button is then still held).
    void drag_from(App &source, int sx, int sy, int x, int y, bool release = true);
    // Releases the left button, wherever the pointer is.
    void release_button();

    uint32_t pixel(int x, int y); // 0xRRGGBB
    bool wait_pixel(int x, int y, uint32_t rgb, int ms = 5000);
    std::vector<uint32_t> grab(); // the whole window, row by row
    std::string screenshot(const std::string &name);

    // The desktop's file chooser that the program shows, found by its caption: waits until it
    // is on the screen, rests the pointer in it, types path into its location field (Escape
    // when path is empty) and waits until it has gone. On a time-out it records a test failure
    // and a screenshot of the screen.
    bool answer_chooser(const std::string &caption, const std::string &path);
    // Waits for the chooser captioned caption and types path into its location field (Escape
    // when path is empty), without waiting for an answer; its X window, or 0 when none came.
    unsigned long type_into_chooser(const std::string &caption, const std::string &path);
    // Chooses every file the chooser captioned caption shows (Ctrl+A in its file list, then
    // Return) and waits until it has gone; false, with a failure recorded, when it stays.
    bool choose_all(const std::string &caption) { return choose_in_list(caption, "ctrl+a"); }
    // Chooses the first file the chooser shows (Down in its file list, then Return).
    bool choose_first(const std::string &caption) { return choose_in_list(caption, "Down"); }
    // Presses keys in the chooser's file list, then Return, and waits until it has gone.
    bool choose_in_list(const std::string &caption, const std::string &keys);
    // Waits until the chooser captioned caption is on the screen and drawn; its X window, or 0.
    unsigned long wait_chooser(const std::string &caption, int ms = 10000);
    // Writes the whole screen, the chooser and the editor's window with it, as screens/NAME.png.
    std::string screenshot_screen(const std::string &name);

    int wait_exit(int ms = 5000); // exit status 0-255, or -1 while it still runs
    bool running();
    std::string stdout_text() const;
    std::string stderr_text() const;

    std::string capture_path() const { return home_ + "/capture.raw"; }
    size_t capture_size() const;
    // Whether anything far from silence arrived in the capture after byte offset.
    bool capture_has_sound_since(size_t offset) const;

  private:
    App() = default;
    bool find_window(const std::string &prefix, const std::vector<unsigned long> &before, int ms);

    pid_t pid_            = -1;
    int status_           = -1;
    bool exited_          = false;
    unsigned long window_ = 0;
    int width_ = 0, height_ = 0;
    int pointer_x_ = 0, pointer_y_ = 0; // where the pointer was before a chooser took it
    std::string home_, workdir_, logdir_;
};

// The virtual display's name (":N"), started for the test binary.
const std::string &display_name();

// Asks condition every every_ms until it holds (true) or ms have passed (false).
bool poll_until(const std::function<bool()> &condition, int ms = 5000, int every_ms = 20);
// Number of pixels in which two grabs of a window differ (all of them when the sizes differ).
int pixels_changed(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b);
// The whole window once two grabs 50 ms apart are the same.
std::vector<uint32_t> settled(App &app);
// Does action and waits until more than area pixels of the window changed; on a time-out it
// records a test failure and a screenshot named after what was done.
bool changes(App &app, int area, const std::function<void()> &action, const std::string &what);
std::string probe_path(const std::string &name);
// A text/uri-list naming the paths: file URIs, every byte but letters, digits and "/-._~"
// written as %XX.
std::string uri_list(const std::vector<std::string> &paths);
// Starts the drag source (a GTK program) offering data as type, drags from it onto (x, y) in
// editor's window and returns how the source says the drop ended: "taken" or "refused" ("(none)"
// when it did not say). The pointer rests at (x, y) afterwards.
std::string drag_onto(App &editor, const std::string &type, const std::string &data, int x, int y);
// Offers text on the display's CLIPBOARD selection as UTF8_STRING through xclip, which serves
// it until another program takes the selection; whether xclip took it.
bool offer_clipboard(const std::string &text);
std::string source_dir();
std::string screens_dir();
std::string make_temp_dir(const std::string &prefix);
// A fresh folder in memory (/dev/shm) where the system has one, else as make_temp_dir: for
// tests of many saves, whose flushes to a disk would take most of their time.
std::string make_memory_dir(const std::string &prefix);
int run_command(const std::string &command);
std::string read_file(const std::string &path);
// Makes a sound file at path with sox: frames frames of a sine at rate frames per second, in
// the form the options give ("-b 16", "-b 8 -c 2"; the extension picks the format). Whether
// sox made it.
bool make_sound(const std::string &path, int frames, const std::string &form = "-b 16",
                int rate = 8000);
// Offers the bytes of file on the CLIPBOARD selection as type through xclip, which serves
// them until another program takes the selection, and waits until they are offered. With
// requests above 0, xclip stops after handing the bytes out that many times (a list of the
// targets does not count) and done_file is created then.
bool offer_clipboard(const std::string &type, const std::string &file, int requests = 0,
                     const std::string &done_file = "");
void write_file(const std::string &path, const std::string &bytes);

} // namespace desktop
