// The CLIPBOARD selection on X11, for texts (the edit fields) and clips (the main window).
//
// Allegro reads its own X connection and lets no other event through, so the clipboard lives
// on a connection of our own: an unmapped window that owns the selection after a copy, and one
// thread that answers other programs' requests for what we offer (in INCR pieces when it is
// larger than one request may carry) and fetches what another owner offers for a paste. The
// editor's thread hands the thread its work through the state below and a pipe that wakes it,
// and waits for a paste with a deadline: the owner is another program, which may never answer,
// answer slowly, send garbage or stop half-way. What a paste keeps is bounded, and a late
// answer to a paste given up is dropped.
#include "platform/clip_clipboard.h"
#include "platform/file_drop.h"
#include "platform/x11_errors.h"
#include "platform/text_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

using clipboard_clock = std::chrono::steady_clock;

// clang-format off
constexpr size_t TEXT_LIMIT     = 1 << 20;                     // bytes kept of a text pasted
constexpr long   PIECE_WORDS    = 1 << 16;                     // 32-bit units read at once
constexpr auto   SERVE_IDLE     = std::chrono::seconds(10);    // an INCR reader silent this long is dropped
constexpr auto   HAND_OVER_WAIT = std::chrono::seconds(3);     // for the clipboard manager at exit
// clang-format on

// The types a clip is pasted from, the most wanted first: sounds, then lists of files.
constexpr const char *SOUND_TYPES[] = {"audio/x-wav",  "audio/wav", "audio/wave",   "audio/flac",
                                       "audio/x-flac", "audio/ogg", "audio/x-aiff", "audio/aiff"};
constexpr const char *FILE_LIST_TYPES[] = {"text/uri-list", "x-special/gnome-copied-files"};

// Our connection, our window on it, the atoms we use, and the pipe that wakes the thread.
Display *display = nullptr;
Window window    = None;
struct ATOMS {
    Atom clipboard, utf8_string, targets, text, incr, property, x_wav, wav, manager, save_targets,
        atom_pair, multiple;
} atom;
int wake_pipe[2] = {-1, -1};

// What a paste asks for.
enum FETCH_KIND { FETCH_TEXT, FETCH_CLIP };

// The state the editor's thread and ours share, under lock.
std::mutex lock;
std::condition_variable answered;
// What we offer while we own the selection: a text or a clip's WAV image.
std::string owned_text;
std::shared_ptr<const std::string> owned_clip;
bool own_wanted = false; // a copy waits for the thread to take the selection
bool owning     = false; // we own the selection
// A paste: its number (0 for none), what it wants, and its result once done.
unsigned fetch_wanted = 0;
FETCH_KIND fetch_kind = FETCH_TEXT;
bool fetch_done       = false;
CLIP_PASTE fetch_result;
unsigned fetch_numbers = 0;
// The hand-over at exit: asked, and answered by the manager (or found impossible).
bool hand_over_asked = false;
bool hand_over_done  = false;

// The thread's side of a paste.
struct FETCH {
    unsigned number  = 0; // the paste worked on; 0 for none
    FETCH_KIND kind  = FETCH_TEXT;
    Atom asked       = None; // the target asked for
    bool incremental = false;
    size_t limit     = 0; // bytes kept at most
    std::string incoming;
} fetch;

// One INCR answer we serve: the reader's window and property, and the bytes still to send.
struct TRANSFER {
    Window requestor;
    Atom property, type;
    std::shared_ptr<const std::string> bytes;
    size_t sent;
    clipboard_clock::time_point last;
};
std::vector<TRANSFER> transfers;
bool hand_over_sent = false; // the thread has asked the manager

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

// A property's value as read: its type, format and bytes, and whether it held more than limit.
struct PROPERTY {
    Atom type  = None;
    int format = 0;
    std::string bytes;
    bool too_long = false;
};

// Reads and deletes our property, keeping at most limit bytes of it.
PROPERTY take_property(size_t limit)
{
    PROPERTY value;
    for (long offset = 0;;) {
        Atom actual     = None;
        int format      = 0;
        unsigned long n = 0, left = 0;
        unsigned char *p = nullptr;
        if (XGetWindowProperty(display, window, atom.property, offset, PIECE_WORDS, False,
                               AnyPropertyType, &actual, &format, &n, &left, &p) != Success)
            break;
        value.type   = actual;
        value.format = format;
        if (p) {
            const size_t size = format == 32 ? n * sizeof(long) : n * (format / 8);
            if (value.bytes.size() + size > limit)
                value.too_long = true;
            else
                value.bytes.append(reinterpret_cast<char *>(p), size);
            XFree(p);
        }
        if (left == 0 || value.too_long || n == 0) break;
        offset += static_cast<long>(n * (format / 8) / 4);
    }
    XDeleteProperty(display, window, atom.property);
    return value;
}

