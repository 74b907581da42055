// The recovery journal as users meet it: an editor killed with unsaved work, the next one
// offering that work in a box over its window, and what Yes, Later, Discard and Save do to it;
// a base file changed since, two editors at once, several journals, and journals that can't be
// read.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "editor_layout.h"
#include "harness.h"
#include "journal/journal_records.h"

namespace {

namespace fs = std::filesystem;
using desktop::App;
using desktop::BOX_AREA;
using desktop::LIST_TOP;
using desktop::NAVY;
using desktop::pixels_changed;
using desktop::poll_until;
using desktop::settled;

const std::string TITLE = "Tarvo Commentary Editor - ";

// Where the Tags window's navy title bar shows.
constexpr int TAGS_BAR_X = 400, TAGS_BAR_Y = 38;

// The recovery folder under a HOME.
std::string journal_folder(const std::string &home)
{
    return home + "/.local/state/tarvo-commentary-editor/recovery";
}

// Names in folder that end with suffix.
std::vector<std::string> files_ending(const std::string &folder, const std::string &suffix)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    return names;
}

// Starts the editor with HOME home and the arguments.
std::unique_ptr<App> start(const std::string &home, std::vector<std::string> args = {},
                           std::vector<std::string> env = {})
{
    desktop::Options options;
    options.home = home;
    options.args = std::move(args);
    options.env  = std::move(env);
    return App::start(options);
}

// The main window of a fresh editor with nothing to offer: an empty, untitled commentary.
const std::vector<uint32_t> &plain_window()
{
    static std::vector<uint32_t> plain;
    if (plain.empty()) {
        auto app = start(desktop::make_temp_dir("tarvo-plain"));
        if (app && poll_until([&] { return app->pixel(16 + 150, LIST_TOP + 4) == NAVY; }))
            plain = settled(*app);
    }
    return plain;
}

// Whether the main window is drawn: its first event shows selected.
bool drawn(const std::vector<uint32_t> &pixels)
{
    return !pixels.empty() && pixels[(LIST_TOP + 4) * desktop::WINDOW_W + 16 + 150] == NAVY;
}

// Waits until a box covers part of the drawn main window, and pictures it.
bool box_shown(App &app, const std::string &screen)
{
    const std::vector<uint32_t> &plain = plain_window();
    if (!poll_until([&] {
            const std::vector<uint32_t> now = settled(app);
            return drawn(now) && pixels_changed(now, plain) > BOX_AREA;
        })) {
        app.screenshot("no_box_" + screen);
        return false;
    }
    app.screenshot(screen);
    return true;
}

// Whether the editor comes to show its main window alone, as plain as a fresh one: a box
// would stay until answered, while a window still being drawn soon looks plain.
bool no_box(App &app)
{
    if (poll_until([&] { return settled(app) == plain_window(); })) return true;
    app.screenshot("recovery_not_plain");
    return false;
}

// Types text into the Tags window's title field and presses Okay: one change, made once the
// Tags window has gone and the main window is back.
bool change_title(App &app, const std::string &text)
{
    app.move(desktop::WINDOW_W / 2, 198); // the keys go to the window under the pointer
    if (!desktop::open_file_menu(app)) return false;
    app.keys("t");
    if (!app.wait_pixel(TAGS_BAR_X, TAGS_BAR_Y, NAVY)) {
        app.screenshot("recovery_no_tags_window");
        return false;
    }
    app.keys("Tab");
    app.type(text);
    app.keys("Return");
    if (poll_until(
            [&] { return app.title()[0] == '*' && app.pixel(TAGS_BAR_X, TAGS_BAR_Y) != NAVY; }))
        return true;
    app.screenshot("recovery_tags_not_stored");
    return false;
}

// File -> Save As with the chooser answered; waits until the title names the file.
bool save_as(App &app, const std::string &path)
{
    if (!desktop::open_file_menu(app)) return false;
    app.keys("a");
    return app.answer_chooser("Save Commentary As", path) && app.wait_title(TITLE + path);
}

// Ends the editor as a crash would.
void kill_editor(App &app)
{
    kill(app.pid(), SIGKILL);
    app.wait_exit();
}

