// Files dragged from a real drag source (a GTK program, as file managers are) and dropped on
// the editor's window: sounds are added, one commentary opens, anything else is refused and
// the source is told so.
#include <allegro.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "editor_layout.h"
#include "harness.h"
#include "saved_clips.h"

namespace {

namespace fs = std::filesystem;
using desktop::App;
using desktop::CLIP_LIST_X;
using desktop::clip_rows;
using desktop::EVENT_LIST_X;
using desktop::LIST_TOP;
using desktop::NAVY;
using desktop::pixels_changed;
using desktop::poll_until;
using desktop::WINDOW_W;

using desktop::saved_lengths;
using desktop::uri_list;

// clang-format off
constexpr int      DROP_X        = CLIP_LIST_X + 60;
constexpr int      DROP_Y        = LIST_TOP + 80;
const std::string  TITLE         = "Tarvo Commentary Editor - ";
// clang-format on

// A drag source of the test's own that speaks XDND by hand on a connection of its own, so that
// it can answer the editor's requests for the files late, and drop at a moment of its choosing.
class HandSource {
  public:
    explicit HandSource(App &editor) : target(editor.window())
    {
        display = XOpenDisplay(desktop::display_name().c_str());
        if (!display) return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const char *names[] = {"XdndProxy", "XdndEnter",     "XdndPosition",  "XdndStatus",
                               "XdndLeave", "XdndDrop",      "XdndFinished",  "XdndSelection",
                               "XdndAware", "text/uri-list", "XdndActionCopy"};
        XInternAtoms(display, const_cast<char **>(names), 11, False, atoms);
        proxy               = target;
        Atom type           = None;
        int format          = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, target, atoms[PROXY], 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success &&
            data && count == 1)
            proxy = static_cast<Window>(*reinterpret_cast<unsigned long *>(data));
        if (data) XFree(data);
        XSetSelectionOwner(display, atoms[SELECTION], window, CurrentTime);
        XSync(display, False);
    }
    ~HandSource()
    {
        if (display) XCloseDisplay(display);
    }
    bool ready() const { return display && proxy != None; }

    void enter() { send(ENTER, 5L << 24, static_cast<long>(atoms[URI_LIST]), 0, 0); }
    void position(Time time)
    {
        send(POSITION, 0, (DROP_X << 16) | DROP_Y, static_cast<long>(time),
             static_cast<long>(atoms[COPY]));
    }
    void leave() { send(LEAVE, 0, 0, 0, 0); }
    void drop(Time time) { send(DROP, 0, static_cast<long>(time), 0, 0); }

    // The editor's next request for the files; false when none came.
    bool request(XSelectionRequestEvent *asked)
    {
        XEvent event;
        if (!next([](const XEvent &e) { return e.type == SelectionRequest; }, &event)) return false;
        *asked = event.xselectionrequest;
        return true;
    }
    // Puts the files on the requestor's property, as the request asks, and says so.
    void answer(const XSelectionRequestEvent &asked, const std::string &list)
    {
        XChangeProperty(display, asked.requestor, asked.property, asked.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(list.data()),
                        static_cast<int>(list.size()));
        XEvent told{};
        told.xselection.type      = SelectionNotify;
        told.xselection.requestor = asked.requestor;
        told.xselection.selection = asked.selection;
        told.xselection.target    = asked.target;
        told.xselection.property  = asked.property;
        told.xselection.time      = asked.time;
        XSendEvent(display, asked.requestor, False, NoEventMask, &told);
        XSync(display, False);
    }
    // Whether the editor would take the drop, by its next status: 1, 0, or -1 when none came.
    int status()
    {
        XEvent event;
        if (!next([&](const XEvent &e) { return is(e, STATUS); }, &event)) return -1;
        return event.xclient.data.l[1] & 1;
    }
    // Moves over the window, as a pointer does, until the editor says it would take the drop
    // (its main window may not wait for the user yet); false when it never does.
    bool welcomed(Time time)
    {
        return poll_until([&] {
            position(time);
            return status() == 1;
        });
    }
    // How the editor ended the drop: "taken", "refused", or "(none)" when it did not say.
    std::string finished()
    {
        XEvent event;
        if (!next([&](const XEvent &e) { return is(e, FINISHED); }, &event)) return "(none)";
        return (event.xclient.data.l[1] & 1) ? "taken" : "refused";
    }
    // Waits until the window has lost the property (the editor read it and deleted it) or is
    // gone altogether; false when neither happened.
    bool property_read_or_gone(Window w, Atom property)
    {
        return poll_until([&] {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, w, &attributes)) return true;
            Atom type           = None;
            int format          = 0;
            unsigned long count = 0, after = 0;
            unsigned char *data = nullptr;
            XGetWindowProperty(display, w, property, 0, 0, False, AnyPropertyType, &type, &format,
                               &count, &after, &data);
            if (data) XFree(data);
            return type == None;
        });
    }

  private:
    enum {
        PROXY,
        ENTER,
        POSITION,
        STATUS,
        LEAVE,
        DROP,
        FINISHED,
        SELECTION,
        AWARE,
        URI_LIST,
        COPY
    };

    // An XDND message from us to the editor: to its proxy, naming its window.
    void send(int type, long l1, long l2, long l3, long l4)
    {
        XEvent event{};
        event.xclient.type         = ClientMessage;
        event.xclient.window       = target;
        event.xclient.message_type = atoms[type];
        event.xclient.format       = 32;
        event.xclient.data.l[0]    = static_cast<long>(window);
        event.xclient.data.l[1]    = l1;
        event.xclient.data.l[2]    = l2;
        event.xclient.data.l[3]    = l3;
        event.xclient.data.l[4]    = l4;
        XSendEvent(display, proxy, False, NoEventMask, &event);
        XSync(display, False);
    }
    bool is(const XEvent &event, int type) const
    {
        return event.type == ClientMessage && event.xclient.message_type == atoms[type];
    }
    // The first event, kept or new, that wanted says is the one; false when none came in 5 s.
    bool next(const std::function<bool(const XEvent &)> &wanted, XEvent *found)
    {
        return poll_until([&] {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                kept.push_back(event);
            }
            for (auto e = kept.begin(); e != kept.end(); ++e)
                if (wanted(*e)) {
                    *found = *e;
                    kept.erase(e);
                    return true;
                }
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, 20);
            return false;
        });
    }

    Display *display = nullptr;
    Window window = None, target = None, proxy = None;
    Atom atoms[11] = {};
    std::deque<XEvent> kept;
};