// Ends the paste the thread works on with result.
void finish_fetch(CLIP_PASTE result)
{
    const unsigned number = fetch.number;
    fetch                 = FETCH{};
    std::lock_guard<std::mutex> guard(lock);
    if (number == 0 || fetch_wanted != number) return; // the editor has stopped waiting
    fetch_result = std::move(result);
    fetch_done   = true;
    answered.notify_all();
}

// Ends the paste with a refusal.
void refuse_fetch(const char *reason)
{
    CLIP_PASTE result;
    result.kind   = CLIP_PASTE_REFUSED;
    result.reason = reason;
    finish_fetch(result);
}

// Asks the owner for the selection as target.
void ask_owner(Atom target)
{
    fetch.asked = target;
    XConvertSelection(display, atom.clipboard, target, atom.property, window, CurrentTime);
    XFlush(display);
}

// The paths of the local files that a list of URIs names, one a line; other lines are skipped
// (the first line of a file manager's list says "copy" or "cut").
std::vector<std::string> local_paths(const std::string &list)
{
    std::vector<std::string> paths;
    char host[256] = "";
    if (gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::vector<std::string> one;
        if (file_paths_of_uri_list(list.substr(start, end - start), host, &one))
            paths.insert(paths.end(), one.begin(), one.end());
        start = end + 1;
    }
    return paths;
}

// What the owner sent for the target asked, whole; taken over, not copied (a sound may be large).
void take_data(std::string bytes)
{
    if (fetch.kind == FETCH_TEXT) {
        CLIP_PASTE result;
        result.kind  = CLIP_PASTE_SOUND; // unused for texts: the bytes are what counts
        result.sound = fetch.asked == XA_STRING ? utf8_of_latin1(bytes) : std::move(bytes);
        finish_fetch(result);
        return;
    }
    const std::string name = [] {
        char *n       = XGetAtomName(display, fetch.asked);
        std::string s = n ? n : "";
        if (n) XFree(n);
        return s;
    }();
    CLIP_PASTE result;
    for (const char *type : FILE_LIST_TYPES) {
        if (name != type) continue;
        result.paths = local_paths(bytes);
        if (!result.paths.empty()) result.kind = CLIP_PASTE_FILES;
        finish_fetch(result);
        return;
    }
    if (bytes.empty()) {
        refuse_fetch("The clipboard's sound is empty.");
        return;
    }
    result.kind  = CLIP_PASTE_SOUND;
    result.sound = std::move(bytes);
    finish_fetch(std::move(result));
}

// Picks, from the owner's list of targets, the one a clip is best made of, and asks for it.
void choose_target(const PROPERTY &list)
{
    if (list.format != 32 || (list.type != XA_ATOM && list.type != atom.targets)) {
        refuse_fetch("The clipboard's owner sent an unreadable answer.");
        return;
    }
    const auto *offered = reinterpret_cast<const long *>(list.bytes.data());
    const size_t count  = list.bytes.size() / sizeof(long);
    std::vector<const char *> wanted(std::begin(SOUND_TYPES), std::end(SOUND_TYPES));
    wanted.insert(wanted.end(), std::begin(FILE_LIST_TYPES), std::end(FILE_LIST_TYPES));
    for (size_t t = 0; t < wanted.size(); t++) {
        const Atom type = XInternAtom(display, wanted[t], False);
        for (size_t i = 0; i < count; i++) {
            if (static_cast<Atom>(offered[i]) != type) continue;
            fetch.limit = t < std::size(SOUND_TYPES) ? CLIP_CLIPBOARD_LIMIT : TEXT_LIMIT;
            ask_owner(type);
            return;
        }
    }
    finish_fetch(CLIP_PASTE{});
}

