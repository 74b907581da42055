// levels, normalize and trim through the tool's executable: loudness against ffmpeg's ebur128
// filter on the same clips resampled exactly to 48 kHz (by sox), and true peak against it on
// the clips themselves; the flags and exit statuses that gate a pack, and the round trips of
// normalize and trim.
#include <allegro.h>
#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "commentary_streams.h"
#include "temp_folder.h"
#include "tool_run.h"

namespace {

using json = nlohmann::json;

// Destroys a commentary at the end of a test.
struct CommentaryDeleter {
    // std::unique_ptr skips the deleter when it holds null, so a failed commentary_load never
    // reaches commentary_destroy.
    void operator()(COMMENTARY *c) const { commentary_destroy(c); }
};
using CommentaryPtr = std::unique_ptr<COMMENTARY, CommentaryDeleter>;

// ffmpeg's integrated loudness and true peak (dBTP) of a sound file, from the ebur128 filter's
// last report in its metadata, which carries three decimals.
bool ffmpeg_levels(const std::string &folder, const std::string &file, double *lufs, double *dbtp)
{
    // The ebur128 filter with metadata=1 attaches its running measurements to each audio frame,
    // and ametadata prints them into the file .r128 in the folder. The audio itself goes to the
    // null muxer. A nonzero shell status makes the whole call false before any file is read.
    if (shell(folder, "ffmpeg -nostdin -nostats -hide_banner -loglevel error -i " + quoted(file) +
                          " -af ebur128=peak=true:metadata=1,ametadata=mode=print:file=.r128 "
                          "-f null -") != 0)
        return false;
    // The file holds one report per frame, and each report repeats the same keys.
    const std::string text = file_text(folder + "/.r128");
    // rfind finds the last report, which covers the whole clip. std::stod reads the number that
    // follows the '=' and stops at the end of that number.
    auto last              = [&](const std::string &key, double *value) {
        const size_t at = text.rfind(key + "=");
        if (at == std::string::npos) return false;
        *value = std::stod(text.substr(at + key.size() + 1));
        return true;
    };
    double peak = 0;
    // Integrated loudness is written straight into *lufs. The true peak is linear and needs
    // converting first.
    if (!last("lavfi.r128.I", lufs) || !last("lavfi.r128.true_peak", &peak)) return false;
    *dbtp = 20 * std::log10(peak);
    return true;
}

// The clip entries of levels --json of file.
json levels_of(const std::string &folder, const std::string &file, int *status = nullptr)
{
    // Runs the tool's levels command in the folder. The exit status is passed back only when the
    // caller asks for it.
    const ToolRun r = tool(folder, {"levels", file, "--json"});
    if (status) *status = r.status;
    // Parsing with exceptions off turns output that is not JSON into a discarded value instead of
    // a throw. That is why the tests check is_object or the sizes before they index into it.
    return json::parse(r.out, nullptr, false);
}

// Makes a commentary file with the given sounds added to one event each, in order.
void make_pack(const TempFolder &dir, const std::string &file,
               const std::vector<std::pair<int, std::string>> &sounds)
{
    // An ASSERT inside a void helper returns only from the helper. The calling test goes on, and
    // its later checks fail instead.
    ASSERT_EQ(tool(dir.path(), {"new", file}).status, 0);
    for (const auto &[event, sound] : sounds) {
        // The event is passed as its number. Each call appends the sound as that event's next
        // clip, so clip order follows the order of the vector.
        const ToolRun r = tool(dir.path(), {"add", file, std::to_string(event), sound});
        ASSERT_EQ(r.status, 0) << sound << ": " << r.err;
    }
}

} // namespace

