// The Open and Save choosers as a user meets them, through the chooser probe: the desktop's
// own chooser, answered in its location field, and what select_file gives back for it.
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

#include "harness.h"

namespace {

using desktop::App;

// The probe's answers so far, one per finished chooser.
std::vector<std::string> answers(App &app)
{
    std::vector<std::string> lines;
    std::istringstream in(app.stdout_text());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Waits for answer number n (from 1) and returns it, or "(none)".
std::string wait_answer(App &app, size_t n)
{
    if (!desktop::poll_until([&] { return answers(app).size() >= n; })) return "(none)";
    return answers(app)[n - 1];
}

// n copies of the three-byte character "あ".
std::string hiragana(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "\xe3\x81\x82";
    return s;
}

// A folder holding a.wav, b.tc, x (no extension), 😀.tc, a sub-folder, one named outside
// ASCII, one named with bytes that are not UTF-8, and a deep one whose path is long in bytes.
struct FILES {
    std::string dir, not_utf8, deep_utf8, deep_ascii;
};

FILES make_files()
{
    FILES f;
    f.dir = desktop::make_temp_dir("tarvo-chooser");
    for (const char *name : {"a.wav", "b.tc", "x", "\xF0\x9F\x98\x80.tc"})
        desktop::write_file(f.dir + "/" + name, "RIFF");
    mkdir((f.dir + "/sub").c_str(), 0755);
    mkdir((f.dir + "/\xC3\xA4\xC3\xA4net").c_str(), 0755);
    mkdir((f.dir + "/\xF0\x9F\x98\x80").c_str(), 0755);
    f.not_utf8 = f.dir + "/bad\xFF\xC3(\xED\xA0\xBD";
    mkdir(f.not_utf8.c_str(), 0755);
    // Six components of 84 three-byte characters: over 1500 bytes, but some 550 UTF-16 units.
    f.deep_utf8 = f.dir;
    for (int i = 0; i < 6; i++) {
        f.deep_utf8 += "/" + hiragana(84);
        mkdir(f.deep_utf8.c_str(), 0755);
    }
    // Six components of 200 ASCII bytes: past the 1024 units of the dialog's file buffer.
    f.deep_ascii = f.dir;
    for (int i = 0; i < 6; i++) {
        f.deep_ascii += "/" + std::string(200, 'd');
        mkdir(f.deep_ascii.c_str(), 0755);
    }
    return f;
}

// Starts the probe with its requests, in a working folder of its own.
std::unique_ptr<App> start_probe(const std::vector<std::string> &requests)
{
    desktop::Options options;
    options.program = desktop::probe_path("chooser_probe");
    options.manual  = false;
    options.args    = requests;
    return App::start(options);
}

// One request of the probe and what the user does with its chooser.
struct CASE {
    const char *what;
    const char *mode, *filter;
    std::string initial, caption;
    std::string typed;  // into the location field; "" presses Escape
    std::string answer; // what select_file gives back, "(null)" for nothing
};

// Runs the cases in one probe, one chooser after the other.
void run_cases(const std::vector<CASE> &cases)
{
    std::vector<std::string> requests;
    for (const CASE &c : cases)
        requests.insert(requests.end(), {c.mode, c.filter, c.initial, c.caption});
    auto app = start_probe(requests);
    ASSERT_TRUE(app);
    size_t n = 0;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        n++;
        ASSERT_TRUE(app->answer_chooser(c.caption, c.typed));
        ASSERT_EQ(c.answer, wait_answer(*app, n));
    }
    EXPECT_EQ(0, app->wait_exit());
}

TEST(FileChooser, GivesBackTheWholePathOfWhatWasTypedOrNothingOnEscape)
{
    const FILES f           = make_files();
    const std::string emoji = "\xF0\x9F\x98\x80";
    run_cases({
        {"a full path", "open", "wav", "", "Select Sound File", f.dir + "/a.wav", f.dir + "/a.wav"},
        {"Escape in Save", "save", "wav", "", "Export Sound", "", "(null)"},
        {"Escape in Open", "open", "tc", "(null)", "Select Commentary File", "", "(null)"},
        // No extension is added to a name that has none, in either chooser.
        {"Open of a file without extension", "open", "tc", f.dir + "/b.tc",
         "Select Commentary File", f.dir + "/x", f.dir + "/x"},
        {"Save of a name without extension", "save", "tc", f.dir + "/b.tc", "Save Commentary As",
         f.dir + "/y", f.dir + "/y"},
        // A character beyond 16 bits comes back as its four UTF-8 bytes, not as CESU-8.
        {"a file named with an emoji", "open", "tc", f.dir, "Select Commentary File",
         f.dir + "/" + emoji + ".tc", f.dir + "/" + emoji + ".tc"},
        // Over 1024 bytes, within the 1024 units of the file buffer: whole.
        {"a path of over 1500 bytes", "save", "tc", f.deep_utf8 + "/", "Save Commentary As",
         f.deep_utf8 + "/long.tc", f.deep_utf8 + "/long.tc"},
        // Past the buffer's 1024 units: nothing, never a cut path.
        {"a path past the file buffer", "save", "tc", f.deep_ascii + "/", "Save Commentary As",
         f.deep_ascii + "/long.tc", "(null)"},
    });
}

// A bare name typed into the location field names a file in the folder shown, which is where
// the chooser starts: the initial path when it is a folder, else its folder, else the working
// folder.
TEST(FileChooser, ABareNameLandsInTheFolderShown)
{
    const FILES f = make_files();
    auto app_dir  = std::string("(working folder)");
    const struct {
        std::string initial, folder; // folder "" stands for the working folder
    } starts[] = {
        {f.dir + "/a.wav", f.dir},
        {f.dir + "/sub", f.dir + "/sub"},
        {f.dir + "/missing.tc", f.dir},
        {f.dir + "/\xC3\xA4\xC3\xA4net", f.dir + "/\xC3\xA4\xC3\xA4net"},
        {f.dir + "/\xF0\x9F\x98\x80", f.dir + "/\xF0\x9F\x98\x80"},
        {f.not_utf8, f.not_utf8},
        {f.deep_utf8 + "/x.tc", f.deep_utf8},
        {"", ""},
        {"(null)", ""},
        {f.dir + "/nowhere/missing.tc", ""},
    };
    std::vector<std::string> requests;
    for (const auto &s : starts)
        requests.insert(requests.end(), {"save", "tc", s.initial, "Save Commentary As"});
    auto app = start_probe(requests);
    ASSERT_TRUE(app);

    size_t n = 0;
    for (const auto &s : starts) {
        SCOPED_TRACE(s.initial);
        n++;
        ASSERT_TRUE(app->answer_chooser("Save Commentary As", "x.tc"));
        const std::string folder = s.folder.empty() ? app->workdir() : s.folder;
        ASSERT_EQ(folder + "/x.tc", wait_answer(*app, n));
    }
    EXPECT_EQ(0, app->wait_exit());
}

// Open takes only an existing file, Save only a name in an existing folder: a path that the
// chooser refuses does not come back: Open names it in a message box and shows the chooser
// again, GTK's Save chooser stays open itself; the path typed next is the answer.
TEST(FileChooser, RefusesAMissingFileForOpenAndAMissingFolderForSave)
{
    const FILES f = make_files();
    const struct {
        const char *mode, *caption;
        std::string refused, taken;
        bool message_box;
    } cases[] = {
        {"open", "Select Sound File", f.dir + "/nope.wav", f.dir + "/a.wav", true},
        {"save", "Save Commentary As", f.dir + "/nowhere/new.tc", f.dir + "/new.tc", false},
    };
    std::vector<std::string> requests;
    for (const auto &c : cases)
        requests.insert(requests.end(), {c.mode, "tc", f.dir, c.caption});
    auto app = start_probe(requests);
    ASSERT_TRUE(app);
    size_t n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        n++;
        ASSERT_TRUE(app->type_into_chooser(c.caption, c.refused));
        ASSERT_TRUE(app->wait_chooser(c.caption));
        app->screenshot_screen(std::string("chooser_refuses_") + c.mode);
        EXPECT_TRUE(answers(*app).size() < n) << "the refused path came back";
        if (c.message_box) {
            ASSERT_TRUE(app->answer_chooser(c.caption, "")); // OK, by Escape
        }
        ASSERT_TRUE(app->answer_chooser(c.caption, c.taken));
        EXPECT_EQ(c.taken, wait_answer(*app, n));
    }
}