// The owner's answer to our request: its targets, the data, the start of INCR pieces, or a
// refusal (after which a text is asked for once more as Latin-1).
void take_answer(const XSelectionEvent &event)
{
    if (event.requestor != window || fetch.number == 0 || fetch.asked == None ||
        event.selection != atom.clipboard || event.target != fetch.asked)
        return;
    if (event.property == None) {
        if (fetch.kind == FETCH_TEXT && fetch.asked == atom.utf8_string)
            ask_owner(XA_STRING);
        else if (fetch.kind == FETCH_TEXT || fetch.asked == atom.targets)
            finish_fetch(CLIP_PASTE{});
        else
            refuse_fetch("The clipboard's owner would not give what it offered.");
        return;
    }
    PROPERTY value = take_property(fetch.asked == atom.targets ? TEXT_LIMIT : fetch.limit);
    if (value.type == atom.incr) {
        const unsigned long size =
            value.format == 32 && value.bytes.size() >= sizeof(long)
                ? *reinterpret_cast<const unsigned long *>(value.bytes.data())
                : 0;
        if (size > fetch.limit && fetch.kind == FETCH_CLIP) {
            refuse_fetch("The clipboard holds more than 1 GiB.");
            return;
        }
        fetch.incremental = true;
        fetch.incoming.clear();
        XFlush(display);
        return;
    }
    if (value.too_long && fetch.asked == atom.targets) {
        refuse_fetch("The clipboard's owner sent an unreadable answer.");
        return;
    }
    if (value.too_long) {
        if (fetch.kind == FETCH_TEXT)
            take_data(std::move(value.bytes));
        else
            refuse_fetch("The clipboard holds more than 1 GiB.");
        return;
    }
    if (fetch.asked == atom.targets)
        choose_target(value);
    else if (value.format != 8)
        refuse_fetch("The clipboard's owner sent an unreadable answer.");
    else
        take_data(std::move(value.bytes));
}

// A piece of an INCR answer; an empty one ends it.
void take_piece(const XPropertyEvent &event)
{
    if (!fetch.incremental || event.atom != atom.property || event.state != PropertyNewValue)
        return;
    const PROPERTY piece = take_property(fetch.limit - fetch.incoming.size());
    XFlush(display);
    if (piece.too_long) {
        if (fetch.kind == FETCH_TEXT) {
            fetch.incoming += piece.bytes;
            fetch.limit = fetch.incoming.size(); // keeps what fits, takes nothing more
            return;
        }
        refuse_fetch("The clipboard holds more than 1 GiB.");
        return;
    }
    if (!piece.bytes.empty()) {
        fetch.incoming += piece.bytes;
        return;
    }
    std::string whole = std::move(fetch.incoming);
    if (fetch.asked == atom.targets) {
        PROPERTY list;
        list.type   = XA_ATOM;
        list.format = 32;
        list.bytes  = std::move(whole);
        choose_target(list);
    } else {
        take_data(std::move(whole));
    }
}

// Puts value on the reader's property: at once when it fits one request, else in INCR pieces
// of chunk bytes, each sent when the reader has deleted the one before.
void put_value(const XSelectionRequestEvent &request, Atom property, Atom type,
               std::shared_ptr<const std::string> value)
{
    const size_t chunk = static_cast<size_t>(XMaxRequestSize(display)) * 4 - 1024;
    if (value->size() <= chunk) {
        XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(value->data()),
                        static_cast<int>(value->size()));
        return;
    }
    XSelectInput(display, request.requestor, PropertyChangeMask);
    const long size = static_cast<long>(value->size());
    XChangeProperty(display, request.requestor, property, atom.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&size), 1);
    transfers.push_back(
        {request.requestor, property, type, std::move(value), 0, clipboard_clock::now()});
}

// Sends the next INCR piece to a reader that has deleted the last one; an empty piece ends it.
void send_piece(const XPropertyEvent &event)
{
    const size_t chunk = static_cast<size_t>(XMaxRequestSize(display)) * 4 - 1024;
    for (size_t i = 0; i < transfers.size(); i++) {
        TRANSFER &t = transfers[i];
        if (t.requestor != event.window || t.property != event.atom) continue;
        const size_t n = std::min(chunk, t.bytes->size() - t.sent);
        XChangeProperty(display, t.requestor, t.property, t.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(t.bytes->data() + t.sent),
                        static_cast<int>(n));
        t.sent += n;
        t.last = clipboard_clock::now();
        if (n == 0) transfers.erase(transfers.begin() + static_cast<long>(i));
        XFlush(display);
        return;
    }
}

// Drops INCR readers that have stopped reading.
void drop_idle_transfers()
{
    const auto now = clipboard_clock::now();
    std::erase_if(transfers, [&](const TRANSFER &t) { return now - t.last > SERVE_IDLE; });
}

