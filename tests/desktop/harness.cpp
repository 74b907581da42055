// The desktop harness: Xvfb per test binary, programs under it, and Xlib/libxdo to drive
// and observe their windows.
#include "harness.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
extern "C" {
#include <xdo.h>
}

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace desktop {

const char *xvfb_screens[XVFB_SCREENS_MAX] = {"1024x768x24"};

namespace {

// The display started for this binary, and the connections the tests use on it.
std::string display;
pid_t xvfb_pid     = -1;
Display *x_display = nullptr;
xdo_t *xdo         = nullptr;

using clock_type = std::chrono::steady_clock;

// Starts Xvfb on a free display number, which it writes to a pipe when ready.
bool start_xvfb()
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    xvfb_pid = fork();
    if (xvfb_pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string fd                     = std::to_string(fds[1]);
        std::vector<std::string> arguments = {"Xvfb", "-displayfd", fd};
        for (int i = 0; i < XVFB_SCREENS_MAX && xvfb_screens[i]; i++)
            arguments.insert(arguments.end(), {"-screen", std::to_string(i), xvfb_screens[i]});
        arguments.insert(arguments.end(), {"-nolisten", "tcp", "-noreset"});
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) return false;
    display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    x_display = XOpenDisplay(display.c_str());
    xdo       = xdo_new(display.c_str());
    return x_display && xdo;
}

void stop_xvfb()
{
    if (xdo) xdo_free(xdo);
    if (x_display) XCloseDisplay(x_display);
    xdo       = nullptr;
    x_display = nullptr;
    if (xvfb_pid > 0) {
        kill(xvfb_pid, SIGTERM);
        waitpid(xvfb_pid, nullptr, 0);
    }
    xvfb_pid = -1;
}

// Runs Xvfb around all the tests of the binary.
class XvfbEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_TRUE(start_xvfb()) << "Xvfb did not start"; }
    void TearDown() override { stop_xvfb(); }
};

// Xlib errors (a window that went away between two calls) must not end the test binary.
int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

// The window's name as window managers read it: _NET_WM_NAME in UTF-8, else WM_NAME.
std::string window_name(Window w)
{
    const Atom net_wm_name = XInternAtom(x_display, "_NET_WM_NAME", False);
    const Atom utf8_string = XInternAtom(x_display, "UTF8_STRING", False);
    Atom type              = None;
    int format             = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::string result;
    if (XGetWindowProperty(x_display, w, net_wm_name, 0, 1 << 16, False, utf8_string, &type,
                           &format, &count, &after, &data) == Success &&
        type == utf8_string && format == 8 && data) {
        result.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
        return result;
    }
    if (data) XFree(data);

    char *name = nullptr;
    if (XFetchName(x_display, w, &name) && name) result = name;
    if (name) XFree(name);
    return result;
}

// Depth-first search for the viewable windows whose names start with prefix.
void find_named(Window parent, const std::string &prefix, std::vector<Window> &found)
{
    Window root_return, parent_return, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x_display, parent, &root_return, &parent_return, &children, &count)) return;
    for (unsigned int i = 0; i < count; i++) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x_display, children[i], &attributes) &&
            attributes.map_state == IsViewable && window_name(children[i]).rfind(prefix, 0) == 0)
            found.push_back(children[i]);
        else
            find_named(children[i], prefix, found);
    }
    if (children) XFree(children);
}

// The viewable windows named with prefix, across the whole display: every screen of it.
std::vector<Window> windows_named(const std::string &prefix)
{
    std::vector<Window> found;
    for (int screen = 0; screen < ScreenCount(x_display); screen++)
        find_named(RootWindow(x_display, screen), prefix, found);
    return found;
}

