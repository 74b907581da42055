// Files dropped on the editor's window on X11: the XDND protocol, version 5, as a target.
//
// Allegro reads its own X connection and drops the client messages it does not know, and
// XDND messages reach only the client that made the window they are sent to. So the editor's
// top-level window names, in its XdndProxy property, a window of a connection of our own,
// which carries XdndAware and gets every XDND message; a thread of ours answers them. The
// files come as a text/uri-list, fetched from the source as soon as it enters the window, so
// that every status tells the source whether the drop would be taken. Nothing waits for a
// source: one that goes away mid-drag is forgotten after a while, and a drop whose files never
// come is refused.
//
// Each request for files gets a window of its own, gone with its drag, and an answer counts
// only when it names that window, the request's time, the selection and the property: a
// source that answers late, after its drag has left, never hands its files to the next drag.
// A drop is finished (XdndFinished) once the editor's thread has taken or refused it; a pipe
// wakes this thread for that.
//
// Threads: only this thread uses our connection once it has started; Allegro's connection is
// Allegro's (its own lock), GTK's the editor thread's. Xlib's locks are made before any of them
// opens (file_drop_prepare), all the same.
#include "platform/file_drop.h"
#include "platform/file_drop_queue.h"
#include "platform/x11_errors.h"

#include <allegro.h>
#include <xalleg.h>

#include <X11/Xatom.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using drop_clock = std::chrono::steady_clock;

// clang-format off
constexpr long XDND_VERSION = 5;
constexpr auto DATA_WAIT    = std::chrono::seconds(3);   // for the files, once asked for
constexpr auto DRAG_WAIT    = std::chrono::seconds(30);  // for the next message of a drag
constexpr int  WAKE_MS      = 500;                       // while a drag is on
// clang-format on

// Our connection, the proxy window on it, and the atoms of the protocol.
Display *display = nullptr;
Window proxy     = None;
struct ATOMS {
    Atom aware, proxy, enter, position, status, leave, drop, finished, selection, type_list,
        action_copy, uri_list, property;
} atom;

// The pipe by which the editor's thread wakes ours when it answers a drop.
int wake_pipe[2] = {-1, -1};

// One drag over the window, from XdndEnter to XdndLeave or to its drop.
struct DRAG {
    Window source = None;  // the source's window; None while no drag is on
    Window target = None;  // the window the source drags over, as it names it
    bool files    = false; // the source offers a text/uri-list
    enum { NOT_ASKED, ASKED, KNOWN } data = NOT_ASKED;
    std::vector<std::string> paths; // once KNOWN: the files, none when anything else came
    bool answer_due  = false;       // a position waits for its status until the files come
    bool dropped     = false;       // the drop waits for the files
    Window requestor = None;        // once ASKED: the window the files are to be put on
    Time asked_time  = CurrentTime; // the request's time
    drop_clock::time_point last_message, asked;
} drag;

// A drop handed to the editor's thread, whose source waits for XdndFinished.
struct DROPPED {
    Window source, target;
    unsigned ticket;
};
std::vector<DROPPED> dropped;
// Drops whose source has not been told yet, for file_drop_stop to wait on.
std::atomic<int> sources_waiting{0};

// The host name, for file URIs that name it.
std::string host_name()
{
    char name[256] = "";
    if (gethostname(name, sizeof(name) - 1) != 0) return "";
    return name;
}

// Whether path names an existing file that is not a folder.
bool is_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Sends an XDND message with five data words to a source.
void send_to_source(Window source, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent event{};
    event.xclient.type         = ClientMessage;
    event.xclient.display      = display;
    event.xclient.window       = source;
    event.xclient.message_type = type;
    event.xclient.format       = 32;
    event.xclient.data.l[0]    = l0;
    event.xclient.data.l[1]    = l1;
    event.xclient.data.l[2]    = l2;
    event.xclient.data.l[3]    = l3;
    event.xclient.data.l[4]    = l4;
    XSendEvent(display, source, False, NoEventMask, &event);
    XFlush(display);
}

// Whether the drag's files are known and the editor would take them now.
bool taken_now()
{
    return drag.data == DRAG::KNOWN && drop_queue_takes(drag.paths);
}