// Answers one target of another program's request; returns false when we do not offer it.
bool serve_target(const XSelectionRequestEvent &request, Atom target, Atom property)
{
    std::string text;
    std::shared_ptr<const std::string> clip;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!owning) return false;
        text = owned_text;
        clip = owned_clip;
    }
    if (target == atom.targets) {
        std::vector<Atom> targets = {atom.targets, atom.save_targets, atom.multiple};
        if (clip) {
            targets.push_back(atom.x_wav);
            targets.push_back(atom.wav);
        } else {
            targets.insert(targets.end(), {atom.utf8_string, XA_STRING, atom.text});
        }
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(targets.data()),
                        static_cast<int>(targets.size()));
        return true;
    }
    if (clip && (target == atom.x_wav || target == atom.wav)) {
        put_value(request, property, target, clip);
        return true;
    }
    // STRING and TEXT get the same bytes as UTF8_STRING: the editor's texts are UTF-8.
    if (!clip && (target == atom.utf8_string || target == XA_STRING || target == atom.text)) {
        put_value(request, property, target == XA_STRING ? XA_STRING : atom.utf8_string,
                  std::make_shared<const std::string>(text));
        return true;
    }
    if (target == atom.save_targets) {
        XChangeProperty(display, request.requestor, property, atom.atom_pair, 32, PropModeReplace,
                        nullptr, 0);
        return true;
    }
    return false;
}

// Answers another program's request for what we offer (MULTIPLE: each pair of its list).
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
    if (request.selection == atom.clipboard) {
        if (request.target == atom.multiple && request.property != None) {
            Atom type       = None;
            int format      = 0;
            unsigned long n = 0, left = 0;
            unsigned char *p = nullptr;
            if (XGetWindowProperty(display, request.requestor, property, 0, 1024, False,
                                   AnyPropertyType, &type, &format, &n, &left, &p) == Success &&
                p && format == 32) {
                auto *pairs = reinterpret_cast<Atom *>(p);
                for (unsigned long i = 0; i + 1 < n; i += 2)
                    if (!serve_target(request, pairs[i], pairs[i + 1])) pairs[i + 1] = None;
                XChangeProperty(display, request.requestor, property, type, 32, PropModeReplace, p,
                                static_cast<int>(n));
                reply.xselection.property = property;
            }
            if (p) XFree(p);
        } else if (serve_target(request, request.target, property)) {
            reply.xselection.property = property;
        }
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

// Ends the hand-over at exit.
void finish_hand_over()
{
    std::lock_guard<std::mutex> guard(lock);
    hand_over_done = true;
    answered.notify_all();
}

// Does what the editor's thread asked for: takes the selection, starts or drops a paste, or
// asks the clipboard manager to take what we offer.
void do_work()
{
    bool own = false, hand_over = false;
    unsigned wanted = 0;
    FETCH_KIND kind = FETCH_TEXT;
    {
        std::lock_guard<std::mutex> guard(lock);
        own        = own_wanted;
        own_wanted = false;
        wanted     = fetch_done ? fetch.number : fetch_wanted;
        kind       = fetch_kind;
        hand_over  = hand_over_asked && !hand_over_sent;
    }
    if (own) {
        XSetSelectionOwner(display, atom.clipboard, window, CurrentTime);
        const bool got = XGetSelectionOwner(display, atom.clipboard) == window;
        std::lock_guard<std::mutex> guard(lock);
        owning = got;
    }
    if (wanted != fetch.number) {
        fetch = FETCH{};
        XDeleteProperty(display, window, atom.property);
        if (wanted != 0) {
            fetch.number = wanted;
            fetch.kind   = kind;
            fetch.limit  = TEXT_LIMIT;
            ask_owner(kind == FETCH_TEXT ? atom.utf8_string : atom.targets);
        }
    }
    if (hand_over) {
        hand_over_sent = true;
        if (XGetSelectionOwner(display, atom.manager) == None ||
            XGetSelectionOwner(display, atom.clipboard) != window) {
            finish_hand_over();
        } else {
            // The targets to save, as the manager reads them from our property.
            bool clip = false;
            {
                std::lock_guard<std::mutex> guard(lock);
                clip = owned_clip != nullptr;
            }
            const Atom saved[] = {clip ? atom.x_wav : atom.utf8_string,
                                  clip ? atom.wav : XA_STRING};
            XChangeProperty(display, window, atom.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(saved), 2);
            XConvertSelection(display, atom.manager, atom.save_targets, atom.property, window,
                              CurrentTime);
        }
    }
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
                // A copy on its way takes the selection back at once.
                std::lock_guard<std::mutex> guard(lock);
                if (!own_wanted) owning = false;
                break;
            }
            case SelectionNotify:
                if (event.xselection.selection == atom.manager)
                    finish_hand_over();
                else
                    take_answer(event.xselection);
                break;
            case PropertyNotify:
                if (event.xproperty.window == window)
                    take_piece(event.xproperty);
                else if (event.xproperty.state == PropertyDelete)
                    send_piece(event.xproperty);
                break;
            default:
                break;
            }
        }
        drop_idle_transfers();
        do_work();
        // The work's round trips may have read events into Xlib's queue, which poll never sees.
        if (XPending(display)) continue;
        if (poll(fds, 2, transfers.empty() ? -1 : 1000) < 0) continue;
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
        x11_ignore_errors(display);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, window, PropertyChangeMask);
        const char *names[] = {"CLIPBOARD",    "UTF8_STRING", "TARGETS",
                               "TEXT",         "INCR",        "TARVO_CLIPBOARD",
                               "audio/x-wav",  "audio/wav",   "CLIPBOARD_MANAGER",
                               "SAVE_TARGETS", "ATOM_PAIR",   "MULTIPLE"};
        Atom atoms[12];
        XInternAtoms(display, const_cast<char **>(names), 12, False, atoms);
        atom = {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4],  atoms[5],
                atoms[6], atoms[7], atoms[8], atoms[9], atoms[10], atoms[11]};
        XFlush(display);
        std::thread thread(run);
        pthread_setname_np(thread.native_handle(), "tarvo-clipboard");
        thread.detach();
        return true;
    }();
    return ok;
}

