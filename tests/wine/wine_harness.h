// Runs a Windows program under Wine in a virtual desktop on the test binary's Xvfb display,
// and finds and pictures its windows, which Wine shows as X windows inside the desktop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace wine {

// The Wine prefix of the test binary, made with wineboot on first use; "" when that failed.
const std::string &prefix();
// Stops the prefix's Wine server and every Windows program still running in it.
void stop_prefix();
// Waits until every Windows program in the prefix has ended, and Wine's server after them (a
// few seconds after the last one), its registry written to disk.
void wait_idle();

// The Windows name of a Unix path, through Wine's Z: drive.
std::string windows_path(const std::string &unix_path);
// The Unix path of the prefix's drive C: folder.
std::string drive_c();

// What a Windows console program wrote, and how it ended.
struct Result {
    int status = -1; // the exit status, or -1 when Wine could not run it
    std::string out, err;
};
// Runs a Windows program in the prefix (a Unix path, or a program of the prefix such as "reg")
// with these arguments, each handed over whole, in workdir (default: the test's own), and
// waits until it has ended (programs it started may run on: see wait_idle). Text is UTF-8 on
// the Unix side.
Result run(const std::string &program, const std::vector<std::string> &args,
           const std::string &workdir = "");

// Runs a Windows console program as from a terminal: Wine gives it a console, shown on a
// pseudo-terminal (script's), and what the terminal received comes back as UTF-8 in out,
// without the terminal's control sequences. Its exit status is script's.
Result run_in_terminal(const std::string &program, const std::vector<std::string> &args,
                       const std::string &workdir = "");

// The X window of a viewable Windows window with exactly this title, or 0.
unsigned long find_window(const std::string &title);
// Waits until such a window is shown (its X window), or returns 0 after ms.
unsigned long wait_window(const std::string &title, int ms = 10000);
bool wait_window_gone(unsigned long window, int ms = 10000);
// Waits until the window's picture holds still for 300 ms: it is drawn.
bool wait_drawn(unsigned long window, int ms = 10000);
// Waits until the X input focus is on the window: Wine moves it there once the Windows
// window is active, and keys sent before that go to the window that had it.
bool wait_focus(unsigned long window, int ms = 10000);
// The window that has the X input focus, by id and name, for failure messages.
std::string focus_description();
// Writes the X window as screens/NAME.png in the build tree and returns that path.
std::string screenshot(unsigned long window, const std::string &name);

// A Windows program in a virtual desktop of its own, whose window has a client area of a
// known size. Coordinates are client coordinates, as the program itself counts them.
class Program {
  public:
    // Starts exe with options.args as its command line and waits for its window, whose
    // title starts with options.title_prefix. A program that draws through DirectDraw has an X
    // window of the client area's size, which Wine makes a moment after the frame: it is
    // waited for up to client_ms, and the client area is otherwise reckoned from the frame.
    static std::unique_ptr<Program> start(const std::string &exe, int client_w, int client_h,
                                          desktop::Options options = {}, int client_ms = 0);
    ~Program();

    desktop::App &app() { return *app_; }
    unsigned long frame() const { return app_->window(); }
    std::string title() { return app_->title(); }
    bool wait_title(const std::string &expected, int ms = 10000);

    // Moves the pointer there and waits until the client area answers (the focus moves to
    // what is under the pointer); whether it did.
    bool hover(int x, int y, int ms = 5000);
    // Presses the left button there until the client area changes; whether it did.
    bool click(int x, int y);
    // Waits until keys sent reach the program's window rather than another one.
    bool wait_keys(int ms = 10000);
    // Presses keys ("alt+f", "Escape") through XTEST, each held about 50 ms as a person
    // holds it: under Wine the editor misses keys held only a few milliseconds now and then.
    void keys(const std::string &sequence);
    void type(const std::string &text) { app_->type(text); }
    std::vector<uint32_t> grab(); // the client area, row by row, 0xRRGGBB
    uint32_t pixel(int x, int y);
    std::string screenshot(const std::string &name);
    // Whether the program has ended (Wine's desktop ends with it).
    bool wait_exit(int ms = 10000) { return app_->wait_exit(ms) >= 0; }

  private:
    Program() = default;
    std::unique_ptr<desktop::App> app_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

} // namespace wine
