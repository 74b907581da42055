// The editor as the Debian package installs it, started from a folder that holds no manual,
// as a menu launch starts it: its title, the installed manual in Help -> Manual, a file named
// on its command line, and the desktop knowing a commentary by its name and by its content.
#include <allegro.h>
#include <gtest/gtest.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "editor_layout.h"
#include "harness.h"

namespace {

using desktop::App;
using desktop::NAVY;
using desktop::poll_until;
using desktop::settled;
using desktop::WINDOW_W;

// The text box of the help window, inside its frame.
constexpr int HELP_LEFT = 16, HELP_TOP = 40, HELP_RIGHT = 440, HELP_BOTTOM = 144;

// The installed editor: where the package puts it, or where TARVO_INSTALLED_EDITOR says.
std::string installed_editor()
{
    const char *path = getenv("TARVO_INSTALLED_EDITOR");
    return path && *path ? path : TARVO_INSTALLED_EDITOR;
}

// Starts an editor (the installed one unless program is given) in a fresh folder.
std::unique_ptr<App> start(const std::string &program, bool manual,
                           std::vector<std::string> args = {}, const std::string &workdir = "")
{
    desktop::Options options;
    options.program = program;
    options.manual  = manual;
    options.args    = std::move(args);
    options.workdir = workdir;
    return App::start(options);
}

// The pixels of the help window's text box after Help -> Manual, once it is drawn whole.
std::vector<uint32_t> manual_shown(App &app)
{
    // The main window is up once the first event's row is selected.
    if (!poll_until([&] { return app.pixel(16 + 150, 32 + 2 + 4) == NAVY; })) return {};
    const std::vector<uint32_t> main = settled(app);
    app.keys("alt+h");
    if (!poll_until([&] { return desktop::pixels_changed(app.grab(), main) > 0; })) return {};
    app.keys("m");
    if (!poll_until([&] { return app.pixel(400, 6) == NAVY; })) return {};
    const std::vector<uint32_t> window = settled(app);
    std::vector<uint32_t> box;
    for (int y = HELP_TOP; y < HELP_BOTTOM; y++)
        for (int x = HELP_LEFT; x < HELP_RIGHT; x++)
            box.push_back(window[y * WINDOW_W + x]);
    return box;
}

// Writes an empty commentary with a title tag to path, through the editor's own writer.
bool write_commentary(const std::string &path)
{
    static bool installed = false;
    if (!installed) installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    COMMENTARY *commentary = commentary_create();
    if (!commentary) return false;
    ustrzcpy(commentary->title, sizeof(commentary->title), "Installed");
    const bool written = commentary_save(commentary, path.c_str()) != 0;
    commentary_destroy(commentary);
    return written;
}

// The content type that GIO, with the installed MIME database, gives the file at path.
std::string content_type(const std::string &path)
{
    const std::string command = "gio info --attributes=standard::content-type '" + path + "'";
    FILE *pipe                = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe))
        out += buffer;
    pclose(pipe);
    const std::string key = "standard::content-type: ";
    const size_t at       = out.find(key);
    if (at == std::string::npos) return "";
    const size_t end = out.find('\n', at);
    return out.substr(at + key.size(), end - at - key.size());
}

TEST(InstalledEditor, StartsUntitledAndShowsTheInstalledManualFromAnEmptyFolder)
{
    auto installed = start(installed_editor(), false);
    ASSERT_TRUE(installed) << installed_editor();
    EXPECT_TRUE(installed->wait_title("Tarvo Commentary Editor - Untitled"));
    const std::vector<uint32_t> shown = manual_shown(*installed);
    installed->screenshot("installed_help_window");
    ASSERT_FALSE(shown.empty());
    installed.reset();

    // The same manual as the build's editor shows from a folder that holds it, and not the
    // line that says it is missing.
    auto with_manual = start("", true);
    ASSERT_TRUE(with_manual);
    EXPECT_EQ(shown, manual_shown(*with_manual)) << "the manual's text is shown";
    with_manual.reset();
    auto without = start("", false);
    ASSERT_TRUE(without);
    EXPECT_NE(shown, manual_shown(*without));
}

TEST(InstalledEditor, OpensTheCommentaryNamedOnItsCommandLine)
{
    const std::string folder = desktop::make_temp_dir("tarvo-installed");
    ASSERT_TRUE(write_commentary(folder + "/some.tc"));
    auto app = start(installed_editor(), false, {"some.tc"}, folder);
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->wait_title("Tarvo Commentary Editor - some.tc")) << app->title();
}

TEST(InstalledFileType, IsKnownByItsNameAndByTheSignatureInsideThePackedFile)
{
    const std::string folder = desktop::make_temp_dir("tarvo-mime");
    ASSERT_TRUE(write_commentary(folder + "/named.tc"));
    ASSERT_TRUE(write_commentary(folder + "/no-extension"));
    // Another Allegro packed file: the packed-file signature alone is not a commentary.
    PACKFILE *other = pack_fopen((folder + "/other").c_str(), "wp");
    ASSERT_TRUE(other);
    pack_fputs("Not_a_commentary, but packed all the same.\n", other);
    pack_fclose(other);

    struct Case {
        const char *file, *type;
    };
    const Case cases[] = {
        {"named.tc", "application/x-tarvo-commentary"},
        {"no-extension", "application/x-tarvo-commentary"},
        {"other", ""},
    };
    for (const Case &c : cases) {
        const std::string type = content_type(folder + "/" + c.file);
        if (*c.type)
            EXPECT_EQ(type, c.type) << c.file;
        else
            EXPECT_NE(type, "application/x-tarvo-commentary") << c.file << ": " << type;
    }
}

} // namespace
