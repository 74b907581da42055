// What a drop on the window brings: the text/uri-list of X11 drops read as paths, which drops
// the editor takes, and their hand-over to the editor's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_drop.h"
#include "platform/file_drop_queue.h"
#include "voice/sound_files.h"

using namespace std::string_literals;

namespace {

TEST(FileDrop, UriListsGiveTheLocalFilesByteForByte)
{
    const struct {
        const char *what;
        std::string list;
        std::vector<std::string> paths; // none: the list is refused
    } cases[] = {
        {"one file", "file:///tmp/a.wav\r\n", {"/tmp/a.wav"}},
        {"two, the last line unended",
         "file:///tmp/a.wav\r\nfile:///tmp/b.wav",
         {"/tmp/a.wav", "/tmp/b.wav"}},
        {"spaces, a percent sign and a hash",
         "file:///tmp/my%20take%2550%25%23.wav\r\n",
         {"/tmp/my take%50%#.wav"}},
        {"bytes that are not UTF-8",
         "file:///tmp/caf%E9/%FF%C3%28.wav\r\n",
         {"/tmp/caf\xE9/\xFF\xC3(.wav"}},
        {"UTF-8 in escapes, in either case of hex",
         "file:///tmp/%c3%a4%C3%A4net.wav\r\n",
         {"/tmp/\xC3\xA4\xC3\xA4net.wav"}},
        {"localhost, this host and an upper-case scheme",
         "file://localhost/a\r\nfile://studio/b\r\nFILE:///c\r\n",
         {"/a", "/b", "/c"}},
        {"comments and bare line feeds", "# from a file manager\nfile:///a\n\n", {"/a"}},
        {"another host", "file://elsewhere/tmp/a.wav\r\n", {}},
        {"not a file", "https://example.org/a.wav\r\n", {}},
        {"a file among other things", "file:///tmp/a.wav\r\nhttps://example.org/b.wav\r\n", {}},
        {"a bad escape", "file:///tmp/a%2.wav\r\n", {}},
        {"a NUL byte", "file:///tmp/a%00.wav\r\n", {}},
        {"nothing", "", {}},
        {"only a comment", "# nothing here\r\n", {}},
        {"no path", "file://\r\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> paths = {"left over"};
        EXPECT_EQ(c.paths.empty() ? 0 : 1, file_paths_of_uri_list(c.list, "studio", &paths));
        EXPECT_EQ(c.paths, paths);
    }
}

TEST(FileDrop, SoundsOrOneCommentaryAreTakenAndNothingElse)
{
    const struct {
        std::vector<std::string> paths;
        DROP_KIND kind;
    } cases[] = {
        {{"/v/a.wav"}, DROP_SOUNDS},
        {{"/v/b.wav", "/v/A.WAV", "/v/c.Wav"}, DROP_SOUNDS},
        {{"/v/pack.tc"}, DROP_COMMENTARY},
        {{"/v/PACK.TC"}, DROP_COMMENTARY},
        {{"/v/pack.tc", "/v/a.wav"}, DROP_REFUSED},
        {{"/v/one.tc", "/v/two.tc"}, DROP_REFUSED},
        {{"/v/notes.txt"}, DROP_REFUSED},
        {{"/v/a.wav", "/v/notes.txt"}, DROP_REFUSED},
        {{"/v/wav"}, DROP_REFUSED},
        {{"/v/.wav/x"}, DROP_REFUSED},
        {{}, DROP_REFUSED},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.kind, drop_kind(c.paths)) << (c.paths.empty() ? "(none)" : c.paths[0]);
        EXPECT_EQ(c.kind != DROP_REFUSED, drop_welcome(c.paths) != 0);
    }
}

// A drop is taken only while the editor's main window waits for the user, or was waiting a
// moment ago (between two of its steps); drops reach the editor's thread in their order.
TEST(FileDrop, DropsAreTakenWhileTheMainWindowWaitsAndHandedOverInOrder)
{
    drop_queue_set_welcome(drop_welcome);
    const std::vector<std::string> sounds = {"/v/a.wav"}, text = {"/v/notes.txt"};
    std::vector<std::string> taken;

    EXPECT_FALSE(drop_queue_takes(sounds)) << "before the main window ever waited";
    file_drop_editor_waits(1);
    EXPECT_TRUE(drop_queue_takes(sounds));
    EXPECT_FALSE(drop_queue_takes(text));
    file_drop_editor_waits(0);
    EXPECT_TRUE(drop_queue_takes(sounds)) << "a step of the window is no command";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(drop_queue_takes(sounds)) << "a command that runs longer refuses drops";

    EXPECT_FALSE(file_drop_take(&taken));
    drop_queue_push({"/v/1.wav"});
    drop_queue_push({"/v/2.wav", "/v/3.wav"});
    ASSERT_TRUE(file_drop_take(&taken));
    EXPECT_EQ(std::vector<std::string>{"/v/1.wav"}, taken);
    ASSERT_TRUE(file_drop_take(&taken));
    EXPECT_EQ((std::vector<std::string>{"/v/2.wav", "/v/3.wav"}), taken);
    EXPECT_FALSE(file_drop_take(&taken));
}

} // namespace
