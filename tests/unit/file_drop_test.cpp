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
    EXPECT_EQ(0u, drop_queue_push(sounds, 0));
    file_drop_editor_waits(1);
    EXPECT_TRUE(drop_queue_takes(sounds));
    EXPECT_FALSE(drop_queue_takes(text));
    EXPECT_EQ(0u, drop_queue_push(text, 0));
    file_drop_editor_waits(0);
    EXPECT_TRUE(drop_queue_takes(sounds)) << "a step of the window is no command";

    EXPECT_FALSE(file_drop_take(&taken));
    EXPECT_NE(0u, drop_queue_push({"/v/1.wav"}, 0));
    EXPECT_NE(0u, drop_queue_push({"/v/2.wav", "/v/3.wav"}, 0));
    ASSERT_TRUE(file_drop_take(&taken));
    EXPECT_EQ(std::vector<std::string>{"/v/1.wav"}, taken);
    ASSERT_TRUE(file_drop_take(&taken));
    EXPECT_EQ((std::vector<std::string>{"/v/2.wav", "/v/3.wav"}), taken);
    EXPECT_FALSE(file_drop_take(&taken));

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(drop_queue_takes(sounds)) << "a command that runs longer refuses drops";
    EXPECT_EQ(0u, drop_queue_push(sounds, 0));
}

// Times the drop target's thread was woken for an answer.
int answers_woken = 0;
void count_wake()
{
    answers_woken++;
}

// A source learns the answer only when the editor's thread gives it: taken when that thread
// takes the drop; refused when the drop came as a step of the window began a command that
// closed the window's run (New, Open, Exit), and when the editor ends before taking it. The
// next run takes nothing of the last one's.
TEST(FileDrop, DropsThatCameAsACommandBeganAreRefusedAndTheSourceTold)
{
    drop_queue_set_welcome(drop_welcome);
    drop_queue_set_answer_wake(count_wake);
    std::vector<std::string> taken;

    file_drop_editor_waits(1);
    const unsigned waited = drop_queue_push({"/v/waited.wav"}, 1);
    file_drop_editor_waits(0); // a step begins; it opens a chooser, say
    const unsigned in_step = drop_queue_push({"/v/in-step.wav"}, 1);
    ASSERT_NE(0u, waited);
    ASSERT_NE(0u, in_step);
    EXPECT_EQ(-1, drop_queue_answer(waited)) << "no answer before the editor's thread gives one";

    ASSERT_TRUE(file_drop_take(&taken)) << "the drop made while the window waited";
    EXPECT_EQ(std::vector<std::string>{"/v/waited.wav"}, taken);
    EXPECT_EQ(1, drop_queue_answer(waited));
    EXPECT_EQ(1, answers_woken);

    file_drop_run_ends(); // the command closed the window: Open read another commentary
    EXPECT_EQ(0, drop_queue_answer(in_step));
    EXPECT_EQ(2, answers_woken);
    EXPECT_FALSE(drop_queue_takes({"/v/late.wav"})) << "until the next run waits";
    EXPECT_EQ(0u, drop_queue_push({"/v/late.wav"}, 1));
    file_drop_editor_waits(1);
    EXPECT_FALSE(file_drop_take(&taken)) << "nothing of the last run reaches the next";

    // Exit: what is not taken yet is refused, and so is everything after.
    const unsigned at_exit = drop_queue_push({"/v/at-exit.wav"}, 1);
    ASSERT_NE(0u, at_exit);
    file_drop_stop();
    EXPECT_EQ(0, drop_queue_answer(at_exit));
    EXPECT_EQ(0u, drop_queue_push({"/v/after.wav"}, 1));
    EXPECT_FALSE(file_drop_take(&taken));
    drop_queue_set_answer_wake(nullptr);
}

} // namespace
