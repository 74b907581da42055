// Drops handed from the drop target's thread to the editor's, and the text/uri-list of X11
// drops read as paths.
#include "platform/file_drop.h"
#include "platform/file_drop_queue.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>

namespace {

using drop_clock = std::chrono::steady_clock;

// How long after its main window last waited the editor still counts as waiting: the time of
// one step of the window, and then some. A command that runs longer than that (a chooser, a
// box, a batch of files) refuses drops.
constexpr auto STEP_GRACE = std::chrono::milliseconds(50);

// A drop handed over to the editor's thread and not yet taken: its files, its number, the run
// of the main window it came in, and whether its source waits for the answer.
struct DROP {
    std::vector<std::string> paths;
    unsigned ticket;
    unsigned run;
    bool answer_wanted;
};

// The editor's test of what a drop brings; null takes nothing.
std::atomic<int (*)(const std::vector<std::string> &)> welcome_test{nullptr};
// Whether the main window waits now, and until when a step of it still counts as waiting
// (clock ticks); whether the editor has stopped taking drops.
std::atomic<int> editor_waits{0};
std::atomic<drop_clock::rep> editor_waited_until{0};
std::atomic<bool> closed{false};
// Who is woken when a drop is answered.
std::atomic<void (*)()> answer_wake{nullptr};

// Under drops_lock: the drops handed over, oldest first, until the editor's thread takes or
// refuses them; the answers not yet read; the next drop's number; the main window's present
// run (a run ends when a command closes it: New, Open, a commentary dropped, Exit).
std::mutex drops_lock;
std::deque<DROP> drops;
std::map<unsigned, int> answers;
unsigned next_ticket = 1;
unsigned present_run = 1;

// Gives a drop its answer, for its source to learn; whether anyone is to be woken. Under
// drops_lock.
bool answer(const DROP &drop, int taken)
{
    if (!drop.answer_wanted) return false;
    answers[drop.ticket] = taken;
    return true;
}

// Refuses every drop not yet taken; whether anyone is to be woken. Under drops_lock.
bool refuse_all()
{
    bool wake = false;
    for (const DROP &drop : drops)
        wake |= answer(drop, 0);
    drops.clear();
    return wake;
}

// Wakes the drop target's thread, outside drops_lock.
void wake_for_answers(bool wake)
{
    void (*waker)() = answer_wake;
    if (wake && waker) waker();
}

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
    return waiting && !closed && drop_queue_welcome(paths);
}

unsigned drop_queue_push(std::vector<std::string> paths, int answer_wanted)
{
    std::lock_guard<std::mutex> hold(drops_lock);
    if (closed || !drop_queue_takes(paths)) return 0;
    const unsigned ticket = next_ticket++;
    if (next_ticket == 0) next_ticket = 1;
    drops.push_back({std::move(paths), ticket, present_run, answer_wanted != 0});
    return ticket;
}

int drop_queue_answer(unsigned ticket)
{
    std::lock_guard<std::mutex> hold(drops_lock);
    const auto given = answers.find(ticket);
    if (given != answers.end()) {
        const int taken = given->second;
        answers.erase(given);
        return taken;
    }
    for (const DROP &drop : drops)
        if (drop.ticket == ticket) return -1;
    return 0;
}

void drop_queue_set_answer_wake(void (*wake)())
{
    answer_wake = wake;
}

void drop_queue_close()
{
    bool wake;
    {
        std::lock_guard<std::mutex> hold(drops_lock);
        closed = true;
        wake   = refuse_all();
    }
    wake_for_answers(wake);
}

void file_drop_editor_waits(int waits)
{
    if (!waits && editor_waits)
        editor_waited_until = (drop_clock::now() + STEP_GRACE).time_since_epoch().count();
    editor_waits = waits;
}

// The drops of the run that ends came while a command began: they were meant for what the
// window showed then, which that command may have replaced or closed.
void file_drop_run_ends()
{
    bool wake;
    {
        std::lock_guard<std::mutex> hold(drops_lock);
        editor_waits        = 0;
        editor_waited_until = 0;
        present_run++;
        wake = refuse_all();
    }
    wake_for_answers(wake);
}

int file_drop_take(std::vector<std::string> *paths)
{
    bool wake  = false;
    bool taken = false;
    {
        std::lock_guard<std::mutex> hold(drops_lock);
        while (!drops.empty() && !taken) {
            DROP drop = std::move(drops.front());
            drops.pop_front();
            taken = drop.run == present_run;
            wake |= answer(drop, taken);
            if (taken) *paths = std::move(drop.paths);
        }
    }
    wake_for_answers(wake);
    return taken;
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