class Drop : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override
    {
        dir = desktop::make_temp_dir("tarvo-drop");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }

    // Makes a 16-bit mono WAV file of frames frames at 8000 frames per second.
    std::string sound(const std::string &name, int frames)
    {
        const std::string path = dir + "/" + name;
        const std::string made = dir + "/made.wav";
        EXPECT_EQ(0, desktop::run_command("sox -D -r 8000 -n -b 16 -c 1 '" + made + "' synth " +
                                          std::to_string(frames) + "s sine 440"));
        fs::rename(made, path);
        return path;
    }

    // Writes a commentary whose first event holds count clips of 4 frames.
    std::string commentary(const std::string &name, int count)
    {
        saved_lengths(""); // Allegro, for the samples
        const std::string path = dir + "/" + name;
        COMMENTARY *c          = commentary_create();
        for (int i = 0; i < count; i++)
            c->events[0].voices[c->events[0].voice_count++].sample = create_sample(8, 0, 11025, 4);
        EXPECT_TRUE(commentary_save(c, path.c_str()));
        commentary_destroy(c);
        return path;
    }

    // Starts the editor and waits until its first event is selected.
    static std::unique_ptr<App> start_editor()
    {
        auto app = App::start();
        if (!app) return app;
        const bool ready =
            poll_until([&] { return app->pixel(EVENT_LIST_X + 150, LIST_TOP + 4) == NAVY; });
        return ready ? std::move(app) : nullptr;
    }

    // Drags what a source offers (type, data) onto the editor's clip list; how the source says
    // the drop ended.
    static std::string drag(App &editor, const std::string &type, const std::string &data)
    {
        return desktop::drag_onto(editor, type, data, DROP_X, DROP_Y);
    }

    // Drags files onto the editor.
    static std::string drag_files(App &editor, const std::vector<std::string> &paths)
    {
        return drag(editor, "text/uri-list", uri_list(paths));
    }

    // Waits until the clip list shows rows rows.
    static bool rows_shown(App &app, int rows)
    {
        int shown = -1;
        if (poll_until([&] { return (shown = clip_rows(app.grab())) == rows; })) return true;
        ADD_FAILURE() << "the clip list shows " << shown << " rows, not " << rows;
        return false;
    }

    // Saves the commentary under path through Save As and its chooser.
    static bool save_as(App &app, const std::string &path)
    {
        const std::vector<uint32_t> before = app.grab();
        app.keys("alt+f");
        if (!poll_until([&] { return pixels_changed(app.grab(), before) > 0; })) return false;
        app.keys("a");
        return app.answer_chooser("Save Commentary As", path) && app.wait_title(TITLE + path);
    }

    // Waits until a box stands over the main window's middle, away from what it was (and
    // other than the box earlier, when given).
    static bool box_shown(App &app, const std::vector<uint32_t> &under,
                          const std::vector<uint32_t> &earlier = {})
    {
        std::vector<uint32_t> last;
        return poll_until([&] {
            std::vector<uint32_t> now = app.grab();
            if (now.size() != under.size()) return false; // the window has gone
            int changed = 0;
            for (int y = 70; y < 130; y++)
                for (int x = 120; x < 344; x++)
                    changed += now[y * WINDOW_W + x] != under[y * WINDOW_W + x];
            const bool steady = now == last && changed > 500 && now != earlier;
            last              = std::move(now);
            return steady;
        });
    }
};

