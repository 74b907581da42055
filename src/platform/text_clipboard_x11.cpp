// Text through the CLIPBOARD selection on X11.
//
// Allegro reads its own X connection and lets no other event through, so the clipboard lives
// on a connection of our own: an unmapped window that owns the selection after a copy, and a
// thread that answers other programs' requests for it (TARGETS, UTF8_STRING, STRING, TEXT) and
// fetches the owner's text for a paste. The editor's thread hands the thread its work through
// the state below and a pipe that wakes it, and waits for a paste with a deadline: the owner
// is another program, which may never answer. A text that comes in INCR pieces is read whole
// up to a limit far beyond any field.
#include "platform/text_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using clipboard_clock = std::chrono::steady_clock;

// clang-format off
constexpr auto   PASTE_WAIT  = std::chrono::seconds(2);   // for the owner's answer
constexpr size_t TEXT_LIMIT  = 1 << 20;                   // bytes kept of a text pasted
constexpr long   PIECE_WORDS = 1 << 16;                   // 32-bit units read at once
// clang-format on

// Our connection, our window on it, the atoms we use, and the pipe that wakes the thread.
Display *display = nullptr;
Window window    = None;
struct ATOMS {
    Atom clipboard, utf8_string, targets, text, incr, property;
} atom;
int wake_pipe[2] = {-1, -1};

// The state the editor's thread and ours share, under lock.
std::mutex lock;
std::condition_variable answered;
std::string owned_text;   // what we offer while we own the selection
bool own_wanted  = false; // a copy waits for the thread to take the selection
bool owning      = false; // we own the selection
bool paste_asked = false; // a paste waits for the owner's text
bool paste_sent  = false; // the thread has asked the owner for it
bool paste_done  = false; // its answer is in pasted
std::string pasted;

// The thread's side of a paste: which target it asked for, and whether INCR pieces come.
Atom asked_target = None;
bool incremental  = false;
std::string incoming;

// Wakes the thread.
void wake()
{
    const char byte = 0;
    if (write(wake_pipe[1], &byte, 1) < 0) return;
}

// The text as Latin-1 bytes turned into UTF-8.
std::string utf8_of_latin1(const std::string &bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// Reads and deletes our property: its bytes, with its type in *type.
std::string take_property(Atom *type)
{
    std::string bytes;
    *type = None;
    for (long offset = 0;;) {
        Atom actual     = None;
        int format      = 0;
        unsigned long n = 0, left = 0;
        unsigned char *p = nullptr;
        if (XGetWindowProperty(display, window, atom.property, offset, PIECE_WORDS, False,
                               AnyPropertyType, &actual, &format, &n, &left, &p) != Success)
            break;
        *type = actual;
        if (p) {
            if (format == 8 && bytes.size() < TEXT_LIMIT)
                bytes.append(reinterpret_cast<char *>(p), n);
            XFree(p);
        }
        if (left == 0 || format != 8) break;
        offset += static_cast<long>(n / 4);
    }
    XDeleteProperty(display, window, atom.property);
    return bytes;
}

// Ends the paste with text (none when nothing came).
void finish_paste(const std::string &text)
{
    std::lock_guard<std::mutex> guard(lock);
    asked_target = None;
    incremental  = false;
    incoming.clear();
    if (!paste_asked) return; // the editor has stopped waiting
    pasted     = text.size() > TEXT_LIMIT ? text.substr(0, TEXT_LIMIT) : text;
    paste_done = true;
    answered.notify_all();
}

// Asks the owner for the text as target.
void ask_owner(Atom target)
{
    asked_target = target;
    XConvertSelection(display, atom.clipboard, target, atom.property, window, CurrentTime);
    XFlush(display);
}

// The owner's answer to our request: the text, the start of INCR pieces, or a refusal, after
// which Latin-1 is asked for once.
void take_answer(const XSelectionEvent &event)
{
    if (event.requestor != window || asked_target == None) return;
    if (event.property == None) {
        if (asked_target == atom.utf8_string)
            ask_owner(XA_STRING);
        else
            finish_paste("");
        return;
    }
    Atom type               = None;
    const std::string bytes = take_property(&type);
    if (type == atom.incr) {
        incremental = true;
        incoming.clear();
        XFlush(display);
        return;
    }
    finish_paste(asked_target == XA_STRING ? utf8_of_latin1(bytes) : bytes);
}

// A piece of an INCR answer; an empty one ends it.
void take_piece(const XPropertyEvent &event)
{
    if (!incremental || event.window != window || event.atom != atom.property ||
        event.state != PropertyNewValue)
        return;
    Atom type               = None;
    const std::string bytes = take_property(&type);
    XFlush(display);
    if (!bytes.empty()) {
        if (incoming.size() < TEXT_LIMIT) incoming += bytes;
        return;
    }
    finish_paste(asked_target == XA_STRING ? utf8_of_latin1(incoming) : incoming);
}

// Answers another program's request for our text: the targets we offer, or the text as
// UTF-8 (STRING and TEXT get the same bytes: the editor's texts are UTF-8).
void serve(const XSelectionRequestEvent &request)
{
    XEvent reply{};
    reply.xselection.type      = SelectionNotify;
    reply.xselection.display   = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target    = request.target;
    reply.xselection.time      = request.time;
    reply.xselection.property  = None;
    const Atom property        = request.property != None ? request.property : request.target;
    std::string text;
    bool owned = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        owned = owning;
        text  = owned_text;
    }
    if (owned && request.selection == atom.clipboard) {
        if (request.target == atom.targets) {
            const Atom targets[] = {atom.targets, atom.utf8_string, XA_STRING, atom.text};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(targets), 4);
            reply.xselection.property = property;
        } else if (request.target == atom.utf8_string || request.target == XA_STRING ||
                   request.target == atom.text) {
            XChangeProperty(display, request.requestor, property,
                            request.target == XA_STRING ? XA_STRING : atom.utf8_string, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char *>(text.data()),
                            static_cast<int>(text.size()));
            reply.xselection.property = property;
        }
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

// Does what the editor's thread asked for: takes the selection, or asks the owner for text.
void do_work()
{
    bool own = false, paste = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        own        = own_wanted;
        own_wanted = false;
        paste      = paste_asked && !paste_sent;
        paste_sent = paste_sent || paste;
    }
    if (own) {
        XSetSelectionOwner(display, atom.clipboard, window, CurrentTime);
        const bool got = XGetSelectionOwner(display, atom.clipboard) == window;
        std::lock_guard<std::mutex> guard(lock);
        owning = got;
    }
    if (paste) ask_owner(atom.utf8_string);
}