// The clips span rates from 11025 to 48000 Hz, 8 and 16 bits, mono and stereo, lengths from 0.5 to
// 30 s, and a very quiet one. All of them sit on event 1, so clip i of the report is case i.
TEST(Levels, LoudnessAndTruePeakAgreeWithFfmpeg)
{
    struct Case {
        const char *file;
        const char *make; // shell command that makes it
    };
    // sox -R runs in repeatable mode, so the noise clips come out the same on each run.
    const Case cases[] = {
        {"speech.wav", "espeak-ng -w speech.wav 'Straight into the water, what a shame.'"},
        {"speech-stereo.wav", "sox -R speech.wav -c 2 speech-stereo.wav remix 1 1v0.5"},
        {"tone.wav", "sox -R -n -r 44100 -b 16 -c 2 tone.wav synth 3 sine 997 vol 0.5"},
        {"noise8.wav", "sox -R -n -r 22050 -b 8 -c 1 noise8.wav synth 2 whitenoise vol 0.3"},
        {"pink30.wav", "sox -R -n -r 48000 -b 16 -c 1 pink30.wav synth 30 pinknoise vol 0.4"},
        {"half.wav", "sox -R -n -r 44100 -b 16 -c 1 half.wav synth 0.5 sine 440 vol 0.7"},
        {"stereo8.wav", "sox -R -n -r 11025 -b 8 -c 2 stereo8.wav synth 1.5 sine 300 brownnoise"},
        {"quiet.wav", "sox -R -n -r 32000 -b 16 -c 1 quiet.wav synth 4 pinknoise vol 0.01"},
    };
    TempFolder dir;
    std::vector<std::pair<int, std::string>> sounds;
    for (const Case &c : cases) {
        // sox's warnings go to /dev/null. Only its exit status decides.
        ASSERT_EQ(shell(dir.path(), std::string(c.make) + " 2>/dev/null"), 0) << c.file;
        sounds.push_back({1, c.file});
    }
    make_pack(dir, "x.tc", sounds);
    const json doc = levels_of(dir.path(), "x.tc");
    ASSERT_TRUE(doc.is_object());
    // One clip is reported per case, in the order added.
    ASSERT_EQ(doc["clips"].size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        // ffmpeg's own resampling to its 48 kHz filters is not exact; sox's is.
        const std::string file = cases[i].file, at_48k = file + ".48k.wav";
        // rate -v is sox's very-high-quality resampler. Writing 32-bit float keeps any overshoot
        // from clipping.
        ASSERT_EQ(shell(dir.path(),
                        "sox -R " + file + " -e floating-point -b 32 " + at_48k + " rate -v 48000"),
                  0);
        // Loudness comes from the 48 kHz copy and true peak from the clip at its own rate. unused
        // collects the value that is not wanted from each call.
        double lufs = 0, dbtp = 0, unused = 0;
        ASSERT_TRUE(ffmpeg_levels(dir.path(), at_48k, &lufs, &unused)) << file;
        ASSERT_TRUE(ffmpeg_levels(dir.path(), file, &unused, &dbtp)) << file;
        const json &clip = doc["clips"][i];
        // Loudness must agree within 0.1 LU. True peak gets 0.5 dB, since the two measure it in
        // different ways.
        EXPECT_NEAR(clip["integrated_lufs"].get<double>(), lufs, 0.1) << cases[i].file;
        EXPECT_NEAR(clip["true_peak_dbtp"].get<double>(), dbtp, 0.5) << cases[i].file;
        // half.wav lasts 0.5 s and must not count as short. The 0.2 s blip in the next test must
        // count as short.
        EXPECT_FALSE(clip["short"].get<bool>()) << cases[i].file;
    }
}