// Sounds of odd names, one of them not UTF-8, are added in natural name order; the source is
// told that the drop was taken.
TEST_F(Drop, SoundFilesAreAddedInNaturalNameOrder)
{
    const std::vector<std::string> files = {
        sound("take-10.wav", 400),
        sound("take-2.wav", 200),
        sound("my take 100% #1.wav", 100),
        sound("caf\xE9 take-3.wav", 300),
    };
    auto app = start_editor();
    ASSERT_TRUE(app);
    EXPECT_EQ("taken", drag_files(*app, files));
    ASSERT_TRUE(rows_shown(*app, 4));
    EXPECT_TRUE(app->wait_title("*" + TITLE + "Untitled"));
    app->screenshot("drop_sounds");

    ASSERT_TRUE(save_as(*app, dir + "/dropped.tc"));
    EXPECT_EQ((std::vector<unsigned long>{300, 100, 200, 400}), saved_lengths(dir + "/dropped.tc"))
        << "café take-3, my take 100% #1, take-2, take-10";
}

// One commentary opens as File -> Open opens it: at once without unsaved changes, after the
// save-changes question with them, where Cancel keeps what there is.
TEST_F(Drop, OneCommentaryOpensAsOpenOpensIt)
{
    const std::string pack = commentary("PACK.TC", 3), other = commentary("other.tc", 5);
    const std::string tone = sound("tone.wav", 100);
    auto app               = start_editor();
    ASSERT_TRUE(app);

    EXPECT_EQ("taken", drag_files(*app, {pack}));
    EXPECT_TRUE(app->wait_title(TITLE + pack));
    ASSERT_TRUE(rows_shown(*app, 3));

    EXPECT_EQ("taken", drag_files(*app, {tone}));
    ASSERT_TRUE(app->wait_title("*" + TITLE + pack));
    ASSERT_TRUE(rows_shown(*app, 4));
    std::vector<uint32_t> main = desktop::settled(*app);
    EXPECT_EQ("taken", drag_files(*app, {other}));
    ASSERT_TRUE(box_shown(*app, main)) << "the save-changes question";
    app->screenshot("drop_commentary_question");
    app->keys("Escape"); // Cancel
    ASSERT_TRUE(poll_until([&] { return app->grab() == main; }));
    EXPECT_EQ("*" + TITLE + pack, app->title());

    EXPECT_EQ("taken", drag_files(*app, {other}));
    ASSERT_TRUE(box_shown(*app, main));
    app->keys("Tab");
    app->keys("Return"); // Discard
    EXPECT_TRUE(app->wait_title(TITLE + other));
    EXPECT_TRUE(rows_shown(*app, 5));
}

