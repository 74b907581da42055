// The Wine side of the desktop harness: a prefix per test binary, a virtual desktop per
// program, and Windows windows found by their titles among the X windows of the display.
#include "wine_harness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace wine {

namespace {

// The test binary's own connection to the display, for windows the harness does not track.
Display *x_display = nullptr;

std::string prefix_path;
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

// The settings every Wine command of the tests runs with, as a shell prefix.
std::string wine_environment()
{
    return "WINEPREFIX='" + prefix_path + "' WINEDLLOVERRIDES='mscoree,mshtml=' WINEDEBUG=-all ";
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
        const std::string home = desktop::make_temp_dir("tarvo-wine-home");
        prefix_path            = path;
        // wineboot returns before the prefix is finished; the server ends when it is.
        if (path.empty() || desktop::run_command(wine_environment() + "HOME='" + home +
                                                 "' wineboot -i >/dev/null 2>&1 && " +
                                                 wine_environment() + "wineserver -w") != 0)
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
    std::vector<uint32_t> last;
    return desktop::poll_until(
        [&] {
            std::vector<uint32_t> now = grab_window(window);
            const bool steady         = !now.empty() && now == last;
            last                      = std::move(now);
            return steady;
        },
        ms);
}

bool wait_focus(unsigned long window, int ms)
{
    return desktop::poll_until(
        [&] {
            Window focus = 0;
            int revert   = 0;
            return connection() && XGetInputFocus(x_display, &focus, &revert) && focus == window;
        },
        ms);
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
                                        desktop::Options options)
{
    if (prefix().empty()) return nullptr;
    const std::string desktop_name =
        "tarvo-" + std::to_string(getpid()) + "-" + std::to_string(++desktops_started);
    options.program = program_on_path("wine");
    options.args    = {"explorer", "/desktop=" + desktop_name + ",1024x768", exe};
    options.env.insert(options.env.end(), {"WINEPREFIX=" + prefix_path,
                                           "WINEDLLOVERRIDES=mscoree,mshtml=", "WINEDEBUG=-all"});

    std::unique_ptr<Program> program(new Program());
    program->app_ = desktop::App::start(options);
    if (!program->app_) return nullptr;
    XWindowAttributes frame;
    if (!connection() || !XGetWindowAttributes(x_display, program->frame(), &frame)) return nullptr;
    const int border = (frame.width - client_w) / 2;
    program->left_   = border;
    program->top_    = frame.height - client_h - border;
    program->width_  = client_w;
    program->height_ = client_h;
    if (border < 0 || program->top_ < 0) return nullptr;
    // The pointer rests inside the client area, where the program takes keys and clicks.
    program->app_->move(program->left_ + client_w / 2, program->top_ + client_h - 2);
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

void Program::click(int x, int y)
{
    app_->click(left_ + x, top_ + y);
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
