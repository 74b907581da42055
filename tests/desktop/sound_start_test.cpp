// Sound start-up in the real editor's start-up, with an ALSA device that captures to a file
// and with no sound device at all. The sound_probe starts as the editor does and reports the
// sound library's state after start-up and after a second call of sound_start.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>

#include "harness.h"

namespace {

using desktop::App;
using desktop::poll_until;

// What the probe reported: its lines of name=value.
using Report = std::map<std::string, std::string>;

// Starts the probe, with or without the capture device, and waits for both of its reports.
std::unique_ptr<App> start_probe(bool sound_capture)
{
    desktop::Options options;
    options.program       = desktop::probe_path("sound_probe");
    options.sound_capture = sound_capture;
    auto app              = App::start(options);
    if (app && !poll_until([&] {
            return app->stdout_text().find("report second\n") != std::string::npos &&
                   app->stdout_text().rfind("end\n") > app->stdout_text().find("report second\n");
        }))
        return nullptr;
    return app;
}

// The report of the given name, parsed; empty when it is missing.
Report report(const App &app, const std::string &name)
{
    Report fields;
    const std::string out = app.stdout_text();
    size_t at             = out.find("report " + name + "\n");
    if (at == std::string::npos) return fields;
    at = out.find('\n', at) + 1;
    while (at < out.size()) {
        const size_t end       = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        if (line == "end" || end == std::string::npos) break;
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
    return fields;
}

// Whether the file exists.
bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Presses a key in the probe's window and expects it to end normally.
void finish(App &app)
{
    app.keys("Return");
    EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
}

TEST(SoundStart, WithASoundDeviceSoundComesUpWithTheModuleExtensions)
{
    auto app = start_probe(true);
    ASSERT_TRUE(app);
    const Report first = report(*app, "first");

    EXPECT_EQ(first.at("result"), "1");
    EXPECT_EQ(first.at("silent_sample"), "bits=8 stereo=0 freq=11025 len=1 data=128");
    const bool midi = first.at("midi_available") == "1";
    EXPECT_EQ(first.at("extensions"), midi ? "s3m,xm,it,mod,mid" : "s3m,xm,it,mod");
    EXPECT_EQ(first.at("extension_count"), midi ? "5" : "4");

    // ALSA's default device was opened: the capture file exists.
    EXPECT_TRUE(poll_until([&] { return exists(app->capture_path()); }));
    finish(*app);
}

TEST(SoundStart, ASecondCallAfterSuccessReturnsOneAndChangesNothing)
{
    auto app = start_probe(true);
    ASSERT_TRUE(app);
    const Report first  = report(*app, "first");
    const Report second = report(*app, "second");

    ASSERT_EQ(first.at("result"), "1");
    EXPECT_EQ(second, first); // the same placeholder at the same address, no extension twice
    finish(*app);
}

TEST(SoundStart, WithoutASoundDeviceTheEditorStartsSilently)
{
    auto app = start_probe(false);
    ASSERT_TRUE(app); // the window came up: start-up went on without sound
    const Report first  = report(*app, "first");
    const Report second = report(*app, "second");

    EXPECT_EQ(first.at("result"), "0");
    EXPECT_EQ(first.at("silent_sample"), "none");
    EXPECT_EQ(first.at("extensions"), "");
    EXPECT_EQ(first.at("extension_count"), "0");

    // A later call tries again, fails again and still makes nothing.
    EXPECT_EQ(second, first);
    EXPECT_FALSE(exists(app->capture_path()));
    finish(*app);
}

} // namespace