// Text, a folder, a commentary with a sound, two commentaries and a file of no sound's name are
// refused, and so is any drop while a box stands over the window; nothing changes.
TEST_F(Drop, AnythingElseIsRefusedAndChangesNothing)
{
    const std::string tone = sound("tone.wav", 100), pack = commentary("pack.tc", 2);
    const std::string notes = dir + "/notes.txt";
    desktop::write_file(notes, "not a sound\n");
    fs::create_directory(dir + "/takes.wav");
    auto app = start_editor();
    ASSERT_TRUE(app);
    const std::vector<uint32_t> main = desktop::settled(*app);

    const struct {
        const char *what, *type;
        std::string data;
    } cases[] = {
        {"text", "text/plain", "take-2.wav"},
        {"a folder", "text/uri-list", uri_list({dir + "/takes.wav"})},
        {"a commentary and a sound", "text/uri-list", uri_list({pack, tone})},
        {"two commentaries", "text/uri-list", uri_list({pack, pack})},
        {"a file of another kind", "text/uri-list", uri_list({notes})},
        {"a file that is not there", "text/uri-list", uri_list({dir + "/gone.wav"})},
        {"a page's address", "text/uri-list", "https://example.org/take.wav\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ("refused", drag(*app, c.type, c.data));
        EXPECT_EQ(TITLE + "Untitled", app->title());
        EXPECT_EQ(0, clip_rows(app->grab()));
    }

    // The quit question stands over the window: a drop now is refused too.
    app->keys("Escape");
    ASSERT_TRUE(box_shown(*app, main));
    EXPECT_EQ("refused", drag_files(*app, {tone}));
    app->screenshot("drop_refused_under_box");
    app->keys("Escape"); // No
    ASSERT_TRUE(poll_until([&] { return app->grab() == main; }));
    EXPECT_EQ(TITLE + "Untitled", app->title());
    EXPECT_EQ("taken", drag_files(*app, {tone})) << "and taken again once it has gone";
    EXPECT_TRUE(rows_shown(*app, 1));
}

// A source that goes away in the middle of a drag, its files asked for, leaves nothing waiting:
// the editor goes on, and the next drag is taken.
TEST_F(Drop, ASourceThatGoesAwayMidDragLeavesNothingWaiting)
{
    const std::string tone = sound("tone.wav", 100);
    auto app               = start_editor();
    ASSERT_TRUE(app);
    {
        desktop::Options options;
        options.program      = desktop::probe_path("drop_source_probe");
        options.manual       = false;
        options.title_prefix = "Drop source";
        options.args         = {"600", "400", "text/uri-list", uri_list({tone})};
        auto source          = App::start(options);
        ASSERT_TRUE(source);
        desktop::settled(*source);
        app->drag_from(*source, 100, 50, DROP_X, DROP_Y, false);
        kill(source->pid(), SIGKILL);
        ASSERT_GE(source->wait_exit(), 0);
        app->release_button();
    }
    EXPECT_EQ(0, clip_rows(app->grab()));
    EXPECT_EQ("taken", drag_files(*app, {tone}));
    EXPECT_TRUE(rows_shown(*app, 1));
    EXPECT_EQ("*" + TITLE + "Untitled", app->title());
}

// A source that answers the request of a drag that has left, after the next drag has asked
// anew, never hands those files to the next drag: only the answer to its own request counts.
TEST_F(Drop, ALateAnswerFromADragThatLeftIsNotTheNextDragsFiles)
{
    const std::string one = sound("one.wav", 100), two = sound("two.wav", 200);
    const std::string three = sound("three.wav", 300);
    auto app                = start_editor();
    ASSERT_TRUE(app);
    HandSource hand(*app);
    ASSERT_TRUE(hand.ready());

    XSelectionRequestEvent first, second;
    hand.enter();
    hand.position(1000);
    ASSERT_TRUE(hand.request(&first));
    hand.leave();
    hand.enter();
    hand.position(2000);
    ASSERT_TRUE(hand.request(&second));

    hand.answer(first, uri_list({one, two})); // late: its drag has left
    ASSERT_TRUE(hand.property_read_or_gone(first.requestor, first.property));
    hand.answer(second, uri_list({three}));
    EXPECT_TRUE(hand.welcomed(2050));
    hand.drop(2100);
    EXPECT_EQ("taken", hand.finished());
    ASSERT_TRUE(rows_shown(*app, 1));
    ASSERT_TRUE(save_as(*app, dir + "/late.tc"));
    EXPECT_EQ(std::vector<unsigned long>{300}, saved_lengths(dir + "/late.tc"));
}

// A drop told "taken" is applied to the commentary it was dropped on. One that comes as a
// step of the window begins Exit (up to one step's time after the key) is refused, its source
// told so, rather than lost when the editor ends: either the quit question finds the work
// unsaved, or the source learns that the drop was not taken.
TEST_F(Drop, ADropAsExitBeginsIsTakenBeforeItOrRefused)
{
    const std::string tone = sound("tone.wav", 100);
    for (const int after_ms : {0, 5, 10, 20, 30, 40}) {
        SCOPED_TRACE("drop " + std::to_string(after_ms) + " ms after Escape");
        auto app = start_editor();
        ASSERT_TRUE(app);
        const std::vector<uint32_t> main = desktop::settled(*app);
        HandSource hand(*app);
        ASSERT_TRUE(hand.ready());
        XSelectionRequestEvent asked;
        hand.enter();
        hand.position(1000);
        ASSERT_TRUE(hand.request(&asked));
        hand.answer(asked, uri_list({tone}));
        ASSERT_TRUE(hand.welcomed(1050));

        app->keys("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
        hand.drop(1100);
        const std::string said = hand.finished();
        ASSERT_TRUE(box_shown(*app, main)) << "the quit question";
        const std::vector<uint32_t> quit_question = app->grab();
        app->keys("Return"); // Yes
        if (said == "refused") {
            EXPECT_EQ(0, app->wait_exit()) << "nothing was added, so nothing is unsaved";
            continue;
        }
        ASSERT_EQ("taken", said);
        ASSERT_TRUE(box_shown(*app, main, quit_question))
            << "no save-changes question: the drop was taken, then lost when the editor ended";
        app->keys("Escape"); // Cancel
        EXPECT_TRUE(rows_shown(*app, 1));
        EXPECT_EQ("*" + TITLE + "Untitled", app->title());
    }
}

} // namespace
