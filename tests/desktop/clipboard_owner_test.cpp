// The clip clipboard against other programs on a virtual display: owners that behave and
// owners that do not (never answer, answer late, send garbage, stop an INCR transfer half-way,
// announce more than 1 GiB, never end one) each give a paste that comes back within the wait
// with one line of reason; and what the editor offers reads back whole through xclip.
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"
#include "platform/clip_clipboard.h"

#include <X11/Xlib.h> // after gtest, whose None its macro would change

namespace {

using namespace desktop;
using test_clock = std::chrono::steady_clock;

// The owner probe, running in mode until it is destroyed.
class OWNER {
  public:
    OWNER(const std::string &mode, const std::string &data = "")
    {
        const std::string folder = make_temp_dir("tarvo-owner");
        const std::string ready  = folder + "/ready";
        const std::string file   = folder + "/data";
        write_file(file, data);
        const std::string probe = probe_path("clipboard_owner_probe");
        pid                     = fork();
        if (pid == 0) {
            execl(probe.c_str(), probe.c_str(), mode.c_str(), ready.c_str(), file.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        ok        = poll_until([&] { return access(ready.c_str(), F_OK) == 0; });
        data_file = file;
    }
    ~OWNER()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    bool ok = false;
    std::string data_file; // what the owner offers, or what a manager saved

  private:
    pid_t pid = -1;
};

// Some bytes that stand for a sound: the clipboard passes them on as they are.
std::string some_bytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
}

// The clipboard's connection lives as long as the process, and Xlib ends a process whose
// connection breaks: when the virtual display stops after the last test, end with the tests'
// verdict.
int display_gone(Display *)
{
    _exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
}

const auto display_gone_set = XSetIOErrorHandler(display_gone);

TEST(ClipClipboard, OwnersGoodAndBadGiveAnAnswerWithinTheWait)
{
    const std::string host = [] {
        char name[256] = "";
        gethostname(name, sizeof(name) - 1);
        return std::string(name);
    }();
    struct CASE {
        const char *mode;
        std::string data;
        CLIP_PASTE_KIND kind;
        const char *reason; // a part of the refusal's line
    };
    const std::string sound = some_bytes(100000);
    const CASE cases[]      = {
             {"silent", "", CLIP_PASTE_REFUSED, "did not answer"},
             {"slow", sound, CLIP_PASTE_REFUSED, "did not answer"},
             {"bad_targets", "", CLIP_PASTE_REFUSED, "unreadable"},
             {"incr_cut", "", CLIP_PASTE_REFUSED, "did not answer"},
             {"incr_huge", "", CLIP_PASTE_REFUSED, "more than 1 GiB"},
             {"incr_endless", "", CLIP_PASTE_REFUSED, "did not answer"},
             {"wav", sound, CLIP_PASTE_SOUND, ""},
             {"uri_list",
              "# "
                   "copied\r\nfile:///tmp/a%20b.wav\r\nhttp://example.com/c.wav\r\nfile://elsewhere/d.wav\r\n"
                   "file://localhost/tmp/%C3%A4.flac\r\nfile://" +
                  host + "/tmp/e.ogg\r\n",
              CLIP_PASTE_FILES, ""},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.mode);
        OWNER owner(c.mode, c.data);
        ASSERT_TRUE(owner.ok);
        const auto start     = test_clock::now();
        const CLIP_PASTE got = clip_clipboard_get();
        const auto waited    = test_clock::now() - start;
        EXPECT_LT(waited, std::chrono::milliseconds(CLIP_CLIPBOARD_WAIT_MS + 500));
        EXPECT_EQ(got.kind, c.kind) << got.reason;
        EXPECT_NE(got.reason.find(c.reason), std::string::npos) << got.reason;
        EXPECT_EQ(got.reason.find('\n'), std::string::npos);
        if (c.kind == CLIP_PASTE_SOUND) {
            EXPECT_TRUE(got.sound == sound);
        }
        if (c.kind == CLIP_PASTE_FILES) {
            EXPECT_EQ(got.paths,
                      (std::vector<std::string>{"/tmp/a b.wav", "/tmp/ä.flac", "/tmp/e.ogg"}));
        }
    }
}

TEST(ClipClipboard, OffersTheClipAsWavToOtherPrograms)
{
    // Larger than one request may carry, so it goes in INCR pieces.
    const std::string wav = some_bytes(3 << 20);
    ASSERT_TRUE(clip_clipboard_set(wav));
    const std::string folder = make_temp_dir("tarvo-offer");
    for (const char *type : {"audio/x-wav", "audio/wav"}) {
        SCOPED_TRACE(type);
        const std::string out = folder + "/out";
        EXPECT_TRUE(poll_until([&] {
            return run_command(std::string("timeout 5 xclip -selection clipboard -t ") + type +
                               " -o > '" + out + "'") == 0 &&
                   read_file(out) == wav;
        }));
    }
    ASSERT_EQ(run_command("timeout 5 xclip -selection clipboard -t TARGETS -o > '" + folder +
                          "/targets'"),
              0);
    const std::string targets = read_file(folder + "/targets");
    EXPECT_NE(targets.find("audio/x-wav"), std::string::npos) << targets;
    EXPECT_NE(targets.find("audio/wav"), std::string::npos) << targets;
    EXPECT_EQ(targets.find("UTF8_STRING"), std::string::npos) << targets;
}

// At exit the editor hands what it offers to a clipboard manager, which then has it whole.
TEST(ClipClipboard, HandsTheClipToAClipboardManagerAtExit)
{
    OWNER manager("manager");
    ASSERT_TRUE(manager.ok);
    const std::string wav = some_bytes(50000);
    ASSERT_TRUE(clip_clipboard_set(wav));
    clipboard_hand_over();
    EXPECT_TRUE(read_file(manager.data_file) == wav);
}

} // namespace