// XdndStatus: whether a drop here would be taken, with copying as its action. The rectangle
// is empty, so every move of the pointer brings a new position and a fresh answer.
void answer_position()
{
    const bool take = taken_now();
    send_to_source(drag.source, atom.status, static_cast<long>(drag.target), take ? 1 : 0, 0, 0,
                   take ? static_cast<long>(atom.action_copy) : None);
    drag.answer_due = false;
}

// XdndFinished: the drop is over, taken (its files handed to the editor) or refused.
void send_finished(Window source, Window target, bool taken)
{
    send_to_source(source, atom.finished, static_cast<long>(target), taken ? 1 : 0,
                   taken ? static_cast<long>(atom.action_copy) : None, 0, 0);
}

// Ends the drag: its request window goes, and with it any answer still to come to it.
void forget_drag()
{
    if (drag.requestor != None) XDestroyWindow(display, drag.requestor);
    drag = DRAG{};
}

// The drop: its files go to the editor's thread when it would take them now, and the source
// learns the answer once that thread has given it; otherwise the source is told no at once.
void finish_drop()
{
    const unsigned ticket = taken_now() ? drop_queue_push(drag.paths, 1) : 0;
    if (ticket) {
        dropped.push_back({drag.source, drag.target, ticket});
        sources_waiting++;
    } else {
        send_finished(drag.source, drag.target, false);
    }
    forget_drag();
}

// Tells the sources of dropped files what the editor's thread answered.
void send_answers()
{
    char drained[64];
    while (read(wake_pipe[0], drained, sizeof(drained)) > 0) {}
    for (size_t i = 0; i < dropped.size();) {
        const int taken = drop_queue_answer(dropped[i].ticket);
        if (taken < 0) {
            i++;
            continue;
        }
        send_finished(dropped[i].source, dropped[i].target, taken != 0);
        dropped.erase(dropped.begin() + static_cast<long>(i));
        sources_waiting--;
    }
}

// Wakes our thread: the editor's thread has answered a drop. Runs on the editor's thread.
void wake_for_answers()
{
    const char byte = 1;
    if (write(wake_pipe[1], &byte, 1) < 0) {} // a full pipe wakes us all the same
}

// Asks the source for its files, to be put on a window made for this request alone.
void ask_for_files(Time time)
{
    drag.requestor  = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0,
                                    CopyFromParent, InputOnly, CopyFromParent, 0, nullptr);
    drag.asked_time = time;
    XConvertSelection(display, atom.selection, atom.uri_list, atom.property, drag.requestor, time);
    XFlush(display);
    drag.data  = DRAG::ASKED;
    drag.asked = drop_clock::now();
}

// Whether a SelectionNotify answers the drag's request for files, and not an earlier one.
bool answers_request(const XSelectionEvent &event)
{
    return drag.data == DRAG::ASKED && drag.requestor != None &&
           event.requestor == drag.requestor && event.selection == atom.selection &&
           event.target == atom.uri_list && event.time == drag.asked_time &&
           (event.property == atom.property || event.property == None);
}

// The files are known (paths, none when anything else came): the waiting answers go out.
void files_known(std::vector<std::string> paths)
{
    drag.data  = DRAG::KNOWN;
    drag.paths = std::move(paths);
    if (drag.answer_due) answer_position();
    if (drag.dropped) finish_drop();
}

// Reads the files the source put on our window: local files that exist, or none at all.
void read_files(const XSelectionEvent &event)
{
    std::vector<std::string> paths;
    if (event.property != None) {
        Atom type           = None;
        int format          = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, event.requestor, event.property, 0, 0x1000000, True,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data && type == atom.uri_list && format == 8 && after == 0) {
            const std::string list(reinterpret_cast<char *>(data), count);
            file_paths_of_uri_list(list, host_name(), &paths);
            for (const std::string &path : paths)
                if (!is_file(path)) paths.clear();
        }
        if (data) XFree(data);
    }
    files_known(paths);
}