// The thread: waits for events and for work, and handles both, for as long as the program runs.
void run()
{
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
            case SelectionRequest:
                serve(event.xselectionrequest);
                break;
            case SelectionClear: {
                std::lock_guard<std::mutex> guard(lock);
                owning = false;
                break;
            }
            case SelectionNotify:
                take_answer(event.xselection);
                break;
            case PropertyNotify:
                take_piece(event.xproperty);
                break;
            default:
                break;
            }
        }
        do_work();
        XFlush(display);
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents & POLLIN) {
            char bytes[64];
            if (read(wake_pipe[0], bytes, sizeof(bytes)) < 0) continue;
        }
    }
}

// Opens our connection and window and starts the thread, once. Returns false when there is
// no display to reach.
bool started()
{
    static const bool ok = [] {
        display = XOpenDisplay(nullptr);
        if (!display) return false;
        if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, window, PropertyChangeMask);
        atom.clipboard   = XInternAtom(display, "CLIPBOARD", False);
        atom.utf8_string = XInternAtom(display, "UTF8_STRING", False);
        atom.targets     = XInternAtom(display, "TARGETS", False);
        atom.text        = XInternAtom(display, "TEXT", False);
        atom.incr        = XInternAtom(display, "INCR", False);
        atom.property    = XInternAtom(display, "TARVO_TEXT_CLIPBOARD", False);
        XFlush(display);
        std::thread(run).detach();
        return true;
    }();
    return ok;
}

} // namespace

// Keeps the text and has the thread take the selection.
int text_clipboard_set(const std::string &text)
{
    if (!started()) return 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        owned_text = text;
        own_wanted = true;
    }
    wake();
    return 1;
}

// Our own text while we own the selection; otherwise the owner's, asked for by the thread.
int text_clipboard_get(std::string *text)
{
    text->clear();
    if (!started()) return 0;
    std::unique_lock<std::mutex> guard(lock);
    if (owning || own_wanted) {
        *text = owned_text;
        return !text->empty();
    }
    paste_asked = true;
    paste_sent  = false;
    paste_done  = false;
    pasted.clear();
    guard.unlock();
    wake();
    guard.lock();
    answered.wait_until(guard, clipboard_clock::now() + PASTE_WAIT, [] { return paste_done; });
    const bool done = paste_done;
    paste_asked     = false;
    paste_done      = false;
    if (done) *text = pasted;
    return done && !text->empty();
}
