// The Windows tarvo-commentary under Wine, next to the Linux one: names and tag texts in any
// script on its command line, and sound files of every format that the Linux tool reads
// becoming the same clips.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "wine_harness.h"

namespace {

namespace fs = std::filesystem;

// The Windows tool to test and the Linux tool to hold it against, named by the build.
std::string windows_tool()
{
    const char *exe = getenv("TARVO_WINE_TOOL");
    return exe ? exe : "";
}

std::string linux_tool()
{
    const char *tool = getenv("TARVO_LINUX_TOOL");
    return tool ? tool : "";
}

// What the Windows tool printed, with its line ends as the Linux tool writes them.
wine::Result run_windows(const std::vector<std::string> &args)
{
    wine::Result result = wine::run(windows_tool(), args);
    for (std::string *text : {&result.out, &result.err})
        for (size_t at; (at = text->find("\r\n")) != std::string::npos;)
            text->erase(at, 1);
    return result;
}

// What the Linux tool printed.
wine::Result run_linux(const std::vector<std::string> &args)
{
    std::string command = "'" + linux_tool() + "'";
    for (const std::string &arg : args)
        command += " '" + arg + "'";
    const std::string out = desktop::make_temp_dir("tarvo-linux-tool");
    wine::Result result;
    result.status = desktop::run_command(command + " >'" + out + "/out' 2>'" + out + "/err'");
    result.out    = desktop::read_file(out + "/out");
    result.err    = desktop::read_file(out + "/err");
    fs::remove_all(out);
    return result;
}

// The commentary in the file, as the editor reads it.
struct COMMENTARY_DELETER {
    void operator()(COMMENTARY *c) const { commentary_destroy(c); }
};
using COMMENTARY_PTR = std::unique_ptr<COMMENTARY, COMMENTARY_DELETER>;

COMMENTARY_PTR load(const fs::path &path)
{
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    return COMMENTARY_PTR(installed ? commentary_load(path.c_str()) : nullptr);
}

// The largest difference between two clips' sample values, or -1 when their formats or
// lengths differ.
int largest_difference(const SAMPLE *a, const SAMPLE *b)
{
    if (!a || !b || a->bits != 16 || b->bits != 16 || a->stereo != b->stereo ||
        a->freq != b->freq || a->len != b->len)
        return -1;
    const auto *p = static_cast<const uint16_t *>(a->data);
    const auto *q = static_cast<const uint16_t *>(b->data);
    int largest   = 0;
    for (unsigned long i = 0; i < a->len * (a->stereo ? 2 : 1); i++)
        largest = std::max(largest, std::abs(static_cast<int>(p[i]) - static_cast<int>(q[i])));
    return largest;
}

class WineTool : public ::testing::Test {
  protected:
    static fs::path files;  // the sound files, in a folder named in three scripts
    static fs::path sounds; // "Ääni ёж 😀" inside it

    static void SetUpTestSuite()
    {
        if (windows_tool().empty() || linux_tool().empty()) return;
        files  = desktop::make_temp_dir("wine-tool-files");
        sounds = files / "Ääni ёж 😀";
        fs::create_directories(sounds);
        const std::string tone = (files / "tone.wav").string();
        // Two tones in stereo, at another rate than CD's.
        desktop::run_command("sox -D -n -r 32000 -b 16 -c 2 '" + tone +
                             "' synth 0.4 sine 440 sine 660 gain -3");
        for (const char *name : {"läpi.flac", "ёлка.ogg", "Käse 😀.mp3"})
            desktop::run_command("sox -D '" + tone + "' '" + (sounds / name).string() + "'");
    }

    static void TearDownTestSuite()
    {
        if (!files.empty()) fs::remove_all(files);
        if (wine::prefix().empty()) return;
        wine::stop_prefix();
        fs::remove_all(wine::prefix());
    }

    void SetUp() override
    {
        if (windows_tool().empty()) GTEST_SKIP() << "TARVO_WINE_TOOL names no Windows tool";
        ASSERT_FALSE(linux_tool().empty());
        ASSERT_FALSE(wine::prefix().empty()) << "no Wine prefix";
        for (const char *name : {"läpi.flac", "ёлка.ogg", "Käse 😀.mp3"})
            ASSERT_TRUE(fs::exists(sounds / name)) << name;
    }

    // The Windows name of a file among the sounds.
    static std::string windows(const fs::path &path) { return wine::windows_path(path.string()); }
};

fs::path WineTool::files;
fs::path WineTool::sounds;

TEST_F(WineTool, NamesAndTagsInAnyScriptReachTheFileAsUtf8)
{
    const fs::path file = sounds / "Käse ёж 😀.tc";
    const wine::Result made =
        run_windows({"new", windows(file), "--title", "Käse ёж", "--author", "Åsa 😀"});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_TRUE(fs::exists(file)) << "no file under the name given";
    const COMMENTARY_PTR c = load(file);
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->title, "Käse ёж");
    EXPECT_STREQ(c->author, "Åsa 😀");

