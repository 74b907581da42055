// The Tags window, the help window with the manual, and the About box, as a user meets them.
// Most checks run the tags_help_probe, which is the editor reporting its state after every
// menu command, so that counts of changes and stored bytes can be seen.
#include <allegro.h>
#include <gtest/gtest.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "harness.h"

namespace {

using desktop::App;
using desktop::poll_until;
using desktop::settled;

// What the probe reported after one command: its lines of name=value.
using Report = std::map<std::string, std::string>;

// A window-relative rectangle, right and bottom exclusive.
struct Area {
    int left, top, right, bottom;
};

constexpr int WIDTH     = 464;
constexpr uint32_t NAVY = 0x000080;

// Where the centred windows land on the 464 x 200 main window.
constexpr Area TAGS_AREA      = {44, 32, 420, 168};
constexpr Area ABOUT_AREA     = {160, 90, 304, 110};
constexpr Area HELP_TEXT_AREA = {16, 40, 440, 144}; // inside the text box's frame

// Fields of the Tags window, by the number of Tab presses that reach them from the opening
// focus. Keys rather than clicks: keys reach the window in the order they were pressed.
constexpr int TITLE = 1, AUTHOR = 2, COMMENT = 3;

const char *const MISSING_MANUAL =
    "The manual (commentary_editor.txt) was not found in the working folder.";
const std::string HIRAGANA_A = "\xe3\x81\x82"; // what ` types in the probe: U+3042

// Ends a program still running and waits until its window is gone, so that the next test
// cannot mistake that window for its own.
struct EndProgram {
    void operator()(App *app) const
    {
        if (app->running()) kill(app->pid(), SIGKILL);
        poll_until([&] { return app->title().empty(); });
        delete app;
    }
};
using Program = std::unique_ptr<App, EndProgram>;

// Starts the probe (or the editor when probe is false) and waits for its first report.
Program start(bool probe = true, bool manual = true, std::vector<std::string> args = {})
{
    desktop::Options options;
    if (probe) options.program = desktop::probe_path("tags_help_probe");
    options.manual = manual;
    options.args   = std::move(args);
    Program app(App::start(options).release());
    if (app && probe &&
        !poll_until([&] { return app->stdout_text().find("end\n") != std::string::npos; }))
        return nullptr;
    return app;
}

// Report number n of the probe, once it has been printed whole; empty after the deadline.
Report report(App &app, int n, int ms = 5000)
{
    std::string block;
    poll_until(
        [&] {
            std::string out = app.stdout_text();
            size_t start    = out.find("report " + std::to_string(n) + "\n");
            size_t end      = start == std::string::npos ? start : out.find("end\n", start);
            if (end == std::string::npos) return false;
            block = out.substr(start, end - start);
            return true;
        },
        ms);
    Report values;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t eol = block.find('\n', pos);
        if (eol == std::string::npos) eol = block.size();
        std::string line = block.substr(pos, eol - pos);
        size_t eq        = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
        pos = eol + 1;
    }
    return values;
}

// Whether any pixel of area differs between two grabs of the window.
bool differs(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, Area area)
{
    if (a.size() != b.size() || a.empty()) return true;
    for (int y = area.top; y < area.bottom; y++)
        for (int x = area.left; x < area.right; x++)
            if (a[y * WIDTH + x] != b[y * WIDTH + x]) return true;
    return false;
}

// The main window drawn whole, its first event selected, once it has stopped changing.
std::vector<uint32_t> main_window(App &app)
{
    poll_until([&] { return app.pixel(16 + 150, 32 + 2 + 4) == NAVY; });
    return settled(app);
}

// Waits for the main window to be back whole, opens a menu with its Alt key, waits for it to
// drop down, chooses item by its letter, and waits until shown says the window it opens is up.
bool choose(App &app, const std::vector<uint32_t> &main, const std::string &menu,
            const std::string &item, const std::function<bool()> &shown)
{
    if (!poll_until([&] { return app.grab() == main; })) return false;
    app.keys(menu);
    if (!poll_until([&] { return differs(app.grab(), main, {0, 16, WIDTH, 40}); })) return false;
    app.keys(item);
    return poll_until(shown);
}