// Whether the source offers a text/uri-list: among the three types of XdndEnter, or in its
// XdndTypeList when it offers more.
bool offers_files(const XClientMessageEvent &enter)
{
    if (!(enter.data.l[1] & 1)) {
        for (int i = 2; i <= 4; i++)
            if (static_cast<Atom>(enter.data.l[i]) == atom.uri_list) return true;
        return false;
    }
    Atom type           = None;
    int format          = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool offered        = false;
    if (XGetWindowProperty(display, static_cast<Window>(enter.data.l[0]), atom.type_list, 0, 1024,
                           False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const long *types = reinterpret_cast<const long *>(data);
        for (unsigned long i = 0; i < count && !offered; i++)
            offered = static_cast<Atom>(types[i]) == atom.uri_list;
    }
    if (data) XFree(data);
    return offered;
}

// One XDND message from a source.
void on_message(const XClientMessageEvent &message)
{
    const Window source = static_cast<Window>(message.data.l[0]);
    if (message.message_type == atom.enter) {
        forget_drag();
        drag.source       = source;
        drag.target       = message.window;
        drag.files        = (message.data.l[1] >> 24) >= 3 && offers_files(message);
        drag.last_message = drop_clock::now();
        if (!drag.files) drag.data = DRAG::KNOWN;
        return;
    }
    if (source == None || source != drag.source) return;
    drag.last_message = drop_clock::now();
    if (message.message_type == atom.position) {
        if (drag.data == DRAG::NOT_ASKED) ask_for_files(static_cast<Time>(message.data.l[3]));
        drag.answer_due = true;
        if (drag.data == DRAG::KNOWN) answer_position();
    } else if (message.message_type == atom.drop) {
        drag.dropped = true;
        if (drag.data == DRAG::NOT_ASKED) ask_for_files(static_cast<Time>(message.data.l[2]));
        if (drag.data == DRAG::KNOWN) finish_drop();
    } else if (message.message_type == atom.leave) {
        forget_drag();
    }
}

// Forgets a drag whose source has gone quiet, and gives up files that do not come.
void check_waits()
{
    if (drag.source == None) return;
    const drop_clock::time_point now = drop_clock::now();
    if (drag.data == DRAG::ASKED && now - drag.asked > DATA_WAIT)
        files_known({});
    else if (drag.source != None && now - drag.last_message > DRAG_WAIT)
        forget_drag();
}

// The drop target's thread: waits on our connection and on the editor's answers, without
// waking while no drag is on.
void serve_drops()
{
    pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage)
                on_message(event.xclient);
            else if (event.type == SelectionNotify && answers_request(event.xselection))
                read_files(event.xselection);
        }
        send_answers();
        check_waits();
        XFlush(display);
        poll(waits, 2, drag.source != None ? WAKE_MS : -1);
    }
}

// Puts the protocol's properties on a window: XdndAware, and XdndProxy naming ours.
void mark_window(Window window)
{
    const long version = XDND_VERSION;
    const long target  = static_cast<long>(proxy);
    XChangeProperty(display, window, atom.aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&version), 1);
    XChangeProperty(display, window, atom.proxy, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&target), 1);
}

} // namespace

void file_drop_prepare()
{
    XInitThreads();
}

int file_drop_start(int (*welcome)(const std::vector<std::string> &paths))
{
    drop_queue_set_welcome(welcome);
    if (display) return 1;
    if (_xwin.wm_window == None) return 0;
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
    display = XOpenDisplay(nullptr);
    if (!display) {
        close(wake_pipe[0]);
        close(wake_pipe[1]);
        return 0;
    }
    drop_queue_set_answer_wake(wake_for_answers);

    const char *names[] = {"XdndAware",          "XdndProxy",    "XdndEnter",      "XdndPosition",
                           "XdndStatus",         "XdndLeave",    "XdndDrop",       "XdndFinished",
                           "XdndSelection",      "XdndTypeList", "XdndActionCopy", "text/uri-list",
                           "TARVO_DROPPED_FILES"};
    Atom atoms[13];
    XInternAtoms(display, const_cast<char **>(names), 13, False, atoms);
    atom = {atoms[0], atoms[1], atoms[2], atoms[3],  atoms[4],  atoms[5], atoms[6],
            atoms[7], atoms[8], atoms[9], atoms[10], atoms[11], atoms[12]};

    x11_ignore_errors(display);
    proxy = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent,
                          InputOnly, CopyFromParent, 0, nullptr);
    mark_window(proxy);
    mark_window(_xwin.wm_window);
    XFlush(display);
    std::thread target(serve_drops);
    pthread_setname_np(target.native_handle(), "tarvo-drops");
    target.detach();
    return 1;
}

// Refuses what is left, and gives our thread up to a second to tell the sources.
void file_drop_stop()
{
    drop_queue_close();
    const drop_clock::time_point until = drop_clock::now() + std::chrono::seconds(1);
    while (sources_waiting > 0 && drop_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
