// An owner of the CLIPBOARD selection that behaves as another program might, well or badly,
// for the tests of the editor's clipboard:
//   clipboard_owner_probe MODE READY_FILE [DATA_FILE]
// It takes the selection, creates READY_FILE, and answers requests as MODE says until killed:
//   silent        never answers
//   slow          answers every request after 3 s
//   bad_targets   answers TARGETS with bytes where atoms belong
//   wav           offers audio/x-wav: DATA_FILE's bytes
//   uri_list      offers text/uri-list: DATA_FILE's bytes
//   incr_cut      offers audio/x-wav, starts an INCR transfer, sends one piece and stops
//   incr_huge     offers audio/x-wav and announces an INCR transfer of 2 GiB
//   incr_endless  offers audio/x-wav, announces 1 KiB in INCR pieces, then sends 4 KiB
//                 pieces for as long as they are read
//   manager       a clipboard manager: owns CLIPBOARD_MANAGER instead, and on SAVE_TARGETS
//                 fetches audio/x-wav from the clipboard's owner into DATA_FILE, then answers
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

Display *display;
Atom clipboard, targets, incr, wav, uri_list;

// Sends the answer to request, with property None for a refusal.
void reply(const XSelectionRequestEvent &request, Atom property)
{
    XSelectionEvent answer{};
    answer.type      = SelectionNotify;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target    = request.target;
    answer.time      = request.time;
    answer.property  = property;
    XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent *>(&answer));
    XFlush(display);
}

// As a clipboard manager asked to save the clipboard: fetches audio/x-wav (in one piece)
// from its owner into file, then tells the asker that it is done.
void save_clipboard(Window own, const XSelectionRequestEvent &request, const char *file)
{
    const Atom saved = XInternAtom(display, "TARVO_SAVED", False);
    XConvertSelection(display, clipboard, wav, saved, own, CurrentTime);
    XFlush(display);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionNotify || event.xselection.target != wav) continue;
        Atom type       = None;
        int format      = 0;
        unsigned long n = 0, left = 0;
        unsigned char *p = nullptr;
        if (event.xselection.property != None &&
            XGetWindowProperty(display, own, saved, 0, 1 << 20, True, AnyPropertyType, &type,
                               &format, &n, &left, &p) == Success &&
            p) {
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<char *>(p), static_cast<std::streamsize>(n));
            XFree(p);
        }
        break;
    }
    reply(request, request.property);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    std::string data;
    if (argc > 3) {
        std::ifstream in(argv[3], std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), {});
    }
    display = XOpenDisplay(nullptr);
    if (!display) return 1;
    clipboard               = XInternAtom(display, "CLIPBOARD", False);
    targets                 = XInternAtom(display, "TARGETS", False);
    incr                    = XInternAtom(display, "INCR", False);
    wav                     = XInternAtom(display, "audio/x-wav", False);
    uri_list                = XInternAtom(display, "text/uri-list", False);
    const Atom offered_type = mode == "uri_list" ? uri_list : wav;
    Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom owned =
        mode == "manager" ? XInternAtom(display, "CLIPBOARD_MANAGER", False) : clipboard;
    XSetSelectionOwner(display, owned, owner, CurrentTime);
    XSync(display, False);
    if (XGetSelectionOwner(display, owned) != owner) return 1;
    std::ofstream(argv[2]) << "ready\n";

    Window reader        = None; // the reader of an endless INCR transfer
    Atom reader_property = None;
    const std::string piece(4096, 'x');
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == reader &&
            event.xproperty.atom == reader_property && event.xproperty.state == PropertyDelete) {
            XChangeProperty(display, reader, reader_property, wav, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(piece.data()),
                            static_cast<int>(piece.size()));
            XFlush(display);
            continue;
        }
        if (event.type != SelectionRequest) continue;
        const XSelectionRequestEvent request = event.xselectionrequest;
        const Atom property = request.property != None ? request.property : request.target;
        if (mode == "silent") continue;
        if (mode == "manager") {
            save_clipboard(owner, request, argv[3]);
            continue;
        }
        if (mode == "slow") std::this_thread::sleep_for(std::chrono::seconds(3));
        if (request.target == targets) {
            if (mode == "bad_targets") {
                XChangeProperty(display, request.requestor, property, XA_STRING, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>("junk"), 4);
            } else {
                const Atom list[] = {targets, offered_type};
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(list), 2);
            }
            reply(request, property);
            continue;
        }
        if (request.target != offered_type) {
            reply(request, None);
            continue;
        }
        if (mode == "wav" || mode == "uri_list" || mode == "slow") {
            XChangeProperty(display, request.requestor, property, offered_type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(data.data()),
                            static_cast<int>(data.size()));
        } else {
            const long size = mode == "incr_huge" ? 0x7FFFFFFFL + 1 : 1024;
            XSelectInput(display, request.requestor, PropertyChangeMask);
            XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&size), 1);
            if (mode == "incr_endless" || mode == "incr_cut") {
                reader          = request.requestor;
                reader_property = property;
            }
        }
        reply(request, property);
        if (mode == "incr_cut") reader = None; // the first piece is sent below, then no more
        if (mode == "incr_cut") {
            // Waits for the reader to take the INCR start, sends one piece, and stops.
            for (;;) {
                XNextEvent(display, &event);
                if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete &&
                    event.xproperty.atom == reader_property) {
                    XChangeProperty(display, event.xproperty.window, reader_property, wav, 8,
                                    PropModeReplace,
                                    reinterpret_cast<const unsigned char *>(piece.data()),
                                    static_cast<int>(piece.size()));
                    XFlush(display);
                    break;
                }
            }
        }
    }
}
