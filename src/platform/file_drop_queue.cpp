// Drops handed from the drop target's thread to the editor's, and the text/uri-list of X11
// drops read as paths.
#include "platform/file_drop.h"
#include "platform/file_drop_queue.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

namespace {

using drop_clock = std::chrono::steady_clock;

// How long after its main window last waited the editor still counts as waiting: the time of
// one step of the window, and then some. A command that runs longer than that (a chooser, a
// box, a batch of files) refuses drops.
constexpr auto STEP_GRACE = std::chrono::milliseconds(50);

// The editor's test of what a drop brings; null takes nothing.
std::atomic<int (*)(const std::vector<std::string> &)> welcome_test{nullptr};
// Whether the main window waits now, and when it last went back to work (clock ticks).
std::atomic<int> editor_waits{0};
std::atomic<drop_clock::rep> editor_waited_until{0};
// Drops taken, oldest first, until the editor's thread takes them.
std::mutex drops_lock;
std::deque<std::vector<std::string>> drops;

// The value of a hexadecimal digit, or -1.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of one file:// URI on this host, decoded; "" when it is anything else.
std::string path_of_file_uri(const std::string &uri, const std::string &host)
{
    const std::string scheme = "file://";
    if (uri.size() <= scheme.size()) return "";
    for (size_t i = 0; i < scheme.size(); i++) {
        char c = uri[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return "";
    }
    const size_t slash = uri.find('/', scheme.size());
    if (slash == std::string::npos) return "";
    const std::string authority = uri.substr(scheme.size(), slash - scheme.size());
    if (!authority.empty() && authority != "localhost" && (host.empty() || authority != host))
        return "";
    std::string path;
    for (size_t i = slash; i < uri.size(); i++) {
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        const int high = i + 2 < uri.size() ? hex_value(uri[i + 1]) : -1;
        const int low  = i + 2 < uri.size() ? hex_value(uri[i + 2]) : -1;
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return "";
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

} // namespace

void drop_queue_set_welcome(int (*welcome)(const std::vector<std::string> &paths))
{
    welcome_test = welcome;
}

int drop_queue_welcome(const std::vector<std::string> &paths)
{
    int (*welcome)(const std::vector<std::string> &) = welcome_test;
    return welcome && !paths.empty() && welcome(paths);
}

int drop_queue_takes(const std::vector<std::string> &paths)
{
    const bool waiting =
        editor_waits || drop_clock::now().time_since_epoch().count() < editor_waited_until.load();
    return waiting && drop_queue_welcome(paths);
}

void drop_queue_push(std::vector<std::string> paths)
{
    std::lock_guard<std::mutex> hold(drops_lock);
    drops.push_back(std::move(paths));
}

void file_drop_editor_waits(int waits)
{
    if (!waits && editor_waits)
        editor_waited_until = (drop_clock::now() + STEP_GRACE).time_since_epoch().count();
    editor_waits = waits;
}

int file_drop_take(std::vector<std::string> *paths)
{
    std::lock_guard<std::mutex> hold(drops_lock);
    if (drops.empty()) return 0;
    *paths = std::move(drops.front());
    drops.pop_front();
    return 1;
}

int file_paths_of_uri_list(const std::string &list, const std::string &host,
                           std::vector<std::string> *paths)
{
    paths->clear();
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        start            = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::string path = path_of_file_uri(line, host);
        if (path.empty()) {
            paths->clear();
            return 0;
        }
        paths->push_back(path);
    }
    return !paths->empty();
}