// A chooser that answers in the middle of one of its frames, while GTK holds its events back,
// is off the screen by the time select_file gives the answer back, though nothing runs GTK
// after that: the editor goes back to its own window.
TEST(FileChooser, IsOffTheScreenOnceItHasAnswered)
{
    desktop::Options options;
    options.program = desktop::probe_path("chooser_answer_probe");
    options.manual  = false;
    options.args    = {"Select Sound File"};
    auto app        = App::start(options);
    ASSERT_TRUE(app);
    ASSERT_EQ("(null)", wait_answer(*app, 1));
    EXPECT_EQ(0u, app->wait_chooser("Select Sound File", 1000)) << "the chooser stayed";
    app->screenshot_screen("chooser_answered_mid_frame");
}

// The filters match names in any letter case, as the Windows dialogs do: PACK.TC shows under
// "Commentary Files (*.tc)" and UPPER.WAV under "Sound Files (*.wav)", each the only file of
// its kind in a folder, taken as the first file of the list.
TEST(FileChooserFilters, MatchNamesInAnyLetterCase)
{
    const std::string dir = desktop::make_temp_dir("tarvo-filters");
    for (const char *name : {"PACK.TC", "UPPER.WAV", "notes.txt"})
        desktop::write_file(dir + "/" + name, "RIFF");
    auto app = start_probe({"open", "tc", dir + "/", "Select Commentary File", "open", "wav",
                            dir + "/", "Select Sound File"});
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->choose_first("Select Commentary File"));
    EXPECT_EQ(dir + "/PACK.TC", wait_answer(*app, 1));
    ASSERT_TRUE(app->choose_first("Select Sound File"));
    EXPECT_EQ(dir + "/UPPER.WAV", wait_answer(*app, 2));
    EXPECT_EQ(0, app->wait_exit());
}

} // namespace