// Checks that a window's navy title bar has appeared at y.
std::function<bool()> title_bar(App &app, int x, int y)
{
    return [&app, x, y] { return app.pixel(x, y) == NAVY; };
}

// Whether the main window comes back exactly as it was before the command.
bool main_window_whole(App &app, const std::vector<uint32_t> &main)
{
    return poll_until([&] { return app.grab() == main; });
}

// Types a long text in pieces with pauses between them: a window takes one key per step, and
// Allegro's key buffer holds only 64 keys, so typing without a break would lose some. (A row
// of equal characters scrolls without changing the field's pixels, so the pause can't wait
// for the screen.) Nothing is checked after the pauses; the probe's report says what arrived.
void type_long(App &app, const std::string &text)
{
    for (size_t at = 0; at < text.size(); at += 40) {
        app.type(text.substr(at, 40));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

// Checks that the Tags window is up, by its title bar.
std::function<bool()> tags_shown(App &app)
{
    return title_bar(app, TAGS_AREA.right - 20, TAGS_AREA.top + 6);
}

// Moves the focus of a freshly opened window on by presses of Tab.
void tab(App &app, int presses)
{
    for (int i = 0; i < presses; i++)
        app.keys("Tab");
}

// Moves on to the next field of the Tags window and deletes its last count characters.
void clear_field(App &app, int presses, int count)
{
    tab(app, presses);
    app.keys("End");
    for (int i = 0; i < count; i++)
        app.keys("BackSpace");
}

TEST(TagsWindow, OkayStoresChangedTagsAsOneChangeAndNothingWhenNothingChanged)
{
    auto app = start();
    ASSERT_TRUE(app);
    auto main = main_window(*app);

    // Okay without edits.
    ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
    app->screenshot("tags_window_empty");
    app->keys("Return");
    Report r = report(*app, 1);
    EXPECT_EQ(r["unsaved_changes"], "0");
    EXPECT_TRUE(main_window_whole(*app, main));
    EXPECT_EQ(app->title(), "Tarvo Commentary Editor - Untitled");

    // Title and author typed, closed with Okay.
    ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
    tab(*app, TITLE);
    app->type("Round One");
    tab(*app, AUTHOR - TITLE);
    app->type("tarvo");
    app->screenshot("tags_window_typed");
    app->keys("Return");
    r = report(*app, 2);
    EXPECT_EQ(r["unsaved_changes"], "1");
    EXPECT_EQ(r["title"], "Round One");
    EXPECT_EQ(r["author"], "tarvo");
    EXPECT_TRUE(app->wait_title("*Tarvo Commentary Editor - Untitled"));

    // Only the letter case of the author changes.
    ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
    clear_field(*app, AUTHOR, 5);
    app->type("Tarvo");
    app->keys("Return");
    r = report(*app, 3);
    EXPECT_EQ(r["unsaved_changes"], "2");
    EXPECT_EQ(r["author"], "Tarvo");

    // Title and comment together, closed by Enter typed in the comment field.
    ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
    tab(*app, TITLE);
    app->keys("End");
    app->type(" Two");
    tab(*app, COMMENT - TITLE);
    app->type("Windy day");
    app->keys("Return");
    r = report(*app, 4);
    EXPECT_EQ(r["unsaved_changes"], "3") << "one change per Okay";
    EXPECT_EQ(r["title"], "Round One Two");
    EXPECT_EQ(r["author"], "Tarvo");
    EXPECT_EQ(r["comment"], "Windy day");
    EXPECT_TRUE(main_window_whole(*app, main));
}

TEST(TagsWindow, EscapeKeepsTheTagsAndTheNextOpeningShowsThem)
{
    auto app = start();
    ASSERT_TRUE(app);
    auto main = main_window(*app);

    ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
    tab(*app, TITLE);
    app->type("Links");
    tab(*app, 1);
    app->type("Ann");
    tab(*app, 1);
    app->type("Calm");
    app->keys("Return");
    ASSERT_EQ(report(*app, 1)["unsaved_changes"], "1");
    EXPECT_TRUE(main_window_whole(*app, main));

    ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
    for (int field = TITLE; field <= COMMENT; field++) {
        tab(*app, 1);
        app->type("XYZ");
    }
    app->keys("Escape");
    Report r = report(*app, 2);
    EXPECT_EQ(r["title_buffer"], "LinksXYZ") << "the edits reached the fields";
    EXPECT_EQ(r["unsaved_changes"], "1");
    EXPECT_EQ(r["title"], "Links");
    EXPECT_EQ(r["author"], "Ann");
    EXPECT_EQ(r["comment"], "Calm");

    ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
    auto shown = settled(*app);
    app->screenshot("tags_window");
    app->keys("Return");
    r = report(*app, 3);
    EXPECT_EQ(r["title_buffer"], "Links");
    EXPECT_EQ(r["author_buffer"], "Ann");
    EXPECT_EQ(r["comment_buffer"], "Calm");
    EXPECT_EQ(r["unsaved_changes"], "1") << "Okay without edits";
    EXPECT_TRUE(main_window_whole(*app, main));

    // The texts on screen are the stored ones: the same pixels as right after they were typed
    // and stored, not the abandoned edits.
    ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
    EXPECT_FALSE(differs(settled(*app), shown, TAGS_AREA));
    app->keys("Escape");
}

// A folder for the texts that go through xclip.
const std::string &clipboard_folder()
{
    static const std::string folder = desktop::make_temp_dir("tarvo-clipboard");
    return folder;
}

// Offers text on the CLIPBOARD selection through xclip, which serves it until another
// program takes the selection; whether xclip took it.
bool offer_clipboard(const std::string &text)
{
    const std::string file = clipboard_folder() + "/in";
    desktop::write_file(file, text);
    return desktop::offer_clipboard("UTF8_STRING", file);
}

// The text on the CLIPBOARD selection as UTF-8, read through xclip.
std::string clipboard_text()
{
    const std::string file = clipboard_folder() + "/out";
    desktop::run_command("DISPLAY=" + desktop::display_name() +
                         " timeout 5 xclip -selection clipboard -t UTF8_STRING -o > '" + file +
                         "' 2>/dev/null");
    return desktop::read_file(file);
}

TEST(TagsWindow, ClipboardKeysPasteTextInAnyScriptCutToTheFieldAndCopyAndCutTheField)
{
    auto app = start();
    ASSERT_TRUE(app);
    auto main = main_window(*app);

    // Ctrl+V pastes the first line; Shift+Insert pastes as many characters as the author field
    // has room for (256), whole characters of two bytes each.
    ASSERT_TRUE(offer_clipboard("Пётр Järvi 😀\nthe second line"));
    ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
    tab(*app, TITLE);
    app->keys("ctrl+v");
    std::string long_text;
    for (int i = 0; i < 300; i++)
        long_text += "ё";
    tab(*app, AUTHOR - TITLE);
    ASSERT_TRUE(poll_until([&] { return offer_clipboard(long_text); }));
    app->keys_held("shift", "Insert");

    // Ctrl+C copies the comment field whole (pressed again until the typed text has arrived:
    // typed characters may come through the input method a little later than keys).
    tab(*app, COMMENT - AUTHOR);
    app->type("Calm");
    EXPECT_TRUE(poll_until([&] {
        app->keys("ctrl+c");
        return clipboard_text() == "Calm";
    })) << clipboard_text();
    app->keys("Return");
    Report r = report(*app, 1);
    EXPECT_EQ(r["title"], "Пётр Järvi 😀");
    std::string expected_author;
    for (int i = 0; i < 127; i++)
        expected_author += "ё";
    EXPECT_EQ(r["author"], expected_author) << "cut behind the last whole character of 255 bytes";
    EXPECT_EQ(r["comment"], "Calm");

    // A paste goes in at the caret; Ctrl+X cuts the title whole.
    ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
    tab(*app, TITLE);
    app->keys("Home");
    app->keys("ctrl+v");
    app->keys("ctrl+x");
    EXPECT_TRUE(poll_until([] { return clipboard_text() == "CalmПётр Järvi 😀"; }))
        << clipboard_text();
    app->keys("Return");
    r = report(*app, 2);
    EXPECT_EQ(r["title"], "");
    EXPECT_EQ(r["unsaved_changes"], "2");
}

TEST(TagsWindow, LongTextsAreStoredCutBehindTheLastWholeCharacterThatFits)
{
    auto app = start(true, true, {"--grave-types-hiragana"});
    ASSERT_TRUE(app);
    auto main = main_window(*app);

    ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
    tab(*app, AUTHOR);
    app->type("Ann");
    tab(*app, COMMENT - AUTHOR);
    app->type("Calm");
    app->keys("Return");
    ASSERT_EQ(report(*app, 1)["unsaved_changes"], "1");

    std::string title;
    for (int i = 0; i < 128; i++)
        title += static_cast<char>('0' + i % 10);
    ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
    tab(*app, TITLE);
    type_long(*app, title);
    app->keys("Return");
    Report r = report(*app, 2);
    EXPECT_EQ(r["title_buffer"], title) << "all 128 characters typed";
    EXPECT_EQ(r["title"], title.substr(0, 127));
    EXPECT_EQ(r["author"], "Ann");
    EXPECT_EQ(r["comment"], "Calm");
    EXPECT_EQ(r["unsaved_changes"], "2");

    ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
    clear_field(*app, COMMENT, 4);
    type_long(*app, std::string(1030, '`'));
    app->screenshot("tags_window_long_comment");
    app->keys("Return");
    r = report(*app, 3);
    EXPECT_EQ(r["comment_buffer_chars"], "1024") << "the field takes 1024 characters, no more";
    EXPECT_EQ(r["comment_buffer_bytes"], "3072");
    std::string stored;
    for (int i = 0; i < 341; i++)
        stored += HIRAGANA_A;
    EXPECT_EQ(r["comment"], stored) << "341 whole characters in 1023 bytes";
    EXPECT_EQ(r["title"], title.substr(0, 127));
    EXPECT_EQ(r["author"], "Ann");
    EXPECT_EQ(r["unsaved_changes"], "3");
}

// Writes a commentary without clips whose tags are the given bytes, as a file may hold them.
bool write_commentary(const std::string &path, const std::string &title, const std::string &author,
                      const std::string &comment)
{
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    COMMENTARY *c               = installed ? commentary_create() : nullptr;
    if (!c) return false;
    strncpy(c->title, title.c_str(), sizeof(c->title) - 1);
    strncpy(c->author, author.c_str(), sizeof(c->author) - 1);
    strncpy(c->comment, comment.c_str(), sizeof(c->comment) - 1);
    const int saved = commentary_save(c, path.c_str());
    commentary_destroy(c);
    return saved;
}

// Tags read from a file need not be valid UTF-8, and the edit fields show such bytes
// otherwise (a broken sequence reads as '^' or as the end of the text): that is no edit.
TEST(TagsWindow, OkayWithoutEditsKeepsTheBytesOfTagsFromAFileAndAnEditStoresThem)
{
    struct {
        const char *name;
        std::string title, author, comment;
    } cases[] = {
        {"plain text", "Round One", "Ann", "Calm"},
        {"UTF-8 text", "Caf\xc3\xa9", "\xe3\x81\x82", "\xf0\x9f\x98\x80 go"},
        {"a Latin-1 letter", "Caf\xe9", "Ann", ""},
        {"a stray continuation byte", "Links", "AB\200CD", ""},
        {"all three broken", "Caf\xe9", "AB\200CD", "cut \xe3\x81"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto app = start();
        ASSERT_TRUE(app);
        auto main               = main_window(*app);
        const std::string input = app->workdir() + "/tags.tc";
        ASSERT_TRUE(write_commentary(input, c.title, c.author, c.comment));
        ASSERT_TRUE(choose(*app, main, "alt+f", "o", [] { return true; }));
        ASSERT_TRUE(app->answer_chooser("Select Commentary File", input));
        ASSERT_TRUE(app->wait_title("Tarvo Commentary Editor - " + input));
        ASSERT_EQ(report(*app, 1)["title"], c.title);
        main = main_window(*app);

        ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
        app->keys("Return");
        Report r = report(*app, 2);
        EXPECT_EQ(r["title"], c.title);
        EXPECT_EQ(r["author"], c.author);
        EXPECT_EQ(r["comment"], c.comment);
        EXPECT_EQ(r["unsaved_changes"], "0");
        EXPECT_TRUE(main_window_whole(*app, main));
        EXPECT_EQ(app->title(), "Tarvo Commentary Editor - " + input);

        ASSERT_TRUE(choose(*app, main, "alt+f", "t", tags_shown(*app)));
        tab(*app, TITLE);
        app->keys("End");
        app->type("Z");
        app->keys("Return");
        r = report(*app, 3);
        EXPECT_TRUE(r["title_buffer"].ends_with("Z")) << "the edit reached the field";
        EXPECT_EQ(r["title"], r["title_buffer"]);
        EXPECT_EQ(r["author"], r["author_buffer"]);
        EXPECT_EQ(r["comment"], r["comment_buffer"]);
        EXPECT_EQ(r["unsaved_changes"], "1");
        EXPECT_TRUE(app->wait_title("*Tarvo Commentary Editor - " + input));
    }
}

// The shipped manual with its newlines written as the probe reports them.
std::string manual_as_reported()
{
    std::string text = desktop::read_file(desktop::source_dir() + "/data/commentary_editor.txt"),
                line;
    for (char c : text)
        line += c == '\n' ? std::string("\\n") : std::string(1, c);
    return line;
}

TEST(HelpWindow, ShowsTheManualScrollsClosesWithEnterAndOpensWhereItWasLeft)
{
    auto app = start();
    ASSERT_TRUE(app);
    auto main = main_window(*app);

    ASSERT_TRUE(choose(*app, main, "alt+h", "m", title_bar(*app, 400, 6)));
    auto top = settled(*app);
    app->screenshot("help_window");

    tab(*app, 1); // the text box takes the focus
    for (int i = 0; i < 3; i++)
        app->keys("Down");
    ASSERT_TRUE(poll_until([&] { return differs(app->grab(), top, HELP_TEXT_AREA); }))
        << "the text scrolls";
    auto scrolled = settled(*app);
    app->screenshot("help_window_scrolled");
    app->keys("Return");
    Report r = report(*app, 1);
    EXPECT_EQ(r["help_text"], manual_as_reported());
    EXPECT_EQ(r["help_top_line"], "3");
    EXPECT_TRUE(main_window_whole(*app, main));

    ASSERT_TRUE(choose(*app, main, "alt+h", "m", title_bar(*app, 400, 6)));
    EXPECT_FALSE(differs(settled(*app), scrolled, HELP_TEXT_AREA))
        << "the second showing starts where the first was left";
    app->keys("Escape");
    r = report(*app, 2);
    EXPECT_EQ(r["help_top_line"], "3");
    EXPECT_TRUE(main_window_whole(*app, main));

    // The manual taken away while the editor runs.
    unlink((app->workdir() + "/commentary_editor.txt").c_str());
    ASSERT_TRUE(choose(*app, main, "alt+h", "m", title_bar(*app, 400, 6)));
    app->screenshot("help_window_missing_manual");
    app->keys("Return");
    r = report(*app, 3);
    EXPECT_EQ(r["help_text"], MISSING_MANUAL);
    EXPECT_EQ(r["help_top_line"], "0") << "another text starts at its top";
    EXPECT_TRUE(main_window_whole(*app, main));
}

TEST(HelpWindow, WithoutAManualSaysWhereItWasLookedFor)
{
    auto app = start(true, false);
    ASSERT_TRUE(app);
    auto main = main_window(*app);
    ASSERT_TRUE(choose(*app, main, "alt+h", "m", title_bar(*app, 400, 6)));
    app->keys("Return");
    EXPECT_EQ(report(*app, 1)["help_text"], MISSING_MANUAL);
    EXPECT_TRUE(main_window_whole(*app, main));
}

TEST(AboutBox, ClosesWithEnterOrEscapeAndTheMainWindowComesBackWhole)
{
    auto app = start(false);
    ASSERT_TRUE(app);
    auto main = main_window(*app);

    ASSERT_TRUE(
        choose(*app, main, "alt+h", "a", [&] { return differs(app->grab(), main, ABOUT_AREA); }));
    settled(*app);
    app->screenshot("about_box");
    app->keys("Return");
    EXPECT_TRUE(main_window_whole(*app, main));

    ASSERT_TRUE(
        choose(*app, main, "alt+h", "a", [&] { return differs(app->grab(), main, ABOUT_AREA); }));
    app->keys("Escape");
    EXPECT_TRUE(main_window_whole(*app, main));
    EXPECT_EQ(app->wait_exit(300), -1) << "the editor goes on";
}

} // namespace
