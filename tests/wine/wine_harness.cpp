// The Wine side of the desktop harness: a prefix per test binary, a virtual desktop per
// program, and Windows windows found by their titles among the X windows of the display.
#include "wine_harness.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
extern "C" {
#include <xdo.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace wine {

namespace {

// The test binary's own connection to the display, for windows the harness does not track.
Display *x_display = nullptr;

std::string prefix_path;
std::string home_path; // HOME for Wine's programs
int desktops_started = 0;

// Xlib errors (a window that went away between two calls) must not end the test binary.
int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

Display *connection()
{
    if (!x_display) {
        XSetErrorHandler(ignore_x_error);
        x_display = XOpenDisplay(desktop::display_name().c_str());
    }
    return x_display;
}

// The pointer, moved to positions on the whole screen: libxdo counts window-relative moves
// from the top-level ancestor, which is Wine's desktop window here, not the program's.
xdo_t *pointer()
{
    static xdo_t *xdo = xdo_new(desktop::display_name().c_str());
    return xdo;
}

// Moves the pointer to x, y counted from the window's top-left corner.
void move_in(Window window, int x, int y)
{
    Window child = 0;
    int screen_x = 0, screen_y = 0;
    if (!connection() || !XTranslateCoordinates(x_display, window, DefaultRootWindow(x_display), x,
                                                y, &screen_x, &screen_y, &child))
        return;
    xdo_move_mouse(pointer(), screen_x, screen_y, 0);
    XSync(x_display, False);
}

// The settings every Wine command of the tests runs with: a prefix of their own, no download
// prompts for .NET or Gecko, no menu entries on the Linux desktop for Windows shortcuts, no
// debug output, and the Unix side's text in UTF-8, in which Wine hands arguments over.
std::vector<std::string> wine_settings()
{
    return {"WINEPREFIX=" + prefix_path, "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d",
            "WINEDEBUG=-all", "LC_ALL=C.UTF-8"};
}

// The same settings as a shell prefix.
std::string wine_environment()
{
    std::string shell;
    for (const std::string &setting : wine_settings()) {
        const size_t equals = setting.find('=');
        shell += setting.substr(0, equals + 1) + "'" + setting.substr(equals + 1) + "' ";
    }
    return shell;
}

// The full path of a program found on PATH, or "".
std::string program_on_path(const std::string &name)
{
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start     = 0;
    for (;;) {
        const size_t end            = dirs.find(':', start);
        const std::string dir       = dirs.substr(start, end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

// The window's title as Wine sets it: _NET_WM_NAME in UTF-8, else WM_NAME.
std::string window_name(Window w)
{
    Display *d             = connection();
    const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8_string = XInternAtom(d, "UTF8_STRING", False);
    Atom type              = None;
    int format             = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::string result;
    if (XGetWindowProperty(d, w, net_wm_name, 0, 1 << 16, False, utf8_string, &type, &format,
                           &count, &after, &data) == Success &&
        type == utf8_string && format == 8 && data)
        result.assign(reinterpret_cast<char *>(data), count);
    else {
        char *name = nullptr;
        if (XFetchName(d, w, &name) && name) result = name;
        if (name) XFree(name);
    }
    if (data) XFree(data);
    return result;
}

bool viewable(Window w)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(connection(), w, &attributes) && attributes.map_state == IsViewable;
}

// Calls visit for every window below parent, depth first, until it returns true.
bool walk(Window parent, const std::function<bool(Window)> &visit)
{
    Window root_return, parent_return, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(connection(), parent, &root_return, &parent_return, &children, &count))
        return false;
    bool done = false;
    for (unsigned int i = 0; i < count && !done; i++)
        done = visit(children[i]) || walk(children[i], visit);
    if (children) XFree(children);
    return done;
}

} // namespace

const std::string &prefix()
{
    static bool tried = false;
    if (!tried) {
        tried                  = true;
        const std::string path = desktop::make_temp_dir("tarvo-wine-prefix");
        // HOME for Wine lives inside the prefix, so that removing the prefix removes it too.
        home_path   = path + "/unix-home";
        prefix_path = path;
        // wineboot returns before the prefix is finished; the server ends when it is.
        if (path.empty() || mkdir(home_path.c_str(), 0700) != 0 ||
            desktop::run_command(wine_environment() + "HOME='" + home_path +
                                 "' wineboot -i >/dev/null 2>&1 && " + wine_environment() +
                                 "wineserver -w") != 0)
            prefix_path.clear();
    }
    return prefix_path;
}

void stop_prefix()
{
    if (prefix_path.empty()) return;
    desktop::run_command(wine_environment() + "wineserver -k >/dev/null 2>&1; " +
                         wine_environment() + "wineserver -w");
}

std::string windows_path(const std::string &unix_path)
{
    std::string path = "Z:" + unix_path;
    for (char &c : path)
        if (c == '/') c = '\\';
    return path;
}

void wait_idle()
{
    if (!prefix_path.empty()) desktop::run_command(wine_environment() + "wineserver -w");
}

std::string drive_c()
{
    return prefix() + "/drive_c";
}

Result run(const std::string &program, const std::vector<std::string> &args,
           const std::string &workdir)
{
    Result result;
    if (prefix().empty()) return result;
    const std::string logs = desktop::make_temp_dir("tarvo-wine-run");
    const std::string wine = program_on_path("wine");
    std::vector<std::string> argv_strings{wine, program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
        setenv("HOME", home_path.c_str(), 1);
        for (const std::string &setting : wine_settings()) {
            const size_t equals = setting.find('=');
            setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
        }
        const int in  = open("/dev/null", O_RDONLY);
        const int out = open((logs + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open((logs + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv;
        for (std::string &s : argv_strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(wine.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.out = desktop::read_file(logs + "/out");
    result.err = desktop::read_file(logs + "/err");
    desktop::run_command("rm -rf '" + logs + "'");
    return result;
}

Result run_in_terminal(const std::string &program, const std::vector<std::string> &args,
                       const std::string &workdir)
{
    Result result;
    if (prefix().empty()) return result;
    const std::string logs = desktop::make_temp_dir("tarvo-wine-terminal");
    auto quoted            = [](const std::string &word) {
        std::string q = "'";
        for (char c : word)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    std::string line = "cd " + quoted(workdir.empty() ? "." : workdir) + " && " +
                       wine_environment() + "HOME=" + quoted(home_path) + " " +
                       quoted(program_on_path("wine")) + " " + quoted(program);
    for (const std::string &arg : args)
        line += " " + quoted(arg);
    desktop::write_file(logs + "/run.sh", line + "\n");
    result.status =
        desktop::run_command("timeout 60 script -qec 'sh " + logs +
                             "/run.sh' /dev/null < /dev/null > " + quoted(logs + "/out") + " 2>&1");
    // The text without the terminal's control sequences (ESC [ parameters and a final byte).
    const std::string shown = desktop::read_file(logs + "/out");
    for (size_t at = 0; at < shown.size(); at++) {
        if (shown[at] != '\x1b' || at + 1 >= shown.size() || shown[at + 1] != '[') {
            result.out += shown[at];
            continue;
        }
        for (at += 2; at < shown.size() && !(shown[at] >= 0x40 && shown[at] <= 0x7E); at++) {}
    }
    desktop::run_command("rm -rf " + quoted(logs));
    return result;
}

unsigned long find_window(const std::string &title)
{
    Window found = 0;
    if (!connection()) return 0;
    walk(DefaultRootWindow(x_display), [&](Window w) {
        if (viewable(w) && window_name(w) == title) found = w;
        return found != 0;
    });
    return found;
}

unsigned long wait_window(const std::string &title, int ms)
{
    unsigned long window = 0;
    desktop::poll_until([&] { return (window = find_window(title)) != 0; }, ms);
    return window;
}

bool wait_window_gone(unsigned long window, int ms)
{
    return desktop::poll_until([&] { return !viewable(window); }, ms);
}

namespace {

// The window's pixels, row by row; empty when it cannot be read.
std::vector<uint32_t> grab_window(unsigned long window, int left, int top, int width, int height)
{
    std::vector<uint32_t> pixels;
    XImage *image = connection()
                        ? XGetImage(x_display, window, left, top, width, height, AllPlanes, ZPixmap)
                        : nullptr;
    if (!image) return pixels;
    pixels.reserve(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

std::vector<uint32_t> grab_window(unsigned long window)
{
    XWindowAttributes attributes;
    if (!connection() || !XGetWindowAttributes(x_display, window, &attributes)) return {};
    return grab_window(window, 0, 0, attributes.width, attributes.height);
}

} // namespace

bool wait_drawn(unsigned long window, int ms)
{
    // Under load Wine shows a picture in stages with pauses between them: it counts as drawn
    // once it has held still for a good part of a second.
    using clock_type = std::chrono::steady_clock;
    std::vector<uint32_t> last;
    clock_type::time_point since = clock_type::now();
    return desktop::poll_until(
        [&] {
            std::vector<uint32_t> now = grab_window(window);
            if (now.empty() || now != last) {
                last  = std::move(now);
                since = clock_type::now();
                return false;
            }
            return clock_type::now() - since >= std::chrono::milliseconds(300);
        },
        ms);
}

// Whether keys sent now reach the window: the X focus is on it or inside it, or it follows
// the pointer (PointerRoot), which rests inside the window. With through_desktop, the focus
// may also be on Wine's desktop window, which hands keys to the active Windows window.
bool has_focus(Window window, bool through_desktop)
{
    Window focus = 0;
    int revert   = 0;
    if (!connection() || !XGetInputFocus(x_display, &focus, &revert)) return false;
    if (focus == PointerRoot) {
        Window root = 0, child = 0;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned int mask = 0;
        XWindowAttributes attributes;
        return XQueryPointer(x_display, window, &root, &child, &root_x, &root_y, &x, &y, &mask) &&
               XGetWindowAttributes(x_display, window, &attributes) && x >= 0 && y >= 0 &&
               x < attributes.width && y < attributes.height;
    }
    for (Window w = window; through_desktop && w && w != DefaultRootWindow(x_display);) {
        if (w == focus) return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x_display, w, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        w = parent;
    }
    for (Window w = focus; w && w != DefaultRootWindow(x_display);) {
        if (w == window) return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x_display, w, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        w = parent;
    }
    return false;
}

std::string focus_description()
{
    Window focus = 0;
    int revert   = 0;
    if (!connection() || !XGetInputFocus(x_display, &focus, &revert)) return "unknown";
    if (focus == PointerRoot) return "PointerRoot";
    if (focus == None) return "None";
    char id[32];
    snprintf(id, sizeof(id), "0x%lx", focus);
    return std::string(id) + " \"" + window_name(focus) + "\"";
}

bool wait_focus(unsigned long window, int ms)
{
    return desktop::poll_until([&] { return has_focus(window, false); }, ms);
}

// Writes the window through a PPM and ImageMagick, as the desktop harness does.
std::string screenshot(unsigned long window, const std::string &name)
{
    const std::string png = desktop::screens_dir() + "/" + name + ".png";
    XWindowAttributes attributes;
    if (!connection() || !XGetWindowAttributes(x_display, window, &attributes)) return png;
    const std::vector<uint32_t> pixels = grab_window(window);
    if (pixels.empty()) return png;
    std::string bytes = "P6\n" + std::to_string(attributes.width) + " " +
                        std::to_string(attributes.height) + "\n255\n";
    for (uint32_t p : pixels) {
        bytes += static_cast<char>(p >> 16);
        bytes += static_cast<char>(p >> 8);
        bytes += static_cast<char>(p);
    }
    const std::string ppm = desktop::screens_dir() + "/" + name + ".ppm";
    desktop::write_file(ppm, bytes);
    desktop::run_command("convert '" + ppm + "' '" + png + "' && rm -f '" + ppm + "'");
    return png;
}

// Starts `wine explorer /desktop=NAME,1024x768 exe` under a desktop name never used before
// (Wine will not open a desktop again under the name of one whose process was killed), and
// finds the client area in the window: Wine draws the frame itself, with equal borders at
// the left, the right and the bottom.
std::unique_ptr<Program> Program::start(const std::string &exe, int client_w, int client_h,
                                        desktop::Options options, int client_ms)
{
    if (prefix().empty()) return nullptr;
    const std::string desktop_name =
        "tarvo-" + std::to_string(getpid()) + "-" + std::to_string(++desktops_started);
    const std::vector<std::string> program_args = options.args;
    options.program                             = program_on_path("wine");
    options.args = {"explorer", "/desktop=" + desktop_name + ",1024x768", exe};
    options.args.insert(options.args.end(), program_args.begin(), program_args.end());
    const std::vector<std::string> settings = wine_settings();
    options.env.insert(options.env.end(), settings.begin(), settings.end());

    std::unique_ptr<Program> program(new Program());
    program->app_ = desktop::App::start(options);
    if (!program->app_) {
        ADD_FAILURE() << "no window of " << exe << " under Wine";
        return nullptr;
    }
    XWindowAttributes frame;
    if (!connection() || !XGetWindowAttributes(x_display, program->frame(), &frame)) return nullptr;
    program->left_   = (frame.width - client_w) / 2;
    program->top_    = frame.height - client_h - program->left_;
    program->width_  = client_w;
    program->height_ = client_h;
    // Where the program draws through DirectDraw, Wine gives the client area an X window.
    auto find_client = [&] {
        return walk(program->frame(), [&](Window w) {
            XWindowAttributes client;
            if (!XGetWindowAttributes(x_display, w, &client) || client.width != client_w ||
                client.height != client_h)
                return false;
            program->left_ = client.x;
            program->top_  = client.y;
            return true;
        });
    };
    desktop::poll_until(find_client, client_ms);
    if (program->left_ < 0 || program->top_ < 0) {
        ADD_FAILURE() << "a window of " << frame.width << " x " << frame.height
                      << " has no client area of " << client_w << " x " << client_h;
        return nullptr;
    }
    // The pointer rests inside the client area, where the program takes keys and clicks.
    move_in(program->frame(), program->left_ + client_w / 2, program->top_ + client_h - 2);
    return program;
}

// A program still running is ended with everything else in the prefix.
Program::~Program()
{
    if (app_ && app_->running()) stop_prefix();
}

bool Program::wait_title(const std::string &expected, int ms)
{
    return app_->wait_title(expected, ms);
}

bool Program::hover(int x, int y, int ms)
{
    wait_drawn(frame());
    const std::vector<uint32_t> before = grab();
    move_in(frame(), left_ + x, top_ + y);
    return desktop::poll_until([&] { return grab() != before; }, ms) && wait_drawn(frame());
}

// Moves the real pointer there, lets the hover show, and holds the button down through XTEST
// until the picture answers (a button sinks), as a user would: under Wine a press much
// shorter than that is now and then never seen.
bool Program::click(int x, int y)
{
    move_in(frame(), left_ + x, top_ + y);
    wait_drawn(frame());
    const std::vector<uint32_t> before = grab();
    xdo_mouse_down(pointer(), CURRENTWINDOW, 1);
    XSync(x_display, False);
    const bool answered = desktop::poll_until([&] { return grab() != before; }, 3000);
    xdo_mouse_up(pointer(), CURRENTWINDOW, 1);
    XSync(x_display, False);
    return answered;
}

void Program::keys(const std::string &sequence)
{
    xdo_send_keysequence_window(pointer(), CURRENTWINDOW, sequence.c_str(), 100000);
    XSync(x_display, False);
}

bool Program::wait_keys(int ms)
{
    return desktop::poll_until([&] { return has_focus(frame(), true); }, ms);
}

std::vector<uint32_t> Program::grab()
{
    return grab_window(frame(), left_, top_, width_, height_);
}

uint32_t Program::pixel(int x, int y)
{
    return app_->pixel(left_ + x, top_ + y);
}

std::string Program::screenshot(const std::string &name)
{
    return wine::screenshot(frame(), name);
}

} // namespace wine