// The title tag of the commentary in the file at path, or "" when it can't be read.
std::string stored_title(const std::string &path)
{
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    COMMENTARY *c               = installed ? commentary_load(path.c_str()) : nullptr;
    if (!c) return "";
    std::string title = c->title;
    commentary_destroy(c);
    return title;
}

// Writes a commentary whose first event holds one short clip, through the editor's writer.
bool write_commentary(const std::string &path, const char *title)
{
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    COMMENTARY *c               = installed ? commentary_create() : nullptr;
    SAMPLE *sample              = create_sample(16, 0, 11025, 1000);
    if (!c || !sample) return false;
    c->events[0].voices[0].sample = sample;
    c->events[0].voice_count      = 1;
    ustrzcpy(c->title, sizeof(c->title), title);
    const bool written = commentary_save(c, path.c_str()) != 0;
    commentary_destroy(c);
    return written;
}

// Whether the clip list shows a first row.
bool first_clip_shown(App &app)
{
    return desktop::clip_rows(settled(app)) > 0;
}

TEST(Recovery, KilledWorkIsOfferedInItsFolderEscapeKeepsItAndDiscardAsksFirst)
{
    const std::string home = desktop::make_temp_dir("tarvo-recovery");
    auto first             = start(home);
    ASSERT_TRUE(first);
    ASSERT_TRUE(change_title(*first, "Lost"));

    // The journal lives in the user's state folder, which only the user may enter.
    const std::string folder                = journal_folder(home);
    const std::vector<std::string> journals = files_ending(folder, ".journal");
    ASSERT_EQ(journals.size(), 1u);
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((folder + "/" + journals[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    kill_editor(*first);

    // A reflex Escape answers Later: the work waits for the next start.
    auto second = start(home);
    ASSERT_TRUE(second);
    ASSERT_TRUE(box_shown(*second, "recovery_offer"));
    second->keys("Escape");
    EXPECT_TRUE(no_box(*second)) << "the box stays after Later";
    EXPECT_EQ(second->title(), TITLE + "Untitled");
    EXPECT_EQ(files_ending(folder, ".journal").size(), 1u) << "Later removes the journal";
    kill_editor(*second);

    // Discard asks once more; Escape there answers No and the offer comes back.
    auto third = start(home);
    ASSERT_TRUE(third);
    ASSERT_TRUE(box_shown(*third, "recovery_offer_again"));
    const std::vector<uint32_t> offer = settled(*third);
    for (const char *key : {"Tab", "Tab", "space"}) // Discard
        third->keys(key);
    ASSERT_TRUE(poll_until([&] {
        const std::vector<uint32_t> now = settled(*third);
        return drawn(now) && now != offer && pixels_changed(now, plain_window()) > BOX_AREA;
    })) << "no question before Discard";
    third->screenshot("recovery_discard_question");
    const std::vector<uint32_t> question = settled(*third);
    third->keys("Return"); // No
    ASSERT_TRUE(poll_until([&] { return settled(*third) == offer; })) << "the offer is not back";
    EXPECT_EQ(files_ending(folder, ".journal").size(), 1u) << "No removed the journal";
    for (const char *key : {"Tab", "Tab", "space"}) // Discard
        third->keys(key);
    ASSERT_TRUE(poll_until([&] { return settled(*third) == question; }));
    for (const char *key : {"Tab", "space"}) // Yes, for good
        third->keys(key);
    EXPECT_TRUE(no_box(*third));
    EXPECT_TRUE(files_ending(folder, ".journal").empty()) << "Discard keeps the journal";
    kill_editor(*third);

    auto fourth = start(home);
    ASSERT_TRUE(fourth);
    EXPECT_TRUE(no_box(*fourth)) << "a journal discarded is offered again";
}

TEST(Recovery, YesBringsTheWorkBackAndASaveOrANormalEndRemovesTheJournal)
{
    const std::string home  = desktop::make_temp_dir("tarvo-recovery");
    const std::string files = desktop::make_temp_dir("tarvo-recovery-files");
    auto first              = start(home);
    ASSERT_TRUE(first);
    ASSERT_TRUE(change_title(*first, "Found"));
    kill_editor(*first);

    auto second = start(home);
    ASSERT_TRUE(second);
    ASSERT_TRUE(box_shown(*second, "recovery_offer_untitled"));
    second->keys("Return");
    EXPECT_TRUE(second->wait_title("*" + TITLE + "Untitled"));
    // The work goes on with a journal of its own: killed again, it is offered again.
    ASSERT_EQ(files_ending(journal_folder(home), ".journal").size(), 1u);
    ASSERT_TRUE(save_as(*second, files + "/found.tc"));
    EXPECT_EQ(stored_title(files + "/found.tc"), "Found");
    EXPECT_TRUE(files_ending(journal_folder(home), ".journal").empty()) << "Save keeps it";

    // A change after the save, then Exit with Discard: a normal end removes the journal.
    ASSERT_TRUE(change_title(*second, " again"));
    EXPECT_EQ(files_ending(journal_folder(home), ".journal").size(), 1u);
    second->keys("Escape");
    ASSERT_TRUE(box_shown(*second, "recovery_quit_prompt"));
    const std::vector<uint32_t> quit_prompt = settled(*second);
    second->keys("Return"); // Yes, quit
    ASSERT_TRUE(poll_until([&] {
        const std::vector<uint32_t> now = settled(*second);
        return now != quit_prompt && pixels_changed(now, plain_window()) > BOX_AREA;
    })) << "no question about the unsaved change";
    second->keys("Tab");
    second->keys("Return"); // Discard
    EXPECT_EQ(second->wait_exit(), 0);
    EXPECT_TRUE(files_ending(journal_folder(home), ".journal").empty());
    EXPECT_EQ(stored_title(files + "/found.tc"), "Found");
}

TEST(Recovery, OnItsUnchangedFileTheWorkComesBackTitledAndOnAChangedOneUntitled)
{
    struct Case {
        const char *what;
        bool change_file;
        std::string screen;
    };
    const Case cases[] = {{"file unchanged", false, "recovery_offer_file"},
                          {"file changed since", true, "recovery_offer_changed"}};
    for (const Case &c : cases) {
        const std::string home  = desktop::make_temp_dir("tarvo-recovery");
        const std::string files = desktop::make_temp_dir("tarvo-recovery-files");
        const std::string file  = files + "/take.tc";
        ASSERT_TRUE(write_commentary(file, "Take"));

        auto first = start(home, {file});
        ASSERT_TRUE(first) << c.what;
        ASSERT_TRUE(first->wait_title(TITLE + file)) << c.what;
        ASSERT_TRUE(change_title(*first, "s")) << c.what;
        kill_editor(*first);
        if (c.change_file) {
            ASSERT_TRUE(write_commentary(file, "Other"));
        }

        // Named on the command line again: the recovered work on that very file is not
        // replaced by the file as saved.
        auto second = start(home, {file});
        ASSERT_TRUE(second) << c.what;
        ASSERT_TRUE(box_shown(*second, c.screen)) << c.what;
        second->keys("Return");
        if (!c.change_file) {
            EXPECT_TRUE(second->wait_title("*" + TITLE + file)) << second->title();
            EXPECT_TRUE(poll_until([&] { return first_clip_shown(*second); })) << c.what;
            second->screenshot("recovery_on_file");
            ASSERT_TRUE(save_as(*second, files + "/saved.tc")) << c.what;
            EXPECT_EQ(stored_title(files + "/saved.tc"), "Takes") << c.what;
            continue;
        }
        // The clips and tags alone; then the file named is opened only after the question
        // about the unsaved work, which Cancel answers.
        ASSERT_TRUE(second->wait_title("*" + TITLE + "Untitled")) << second->title();
        ASSERT_TRUE(box_shown(*second, "recovery_then_command_line")) << c.what;
        second->keys("Escape");
        EXPECT_TRUE(no_box(*second)) << c.what;
        EXPECT_EQ(second->title(), "*" + TITLE + "Untitled");
        EXPECT_FALSE(first_clip_shown(*second)) << c.what << ": the old file's clip came back";
        ASSERT_TRUE(save_as(*second, files + "/saved.tc")) << c.what;
        EXPECT_EQ(stored_title(files + "/saved.tc"), "Takes") << c.what;
    }
}

TEST(Recovery, TwoEditorsKeepTheirOwnJournalsAndOnlyTheDeadOnesWorkIsOffered)
{
    const std::string home  = desktop::make_temp_dir("tarvo-recovery");
    const std::string files = desktop::make_temp_dir("tarvo-recovery-files");
    // Side by side, so that each takes its own keys and shows its own pixels.
    auto a = start(home);
    ASSERT_TRUE(a);
    ASSERT_EQ(desktop::run_command("DISPLAY=" + desktop::display_name() + " xdotool windowmove " +
                                   std::to_string(a->window()) + " 500 0"),
              0);
    auto b = start(home);
    ASSERT_TRUE(b);
    ASSERT_TRUE(change_title(*a, "From A"));
    ASSERT_TRUE(change_title(*b, "From B"));
    EXPECT_EQ(files_ending(journal_folder(home), ".journal").size(), 2u);
    kill_editor(*a);

    auto c = start(home);
    ASSERT_TRUE(c);
    ASSERT_TRUE(box_shown(*c, "recovery_offer_one_of_two"));
    c->keys("Return");
    ASSERT_TRUE(c->wait_title("*" + TITLE + "Untitled"));
    ASSERT_TRUE(save_as(*c, files + "/a.tc"));
    EXPECT_EQ(stored_title(files + "/a.tc"), "From A");
    EXPECT_TRUE(b->running());
    EXPECT_EQ(files_ending(journal_folder(home), ".journal").size(), 1u) << "B's journal is gone";
}

TEST(Recovery, TwoEditorsOnOneFileNeverMixTheirWorkAfterTheFirstIsRecoveredAndSaved)
{
    const std::string home   = desktop::make_temp_dir("tarvo-recovery");
    const std::string files  = desktop::make_temp_dir("tarvo-recovery-files");
    const std::string shared = files + "/shared.tc";
    ASSERT_TRUE(write_commentary(shared, "Shared"));
    // Side by side, so that each takes its own keys and shows its own pixels.
    auto a = start(home, {shared});
    ASSERT_TRUE(a);
    ASSERT_EQ(desktop::run_command("DISPLAY=" + desktop::display_name() + " xdotool windowmove " +
                                   std::to_string(a->window()) + " 500 0"),
              0);
    auto b = start(home, {shared});
    ASSERT_TRUE(b);
    ASSERT_TRUE(a->wait_title(TITLE + shared) && b->wait_title(TITLE + shared));
    ASSERT_TRUE(change_title(*a, " A"));
    ASSERT_TRUE(change_title(*b, " B"));
    kill_editor(*a);
    kill_editor(*b);

    // B's work, the newer, is offered first: Yes. A's then: Yes, and Save at the question
    // about the unsaved work writes B's over the file, which A's work no longer stands on.
    auto app = start(home);
    ASSERT_TRUE(app);
    ASSERT_TRUE(box_shown(*app, "recovery_offer_shared_b"));
    app->keys("Return");
    ASSERT_TRUE(app->wait_title("*" + TITLE + shared));
    ASSERT_TRUE(box_shown(*app, "recovery_offer_shared_a"));
    const std::vector<uint32_t> offer_a = settled(*app);
    app->keys("Return");
    ASSERT_TRUE(poll_until([&] { return settled(*app) != offer_a; }));
    app->keys("Return"); // Save
    ASSERT_TRUE(poll_until([&] { return stored_title(shared) == "Shared B"; }))
        << "the file holds \"" << stored_title(shared) << "\"";
    ASSERT_TRUE(app->wait_title("*" + TITLE + "Untitled")) << app->title();
    ASSERT_TRUE(box_shown(*app, "recovery_shared_changed"));
    app->keys("Return");
    EXPECT_FALSE(first_clip_shown(*app)) << "A's work came back on B's clips";
    ASSERT_TRUE(save_as(*app, files + "/a.tc"));
    EXPECT_EQ(stored_title(files + "/a.tc"), "Shared A");
    EXPECT_EQ(stored_title(shared), "Shared B");
}

TEST(Recovery, SeveralJournalsAreOfferedNewestFirst)
{
    const std::string home  = desktop::make_temp_dir("tarvo-recovery");
    const std::string files = desktop::make_temp_dir("tarvo-recovery-files");
    // Both run at once, side by side, so that neither is offered the other's work.
    auto older = start(home);
    ASSERT_TRUE(older);
    ASSERT_EQ(desktop::run_command("DISPLAY=" + desktop::display_name() + " xdotool windowmove " +
                                   std::to_string(older->window()) + " 500 0"),
              0);
    auto newer = start(home);
    ASSERT_TRUE(newer);
    ASSERT_TRUE(change_title(*older, "Older"));
    ASSERT_TRUE(change_title(*newer, "Newer"));
    kill_editor(*older);
    kill_editor(*newer);

    auto app = start(home);
    ASSERT_TRUE(app);
    ASSERT_TRUE(box_shown(*app, "recovery_offer_first"));
    app->keys("Return");
    ASSERT_TRUE(app->wait_title("*" + TITLE + "Untitled"));
    ASSERT_TRUE(box_shown(*app, "recovery_offer_second"));
    app->keys("Escape");
    ASSERT_TRUE(save_as(*app, files + "/first.tc"));
    EXPECT_EQ(stored_title(files + "/first.tc"), "Newer");
    EXPECT_EQ(files_ending(journal_folder(home), ".journal").size(), 1u)
        << "the older work is kept for later";
}

TEST(Recovery, AJournalCutShortSaysSoAndADamagedOneIsMovedAsideWithAMessage)
{
    const std::string home   = desktop::make_temp_dir("tarvo-recovery");
    const std::string files  = desktop::make_temp_dir("tarvo-recovery-files");
    const std::string folder = journal_folder(home);
    auto first               = start(home);
    ASSERT_TRUE(first);
    ASSERT_TRUE(change_title(*first, "Cut"));
    kill_editor(*first);
    // The start of a record that never got further, as a kill in the middle of a write leaves,
    // in a journal that had stopped recording (the box says when).
    const std::vector<std::string> journals = files_ending(folder, ".journal");
    ASSERT_EQ(journals.size(), 1u);
    const std::string path = folder + "/" + journals[0];
    std::string bytes      = desktop::read_file(path);
    bytes.replace(JOURNAL_HEADER_SIZE, JOURNAL_SLOT_SIZE,
                  journal_stop_slot(static_cast<int64_t>(time(nullptr)) * 1000000000));
    desktop::write_file(path, bytes + std::string("\x04\x80\x05\x00\x00", 5));

    auto second = start(home);
    ASSERT_TRUE(second);
    ASSERT_TRUE(box_shown(*second, "recovery_offer_cut_short"));
    second->keys("Return");
    ASSERT_TRUE(second->wait_title("*" + TITLE + "Untitled"));
    ASSERT_TRUE(save_as(*second, files + "/cut.tc"));
    EXPECT_EQ(stored_title(files + "/cut.tc"), "Cut");
    kill_editor(*second);

    // A journal of another version of the editor.
    std::string other  = journal_header();
    other[8]           = 9;
    const uint32_t crc = journal_crc32(0, other.data(), 12);
    for (int i = 0; i < 4; i++)
        other[12 + i] = static_cast<char>(crc >> (8 * i));
    other += "and what that version wrote";
    desktop::write_file(folder + "/20260101-000000-0123456789abcdef.journal", other);
    auto third = start(home);
    ASSERT_TRUE(third);
    ASSERT_TRUE(box_shown(*third, "recovery_refused"));
    third->keys("Return");
    EXPECT_TRUE(no_box(*third));
    EXPECT_TRUE(files_ending(folder, ".journal").empty());
    ASSERT_EQ(files_ending(folder, ".journal.refused").size(), 1u);
    EXPECT_EQ(desktop::read_file(folder + "/20260101-000000-0123456789abcdef.journal.refused"),
              other);
    kill_editor(*third);

    auto fourth = start(home);
    ASSERT_TRUE(fourth);
    EXPECT_TRUE(no_box(*fourth)) << "a journal moved aside is refused again";
}

TEST(Recovery, XdgStateHomeNamesTheFolder)
{
    const std::string home  = desktop::make_temp_dir("tarvo-recovery");
    const std::string state = desktop::make_temp_dir("tarvo-recovery-state");
    auto app                = start(home, {}, {"XDG_STATE_HOME=" + state});
    ASSERT_TRUE(app);
    ASSERT_TRUE(change_title(*app, "State"));
    EXPECT_EQ(files_ending(state + "/tarvo-commentary-editor/recovery", ".journal").size(), 1u);
    EXPECT_FALSE(fs::exists(journal_folder(home)));
}

} // namespace
