// The Open and Save choosers as a user meets them, through the chooser probe: what comes back
// for a typed path, for Escape, for a missing file or folder, and where the chooser starts.
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

#include "harness.h"

namespace {

using desktop::App;

// The probe's background; the chooser covers x 8-455, an alert box only the middle.
constexpr uint32_t TEAL = 0x008080;

// Whether the chooser is on the screen: neither the probe's background nor the black of a
// window not drawn yet.
bool chooser_shown(App &app)
{
    uint32_t p = app.pixel(20, 100);
    return p != TEAL && p != 0x000000;
}

// Whether an alert box stands alone over the background.
bool alert_shown(App &app)
{
    return app.pixel(20, 100) == TEAL && app.pixel(232, 100) != TEAL;
}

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

// Takes count characters out of the chooser's text field.
void erase(App &app, size_t count)
{
    for (size_t i = 0; i < count; i++)
        app.keys("BackSpace");
}

// Answers a chooser that has just opened again after an alert with a full path, and waits
// for answer number n. The picture of the chooser comes back before the chooser itself,
// which empties the key buffer as it starts: keys typed in between are lost, so the field
// is emptied and the path typed again until the answer comes.
std::string answer_reopened(App &app, const std::string &path, size_t n)
{
    for (int attempt = 0; attempt < 3; attempt++) {
        erase(app, 200);
        app.type(path);
        app.keys("Return");
        if (desktop::poll_until([&] { return answers(app).size() >= n; }, 2000)) break;
    }
    return wait_answer(app, n);
}

// A folder holding a.wav, b.tc, a sub-folder and one named outside ASCII.
std::string make_files()
{
    std::string dir = desktop::make_temp_dir("tarvo-chooser");
    desktop::write_file(dir + "/a.wav", "RIFF");
    desktop::write_file(dir + "/b.tc", "slh!");
    mkdir((dir + "/sub").c_str(), 0755);
    mkdir((dir + "/\xC3\xA4\xC3\xA4net").c_str(), 0755);
    return dir;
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

TEST(FileChooser, TypedFullPathComesBackAndEscapeGivesNull)
{
    std::string files = make_files();
    auto app          = start_probe({"open", "wav", "", "Select Sound File", //
                                     "save", "wav", "", "Export Sound",      //
                                     "open", "tc", "(null)", "Select Commentary File"});
    ASSERT_TRUE(app);
    ASSERT_TRUE(desktop::poll_until([&] { return chooser_shown(*app); }));
    app->screenshot("chooser_open");
    erase(*app, app->workdir().size() + 1); // the field holds the working folder and its '/'
    app->type(files + "/a.wav");
    app->keys("Return");
    EXPECT_EQ(files + "/a.wav", wait_answer(*app, 1));

    for (size_t n = 2; n <= 3; n++) {
        ASSERT_TRUE(desktop::poll_until([&] { return chooser_shown(*app); })) << n;
        app->keys("Escape");
        EXPECT_EQ("(null)", wait_answer(*app, n));
    }
    EXPECT_EQ(0, app->wait_exit());
}

TEST(FileChooser, OpenRefusesAMissingFileAndStaysOpen)
{
    std::string files = make_files();
    auto app          = start_probe({"open", "wav", files + "/a.wav", "Select Sound File"});
    ASSERT_TRUE(app);
    ASSERT_TRUE(desktop::poll_until([&] { return chooser_shown(*app); }));
    app->type("nope.wav");
    app->keys("Return");
    ASSERT_TRUE(desktop::poll_until([&] { return alert_shown(*app); }));
    app->screenshot("chooser_missing_file");
    EXPECT_TRUE(answers(*app).empty());

    app->keys("Return");
    ASSERT_TRUE(desktop::poll_until([&] { return chooser_shown(*app); }));
    EXPECT_TRUE(answers(*app).empty()) << "the chooser opened again";
    EXPECT_EQ(files + "/a.wav", answer_reopened(*app, files + "/a.wav", 1));
}

TEST(FileChooser, SaveAcceptsANewNameInAnExistingFolderOnly)
{
    std::string files = make_files();
    auto app          = start_probe({"save", "tc", files + "/b.tc", "Save Commentary As"});
    ASSERT_TRUE(app);
    ASSERT_TRUE(desktop::poll_until([&] { return chooser_shown(*app); }));
    app->type("nowhere/new.tc");
    app->keys("Return");
    ASSERT_TRUE(desktop::poll_until([&] { return alert_shown(*app); }));
    app->screenshot("chooser_missing_folder");

    app->keys("Return");
    ASSERT_TRUE(desktop::poll_until([&] { return chooser_shown(*app); }));
    EXPECT_TRUE(answers(*app).empty()) << "the chooser opened again";
    EXPECT_EQ(files + "/new.tc", answer_reopened(*app, files + "/new.tc", 1));
}

// A name typed after what the text field holds at the start shows the folder it started in.
TEST(FileChooser, StartsInTheFolderOfTheInitialPath)
{
    std::string files = make_files();
    const struct {
        std::string initial, folder; // folder "" stands for the working folder
    } cases[] = {
        {files + "/a.wav", files},
        {files + "/sub", files + "/sub"},
        {files + "/missing.tc", files},
        {files + "/\xC3\xA4\xC3\xA4net", files + "/\xC3\xA4\xC3\xA4net"},
        {"", ""},
        {"(null)", ""},
        {files + "/nowhere/missing.tc", ""},
    };
    std::vector<std::string> requests;
    for (const auto &c : cases)
        requests.insert(requests.end(), {"save", "tc", c.initial, "Save Commentary As"});
    auto app = start_probe(requests);
    ASSERT_TRUE(app);

    size_t n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.initial);
        n++;
        ASSERT_TRUE(desktop::poll_until([&] { return chooser_shown(*app); }));
        app->type("x.tc");
        app->keys("Return");
        std::string folder = c.folder.empty() ? app->workdir() : c.folder;
        ASSERT_EQ(folder + "/x.tc", wait_answer(*app, n));
    }
    EXPECT_EQ(0, app->wait_exit());
}

} // namespace
