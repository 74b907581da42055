// The editor as a user first meets it: its window, title, event list, and the ways out.
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace {

using desktop::App;

constexpr uint32_t NAVY = 0x000080;

// Event list rows: one line of the 8x8 font each, inside the list's 2-pixel bevel.
constexpr int EVENT_LIST_X   = 16;
constexpr int EVENT_LIST_TOP = 32 + 2;
constexpr int ROW_HEIGHT     = 8;

// A display of the test's own in front of the test's X server: it closes the first connection
// unanswered, as an X server does with those that come while it resets, and passes every later
// one through to the real server.
class ResettingDisplay {
  public:
    ResettingDisplay()
    {
        // A display number is claimed, as X servers claim theirs, by making its lock file.
        for (number = 400 + getpid() % 500; number < 1000 && lock.empty(); number++) {
            const std::string claim = "/tmp/.X" + std::to_string(number) + "-lock";
            const int fd            = open(claim.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
            if (fd < 0) continue;
            const std::string pid = std::to_string(getpid()) + "\n";
            if (write(fd, pid.data(), pid.size()) < 0) {}
            close(fd);
            lock = claim;
        }
        number--;
        path     = "/tmp/.X11-unix/X" + std::to_string(number);
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        unlink(path.c_str()); // left by a display that died with this number
        const sockaddr_un address = socket_address(path);
        if (lock.empty() ||
            bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
            listen(listener, 16) != 0) {
            close(listener);
            listener = -1;
            if (!lock.empty()) unlink(lock.c_str());
            return;
        }
        server = std::thread([this] { serve(); });
    }
    ~ResettingDisplay()
    {
        if (listener < 0) return;
        stopping = true;
        shutdown(listener, SHUT_RDWR);
        server.join();
        for (std::thread &pipe : pipes)
            pipe.join();
        close(listener);
        unlink(path.c_str());
        unlink(lock.c_str());
    }
    bool ready() const { return listener >= 0; }
    std::string name() const { return ":" + std::to_string(number); }
    int connections() const { return accepted; }

  private:
    static sockaddr_un socket_address(const std::string &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        return address;
    }
    // Takes connections until the listener is shut down: the first is closed, the rest joined
    // to the real server.
    void serve()
    {
        const std::string real = "/tmp/.X11-unix/X" + desktop::display_name().substr(1);
        for (;;) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            if (accepted++ == 0) {
                close(client);
                continue;
            }
            const int upstream            = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un real_server = socket_address(real);
            if (connect(upstream, reinterpret_cast<const sockaddr *>(&real_server),
                        sizeof(real_server)) != 0) {
                close(upstream);
                close(client);
                continue;
            }
            pipes.emplace_back([this, client, upstream] { pass(client, upstream); });
        }
    }
    // Passes bytes both ways until either side ends, or the display is taken down.
    void pass(int a, int b)
    {
        char buffer[65536];
        pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        while (!stopping) {
            if (poll(ends, 2, 200) < 0) break;
            bool over = false;
            for (int i = 0; i < 2 && !over; i++) {
                if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t got = read(ends[i].fd, buffer, sizeof(buffer));
                over              = got <= 0;
                for (ssize_t sent = 0; !over && sent < got;) {
                    const ssize_t put = write(ends[1 - i].fd, buffer + sent, got - sent);
                    over              = put <= 0;
                    sent += put;
                }
            }
            if (over) break;
        }
        close(a);
        close(b);
    }

    int number = 0;
    std::string lock, path;
    int listener = -1;
    std::atomic<int> accepted{0};
    std::atomic<bool> stopping{false};
    std::thread server;
    std::vector<std::thread> pipes;
};

// Whether the row at index shows the navy selection band.
bool row_selected(App &app, int index)
{
    return app.pixel(EVENT_LIST_X + 150, EVENT_LIST_TOP + index * ROW_HEIGHT + 4) == NAVY;
}

// Whether the row at index has any dark (text) pixels on a light background, or light pixels
// on the selection band.
bool row_has_text(const std::vector<uint32_t> &pixels, int index)
{
    int top = EVENT_LIST_TOP + index * ROW_HEIGHT;
    for (int y = top; y < top + ROW_HEIGHT; y++)
        for (int x = EVENT_LIST_X + 4; x < EVENT_LIST_X + 140; x++) {
            uint32_t p = pixels[y * 464 + x];
            if (p == 0x000000 || p == 0xFFFFFF) {
                uint32_t background = pixels[(top)*464 + EVENT_LIST_X + 150];
                if (p != background) return true;
            }
        }
    return false;
}

TEST(MainWindow, OpensUntitledWithTheTenEventsAndTheFirstSelected)
{
    auto app = App::start();
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->wait_title("Tarvo Commentary Editor - Untitled"));
    ASSERT_TRUE(desktop::poll_until([&] { return row_selected(*app, 0); }));
    // The first row is drawn before the others: the rows are read once the picture holds still.
    std::vector<uint32_t> pixels = desktop::settled(*app);
    app->screenshot("main_window");
    ASSERT_EQ(pixels.size(), 464u * 200u) << "the window is 464 x 200";
    for (int row = 0; row < 10; row++)
        EXPECT_TRUE(row_has_text(pixels, row)) << "event row " << row;
    EXPECT_FALSE(row_has_text(pixels, 10)) << "only ten events";
    for (int row = 1; row < 10; row++)
        EXPECT_FALSE(row_selected(*app, row)) << row;
}