TEST(Levels, FlagsAndExitStatusesGateAPack)
{
    TempFolder dir;
    // a, b and c lie within about 1 dB of each other (vol 0.22 is +0.83 dB, 0.18 is -0.92 dB).
    // loud.wav at vol 0.8 is 20·log10(4) ≈ 12 dB above a. The clipped tone at vol 2 makes sox
    // warn, so that warning is silenced. late.wav is a.wav with 0.8 s of silence before it and 0.1
    // s after it.
    ASSERT_EQ(
        shell(dir.path(),
              "sox -R -n -r 22050 -b 16 -c 1 a.wav synth 2 pinknoise vol 0.2 && "
              "sox -R -n -r 22050 -b 16 -c 1 b.wav synth 2 pinknoise vol 0.22 && "
              "sox -R -n -r 22050 -b 16 -c 1 c.wav synth 2 pinknoise vol 0.18 && "
              "sox -R -n -r 22050 -b 16 -c 1 loud.wav synth 2 pinknoise vol 0.8 && "
              "sox -R -n -r 22050 -b 16 -c 1 clipped.wav synth 2 sine 200 vol 2 2>/dev/null && "
              "sox -R a.wav late.wav pad 0.8 0.1 && "
              "sox -R -n -r 22050 -b 16 -c 1 blip.wav synth 0.2 sine 500 vol 0.2 && "
              "sox -R -n -r 22050 -b 16 -c 1 silent.wav trim 0 1"),
        0);
    // The report's clip indices are 0–2 for event 1, 3–4 for event 2 (loud.wav is 4), then 5
    // clipped, 6 late, 7 blip and 8 silent.
    make_pack(dir, "x.tc",
              {{1, "a.wav"},
               {1, "b.wav"},
               {1, "c.wav"},
               {2, "a.wav"},
               {2, "loud.wav"},
               {3, "clipped.wav"},
               {4, "late.wav"},
               {5, "blip.wav"},
               {6, "silent.wav"}});
    int status     = 0;
    const json doc = levels_of(dir.path(), "x.tc", &status);
    // Any flag in the selection makes levels exit 1.
    EXPECT_EQ(status, 1);
    auto flags_of = [&](size_t i) {
        std::vector<std::string> flags;
        for (const json &f : doc["clips"][i]["flags"])
            flags.push_back(f);
        return flags;
    };
    const std::vector<std::string> none;
    EXPECT_EQ(flags_of(0), none);
    // loud.wav is flagged only as an outlier. Its level is fine on every other measure.
    EXPECT_EQ(flags_of(4), (std::vector<std::string>{"outlier"}));
    const std::vector<std::string> clipped = flags_of(5);
    // The clipped tone must carry at least these two flags. Other flags may come with them.
    EXPECT_NE(std::find(clipped.begin(), clipped.end(), "clipping"), clipped.end());
    EXPECT_NE(std::find(clipped.begin(), clipped.end(), "true_peak"), clipped.end());
    // At vol 2, the greater part of the 44100 samples of a 200 Hz sine lie past full scale.
    EXPECT_GT(doc["clips"][5]["clipped_samples"].get<long>(), 1000);
    EXPECT_EQ(flags_of(6), (std::vector<std::string>{"leading_silence"}));
    // The measured silence matches late.wav's pads, 800 ms and 100 ms, within 5 ms.
    EXPECT_NEAR(doc["clips"][6]["leading_silence_ms"].get<double>(), 800, 5);
    EXPECT_NEAR(doc["clips"][6]["trailing_silence_ms"].get<double>(), 100, 5);
    EXPECT_TRUE(doc["clips"][7]["short"].get<bool>());
    // An all-zero clip gets exactly these three flags in this order, and its integrated loudness
    // is null.
    EXPECT_EQ(flags_of(8),
              (std::vector<std::string>{"silent", "leading_silence", "trailing_silence"}));
    EXPECT_TRUE(doc["clips"][8]["integrated_lufs"].is_null());
    bool loud_listed = false;
    // No clip of event 1 is far enough from the others to be listed. The loud clip must show up as
    // clip 2 of finish-better, so clips are numbered from 1 within their event.
    for (const json &o : doc["outliers"]) {
        EXPECT_NE(o["event"], "finish-good") << o.dump();
        loud_listed = loud_listed || (o["event"] == "finish-better" && o["clip"] == 2);
    }
    EXPECT_TRUE(loud_listed) << doc["outliers"].dump();
    // Medians are reported for each event and for the file as a whole.
    EXPECT_TRUE(doc["medians"]["events"].contains("finish-good"));
    EXPECT_FALSE(doc["medians"]["file"].is_null());

    struct Case {
        std::vector<std::string> args;
        int status;
        const char *out, *err;
    };
    // A selection is an event by number or name, optionally followed by clip numbers. It narrows
    // both the report and the exit status, so event 1 alone exits 0 in a flagged file. A tolerance
    // of 0.1 LU makes b and c outliers of their own event. A silence threshold of -1 dBFS counts
    // nearly all of a as silence. A bad event exits 2, while a bad clip or a missing file exits 1.
    const Case cases[] = {
        {{"levels", "x.tc", "1"}, 0, "x.tc: nothing flagged", ""},
        {{"levels", "x.tc", "finish-good", "2", "3"}, 0, "nothing flagged", ""},
        {{"levels", "x.tc", "1", "--tolerance", "0.1"}, 1, "outlier: finish-good", ""},
        {{"levels", "x.tc", "3"}, 1, "clipping", ""},
        {{"levels", "x.tc", "1", "--silence", "-1"}, 1, "leading_silence,trailing_silence", ""},
        {{"levels", "x.tc"}, 1, "x.tc: flagged", ""},
        {{"levels", "x.tc", "11"}, 2, "", "11: no such event"},
        {{"levels", "x.tc", "1", "9"}, 1, "", "Finish Good has 3 clips; there is no Voice 9"},
        {{"levels", "missing.tc"}, 1, "", "missing.tc: No such file or directory"},
    };
    // An empty expected string is always found at position 0, so those cases check nothing on that
    // stream.
    for (const Case &c : cases) {
        const ToolRun r = tool(dir.path(), c.args);
        std::string line;
        for (const std::string &a : c.args)
            line += a + " ";
        // The joined arguments label any failure.
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << line << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << line << "\n" << r.err;
    }
}