    const wine::Result checked = run_windows({"check", windows(file)});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("reads whole"), std::string::npos) << checked.out;

    // tags prints what the Linux tool prints for the same file, and changes the tag given.
    EXPECT_EQ(run_windows({"tags", windows(file)}).out, run_linux({"tags", file.string()}).out);
    ASSERT_EQ(run_windows({"tags", windows(file), "--comment", "ёж"}).status, 0);
    EXPECT_STREQ(load(file)->comment, "ёж");

    // A file that is not there is named in the message as given.
    const wine::Result missing = run_windows({"list", windows(sounds / "ёж.tc")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(windows(sounds / "ёж.tc")), std::string::npos) << missing.err;
}

TEST_F(WineTool, AddsFlacOggVorbisAndMp3AsTheLinuxToolDoes)
{
    const std::vector<std::string> names{"läpi.flac", "ёлка.ogg", "Käse 😀.mp3"};
    const fs::path windows_file = sounds / "Windows ё.tc";
    const fs::path linux_file   = files / "linux.tc";
    std::vector<std::string> windows_add{"add", windows(windows_file), "water hazard"};
    std::vector<std::string> linux_add{"add", linux_file.string(), "water hazard"};
    for (const std::string &name : names) {
        windows_add.push_back(windows(sounds / name));
        linux_add.push_back((sounds / name).string());
    }
    ASSERT_EQ(run_windows({"new", windows(windows_file)}).status, 0);
    ASSERT_EQ(run_linux({"new", linux_file.string()}).status, 0);
    const wine::Result added = run_windows(windows_add);
    ASSERT_EQ(added.status, 0) << added.err;
    ASSERT_EQ(run_linux(linux_add).status, 0);

    const COMMENTARY_PTR on_windows = load(windows_file);
    const COMMENTARY_PTR on_linux   = load(linux_file);
    ASSERT_TRUE(on_windows && on_linux);
    const COMMENTARY_EVENT &got      = on_windows->events[8];
    const COMMENTARY_EVENT &expected = on_linux->events[8];
    ASSERT_EQ(got.voice_count, 3);
    ASSERT_EQ(expected.voice_count, 3);
    for (int i = 0; i < 3; i++) {
        // Vorbis decodes in floating point, whose last bit the two C libraries may round
        // apart; FLAC and MP3 come out the same to the bit.
        const int allowed = names[i].ends_with(".ogg") ? 1 : 0;
        const int found   = largest_difference(got.voices[i].sample, expected.voices[i].sample);
        EXPECT_GE(found, 0) << names[i] << ": format or length differs";
        EXPECT_LE(found, allowed) << names[i];
    }

    // list by name in any script, as the Linux tool lists the same file.
    const wine::Result listed = run_windows({"list", windows(windows_file)});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, run_linux({"list", windows_file.string()}).out);
}

TEST_F(WineTool, ExtractsAndBuildsUnderLongNamesInAnyScript)
{
    // Deeper than Windows' classic limit of 260 units for a path.
    fs::path deep = sounds;
    for (int i = 0; i < 8; i++)
        deep /= "kansio ёж " + std::to_string(i) + " äöå ÄÖÅ 😀";
    fs::create_directories(deep);
    ASSERT_GT(windows(deep).size(), 300u);
    const fs::path original = deep / "alkup ё.tc";
    const fs::path folder   = deep / "purettu 😀";
    const fs::path rebuilt  = deep / "uusi ёж.tc";
    ASSERT_EQ(run_windows({"new", windows(original), "--title", "ёж"}).status, 0);
    ASSERT_EQ(run_windows({"add", windows(original), "1", windows(sounds / "läpi.flac")}).status,
              0);
    const wine::Result extracted = run_windows({"extract", windows(original), windows(folder)});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_TRUE(fs::exists(folder / "commentary.json"));
    const wine::Result built = run_windows({"build", windows(folder), windows(rebuilt)});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(desktop::read_file(rebuilt.string()), desktop::read_file(original.string()));
    // A path that starts with '/' is a path on Windows too, from the root of the drive.
    std::string rooted_path = windows(original).substr(2);
    std::replace(rooted_path.begin(), rooted_path.end(), '\\', '/');
    const wine::Result rooted = run_windows({"check", rooted_path});
    EXPECT_EQ(rooted.status, 0) << rooted.out << rooted.err;
}