// Has the thread take the selection for what is now in owned_text or owned_clip.
void take_selection()
{
    own_wanted = true;
    owning     = true; // ours from now on, for this editor's own pastes
}

// Asks the owner for what kind of paste wants, and waits until it is there or the time is up.
CLIP_PASTE fetch_from_owner(FETCH_KIND kind)
{
    std::unique_lock<std::mutex> guard(lock);
    const unsigned number = ++fetch_numbers ? fetch_numbers : ++fetch_numbers;
    fetch_wanted          = number;
    fetch_kind            = kind;
    fetch_done            = false;
    fetch_result          = CLIP_PASTE{};
    guard.unlock();
    wake();
    guard.lock();
    const auto deadline =
        clipboard_clock::now() + std::chrono::milliseconds(CLIP_CLIPBOARD_WAIT_MS);
    answered.wait_until(guard, deadline, [] { return fetch_done; });
    CLIP_PASTE result;
    if (fetch_done) {
        result = std::move(fetch_result);
    } else {
        result.kind   = CLIP_PASTE_REFUSED;
        result.reason = "The clipboard's owner did not answer in time.";
    }
    fetch_wanted = 0;
    fetch_done   = false;
    fetch_result = CLIP_PASTE{};
    guard.unlock();
    wake(); // the thread forgets a paste given up
    return result;
}

} // namespace

// Keeps the text and has the thread take the selection.
int text_clipboard_set(const std::string &text)
{
    if (!started()) return 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        owned_text = text;
        owned_clip.reset();
        take_selection();
    }
    wake();
    return 1;
}

// Our own text while we own the selection; otherwise the owner's, asked for by the thread.
int text_clipboard_get(std::string *text)
{
    text->clear();
    if (!started()) return 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (owning) {
            if (!owned_clip) *text = owned_text;
            return !text->empty();
        }
    }
    const CLIP_PASTE got = fetch_from_owner(FETCH_TEXT);
    if (got.kind != CLIP_PASTE_SOUND) return 0;
    *text = got.sound.size() > TEXT_LIMIT ? got.sound.substr(0, TEXT_LIMIT) : got.sound;
    return !text->empty();
}

// Keeps the clip's image and has the thread take the selection.
int clip_clipboard_set(std::string wav)
{
    if (!started()) return 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        owned_clip = std::make_shared<const std::string>(std::move(wav));
        owned_text.clear();
        take_selection();
    }
    wake();
    return 1;
}

// Our own clip while we own the selection; otherwise what the owner offers.
CLIP_PASTE clip_clipboard_get()
{
    if (!started()) return CLIP_PASTE{};
    {
        std::lock_guard<std::mutex> guard(lock);
        if (owning) {
            CLIP_PASTE own;
            if (owned_clip) {
                own.kind  = CLIP_PASTE_SOUND;
                own.sound = *owned_clip;
            }
            return own;
        }
    }
    return fetch_from_owner(FETCH_CLIP);
}

// Asks the clipboard manager to take our targets, and serves it until it says it has them.
void clipboard_hand_over()
{
    if (!display) return; // nothing was ever copied or pasted
    std::unique_lock<std::mutex> guard(lock);
    if (!owning) return;
    hand_over_asked = true;
    guard.unlock();
    wake();
    guard.lock();
    answered.wait_until(guard, clipboard_clock::now() + HAND_OVER_WAIT,
                        [] { return hand_over_done; });
}
