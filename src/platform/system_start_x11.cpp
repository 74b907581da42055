// Allegro's start on X11. Allegro's X11 driver fails with no reason when XOpenDisplay fails,
// and XOpenDisplay fails when the server closes the connection before its set-up is done,
// which an X server does to every connection that comes while it resets. The X11 driver is
// asked for again, after a pause that grows, until START_WAIT has passed.
#include "platform/system_start.h"

#include <allegro.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using start_clock = std::chrono::steady_clock;

// clang-format off
constexpr auto START_WAIT  = std::chrono::seconds(10); // for a display that refuses us
constexpr auto FIRST_PAUSE = std::chrono::milliseconds(50);
constexpr auto LONG_PAUSE  = std::chrono::milliseconds(1000);
// clang-format on

// Allegro's reason, or ours when it gave none.
std::string reason(const std::string &ours)
{
    return allegro_error[0] ? std::string(allegro_error) : ours;
}

} // namespace

int start_allegro_system(std::string *why)
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) {
        // No display named: Allegro's own choice among its drivers, as it always was.
        if (allegro_init() == 0) return 0;
        *why = reason("no X display is named (DISPLAY is not set)");
        return -1;
    }
    const start_clock::time_point until = start_clock::now() + START_WAIT;
    auto pause = std::chrono::duration_cast<start_clock::duration>(FIRST_PAUSE);
    for (;;) {
        if (install_allegro(SYSTEM_XWINDOWS, &errno, atexit) == 0) return 0;
        // A reason given is no passing refusal of the display.
        if (allegro_error[0] || start_clock::now() + pause > until) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::duration_cast<start_clock::duration>(LONG_PAUSE));
    }
    *why = reason("the X display " + std::string(display) + " could not be opened");
    return -1;
}