// merge as git's driver calls it, with Windows paths in any script: the same result as the
// Linux tool's merge of the same files, a conflict named with both texts, and diff's statuses.
TEST_F(WineTool, MergesAndDiffsAsTheLinuxToolDoes)
{
    const fs::path base = sounds / "pohja ё.tc", ours = sounds / "meidän 😀.tc",
                   theirs = sounds / "heidän ёж.tc", merged = sounds / "yhdessä.tc",
                   linux_merged = files / "linux-merged.tc";
    ASSERT_EQ(run_linux({"new", base.string(), "--title", "Pohja"}).status, 0);
    ASSERT_EQ(run_linux({"add", base.string(), "1", (sounds / "läpi.flac").string()}).status, 0);
    fs::copy_file(base, ours);
    fs::copy_file(base, theirs);
    ASSERT_EQ(run_windows({"add", windows(ours), "1", windows(sounds / "ёлка.ogg")}).status, 0);
    ASSERT_EQ(run_windows({"tags", windows(ours), "--title", "Meidän ёж"}).status, 0);
    ASSERT_EQ(run_windows({"add", windows(theirs), "water-hazard", windows(sounds / "Käse 😀.mp3")})
                  .status,
              0);

    const wine::Result clean = run_windows(
        {"merge", windows(base), windows(ours), windows(theirs), "-o", windows(merged)});
    ASSERT_EQ(clean.status, 0) << clean.err;
    ASSERT_EQ(run_linux({"merge", base.string(), ours.string(), theirs.string(), "-o",
                         linux_merged.string()})
                  .status,
              0);
    EXPECT_EQ(run_linux({"diff", merged.string(), linux_merged.string()}).status, 0);
    const COMMENTARY_PTR c = load(merged);
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->title, "Meidän ёж");
    EXPECT_EQ(c->events[0].voice_count, 2);
    EXPECT_EQ(c->events[8].voice_count, 1);

    const wine::Result differs = run_windows({"diff", windows(base), windows(merged)});
    EXPECT_EQ(differs.status, 1) << differs.err;
    EXPECT_EQ(differs.out, run_linux({"diff", base.string(), merged.string()}).out);
    EXPECT_EQ(run_windows({"diff", windows(merged), windows(linux_merged)}).status, 0);

    // Both sides retitled: ours is kept in OURS itself, and both texts are named.
    ASSERT_EQ(run_windows({"tags", windows(theirs), "--title", "Heidän 😀"}).status, 0);
    const wine::Result conflict =
        run_windows({"merge", windows(base), windows(ours), windows(theirs)});
    EXPECT_EQ(conflict.status, 1) << conflict.err;
    EXPECT_NE(conflict.err.find("ours \"Meidän ёж\", theirs \"Heidän 😀\""), std::string::npos)
        << conflict.err;
    const COMMENTARY_PTR kept = load(ours);
    ASSERT_TRUE(kept);
    EXPECT_STREQ(kept->title, "Meidän ёж");
    EXPECT_EQ(kept->events[8].voice_count, 1);
}

TEST_F(WineTool, CmdExpandsWildcardsOverNamesInAnyScriptSorted)
{
    const fs::path folder = files / "wildcards";
    fs::create_directories(folder);
    // Sorted by their UTF-16 units without regard to case: Latin, Greek, Cyrillic.
    const std::vector<std::string> names{"alpha.tc", "Läpi.tc", "Ωμέγα.tc", "ёлка.tc"};
    for (const std::string &name : names)
        ASSERT_EQ(run_linux({"new", (folder / name).string()}).status, 0) << name;
    desktop::write_file((folder / "notes.txt").string(), "not a commentary\n");
    // The tool named by its Windows path, with the patterns: one matches the four, a quoted
    // one is a name, and one that matches nothing stays as typed.
    const std::string tool = wine::windows_path(windows_tool());
    desktop::write_file((folder / "check.bat").string(),
                        "@\"" + tool + "\" check *.tc \"*.tc\" none?.tc\r\n");
    const wine::Result r = wine::run("cmd", {"/c", "check.bat"}, folder.string());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    size_t at = 0;
    for (const std::string &name : names) {
        const size_t found = r.out.find(name + ": reads whole", at);
        EXPECT_NE(found, std::string::npos) << name << " in order in:\n" << r.out;
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(r.out.find("notes.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("tarvo-commentary: *.tc: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tarvo-commentary: none?.tc: "), std::string::npos) << r.err;
}

TEST_F(WineTool, AConsoleShowsTagsAndMessagesInAnyScriptAndAPipeGetsUtf8)
{
    const fs::path file = files / "console.tc";
    ASSERT_EQ(run_linux({"new", file.string(), "--title", "Järvi", "--author", "Пётр"}).status, 0);

    // In a console (Wine gives one to a program started from a terminal), whatever its code
    // page: the tags, and a message naming a file in another script.
    const wine::Result shown = wine::run_in_terminal(windows_tool(), {"tags", windows(file)});
    EXPECT_NE(shown.out.find("Järvi"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Пётр"), std::string::npos) << shown.out;
    const wine::Result missing =
        wine::run_in_terminal(windows_tool(), {"list", windows(files / "ёж.tc")});
    EXPECT_NE(missing.out.find("ёж.tc:"), std::string::npos) << missing.out;

    // Into a pipe: UTF-8 bytes, as the Linux tool writes them.
    const wine::Result piped = run_windows({"tags", windows(file)});
    EXPECT_EQ(piped.out, run_linux({"tags", file.string()}).out);
}

} // namespace
