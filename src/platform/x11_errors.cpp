// The process's X error handler that passes over the errors of our own threads' connections.
#include "platform/x11_errors.h"

#include <atomic>

namespace {

// clang-format off
constexpr int QUIET_MAX = 4; // connections whose errors are ignored
// clang-format on

std::atomic<Display *> quiet[QUIET_MAX];

// The error handler that was there before ours: errors of other connections go to it.
XErrorHandler earlier_handler = nullptr;

// Ignores an error of one of the quiet connections; hands any other on.
int ignore_quiet_errors(Display *d, XErrorEvent *error)
{
    for (const std::atomic<Display *> &q : quiet)
        if (q.load() == d) return 0;
    return earlier_handler ? earlier_handler(d, error) : 0;
}

} // namespace

void x11_ignore_errors(Display *display)
{
    static const bool installed = [] {
        earlier_handler = XSetErrorHandler(ignore_quiet_errors);
        return true;
    }();
    (void)installed;
    for (std::atomic<Display *> &q : quiet) {
        Display *none = nullptr;
        if (q.compare_exchange_strong(none, display)) return;
    }
}