TEST(Levels, NormalizeEvensAPackWhoseClipsLie12DbApart)
{
    TempFolder dir;
    // Speech, noise and tones made 12 dB apart; an 8-bit and a stereo clip among them.
    ASSERT_EQ(shell(dir.path(),
                    "espeak-ng -w v.wav 'What a shot, right on the green' && "
                    "sox -R v.wav v-12.wav vol 0.25 && "
                    "sox -R -n -r 22050 -b 8 -c 1 n8.wav synth 2 pinknoise vol 0.2 && "
                    "sox -R -n -r 44100 -b 16 -c 2 s.wav synth 1.5 pinknoise vol 0.05 && "
                    "sox -R -n -r 44100 -b 16 -c 1 t.wav synth 1 sine 700 vol 0.0125 && "
                    "sox -R -n -r 22050 -b 16 -c 1 silent.wav trim 0 1"),
              0);
    make_pack(dir, "x.tc",
              {{1, "v.wav"},
               {1, "v-12.wav"},
               {2, "n8.wav"},
               {3, "s.wav"},
               {4, "t.wav"},
               {5, "silent.wav"}});
    int status        = 0;
    // v-12 at vol 0.25 sits about 12 dB below v, and the tone is quieter still. That yields at
    // least two outliers before normalizing.
    const json before = levels_of(dir.path(), "x.tc", &status);
    EXPECT_EQ(status, 1);
    EXPECT_GE(before["outliers"].size(), 2u);

    // A dry run prints the plan and changes no byte.
    const Bytes bytes = file_bytes(dir / "x.tc");
    ToolRun r         = tool(dir.path(), {"normalize", "x.tc", "--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("dry run: nothing written"), std::string::npos) << r.out;
    EXPECT_EQ(file_bytes(dir / "x.tc"), bytes);

    r = tool(dir.path(), {"normalize", "x.tc"});
    ASSERT_EQ(r.status, 0) << r.err;
    // finish-poor is event 5, whose one clip is silent. Normalize reports it and leaves it alone,
    // yet exits 0.
    EXPECT_NE(r.out.find("finish-poor 1: silent; left alone"), std::string::npos) << r.out;

    const json after = levels_of(dir.path(), "x.tc", &status);
    EXPECT_EQ(status, 1) << "the silent clip stays flagged";
    ASSERT_EQ(after["clips"].size(), before["clips"].size());
    for (size_t i = 0; i < after["clips"].size(); i++) {
        const json &a = after["clips"][i];
        // The silent clip has no loudness to check.
        if (a["integrated_lufs"].is_null()) continue;
        // At the target, or below it where normalize said the ceiling stopped the gain.
        const std::string label =
            a["event"].get<std::string>() + " " + std::to_string(a["clip"].get<int>()) + ":";
        const size_t line = r.out.find(label);
        // The line runs from the label to the next newline. If there is no newline, substr takes
        // the rest of the output. Only a line that says "under target" excuses a clip from
        // reaching -16 LUFS.
        const bool stopped =
            line != std::string::npos &&
            r.out.substr(line, r.out.find('\n', line) - line).find("under target") !=
                std::string::npos;
        // These checks expect a target of -16 LUFS and a ceiling of -1 dBTP when no options are
        // given.
        if (stopped)
            EXPECT_LT(a["integrated_lufs"].get<double>(), -16) << i;
        else
            EXPECT_NEAR(a["integrated_lufs"].get<double>(), -16, 0.2) << i;
        EXPECT_LE(a["true_peak_dbtp"].get<double>(), -1) << i;
        EXPECT_TRUE(a["flags"].empty()) << i << ": " << a["flags"].dump();
    }
    EXPECT_TRUE(after["outliers"].empty());
    // The lengths and layouts stay; an 8-bit clip stays 8-bit.
    const json listed = json::parse(tool(dir.path(), {"list", "x.tc", "--json"}).out);
    EXPECT_EQ(listed["events"][1]["clips"][0]["bits"], 8);
    EXPECT_EQ(listed["events"][2]["clips"][0]["channels"], 2);
    EXPECT_EQ(listed["events"][2]["clips"][0]["frames"], 66150);
}

TEST(Levels, NormalizeStopsAtTheTruePeakCeilingAndWorksOnTheSelection)
{
    TempFolder dir;
    // A quiet tone with one loud burst: its peak stands far above its loudness.
    ASSERT_EQ(shell(dir.path(),
                    "sox -R -n -r 22050 -b 16 -c 1 hum.wav synth 2 sine 1000 vol 0.01 && "
                    "sox -R -n -r 22050 -b 16 -c 1 burst.wav synth 0.01 sine 1000 vol 0.5 && "
                    "sox -R hum.wav burst.wav hum.wav spiky.wav && "
                    "sox -R -n -r 22050 -b 16 -c 1 q.wav synth 2 pinknoise vol 0.05"),
              0);
    make_pack(dir, "x.tc", {{1, "spiky.wav"}, {1, "q.wav"}, {2, "q.wav"}});
    // Only event 1, clip 1 is selected, with a ceiling of -3 dBTP. The burst reaches that ceiling
    // long before the hum reaches the target.
    ToolRun r = tool(dir.path(), {"normalize", "x.tc", "1", "1", "--true-peak", "-3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("finish-good 1:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(under target: the true peak stops it)"), std::string::npos) << r.out;
    // The unselected second clip of the event is not even mentioned.
    EXPECT_EQ(r.out.find("finish-good 2"), std::string::npos) << r.out;
    const json doc = levels_of(dir.path(), "x.tc");
    // The gain is set by the peak, which lands on the ceiling within 0.1 dB. Loudness is left
    // below -20 LUFS.
    EXPECT_NEAR(doc["clips"][0]["true_peak_dbtp"].get<double>(), -3, 0.1);
    EXPECT_LT(doc["clips"][0]["integrated_lufs"].get<double>(), -20);
    // Clips outside the selection keep their bytes: both q clips read the same still.
    EXPECT_EQ(doc["clips"][1]["integrated_lufs"], doc["clips"][2]["integrated_lufs"]);

    for (const auto &args : std::vector<std::vector<std::string>>{
             {"normalize", "x.tc", "12"}, {"trim", "x.tc", "no-such-event"}}) {
        // An event number past the last one and an unknown event name are both usage errors,
        // exiting 2.
        r = tool(dir.path(), args);
        EXPECT_EQ(r.status, 2) << args[0];
    }
    // Event 2 has one clip, so clip 4 is an error about the selection, exiting 1.
    r = tool(dir.path(), {"normalize", "x.tc", "2", "4"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Finish Better has 1 clips; there is no Voice 4"), std::string::npos)
        << r.err;
}

TEST(Levels, TrimCutsTheSilenceKeepsAMarginAndMakesNoClick)
{
    TempFolder dir;
    // padded.wav has 1 s of silence before the 1 s tone and 0.5 s after it. st.wav is stereo, with
    // 0.2 s before and 0.3 s after.
    ASSERT_EQ(shell(dir.path(),
                    "sox -R -n -r 22050 -b 16 -c 1 tone.wav synth 1 sine 440 vol 0.5 && "
                    "sox -R tone.wav padded.wav pad 1 0.5 && "
                    "sox -R -n -r 22050 -b 16 -c 2 st.wav synth 1 sine 440 vol 0.5 pad 0.2 0.3 && "
                    "sox -R -n -r 22050 -b 16 -c 1 silent.wav trim 0 1"),
              0);
    make_pack(dir, "x.tc", {{1, "padded.wav"}, {1, "tone.wav"}, {2, "st.wav"}, {3, "silent.wav"}});

    const Bytes bytes = file_bytes(dir / "x.tc");
    // The dry run names the cut: 1000 ms and 500 ms of silence less a 30 ms margin at each end.
    ToolRun r         = tool(dir.path(), {"trim", "x.tc", "--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("finish-good 1: cut 970 ms at the start and 470 ms at the end"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(file_bytes(dir / "x.tc"), bytes);

    r = tool(dir.path(), {"trim", "x.tc"});
    ASSERT_EQ(r.status, 0) << r.err;
    // tone.wav starts and ends on sound, so nothing is cut from it. The silent clip of
    // finish-great is skipped.
    EXPECT_NE(r.out.find("finish-good 2: nothing to cut"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("finish-great 1: silent; left alone"), std::string::npos) << r.out;

    // Clips 0 (padded) and 2 (stereo) keep about 30 ms of silence at each end after trimming.
    const json doc = levels_of(dir.path(), "x.tc");
    for (size_t i : {0u, 2u}) {
        EXPECT_NEAR(doc["clips"][i]["leading_silence_ms"].get<double>(), 30, 1) << i;
        EXPECT_NEAR(doc["clips"][i]["trailing_silence_ms"].get<double>(), 30, 1) << i;
    }
    CommentaryPtr loaded(commentary_load((dir / "x.tc").c_str()));
    ASSERT_NE(loaded.get(), nullptr);
    // 30 ms at 22050 Hz is 661.5 samples, kept as 662 at each end around the 22050-sample tone.
    // events[2] is the silent clip, which stays the full 22050 samples.
    EXPECT_EQ(loaded->events[0].voices[0].sample->len, 22050u + 2 * 662u);
    EXPECT_EQ(loaded->events[0].voices[1].sample->len, 22050u);
    EXPECT_EQ(loaded->events[2].voices[0].sample->len, 22050u);

    // A cut on sound fades in and out: no value jumps at either end.
    ASSERT_EQ(shell(dir.path(), "sox -R -n -r 22050 -b 16 -c 1 hum.wav synth 2 sine 100 vol 0.8"),
              0);
    make_pack(dir, "y.tc", {{1, "hum.wav"}});
    // At -2 dBFS, only the crests of the 0.8-amplitude sine count as sound. With no margin kept,
    // both cuts fall on sound.
    r = tool(dir.path(), {"trim", "y.tc", "--silence", "-2", "--keep", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    CommentaryPtr hum(commentary_load((dir / "y.tc").c_str()));
    ASSERT_NE(hum.get(), nullptr);
    const SAMPLE *spl = hum->events[0].voices[0].sample;
    ASSERT_GT(spl->len, 200u);
    // The 16-bit data is read as unsigned with 32768 as zero. Each end must lie within 200 of
    // zero, so a fade has brought the cut down.
    const auto *v = static_cast<const unsigned short *>(spl->data);
    EXPECT_LE(std::abs(v[0] - 32768), 200);
    EXPECT_LE(std::abs(v[spl->len - 1] - 32768), 200);
}

TEST(Levels, AFileThatDoesNotReadWholeIsNeitherNormalizedNorTrimmed)
{
    TempFolder dir;
    // Two sounds follow the stream's head. The first is a full wav image, and the second is cut to
    // its first 100 bytes, so the stream ends inside a sound.
    Bytes cut = stream_head();
    put32(cut, 10);
    put32(cut, 2);
    const Bytes image = wav_image(Bytes(5000, 200));
    cut.push_back(1);
    cut.insert(cut.end(), image.begin(), image.end());
    cut.push_back(1);
    cut.insert(cut.end(), image.begin(), image.begin() + 100);
    pack(dir / "x.tc", cut);
    const Bytes bytes = file_bytes(dir / "x.tc");
    // Both commands refuse the file with status 1, name it in their error output, and leave its
    // bytes unchanged.
    for (const char *command : {"normalize", "trim"}) {
        const ToolRun r = tool(dir.path(), {command, "x.tc"});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.err.find("x.tc: does not read whole"), std::string::npos) << r.err;
        EXPECT_EQ(file_bytes(dir / "x.tc"), bytes) << command;
    }
    // levels reads it as the editor would, as list does, and flags it as partial.
    const ToolRun r = tool(dir.path(), {"levels", "x.tc"});
    EXPECT_NE(r.out.find("finish-good"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("x.tc: partial: "), std::string::npos) << r.out;
}

TEST(Levels, APackThatDoesNotReadWholeIsFlaggedPartialWithCheckReasons)
{
    TempFolder dir;
    ASSERT_EQ(shell(dir.path(), "sox -R -n -r 22050 -b 16 -c 1 a.wav synth 1 pinknoise vol 0.2"),
              0);
    make_pack(dir, "x.tc", {{1, "a.wav"}, {2, "a.wav"}});
    const Bytes whole = file_bytes(dir / "x.tc");
    // The truncated copies cover a cut inside the head, one halfway through, and one that lacks
    // only the last byte.
    for (const size_t size : {size_t{100}, whole.size() / 2, whole.size() - 1}) {
        ASSERT_EQ(shell(dir.path(), "head -c " + std::to_string(size) + " x.tc > cut.tc"), 0);
        // The reasons are the lines check gives before "does not read whole".
        const ToolRun check = tool(dir.path(), {"check", "cut.tc"});
        ASSERT_EQ(check.status, 1) << size << "\n" << check.out;
        std::vector<std::string> reasons;
        // This splits check's output into lines. When the last line has no newline, the cursor
        // jumps to the end so the loop stops.
        for (size_t at = 0; at < check.out.size();) {
            const size_t end       = check.out.find('\n', at);
            const std::string line = check.out.substr(at, end - at);
            at                     = end == std::string::npos ? check.out.size() : end + 1;
            // rfind with position 0 tests for a prefix. Everything check prints other than the
            // summary line and notes is a reason, kept without its "cut.tc: " prefix.
            if (line != "cut.tc: does not read whole" && line.rfind("cut.tc: note: ", 0) != 0)
                reasons.push_back(line.substr(std::string("cut.tc: ").size()));
        }
        ASSERT_FALSE(reasons.empty()) << check.out;

        const ToolRun text = tool(dir.path(), {"levels", "cut.tc"});
        EXPECT_EQ(text.status, 1) << size << "\n" << text.out;
        // Each reason must appear as its own "partial:" line in levels' text output.
        for (const std::string &reason : reasons)
            EXPECT_NE(text.out.find("cut.tc: partial: " + reason + "\n"), std::string::npos)
                << size << "\n"
                << text.out;
        EXPECT_NE(text.out.find("cut.tc: flagged"), std::string::npos) << text.out;

        int status     = 0;
        const json doc = levels_of(dir.path(), "cut.tc", &status);
        EXPECT_EQ(status, 1);
        // The JSON's partial list holds the same reasons in the same order as check gives them.
        EXPECT_EQ(doc["partial"], json(reasons)) << doc.dump();
        EXPECT_TRUE(doc["flagged"].get<bool>());
    }
    // The whole pack is not partial.
    int status     = 0;
    const json doc = levels_of(dir.path(), "x.tc", &status);
    // The uncut pack has no partial reasons and, here, nothing flagged.
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(doc["partial"].empty());
}

TEST(Levels, EveryRateReadsAsTheSameSoundAt48kHz)
{
    // A tone at -6 dBFS stored at each rate, next to the same tone at 48 kHz (a tone resampled
    // exactly is the tone itself). 200 Hz, about -9.99 LUFS, where the rate holds it; a tone
    // at a fifth of the rate below that.
    struct Case {
        int rate, tone;
    };
    // Below 1000 Hz the tone is a fifth of the rate (50 → 10 Hz). From 1000 Hz up it is 200 Hz.
    const Case cases[] = {{50, 10},     {100, 20},    {400, 80},    {1000, 200},   {2000, 200},
                          {3350, 200},  {4000, 200},  {8000, 200},  {11025, 200},  {22050, 200},
                          {44100, 200}, {48000, 200}, {96000, 200}, {192000, 200}, {768000, 200}};
    TempFolder dir;
    std::vector<std::pair<int, std::string>> sounds;
    // Starting the command with true lets each sox command be added with a leading " && ".
    std::string make = "true";
    for (const Case &c : cases)
        for (const int rate : {c.rate, 48000}) {
            const std::string name = "t" + std::to_string(c.rate) + "-" + std::to_string(rate);
            // vol 0.501187 is 10^(-6/20), that is -6 dBFS. Each case yields two adjacent clips,
            // one at its own rate and one at 48 kHz, so they sit at 2i and 2i+1.
            make += " && sox -R -n -r " + std::to_string(rate) + " -b 16 -c 1 " + name +
                    ".wav synth 1.5 sine " + std::to_string(c.tone) + " vol 0.501187";
            sounds.push_back({1, name + ".wav"});
        }
    ASSERT_EQ(shell(dir.path(), make), 0);
    make_pack(dir, "x.tc", sounds);
    const json doc = levels_of(dir.path(), "x.tc");
    ASSERT_EQ(doc["clips"].size(), 2 * std::size(cases)) << doc.dump();
    for (size_t i = 0; i < std::size(cases); i++) {
        const json &at_rate = doc["clips"][2 * i]["integrated_lufs"];
        const json &at_48k  = doc["clips"][2 * i + 1]["integrated_lufs"];
        ASSERT_TRUE(at_rate.is_number() && at_48k.is_number()) << cases[i].rate;
        // The loudness at any rate must match the 48 kHz copy within 0.1 LU.
        EXPECT_NEAR(at_rate.get<double>(), at_48k.get<double>(), 0.1) << cases[i].rate;
        if (cases[i].tone == 200) {
            EXPECT_NEAR(at_rate.get<double>(), -9.99, 0.1) << cases[i].rate;
        }
    }
}

TEST(Levels, EveryNumericOptionHasARange)
{
    TempFolder dir;
    ASSERT_EQ(shell(dir.path(), "sox -R -n -r 22050 -b 16 -c 1 a.wav synth 1 pinknoise vol 0.2"),
              0);
    make_pack(dir, "x.tc", {{1, "a.wav"}});
    const Bytes bytes = file_bytes(dir / "x.tc");
    struct Case {
        const char *command, *option, *range;
    };
    // The message for each option must name its range in exactly this text.
    const Case options[] = {
        {"levels", "--silence", "from -120 to 0 (dBFS)"},
        {"levels", "--tolerance", "from 0 to 100 (LU)"},
        {"normalize", "--target", "from -70 to 0 (LUFS)"},
        {"normalize", "--true-peak", "from -70 to 0 (dBTP)"},
        {"trim", "--silence", "from -120 to 0 (dBFS)"},
        {"trim", "--keep", "from 0 to 60000 (ms)"},
    };
    // Every value is rejected: non-finite values, values outside the range, one too large for a
    // double, an empty one, and one with trailing text. Each exits 2, names the option's range,
    // and leaves the pack unchanged.
    for (const Case &c : options)
        for (const char *value :
             {"nan", "inf", "-inf", "-200", "3", "1e6", "1e400", "-1", "", "6x"}) {
            // 3 lies inside the ranges of the counts, -1 inside those of the levels in dB.
            const bool count =
                std::string(c.option) == "--tolerance" || std::string(c.option) == "--keep";
            // 3 is outside the dB ranges, which end at 0, and -1 is outside the count ranges,
            // which start at 0. Each is skipped only where it would be accepted.
            if (std::string(value) == (count ? "3" : "-1")) continue;
            const ToolRun r        = tool(dir.path(), {c.command, "x.tc", c.option, value});
            const std::string line = std::string(c.command) + " " + c.option + " '" + value + "'";
            EXPECT_EQ(r.status, 2) << line << "\n" << r.out << r.err;
            EXPECT_NE(r.err.find(std::string(c.option) + ": takes a number " + c.range),
                      std::string::npos)
                << line << "\n"
                << r.err;
            EXPECT_EQ(file_bytes(dir / "x.tc"), bytes) << line;
        }
    // The ends of each range are taken.
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"levels", "x.tc", "--silence", "-120", "--tolerance", "0"},
             {"normalize", "x.tc", "--target", "-70", "--true-peak", "0", "--dry-run"},
             {"trim", "x.tc", "--silence", "0", "--keep", "60000", "--dry-run"}}) {
        // Accepted ends may still leave clips flagged, so levels can exit 1. The dry runs keep the
        // pack for the next command.
        EXPECT_LE(tool(dir.path(), args).status, 1) << args[0];
    }
}

TEST(Levels, NormalizeKeepsSilenceAndCeilingAndASecondPassChangesNothing)
{
    TempFolder dir;
    // Speech with half a second of digital silence at either end, at 8 and 16 bits; a quiet
    // tone with a loud burst, which the ceiling stops; a loud one that must come down.
    ASSERT_EQ(
        shell(dir.path(),
              "espeak-ng -w v.wav 'Into the bunker, what a shame' && "
              "sox -R -D v.wav -b 8 v8.wav pad 0.5 0.5 && sox -R -D v.wav -b 16 v16.wav pad 0.5 "
              "0.5 && "
              "sox -R -n -r 22050 -c 1 hum.wav synth 2 sine 1000 vol 0.01 && "
              "sox -R -n -r 22050 -c 1 burst.wav synth 0.01 sine 1000 vol 0.5 && "
              "sox -R hum.wav burst.wav hum.wav -b 8 spiky8.wav && "
              "sox -R hum.wav burst.wav hum.wav -b 16 spiky16.wav && "
              "sox -R -n -r 11025 -b 8 -c 2 loud8.wav synth 2 pinknoise vol 0.9"),
        0);
    make_pack(
        dir, "x.tc",
        {{1, "v8.wav"}, {1, "v16.wav"}, {2, "spiky8.wav"}, {2, "spiky16.wav"}, {3, "loud8.wav"}});
    const json before = levels_of(dir.path(), "x.tc");
    ToolRun r         = tool(dir.path(), {"normalize", "x.tc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const json doc = levels_of(dir.path(), "x.tc");
    ASSERT_EQ(doc["clips"].size(), 5u);
    for (const json &clip : doc["clips"]) {
        const std::string name = clip["event"].get<std::string>() + " " + clip.dump();
        // No clip is left above -1 dBTP, and none carries the true_peak flag afterwards.
        EXPECT_LE(clip["true_peak_dbtp"].get<double>(), -1) << name;
        for (const json &flag : clip["flags"])
            EXPECT_NE(flag, "true_peak") << name;
    }
    // The silence at either end stays digital silence, at 8 bits as at 16.
    for (int i : {0, 1})
        for (const char *end : {"leading_silence_ms", "trailing_silence_ms"}) {
            // Gain must not raise the padding above the silence threshold. Each end keeps at least
            // the 500 ms of padding and moves no more than 5 ms from before.
            EXPECT_GE(doc["clips"][i][end].get<double>(), 500) << i << end;
            EXPECT_NEAR(doc["clips"][i][end].get<double>(), before["clips"][i][end].get<double>(),
                        5)
                << i << end;
        }
    CommentaryPtr loaded(commentary_load((dir / "x.tc").c_str()));
    ASSERT_NE(loaded.get(), nullptr);
    const SAMPLE *v8 = loaded->events[0].voices[0].sample;
    // The first 5512 samples of the 8-bit clip must all stay 128. That is the zero of unsigned
    // 8-bit data, as 32768 is for 16 bits in the trim test.
    ASSERT_EQ(v8->bits, 8);
    for (size_t i = 0; i < 11025 / 2; i++)
        ASSERT_EQ(static_cast<const unsigned char *>(v8->data)[i], 128) << i;

    // Normalized once, a file stays as it is however often it is normalized again.
    const Bytes once = file_bytes(dir / "x.tc");
    // Passes two to four must leave the pack byte-identical to the first result, and the last pass
    // must report nothing to change.
    for (int pass = 2; pass <= 4; pass++) {
        r = tool(dir.path(), {"normalize", "x.tc"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(file_bytes(dir / "x.tc"), once) << "pass " << pass << "\n" << r.out;
    }
    EXPECT_NE(r.out.find("nothing to change"), std::string::npos) << r.out;
}

TEST(Levels, TruePeakIsWithinATenthOfADecibelOfAn8xOversampledReference)
{
    // Tones near the half rate at several rates and phases, with fades; noise; speech. The
    // reference is the sample peak of the clip resampled by sox to eight times its rate, in
    // floating point (so nothing is clipped).
    struct Case {
        int rate;
        const char *sound; // sox synth's arguments after the length
    };
    // The third sine argument is a phase shift (sox's default unit is percent). Different phases
    // put the peak between samples by different amounts.
    const Case cases[] = {
        {48000, "sine 20000 0 0"},  {48000, "sine 20000 0 10"}, {48000, "sine 20000 0 37"},
        {44100, "sine 19845 0 13"}, {44100, "sine 1000"},       {22050, "sine 9922 0 21"},
        {11025, "sine 4000 0 3"},   {8000, "sine 3600 0 7"},    {96000, "sine 20000 0 11"},
        {44100, "pinknoise"},       {44100, "whitenoise"},      {16000, "whitenoise"},
    };
    TempFolder dir;
    std::vector<std::pair<int, std::string>> sounds;
    std::string make = "espeak-ng -w speech.wav 'A birdie on the last hole'";
    for (size_t i = 0; i < std::size(cases); i++) {
        const std::string name = "c" + std::to_string(i) + ".wav";
        // Each clip is 2 s at vol 0.5 with 0.1 s fades, numbered c0, c1 and so on. Speech goes
        // last.
        make += " && sox -R -n -r " + std::to_string(cases[i].rate) + " -b 16 -c 1 " + name +
                " synth 2 " + cases[i].sound + " vol 0.5 fade 0.1 2 0.1";
        sounds.push_back({1, name});
    }
    sounds.push_back({1, "speech.wav"});
    ASSERT_EQ(shell(dir.path(), make), 0);
    make_pack(dir, "x.tc", sounds);
    const json doc = levels_of(dir.path(), "x.tc");
    ASSERT_EQ(doc["clips"].size(), sounds.size());
    for (size_t i = 0; i < sounds.size(); i++) {
        const std::string &name = sounds[i].second;
        // soxi -r gives the clip's rate, and shell arithmetic multiplies it by 8 for the
        // resampler. The fourth field of sox stats' "Pk lev dB" line is the oversampled peak,
        // saved in peak.txt.
        ASSERT_EQ(shell(dir.path(), "sox " + name + " -e floating-point -b 32 up.wav rate -v $((" +
                                        "$(soxi -r " + name + ") * 8)) && sox up.wav -n stats " +
                                        "2>&1 | grep 'Pk lev dB' | awk '{print $4}' > peak.txt"),
                  0);
        const double reference = std::stod(file_text(dir / "peak.txt"));
        // The tool's true peak must agree with that 8× reference within 0.1 dB.
        EXPECT_NEAR(doc["clips"][i]["true_peak_dbtp"].get<double>(), reference, 0.1) << name;
    }
}