// The pixels of a window, row by row; empty when it cannot be read.
std::vector<uint32_t> grab_window(Window window)
{
    std::vector<uint32_t> pixels;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x_display, window, &attributes)) return pixels;
    const int width = attributes.width, height = attributes.height;
    XImage *image = XGetImage(x_display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return pixels;
    pixels.reserve(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// Whether window is still viewable on the display.
bool viewable(Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(x_display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

// Makes text the clipboard's content, held by a window of the harness, then does action (a
// paste) and serves the requests it brings until the text has been taken or ms have passed;
// then empties the clipboard.
bool paste(const std::string &text, const std::function<void()> &action, int ms = 5000)
{
    static Window owner =
        XCreateSimpleWindow(x_display, DefaultRootWindow(x_display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(x_display, "CLIPBOARD", False);
    const Atom targets   = XInternAtom(x_display, "TARGETS", False);
    const Atom utf8      = XInternAtom(x_display, "UTF8_STRING", False);
    XSetSelectionOwner(x_display, clipboard, owner, CurrentTime);
    XSync(x_display, False);
    action();
    bool taken = false;
    poll_until(
        [&] {
            while (!taken && XPending(x_display)) {
                XEvent event;
                XNextEvent(x_display, &event);
                if (event.type != SelectionRequest) continue;
                XSelectionRequestEvent &request = event.xselectionrequest;
                XSelectionEvent reply{};
                reply.type      = SelectionNotify;
                reply.requestor = request.requestor;
                reply.selection = request.selection;
                reply.target    = request.target;
                reply.time      = request.time;
                reply.property  = request.property ? request.property : request.target;
                if (request.target == targets) {
                    Atom offered[] = {targets, utf8, XA_STRING};
                    XChangeProperty(x_display, request.requestor, reply.property, XA_ATOM, 32,
                                    PropModeReplace, reinterpret_cast<unsigned char *>(offered), 3);
                } else if (request.target == utf8 || request.target == XA_STRING) {
                    XChangeProperty(x_display, request.requestor, reply.property, request.target, 8,
                                    PropModeReplace,
                                    reinterpret_cast<const unsigned char *>(text.data()),
                                    static_cast<int>(text.size()));
                    taken = true;
                } else {
                    reply.property = None;
                }
                XSendEvent(x_display, request.requestor, False, 0,
                           reinterpret_cast<XEvent *>(&reply));
                XSync(x_display, False);
            }
            return taken;
        },
        ms);
    // The harness answers only while it pastes: it leaves the clipboard empty, so that a
    // program that pastes later is not kept waiting by an owner that never answers.
    XSetSelectionOwner(x_display, clipboard, None, CurrentTime);
    XSync(x_display, False);
    return taken;
}

// Waits a little while for window's picture to stop changing.
void hold_still(Window window)
{
    std::vector<uint32_t> last;
    poll_until(
        [&] {
            std::vector<uint32_t> now = grab_window(window);
            const bool still          = !now.empty() && now == last;
            last                      = std::move(now);
            return still;
        },
        2000);
}

std::string build_dir()
{
    return TARVO_BUILD_DIR;
}

} // namespace

const std::string &display_name()
{
    return display;
}

// Polls condition every 20 ms until it holds or ms have passed.
bool poll_until(const std::function<bool()> &condition, int ms, int every_ms)
{
    auto deadline = clock_type::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (condition()) return true;
        if (clock_type::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
    }
}

int pixels_changed(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    if (a.size() != b.size()) return static_cast<int>(a.size() + b.size());
    int changed = 0;
    for (size_t i = 0; i < a.size(); i++)
        changed += a[i] != b[i];
    return changed;
}

// Grabs the window every 50 ms until it holds still.
std::vector<uint32_t> settled(App &app)
{
    std::vector<uint32_t> last = app.grab(), now;
    poll_until([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now       = app.grab();
        bool same = now == last && !now.empty();
        last      = now;
        return same;
    });
    return now;
}

// Grabs the window before and after action until enough of it changed.
bool changes(App &app, int area, const std::function<void()> &action, const std::string &what)
{
    const std::vector<uint32_t> before = app.grab();
    action();
    if (poll_until([&] { return pixels_changed(app.grab(), before) > area; })) return true;
    ADD_FAILURE() << "nothing came or went after " << what;
    app.screenshot("stuck_" + what);
    return false;
}

std::string probe_path(const std::string &name)
{
    return std::string(TARVO_PROBE_DIR) + "/" + name;
}

std::string uri_list(const std::vector<std::string> &paths)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string list;
    for (const std::string &path : paths) {
        list += "file://";
        for (const unsigned char c : path) {
            if (c < 0x80 && (isalnum(c) || strchr("/-._~", c))) {
                list += static_cast<char>(c);
            } else {
                list += '%';
                list += hex[c >> 4];
                list += hex[c & 15];
            }
        }
        list += "\r\n";
    }
    return list;
}

std::string drag_onto(App &editor, const std::string &type, const std::string &data, int x, int y)
{
    Options options;
    options.program      = probe_path("drop_source_probe");
    options.manual       = false;
    options.title_prefix = "Drop source";
    options.args         = {"600", "400", type, data};
    auto source          = App::start(options);
    if (!source) return "(no source)";
    settled(*source);
    editor.drag_from(*source, 100, 50, x, y);
    std::string said;
    poll_until([&] {
        said = source->stdout_text();
        return !said.empty() && said.back() == '\n';
    });
    editor.move(x, y);
    return said.empty() ? "(none)" : said.substr(0, said.size() - 1);
}

std::string source_dir()
{
    return TARVO_SOURCE_DIR;
}

std::string screens_dir()
{
    std::string dir = build_dir() + "/screens";
    mkdir(dir.c_str(), 0755);
    return dir;
}

bool offer_clipboard(const std::string &text)
{
    static const std::string folder = make_temp_dir("tarvo-clipboard-offer");
    const std::string file          = folder + "/text";
    write_file(file, text);
    return offer_clipboard("UTF8_STRING", file);
}

namespace {

// A fresh folder named from prefix in the folder base; "" when it can't be made.
std::string make_dir_in(const std::string &base, const std::string &prefix)
{
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) return "";
    return buffer.data();
}

} // namespace

std::string make_temp_dir(const std::string &prefix)
{
    const char *base = getenv("TMPDIR");
    return make_dir_in(base && *base ? base : "/tmp", prefix);
}

std::string make_memory_dir(const std::string &prefix)
{
    const std::string made = make_dir_in("/dev/shm", prefix);
    return made.empty() ? make_temp_dir(prefix) : made;
}

int run_command(const std::string &command)
{
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool make_sound(const std::string &path, int frames, const std::string &form, int rate)
{
    return run_command("sox -D -r " + std::to_string(rate) + " -n " + form + " '" + path +
                       "' synth " + std::to_string(frames) + "s sine 440 vol 0.5") == 0;
}

bool offer_clipboard(const std::string &type, const std::string &file, int requests,
                     const std::string &done_file)
{
    // The offer stands once the selection has a new owner: xclip's own window.
    const Atom clipboard    = XInternAtom(x_display, "CLIPBOARD", False);
    const Window before     = XGetSelectionOwner(x_display, clipboard);
    const std::string loops = requests > 0 ? " -loops " + std::to_string(requests) : "";
    if (run_command("(xclip -quiet -selection clipboard -t '" + type + "'" + loops + " -i '" +
                    file + "'; " + (done_file.empty() ? "true" : "touch '" + done_file + "'") +
                    ") >/dev/null 2>&1 &") != 0)
        return false;
    return poll_until([&] {
        const Window now = XGetSelectionOwner(x_display, clipboard);
        return now != None && now != before;
    });
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Starts the program in its own folders with the display set, then finds its window.
std::unique_ptr<App> App::start(const Options &options)
{
    std::unique_ptr<App> app(new App());
    app->workdir_ = options.workdir.empty() ? make_temp_dir("tarvo-work") : options.workdir;
    app->home_    = options.home.empty() ? make_temp_dir("tarvo-home") : options.home;
    app->logdir_  = make_temp_dir("tarvo-log");
    if (options.manual)
        write_file(app->workdir_ + "/commentary_editor.txt",
                   read_file(source_dir() + "/data/commentary_editor.txt"));
    if (options.sound_capture)
        write_file(app->home_ + "/.asoundrc", "pcm.!default {\n  type file\n  slave.pcm \"null\"\n"
                                              "  file \"" +
                                                  app->capture_path() +
                                                  "\"\n  format \"raw\"\n}\n");

    std::string program = options.program.empty() ? TARVO_EDITOR_PATH : options.program;
    // Windows of earlier programs that are still on the display are not this one's.
    XSetErrorHandler(ignore_x_error);
    std::vector<Window> before = windows_named(options.title_prefix);
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());

    app->pid_ = fork();
    if (app->pid_ == 0) {
        if (chdir(app->workdir_.c_str()) != 0) _exit(126);
        setenv("HOME", app->home_.c_str(), 1);
        const std::string screen =
            options.screen ? display + "." + std::to_string(options.screen) : display;
        setenv("DISPLAY", screen.c_str(), 1);
        // The window at the scale the test asks for, whatever the desktop running the tests
        // asks for.
        unsetenv("GDK_SCALE");
        unsetenv("TARVO_SCALE");
        // GTK's chooser keeps its settings in memory and looks for no accessibility bus: the
        // test display has no D-Bus session.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        // Recovery journals go under the fresh HOME too, never to a folder that other tests'
        // editors share.
        unsetenv("XDG_STATE_HOME");
        for (const std::string &change : options.env) {
            const size_t equals = change.find('=');
            if (equals == std::string::npos)
                unsetenv(change.c_str());
            else
                setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
        }
        int out = open((app->logdir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open((app->logdir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv;
        for (std::string &s : argv_strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (app->pid_ < 0 || !app->find_window(options.title_prefix, before, options.window_ms))
        return nullptr;
    return app;
}

// Ends a program still running and waits until its window has left the display.
App::~App()
{
    if (pid_ > 0 && running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (window_) {
        poll_until(
            [&] {
                XWindowAttributes attributes;
                return !XGetWindowAttributes(x_display, window_, &attributes) ||
                       attributes.map_state != IsViewable;
            },
            3000);
    }
}

// Waits for a new viewable window named with prefix and notes its size.
bool App::find_window(const std::string &prefix, const std::vector<unsigned long> &before, int ms)
{
    bool found = poll_until(
        [&] {
            if (!running()) return false;
            for (Window w : windows_named(prefix))
                if (std::find(before.begin(), before.end(), w) == before.end()) window_ = w;
            return window_ != 0;
        },
        ms);
    if (!found) return false;
    XWindowAttributes attributes;
    XGetWindowAttributes(x_display, window_, &attributes);
    width_  = attributes.width;
    height_ = attributes.height;
    // The pointer rests inside the window, so that keyboard focus follows it there.
    xdo_move_mouse_relative_to_window(xdo, window_, width_ / 2, height_ - 2);
    return true;
}

std::string App::title()
{
    return window_name(window_);
}

bool App::wait_title(const std::string &expected, int ms)
{
    return poll_until([&] { return title() == expected; }, ms);
}

// Keys go through XTEST to the focused window, as a keyboard's would: the pointer rests in
// the window, and without a window manager the focus follows the pointer.
void App::keys(const std::string &sequence, int delay_us)
{
    xdo_send_keysequence_window(xdo, CURRENTWINDOW, sequence.c_str(), delay_us);
    XSync(x_display, False);
}

void App::keys_held(const std::string &modifier, const std::string &key, int hold_ms)
{
    xdo_send_keysequence_window_down(xdo, CURRENTWINDOW, modifier.c_str(), 12000);
    xdo_send_keysequence_window(xdo, CURRENTWINDOW, key.c_str(), 12000);
    XSync(x_display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    xdo_send_keysequence_window_up(xdo, CURRENTWINDOW, modifier.c_str(), 12000);
    XSync(x_display, False);
}

void App::type(const std::string &text)
{
    xdo_enter_text_window(xdo, CURRENTWINDOW, text.c_str(), 12000);
    XSync(x_display, False);
}

void App::move(int x, int y)
{
    xdo_move_mouse_relative_to_window(xdo, window_, x, y);
    XSync(x_display, False);
}

// Moves the real pointer there and presses the button through XTEST, as a user would.
void App::click(int x, int y, int button)
{
    move(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    xdo_mouse_down(xdo, CURRENTWINDOW, button);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    xdo_mouse_up(xdo, CURRENTWINDOW, button);
    XSync(x_display, False);
}

void App::quick_click(int x, int y, int button)
{
    move(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    xdo_mouse_down(xdo, CURRENTWINDOW, button);
    xdo_mouse_up(xdo, CURRENTWINDOW, button);
    XSync(x_display, False);
}

void App::tap(int x, int y, int hold_ms, int button)
{
    move(x, y);
    xdo_mouse_down(xdo, CURRENTWINDOW, button);
    XSync(x_display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    xdo_mouse_up(xdo, CURRENTWINDOW, button);
    XSync(x_display, False);
}

void App::release_button()
{
    xdo_mouse_up(xdo, CURRENTWINDOW, 1);
    XSync(x_display, False);
}

void App::drag_from(App &source, int sx, int sy, int x, int y, bool release)
{
    auto origin = [](Window w) {
        int ox = 0, oy = 0;
        Window child;
        XTranslateCoordinates(x_display, w, DefaultRootWindow(x_display), 0, 0, &ox, &oy, &child);
        return std::pair<int, int>(ox, oy);
    };
    const auto [from_x, from_y] = origin(source.window_);
    const auto [to_x, to_y]     = origin(window_);
    const int x0 = from_x + sx, y0 = from_y + sy, x1 = to_x + x, y1 = to_y + y;
    auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    xdo_move_mouse(xdo, x0, y0, 0);
    pause(100);
    xdo_mouse_down(xdo, CURRENTWINDOW, 1);
    XSync(x_display, False);
    pause(100);
    constexpr int STEPS = 24;
    for (int i = 1; i <= STEPS; i++) {
        xdo_move_mouse(xdo, x0 + (x1 - x0) * i / STEPS, y0 + (y1 - y0) * i / STEPS, 0);
        XSync(x_display, False);
        pause(20);
    }
    for (int i = 0; i < 8; i++) {
        xdo_move_mouse(xdo, x1 + (i % 2), y1, 0);
        XSync(x_display, False);
        pause(60);
    }
    if (release) release_button();
}

std::vector<uint32_t> App::grab()
{
    return grab_window(window_);
}

uint32_t App::pixel(int x, int y)
{
    XImage *image = XGetImage(x_display, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    uint32_t rgb = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return rgb;
}

bool App::wait_pixel(int x, int y, uint32_t rgb, int ms)
{
    return poll_until([&] { return pixel(x, y) == rgb; }, ms);
}

// Writes the window as screens/NAME.png in the build tree (through a PPM and ImageMagick).
std::string App::screenshot(const std::string &name)
{
    std::vector<uint32_t> pixels = grab();
    std::string png              = screens_dir() + "/" + name + ".png";
    if (pixels.empty()) return png;
    std::string ppm   = logdir_ + "/" + name + ".ppm";
    std::string bytes = "P6\n" + std::to_string(width_) + " " + std::to_string(height_) + "\n255\n";
    for (uint32_t p : pixels) {
        bytes += static_cast<char>(p >> 16);
        bytes += static_cast<char>(p >> 8);
        bytes += static_cast<char>(p);
    }
    write_file(ppm, bytes);
    run_command("convert '" + ppm + "' '" + png + "'");
    return png;
}

// Waits for the chooser's window, then for its picture to hold still: a chooser still
// filling its file list may miss keys.
unsigned long App::wait_chooser(const std::string &caption, int ms)
{
    Window chooser = None;
    if (!poll_until(
            [&] {
                for (Window w : windows_named(caption))
                    if (window_name(w) == caption && w != window_) chooser = w;
                return chooser != None;
            },
            ms))
        return 0;
    hold_still(chooser);
    return chooser;
}

// GTK's location field completes a name typed key by key, and the keys that it took for a
// completion go astray; so the path is pasted whole, before a placeholder that keeps the cursor
// off the end (completion comes only at the end), and the placeholder goes before Return. Each
// step waits for GTK to show the last. The pointer rests in the chooser first, in its bottom
// left corner where no list pops up under it: with no window manager the keyboard focus
// follows the pointer.
unsigned long App::type_into_chooser(const std::string &caption, const std::string &path)
{
    const Window chooser = wait_chooser(caption);
    if (!chooser) {
        ADD_FAILURE() << "no chooser captioned \"" << caption << "\"";
        screenshot_screen("no_chooser");
        return 0;
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(x_display, chooser, &attributes);
    xdo_get_mouse_location(xdo, &pointer_x_, &pointer_y_, nullptr);
    xdo_move_mouse_relative_to_window(xdo, chooser, 8, attributes.height - 8);
    XSync(x_display, False);
    if (!path.empty()) {
        keys("ctrl+l");
        hold_still(chooser);
        keys("ctrl+a");
        type("Z");
        keys("Home");
        hold_still(chooser);
        if (!paste(path, [&] { keys("ctrl+v"); })) ADD_FAILURE() << "the chooser took no paste";
        hold_still(chooser);
        keys("End");
        keys("BackSpace");
        hold_still(chooser);
    }
    // GTK often leaves its accept button insensitive for a moment after the path is typed, and
    // a chooser just shown may not have the keyboard yet: the last key is pressed again while
    // the chooser stays. One that comes after it has gone reaches the screen's root under the
    // pointer, not the editor.
    const char *last_key = path.empty() ? "Escape" : "Return";
    keys(last_key);
    for (int i = 0; i < 6 && !poll_until([&] { return !viewable(chooser); }, 500); i++)
        if (viewable(chooser)) keys(last_key);
    return chooser;
}

// Types the answer and waits until the chooser has left the screen.
bool App::answer_chooser(const std::string &caption, const std::string &path)
{
    const Window chooser = type_into_chooser(caption, path);
    if (!chooser) return false;
    if (poll_until([&] { return !viewable(chooser); }, 10000)) {
        // The pointer goes back where it was, as a user's hand would, and the keyboard focus
        // follows it into the editor's window.
        xdo_move_mouse(xdo, pointer_x_, pointer_y_, 0);
        XSync(x_display, False);
        return true;
    }
    ADD_FAILURE() << "the chooser \"" << caption << "\" stayed after "
                  << (path.empty() ? "Escape" : path);
    screenshot_screen("chooser_stays");
    return false;
}

// The pointer rests in the middle of the chooser, over its file list, which then has the
// keyboard; Ctrl+A there selects every file shown, Down the first.
bool App::choose_in_list(const std::string &caption, const std::string &selection_keys)
{
    const Window chooser = wait_chooser(caption);
    if (!chooser) {
        ADD_FAILURE() << "no chooser captioned \"" << caption << "\"";
        screenshot_screen("no_chooser");
        return false;
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(x_display, chooser, &attributes);
    xdo_get_mouse_location(xdo, &pointer_x_, &pointer_y_, nullptr);
    xdo_move_mouse_relative_to_window(xdo, chooser, attributes.width / 2, attributes.height / 2);
    XSync(x_display, False);
    hold_still(chooser);
    keys(selection_keys);
    hold_still(chooser);
    // One picture of a chooser with files chosen in its list is enough: ImageMagick takes a
    // good part of a second for each, and some tests choose hundreds of times.
    static bool shot = false;
    if (!shot) screenshot_screen("chooser_chosen_in_list");
    shot = true;
    keys("Return");
    for (int i = 0; i < 6 && !poll_until([&] { return !viewable(chooser); }, 500); i++)
        if (viewable(chooser)) keys("Return");
    if (poll_until([&] { return !viewable(chooser); }, 10000)) {
        xdo_move_mouse(xdo, pointer_x_, pointer_y_, 0);
        XSync(x_display, False);
        return true;
    }
    ADD_FAILURE() << "the chooser \"" << caption << "\" stayed after Return";
    screenshot_screen("chooser_stays");
    return false;
}

// Writes the root window through ImageMagick's import.
std::string App::screenshot_screen(const std::string &name)
{
    std::string png = screens_dir() + "/" + name + ".png";
    run_command("import -display " + display + " -window root '" + png + "'");
    return png;
}

// Waits for the process to end and returns its exit status (-1 while it runs).
int App::wait_exit(int ms)
{
    poll_until([&] { return !running(); }, ms);
    if (!exited_) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

bool App::running()
{
    if (exited_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return !exited_;
}

std::string App::stdout_text() const
{
    return read_file(logdir_ + "/stdout");
}

std::string App::stderr_text() const
{
    return read_file(logdir_ + "/stderr");
}

size_t App::capture_size() const
{
    struct stat st;
    return stat(capture_path().c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// Unsigned 16-bit little-endian values: silence is 0x8000; a sound strays far from it.
bool App::capture_has_sound_since(size_t offset) const
{
    std::string bytes = read_file(capture_path());
    for (size_t i = offset & ~size_t(1); i + 1 < bytes.size(); i += 2) {
        int value = static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (abs(value - 0x8000) > 1000) return true;
    }
    return false;
}

} // namespace desktop

int main(int argc, char **argv)
{
    // libxdo reads the text it types as multibyte characters of the locale: UTF-8.
    setlocale(LC_CTYPE, "C.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new desktop::XvfbEnvironment);
    return RUN_ALL_TESTS();
}