TEST(MainWindow, ClickingAnEventSelectsIt)
{
    auto app = App::start();
    ASSERT_TRUE(app);
    ASSERT_TRUE(desktop::poll_until([&] { return row_selected(*app, 0); }));
    app->click(EVENT_LIST_X + 40, EVENT_LIST_TOP + 8 * ROW_HEIGHT + 4);
    EXPECT_TRUE(desktop::poll_until([&] { return row_selected(*app, 8); }));
    EXPECT_FALSE(row_selected(*app, 0));
    app->screenshot("main_window_water_hazard");
}

// Waits until the quit prompt covers the middle of the window.
bool prompt_shown(App &app, uint32_t before)
{
    return desktop::poll_until([&] { return app.pixel(232, 100) != before; });
}

TEST(MainWindow, EscapeAsksToQuitNoKeepsRunningYesEnds)
{
    auto app = App::start();
    ASSERT_TRUE(app);
    ASSERT_TRUE(desktop::poll_until([&] { return row_selected(*app, 0); }));
    uint32_t middle = app->pixel(232, 100);

    app->keys("Escape");
    ASSERT_TRUE(prompt_shown(*app, middle));
    app->screenshot("quit_prompt");
    app->keys("Escape"); // Escape answers No
    EXPECT_TRUE(desktop::poll_until([&] { return app->pixel(232, 100) == middle; }));
    EXPECT_EQ(app->wait_exit(300), -1) << "No keeps the editor running";

    app->keys("Escape");
    ASSERT_TRUE(prompt_shown(*app, middle));
    app->keys("Return"); // Enter answers Yes
    EXPECT_EQ(app->wait_exit(5000), 0);
}

TEST(MainWindow, FileExitAsksToQuitAndYesEnds)
{
    auto app = App::start();
    ASSERT_TRUE(app);
    ASSERT_TRUE(desktop::poll_until([&] { return row_selected(*app, 0); }));
    uint32_t middle     = app->pixel(232, 100);
    uint32_t under_menu = app->pixel(30, 60); // inside the event list, where the menu drops

    app->keys("alt+f");
    ASSERT_TRUE(desktop::poll_until([&] { return app->pixel(30, 60) != under_menu; }));
    app->screenshot("file_menu");
    EXPECT_EQ(app->pixel(3, 3), NAVY) << "the open menu's title is highlighted";
    app->keys("x");
    ASSERT_TRUE(prompt_shown(*app, middle));
    EXPECT_NE(app->pixel(3, 3), NAVY) << "the bar is plain again while the command runs";
    app->keys("Return");
    EXPECT_EQ(app->wait_exit(5000), 0);
}

TEST(MainWindow, WithoutADisplayStartUpFailsWithAMessage)
{
    std::string log = desktop::make_temp_dir("tarvo-nodisplay");
    int status = desktop::run_command("cd '" + log + "' && env -u DISPLAY HOME='" + log + "' '" +
                                      TARVO_EDITOR_FOR_TESTS + "' 2>'" + log + "/err'");
    EXPECT_EQ(status, 255);
    EXPECT_EQ(desktop::read_file(log + "/err").rfind("Can't initialise Allegro: ", 0), 0u)
        << desktop::read_file(log + "/err");
}

// A display that refuses the editor's first connection without a word, as an X server does
// while it resets after its last client has left, does not stop the start: the editor asks
// again and opens its window.
TEST(MainWindow, StartUpRidesOutADisplayThatDropsItsFirstConnection)
{
    ResettingDisplay resetting;
    ASSERT_TRUE(resetting.ready());
    desktop::Options options;
    options.env = {"DISPLAY=" + resetting.name()};
    auto app    = App::start(options);
    ASSERT_TRUE(app) << "the editor gave up on the display";
    EXPECT_GE(resetting.connections(), 2);
    EXPECT_TRUE(desktop::poll_until([&] { return row_selected(*app, 0); }));
    EXPECT_EQ(std::string::npos, app->stderr_text().find("initialise")) << app->stderr_text();
}

} // namespace
