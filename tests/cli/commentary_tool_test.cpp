// tarvo-commentary through its executable: the command lines with their statuses, messages
// and results, extract and build byte for byte, check on damaged streams, and sound files of
// other formats against sox's own 16-bit conversion.
#include <allegro.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "commentary_streams.h"
#include "sound/wav_codec.h"
#include "temp_folder.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using json   = nlohmann::json;

// Destroys a commentary at the end of a test.
struct CommentaryDeleter {
    // Lets CommentaryPtr free the commentary through commentary_destroy, so a test that stops at a
    // failed ASSERT still releases it.
    void operator()(COMMENTARY *c) const { commentary_destroy(c); }
};
using CommentaryPtr = std::unique_ptr<COMMENTARY, CommentaryDeleter>;

// A sample read the way the editor's Add reads a WAV file.
SAMPLE *load_sound(const std::string &path)
{
    // Allegro's load_wav returns null for a file it cannot read, so every caller checks the result
    // with ASSERT_NE before using it.
    return load_wav(path.c_str());
}

// The values of a sample as signed numbers, channel values in order.
std::vector<int> values_of(const SAMPLE *spl)
{
    // One entry per channel value: len frames, times two for stereo. For example, 13230 stereo
    // frames give 26460 values.
    std::vector<int> v(spl->len * (spl->stereo ? 2 : 1));
    // Allegro stores sample values unsigned, with 8-bit centred on 128 and 16-bit on 32768.
    // Subtracting the centre turns silence into 0 and makes values of either width comparable as
    // signed numbers.
    for (size_t i = 0; i < v.size(); i++)
        v[i] = spl->bits == 8 ? static_cast<const unsigned char *>(spl->data)[i] - 128
                              : static_cast<const unsigned short *>(spl->data)[i] - 32768;
    return v;
}

// Whether two samples hold the same layout and values.
bool same_sound(const SAMPLE *a, const SAMPLE *b)
{
    // Stereo flags are compared through ! because any non-zero flag means stereo. The value
    // vectors are built last, so a layout mismatch returns false before any copy is made.
    return a->bits == b->bits && !a->stereo == !b->stereo && a->freq == b->freq &&
           a->len == b->len && values_of(a) == values_of(b);
}

// A new sample of the given layout whose values follow a pattern set by seed; its largest
// value sits half way to full scale (16-bit) so that its peak is -6.02 dBFS.
SAMPLE *patterned_sample(int bits, int stereo, int freq, int len, unsigned seed)
{
    SAMPLE *spl      = create_sample(bits, stereo, freq, len);
    const int values = len * (stereo ? 2 : 1);
    for (int i = 0; i < values; i++) {
        // Each value depends only on seed and position. The same arguments always give the same
        // sample, and two seeds give different ones.
        const unsigned v = (seed * 2654435761u) ^ (static_cast<unsigned>(i) * 40503u);
        // For 8 bits the byte falls anywhere in 0 to 255. For 16 bits the offset from the centre
        // stays within -8192 to 8191, a quarter of full scale, so the value set below is the
        // largest.
        if (bits == 8)
            static_cast<unsigned char *>(spl->data)[i] = static_cast<unsigned char>(v >> 7);
        else
            static_cast<unsigned short *>(spl->data)[i] =
                static_cast<unsigned short>(0x8000 + static_cast<int>((v >> 5) % 16384) - 8192);
    }
    // The first value is set to 16384 above the centre, half of 32768. Its peak is therefore
    // 20·log10(0.5) ≈ -6.0206 dBFS, which the list test expects.
    if (bits == 16) static_cast<unsigned short *>(spl->data)[0] = 0x8000 + 16384;
    return spl;
}

// The WAV image the editor writes for spl.
Bytes image_of(SAMPLE *spl, const TempFolder &dir)
{
    // save_sample_wav writes only to a path, so the image goes through a file in dir. Each call
    // overwrites that same file, and the returned bytes are what the editor writes for spl.
    save_sample_wav(spl, (dir / ".image.wav").c_str());
    return file_bytes(dir / ".image.wav");
}

// Makes the fixture sounds in folder: a spoken line, 24-bit stereo, three channels, text.
void make_fixtures(const TempFolder &dir)
{
    // ASSERT_EQ returns from this helper on the first failure and marks the test failed; the
    // calling test then goes on with the fixtures made so far.
    ASSERT_EQ(shell(dir.path(), "espeak-ng -w voice.wav 'Into the water!'"), 0);
    // stereo24.wav is 0.3 s at 44100 Hz. three.wav has three channels, which add must refuse.
    ASSERT_EQ(shell(dir.path(), "sox -n -r 44100 -b 24 -c 2 stereo24.wav synth 0.3 sine 300"), 0);
    ASSERT_EQ(shell(dir.path(), "sox -n -r 8000 -b 16 -c 3 three.wav synth 0.1 sine 200"), 0);
    // A text file with a .txt name, which add must refuse as not a sound file.
    std::ofstream(dir / "notsound.txt") << "not a sound at all\n";
}

} // namespace

TEST(CommentaryTool, CommandLinesGiveTheirStatusMessagesAndResults)
{
    TempFolder dir;
    make_fixtures(dir);
    std::vector<std::string> many_1(1, "voice.wav");
    // add64 and add65 are add commands for event 1 with 64 and 65 copies of voice.wav. An event
    // holds at most 64 clips.
    std::vector<std::string> add64 = {"add", "x.tc", "1"};
    std::vector<std::string> add65 = {"add", "x.tc", "1"};
    for (int i = 0; i < 64; i++)
        add64.push_back("voice.wav");
    add65 = add64;
    add65.push_back("voice.wav");

    struct Case {
        std::vector<std::string> args;
        // Exit status: 0 on success, 1 when a file or its contents fail, and 2 when the command
        // line itself is wrong, as with an unknown command, event 11 or a clip named "two".
        int status;
        const char *err;    // in standard error
        const char *out;    // in standard output
        bool unchanged;     // x.tc stays byte for byte as it was
        const char *absent; // a file that must not exist afterwards
    };
    // The cases run in order on one x.tc, each starting from what the one before left. new creates
    // x.tc and a second new must fail. add65 is tried on an empty Finish Good and refused, add64
    // then fills it, and the delete of Voice 1, 64 and 3 leaves 61.
    const Case cases[] = {
        {{"--help"}, 0, "", "extract", false, nullptr},
        {{"add", "--help"}, 0, "", "SOUND", false, nullptr},
        {{}, 2, "tarvo-commentary: ", "", false, nullptr},
        {{"frobnicate"},
         2,
         "tarvo-commentary: unknown command 'frobnicate'\nRun 'tarvo-commentary --help'",
         "",
         false,
         nullptr},
        {{"list", "missing.tc"},
         1,
         "tarvo-commentary: missing.tc: No such file or directory\n",
         "",
         false,
         nullptr},
        {{"new", "x.tc", "--title", "Holes", "--author", "Ann"}, 0, "", "", false, nullptr},
        {{"new", "x.tc"}, 1, "tarvo-commentary: x.tc: already exists", "", true, nullptr},
        {{"new", "long.tc", "--title", std::string(128, 't')},
         1,
         "tarvo-commentary: long.tc: the title is 128 bytes; its field holds at most 127",
         "",
         false,
         "long.tc"},
        {{"tags", "x.tc", "--comment", std::string(1024, 'c')},
         1,
         "x.tc: the comment is 1024 bytes; its field holds at most 1023",
         "",
         true,
         nullptr},
        {{"add", "x.tc", "Water Hazard", "voice.wav", "stereo24.wav"}, 0, "", "", false, nullptr},
        {{"add", "x.tc", "water-hazard", "voice.wav", "three.wav", "missing.wav"},
         1,
         "tarvo-commentary: three.wav: 3 channels; only mono and stereo are taken\n"
         "tarvo-commentary: missing.wav: No such file or directory\n"
         "tarvo-commentary: x.tc: nothing written",
         "",
         true,
         nullptr},
        {{"add", "x.tc", "11", "voice.wav"},
         2,
         "tarvo-commentary: 11: no such event",
         "",
         true,
         nullptr},
        {{"add", "x.tc", "ball zapped", "notsound.txt"},
         1,
         "tarvo-commentary: notsound.txt: not a sound file",
         "",
         true,
         nullptr},
        {{"delete", "x.tc", "9", "3"},
         1,
         "tarvo-commentary: x.tc: Water Hazard has 2 clips; there is no Voice 3",
         "",
         true,
         nullptr},
        {{"delete", "x.tc", "9", "two"}, 2, "tarvo-commentary: ", "", true, nullptr},
        {add65, 1, "tarvo-commentary: x.tc: Finish Good would hold 65 clips, more than 64", "",
         true, nullptr},
        {add64, 0, "", "", false, nullptr},
        {{"delete", "x.tc", "finish good", "1", "64", "3"}, 0, "", "", false, nullptr},
        {{"tags", "x.tc", "--comment", "from the tool"}, 0, "", "", false, nullptr},
        {{"tags", "x.tc"},
         0,
         "",
         "title:   Holes\nauthor:  Ann\ncomment: from the tool\n",
         false,
         nullptr},
        {{"list", "x.tc"},
         0,
         "",
         " 9 Water Hazard (water-hazard): 2 clips\n"
         "   Voice 1  mono  16 bits  22050 Hz",
         false,
         nullptr},
        {{"list", "x.tc"}, 0, "", "   Voice 2  stereo  16 bits  44100 Hz  0.300 s", false, nullptr},
        {{"check", "x.tc"}, 0, "", "x.tc: reads whole\n", false, nullptr},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += a.substr(0, 20) + " ";
        // Taken before the run, so the unchanged check can compare x.tc byte for byte with the
        // result.
        const Bytes before = file_bytes(dir / "x.tc");
        const ToolRun r    = tool(dir.path(), c.args);
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        // An expected text of "" always matches, because find of an empty string returns 0. Such a
        // case checks nothing in that stream.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << line << "\n" << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << line << "\n" << r.out;
        // A command that succeeds must write nothing at all to standard error.
        if (c.status == 0) {
            EXPECT_EQ(r.err, "") << line;
        }
        if (c.unchanged) {
            EXPECT_EQ(file_bytes(dir / "x.tc"), before) << line;
        }
        if (c.absent) {
            EXPECT_FALSE(fs::exists(dir / c.absent)) << line;
        }
    }

    // The file the tool wrote, as the editor reads it.
    CommentaryPtr loaded(commentary_load((dir / "x.tc").c_str()));
    ASSERT_NE(loaded.get(), nullptr);
    EXPECT_STREQ(loaded->title, "Holes");
    EXPECT_STREQ(loaded->author, "Ann");
    EXPECT_STREQ(loaded->comment, "from the tool");
    // Finish Good is index 0. add64 stored 64 clips and the delete removed three, so 61 remain.
    EXPECT_EQ(loaded->events[0].voice_count, 61);
    // Water Hazard (event 9, index 8) keeps the voice.wav and stereo24.wav of the first add. The
    // failed add with three.wav and missing.wav wrote nothing.
    ASSERT_EQ(loaded->events[8].voice_count, 2);
    // Indices 1 to 7 got no clips, because the adds to event 11 and to "ball zapped" were refused.
    for (int e = 1; e < 8; e++)
        EXPECT_EQ(loaded->events[e].voice_count, 0) << e;
    SAMPLE_PTR voice(load_sound(dir / "voice.wav"));
    ASSERT_NE(voice.get(), nullptr);
    EXPECT_TRUE(same_sound(loaded->events[8].voices[0].sample, voice.get()));
    // Every Finish Good clip came from voice.wav, so the last one left after the deletions must
    // match it too.
    EXPECT_TRUE(same_sound(loaded->events[0].voices[60].sample, voice.get()));
    const SAMPLE *stereo = loaded->events[8].voices[1].sample;
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(stereo->bits, 16);
    EXPECT_TRUE(stereo->stereo);
    EXPECT_EQ(stereo->freq, 44100);
    // 0.3 s of sox's tone at 44100 Hz is 0.3 × 44100 = 13230 frames. The 24-bit source arrives as
    // 16-bit stereo.
    EXPECT_EQ(stereo->len, 13230u);
}

TEST(CommentaryTool, FilesThatCannotBeOpenedGiveTheSystemsReason)
{
    TempFolder dir;
    make_fixtures(dir);
    ASSERT_EQ(tool(dir.path(), {"new", "x.tc"}).status, 0);
    // Mode 000 refuses both copies to anyone but root. Mode 755 on the folder lets an unprivileged
    // user still reach the names inside it.
    ASSERT_EQ(shell(dir.path(), "cp x.tc secret.tc && cp voice.wav secret.wav && "
                                "chmod 000 secret.tc secret.wav && chmod 755 ."),
              0);
    // Root may open any file: the forbidden ones are asked for by an ordinary user.
    const std::string as_user =
        geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";

    struct Case {
        std::string line;
        const char *err;
    };
    // Every case must fail with status 1 and the C library's error text after the file name. The
    // last case makes y.tc writable by all (666), so the only refusal left is reading secret.wav.
    const Case cases[] = {
        {"$T list missing.tc", "tarvo-commentary: missing.tc: No such file or directory\n"},
        {"$T check x.tc missing.tc", "tarvo-commentary: missing.tc: No such file or directory\n"},
        {"$T levels missing.tc", "tarvo-commentary: missing.tc: No such file or directory\n"},
        {"$T extract missing.tc out", "tarvo-commentary: missing.tc: No such file or directory\n"},
        {"$T tags x.tc/inner.tc", "tarvo-commentary: x.tc/inner.tc: Not a directory\n"},
        {"$T add x.tc 1 nowhere/voice.wav",
         "tarvo-commentary: nowhere/voice.wav: No such file or directory\n"},
        {as_user + "$T list secret.tc", "tarvo-commentary: secret.tc: Permission denied\n"},
        {as_user + "$T tags secret.tc --title t",
         "tarvo-commentary: secret.tc: Permission denied\n"},
        {"cp x.tc y.tc && chmod 666 y.tc && " + as_user + "$T add y.tc 1 secret.wav",
         "tarvo-commentary: secret.wav: Permission denied\n"},
    };
    for (const Case &c : cases) {
        const ToolRun r = tool_line(dir.path(), c.line);
        EXPECT_EQ(r.status, 1) << c.line << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.line << "\n" << r.err;
    }
}

TEST(CommentaryTool, BuildOfAnExtractGivesTheSameFileAndTheLayoutDecidesTheOrder)
{
    TempFolder dir;
    make_fixtures(dir);
    SAMPLE_PTR voice(load_sound(dir / "voice.wav"));
    ASSERT_NE(voice.get(), nullptr);

    // Saved by the editor's own writer: every event filled, a clip without sound, a title
    // with bytes behind its end and an author that is not UTF-8.
    CommentaryPtr made(commentary_create());
    // The 13 bytes put a terminator after "Tee" and leave other bytes behind it in the field. The
    // layout shows only "Tee", yet build must still give back the same file bytes.
    memcpy(made->title, "Tee\0old title", 13);
    // A lone 0xE9 byte is not valid UTF-8, so the author must pass through extract and build as
    // raw bytes.
    memcpy(made->author, "Ren\xe9", 4);
    strcpy(made->comment, "Ten events, one silent clip");
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        // count = e % 3 + 1 gives 1, 2, 3, 1, 2, 3 … clips. A third clip never gets a sample, so
        // indices 2, 5 and 8 each end in a clip without sound.
        const int count = e % 3 + 1;
        for (int i = 0; i < count; i++) {
            SAMPLE *spl = nullptr;
            if (e == 8 && i == 0) {
                // Copies len × 2 bytes, one 16-bit mono value per frame, which is the layout list
                // reports for voice.wav.
                spl = create_sample(16, 0, voice->freq, voice->len);
                memcpy(spl->data, voice->data, voice->len * 2);
            } else if (i == 0) {
                // First clips vary by event: stereo for odd e, a rate of 11025 × (1 + e % 4), and
                // 500 + 37e frames. For example, e = 5 gives stereo at 22050 Hz with 685 frames.
                spl = patterned_sample(16, e % 2, 11025 * (1 + e % 4), 500 + 37 * e, e);
            } else if (i == 1) {
                // Second clips are 8-bit at 8000 Hz with 300 + e frames, so both sample widths
                // appear in the same file.
                spl = patterned_sample(8, e % 2, 8000, 300 + e, e + 20);
            }
            made->events[e].voices[i].sample = spl;
        }
        made->events[e].voice_count = count;
    }
    // commentary_save returns 1 on success.
    ASSERT_EQ(commentary_save(made.get(), (dir / "a.tc").c_str()), 1);

    ToolRun r = tool(dir.path(), {"extract", "a.tc", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Extract names each folder by the 1-based event number and slug, and each clip as
    // voice-NN.wav, so index 8 becomes 09-water-hazard. Each file must equal save_sample_wav's
    // image byte for byte.
    EXPECT_EQ(file_bytes(dir / "out/09-water-hazard/voice-01.wav"),
              image_of(made->events[8].voices[0].sample, dir));
    EXPECT_EQ(file_bytes(dir / "out/06-finish-very-poor/voice-02.wav"),
              image_of(made->events[5].voices[1].sample, dir));
    json layout = json::parse(file_text(dir / "out/commentary.json"));
    EXPECT_EQ(layout["title"], "Tee");
    // Index 2's third clip has no sound, so the layout holds null in its place.
    EXPECT_EQ(layout["events"][2]["clips"][2], nullptr);
    EXPECT_EQ(layout["events"][0]["clips"][0], "01-finish-good/voice-01.wav");

    r = tool(dir.path(), {"build", "out", "b.tc"});
    ASSERT_EQ(r.status, 0) << r.err;
    // An unchanged extract must rebuild byte for byte, including the title's tail and the
    // non-UTF-8 author.
    EXPECT_EQ(file_bytes(dir / "b.tc"), file_bytes(dir / "a.tc"));
    EXPECT_EQ(unpack(dir / "b.tc"), unpack(dir / "a.tc"));

    // Reversing a list reverses the clips; a changed title drops the old field's tail.
    json &finish_great = layout["events"][2]["clips"];
    // Reversing [clip 0, clip 1, null] gives [null, clip 1, clip 0], the order the checks below
    // expect.
    std::reverse(finish_great.begin(), finish_great.end());
    layout["title"] = "New tee";
    std::ofstream(dir / "out/commentary.json") << layout.dump(2);
    r = tool(dir.path(), {"build", "out", "c.tc"});
    ASSERT_EQ(r.status, 0) << r.err;
    CommentaryPtr rebuilt(commentary_load((dir / "c.tc").c_str()));
    ASSERT_NE(rebuilt.get(), nullptr);
    // Twelve bytes are compared: "New tee" followed by five zeros. The old field held "old title"
    // there, so a changed title must clear the whole field.
    EXPECT_EQ(std::string(rebuilt->title, 12), std::string("New tee\0\0\0\0\0", 12));
    // The layout's author was left alone, so every byte of the field, the lone 0xE9 included, must
    // come back.
    EXPECT_EQ(memcmp(rebuilt->author, made->author, COMMENTARY_AUTHOR_SIZE), 0);
    ASSERT_EQ(rebuilt->events[2].voice_count, 3);
    EXPECT_EQ(rebuilt->events[2].voices[0].sample, nullptr);
    EXPECT_TRUE(same_sound(rebuilt->events[2].voices[1].sample, made->events[2].voices[1].sample));
    EXPECT_TRUE(same_sound(rebuilt->events[2].voices[2].sample, made->events[2].voices[0].sample));
}

TEST(CommentaryTool, ListShowsAFileTheEditorSaved)
{
    TempFolder dir;
    CommentaryPtr made(commentary_create());
    strcpy(made->title, "Listed");
    // 22050 stereo frames at 44100 Hz make the 0.5 s list reports, and patterned_sample's first
    // value sets the -6.0206 dBFS peak.
    made->events[7].voices[0].sample = patterned_sample(16, 1, 44100, 22050, 3);
    // A clip slot with a null sample must still be listed, with "sound" set to false.
    made->events[7].voices[1].sample = nullptr;
    made->events[7].voices[2].sample = patterned_sample(8, 0, 8000, 4000, 4);
    made->events[7].voice_count      = 3;
    ASSERT_EQ(commentary_save(made.get(), (dir / "e.tc").c_str()), 1);

    // With --json the output must be a single JSON document. Index 7 of its events is Close Shot.
    const ToolRun r = tool(dir.path(), {"list", "e.tc", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["title"], "Listed");
    ASSERT_EQ(doc["events"].size(), 10u);
    const json &close = doc["events"][7];
    EXPECT_EQ(close["name"], "Close Shot");
    EXPECT_EQ(close["slug"], "close-shot");
    ASSERT_EQ(close["clips"].size(), 3u);
    EXPECT_EQ(close["clips"][0]["channels"], 2);
    EXPECT_EQ(close["clips"][0]["bits"], 16);
    EXPECT_EQ(close["clips"][0]["rate"], 44100);
    EXPECT_DOUBLE_EQ(close["clips"][0]["seconds"].get<double>(), 0.5);
    // 20·log10(16384 / 32768) = -6.0206, allowed to differ by 0.001.
    EXPECT_NEAR(close["clips"][0]["peak_dbfs"].get<double>(), -6.0206, 0.001);
    EXPECT_EQ(close["clips"][1]["sound"], false);
    EXPECT_EQ(close["clips"][2]["bits"], 8);
    EXPECT_EQ(close["clips"][2]["frames"], 4000);
    for (int e = 0; e < 10; e++)
        if (e != 7) {
            EXPECT_EQ(doc["events"][e]["clips"].size(), 0u) << e;
        }
}

TEST(CommentaryTool, CheckReportsWhatTheEditorWouldDropOrLose)
{
    // Appends the event count, then a clip count for each event. Only the first event holds clips,
    // each as a flag byte (0 for an empty image, meaning no sound, else 1) followed by its image.
    auto with_clips = [](Bytes b, int events, const std::vector<Bytes> &images) {
        put32(b, static_cast<uint32_t>(events));
        for (int e = 0; e < events; e++) {
            put32(b, e == 0 ? static_cast<uint32_t>(images.size()) : 0);
            if (e == 0)
                for (const Bytes &image : images) {
                    b.push_back(image.empty() ? 0 : 1);
                    b.insert(b.end(), image.begin(), image.end());
                }
        }
        return b;
    };
    const Bytes image = wav_image(Bytes(50, 30));
    Bytes listed      = wav_image({1, 2, 3});
    // Offset 36 is just after the 12-byte RIFF header and a 24-byte fmt chunk, in the layout wav16
    // writes. A LIST chunk of 2 bytes goes there: more than the editor writes, but still readable.
    listed.insert(listed.begin() + 36, {'L', 'I', 'S', 'T', 2, 0, 0, 0, 'a', 'b'});
    Bytes float_format = wav_image({1, 2, 3, 4});
    // Byte 20 is the fmt chunk's format code in that layout, and 3 marks floating point, so this
    // sound must not read.
    float_format[20]   = 3;

    // The stream cut short inside event 1's second image, as the reader's own tests make it.
    Bytes cut = stream_head();
    // Ten events. The first holds two whole clips. The second claims three: one whole, and the
    // second stopping 20 bytes into its image, so Voice 2 and 3 of Finish Better lie past the end.
    put32(cut, 10);
    put32(cut, 2);
    for (unsigned char v : {10, 20}) {
        cut.push_back(1);
        const Bytes im = wav_image(Bytes(50, v));
        cut.insert(cut.end(), im.begin(), im.end());
    }
    put32(cut, 3);
    cut.push_back(1);
    cut.insert(cut.end(), image.begin(), image.end());
    cut.push_back(1);
    cut.insert(cut.end(), image.begin(), image.begin() + 20);

    // Counts beyond the record: 12 events, 70 clips in the first.
    Bytes beyond = stream_head();
    // Twelve events, the first with 70 clips. Indices 10 and 11 each hold one soundless clip, a
    // 4-byte count and a 0 flag, so 2 × 5 = 10 bytes follow the ten events the editor reads.
    put32(beyond, 12);
    put32(beyond, 70);
    for (int i = 0; i < 70; i++) {
        beyond.push_back(1);
        const Bytes im = wav_image({static_cast<unsigned char>(i), 0, 0, 0});
        beyond.insert(beyond.end(), im.begin(), im.end());
    }
    for (int e = 1; e < 12; e++) {
        put32(beyond, e >= 10 ? 1 : 0);
        if (e >= 10) beyond.push_back(0);
    }
    Bytes forged = stream_head();
    put32(forged, 10);
    // A count of 2147483647 clips followed by one flag byte. check must report the count and the
    // early end.
    put32(forged, 0x7FFFFFFF);
    forged.push_back(0);
    Bytes unended = stream_head();
    // 128 'a' bytes from offset 16 leave no terminator in the field that the expected line calls
    // the title.
    memset(unended.data() + 16, 'a', 128);
    put32(unended, 0);
    const Bytes head = stream_head();

    struct Case {
        const char *what;
        Bytes stream;
        int status;
        std::vector<const char *> lines;
    };
    // Each case gets a fresh folder. The listed lines are searched for in standard output.
    const Case cases[] = {
        {"whole", with_clips(stream_head(), 10, {image, image}), 0, {"x.tc: reads whole"}},
        {"upper-case signature",
         with_clips(stream_head("TARVO_TC"), 10, {image}),
         0,
         {"x.tc: note: the header differs from what the editor writes", "x.tc: reads whole"}},
        {"clip without sound and three events",
         with_clips(stream_head(), 3, {image, {}}),
         0,
         {"x.tc: note: 3 events stored; the others are empty",
          "x.tc: note: Finish Good, Voice 2: stored without sound", "x.tc: reads whole"}},
        {"image with a LIST chunk",
         with_clips(stream_head(), 10, {listed}),
         0,
         {"x.tc: note: Finish Good, Voice 1: its image holds more than the editor writes"}},
        {"version 2",
         with_clips(stream_head("Tarvo_tc", 2), 10, {image}),
         1,
         {"x.tc: version 2: the editor reads only the tags of this version",
          "x.tc: 139 bytes follow what the editor reads and are dropped",
          "x.tc: does not read whole"}},
        {"title without end",
         unended,
         1,
         {"x.tc: the title field has no end; the editor keeps all but its last byte"}},
        {"float image",
         with_clips(stream_head(), 10, {float_format, image}),
         1,
         {"x.tc: Finish Good, Voice 1: its sound does not read"}},
        {"cut inside event 1's second image",
         cut,
         1,
         {"x.tc: Finish Better, Voice 2: the data end in it; the editor keeps the clip without "
          "sound",
          "x.tc: Finish Better, Voice 3: the data end in it",
          "x.tc: the data end early: the stream is damaged or cut short"}},
        {"cut inside the tags",
         Bytes(head.begin(), head.begin() + 76),
         1,
         {"x.tc: the data end early"}},
        {"counts beyond the record",
         beyond,
         1,
         {"x.tc: 12 events stored; the editor reads the first 10",
          "x.tc: Finish Good: 70 clips stored; the editor keeps the first 64",
          "x.tc: 10 bytes follow what the editor reads and are dropped"}},
        {"forged clip count",
         forged,
         1,
         {"x.tc: Finish Good: 2147483647 clips stored; the editor keeps the first 64",
          "x.tc: the data end early"}},
    };
    for (const Case &c : cases) {
        TempFolder dir;
        pack(dir / "x.tc", c.stream);
        const ToolRun r = tool(dir.path(), {"check", "x.tc"});
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
        for (const char *line : c.lines)
            EXPECT_NE(r.out.find(line), std::string::npos) << c.what << ": " << line << "\n"
                                                           << r.out;
        // A file that changes would lose the same: tags refuses it.
        if (c.status != 0) {
            const ToolRun t = tool(dir.path(), {"tags", "x.tc", "--title", "x"});
            EXPECT_EQ(t.status, 1) << c.what;
            EXPECT_NE(t.err.find("x.tc: does not read whole"), std::string::npos) << c.what;
        }
    }

    // Several files: each reported, failure when any fails; a file that is no commentary.
    TempFolder dir;
    pack(dir / "good.tc", with_clips(stream_head(), 10, {image}));
    pack(dir / "bad.tc", cut);
    pack(dir / "other.dat", Bytes(500, 'z'));
    // check goes on past a bad file and reports each verdict on standard output. A file that is no
    // commentary at all is named on standard error, and any failure makes the status 1.
    const ToolRun r = tool(dir.path(), {"check", "good.tc", "other.dat", "bad.tc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("good.tc: reads whole"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bad.tc: does not read whole"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("tarvo-commentary: other.dat: not a commentary file"), std::string::npos)
        << r.err;
}

TEST(CommentaryTool, OtherSoundFormatsMatchSoxSixteenBitConversion)
{
    struct Case {
        const char *file;
        const char *make; // sox options and output of the synthesis
        int rate, stereo;
        int tolerance; // in 16-bit steps: Vorbis decodes to floating point in both, and rounds
                       // a few values either way
    };
    // Each source is synthesized by sox, then converted by sox itself to 16-bit signed integers as
    // the reference for the tool's reading.
    const Case cases[] = {
        {"s16.flac", "-r 48000 -b 16 -c 1", 48000, 0, 0},
        {"s24.flac", "-r 44100 -b 24 -c 2", 44100, 1, 0},
        {"voice.ogg", "-r 44100 -c 2 -C 5", 44100, 1, 1},
        {"s16.aiff", "-r 22050 -b 16 -c 1", 22050, 0, 0},
        {"s24.aiff", "-r 32000 -b 24 -c 2", 32000, 1, 0},
        {"s24.wav", "-r 44100 -b 24 -c 2", 44100, 1, 0},
        {"s32.wav", "-r 16000 -b 32 -e signed-integer -c 1", 16000, 0, 0},
        {"f32.wav", "-r 44100 -b 32 -e floating-point -c 2", 44100, 1, 0},
        {"f64.wav", "-r 11025 -b 64 -e floating-point -c 1", 11025, 0, 0},
    };
    TempFolder dir;
    ASSERT_EQ(tool(dir.path(), {"new", "s.tc"}).status, 0);
    for (const Case &c : cases) {
        // A gliding tone and noise together below full scale, so that low bits vary.
        ASSERT_EQ(shell(dir.path(), std::string("sox -n ") + c.make + " " + c.file +
                                        " synth 0.4 sine 200-3000 whitenoise vol 0.45 2>/dev/null"),
                  0)
            << c.file;
        // --no-dither makes the reference conversion deterministic. That is why every format but
        // Vorbis must match exactly.
        ASSERT_EQ(shell(dir.path(), std::string("sox ") + c.file +
                                        " -b 16 -e signed-integer --no-dither ref.wav"),
                  0)
            << c.file;
        const ToolRun r = tool(dir.path(), {"add", "s.tc", "close shot", c.file});
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;

        CommentaryPtr loaded(commentary_load((dir / "s.tc").c_str()));
        ASSERT_NE(loaded.get(), nullptr);
        const COMMENTARY_EVENT &event = loaded->events[7];
        // Every case adds to Close Shot (index 7) of the same s.tc, so the clip just added is the
        // last one.
        const SAMPLE *spl             = event.voices[event.voice_count - 1].sample;
        SAMPLE_PTR ref(load_sound(dir / "ref.wav"));
        ASSERT_NE(spl, nullptr);
        ASSERT_NE(ref.get(), nullptr);
        EXPECT_EQ(spl->bits, 16) << c.file;
        EXPECT_EQ(!!spl->stereo, !!c.stereo) << c.file;
        EXPECT_EQ(spl->freq, c.rate) << c.file;
        // Lengths must agree before the values are compared, or got and want would be indexed past
        // the shorter vector.
        ASSERT_EQ(spl->len, ref->len) << c.file;
        const std::vector<int> got = values_of(spl), want = values_of(ref.get());
        // worst is the largest difference in 16-bit steps and is what the tolerance limits.
        // differing only goes into the failure message.
        int worst = 0, differing = 0;
        for (size_t i = 0; i < got.size(); i++) {
            worst = std::max(worst, std::abs(got[i] - want[i]));
            differing += got[i] != want[i];
        }
        EXPECT_LE(worst, c.tolerance) << c.file << ": " << differing << " values differ";
    }
}

namespace {

// Writes bytes to the file at path.
void write_file(const std::string &path, const Bytes &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
}

// A 16-bit mono WAV file at rate whose data chunk states size and holds data bytes.
Bytes wav16(int rate, uint32_t size, size_t data)
{
    // The RIFF size is left at zero. Then comes a 16-byte fmt chunk: format 1, one channel, rate,
    // rate × 2 bytes per second, 2-byte frames, 16 bits. Last is a data chunk stating size,
    // whatever bytes follow.
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, static_cast<uint32_t>(rate));
    put32(b, static_cast<uint32_t>(rate) * 2);
    put16(b, 2);
    put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, size);
    // Filler of i × 7 cut to a byte, so the data is not silent. data may differ from size, which
    // is how the cases below state more or fewer bytes than they hold.
    for (size_t i = 0; i < data; i++)
        b.push_back(static_cast<unsigned char>(i * 7));
    return b;
}

// Whether the tool runs under AddressSanitizer, which cannot start under a limit of the
// address space.
bool tool_sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    // GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. Neither means
    // the tool is unsanitized.
    return false;
}

// The number of frames of the last clip of event (0-9) in file, as list shows it.
long last_clip_frames(const std::string &folder, const std::string &file, int event)
{
    const ToolRun r  = tool(folder, {"list", file, "--json"});
    const json clips = json::parse(r.out)["events"][event]["clips"];
    // Returns -1 when the event has no clips or its last clip has no "frames" entry.
    return clips.empty() ? -1 : clips.back().value("frames", -1L);
}

} // namespace

TEST(CommentaryToolHostileInput, EachIsRefusedClearlyOrReadWholeAndNothingHangs)
{
    TempFolder dir;
    make_fixtures(dir);
    ASSERT_EQ(tool(dir.path(), {"new", "x.tc"}).status, 0);
    // Both files hold 4 data bytes, two frames, at rates the tool must refuse; the message gives 1
    // to 768000 Hz as the range taken.
    write_file(dir / "rate0.wav", wav16(0, 4, 4));
    write_file(dir / "rate_max.wav", wav16(2147483647, 4, 4));
    // A stated size of 0xFFFFFFFF over 3000 real bytes. Read to the end of the file, that gives
    // 1500 frames, checked at the end of the test.
    write_file(dir / "unknown.wav", wav16(22050, 0xFFFFFFFF, 3000));
    // One byte stated and present, less than one 2-byte frame.
    write_file(dir / "no_frame.wav", wav16(22050, 1, 1));
    // 0.5 s at 8000 Hz is 4000 frames, the count checked for both altered FLAC copies.
    ASSERT_EQ(shell(dir.path(), "sox -n -r 8000 -c 1 -b 16 s.flac synth 0.5 sine 440"), 0);
    // STREAMINFO's total count of samples: 0 ("unknown"), and a forged 536 870 911.
    ASSERT_EQ(shell(dir.path(), "python3 -c \"b=bytearray(open('s.flac','rb').read());"
                                "b[21]&=0xF0;b[22:26]=bytes(4);open('unknown.flac','wb').write(b);"
                                "b[22:26]=bytes([0x1F,0xFF,0xFF,0xFF]);"
                                "open('forged.flac','wb').write(b)\""),
              0);
    // 200000 opening brackets, then 200000 closing ones, as the value of "events". build must
    // refuse this nesting, naming the layout's 4-level limit.
    const std::string deep =
        "python3 -c 'n=200000;print(\"{\\\"events\\\":\"+\"[\"*n+\"]\"*n+\"}\")'";
    // printf in the shell fills %s with each case's hex text: 3 characters, 256 upper-case ones,
    // or 4.
    const std::string field =
        "{\"title\":\"t\",\"title_field\":\"%s\",\"events\":[]}"; // printf pattern

    struct Case {
        const char *what;
        std::string line;
        int status;
        const char *err;
    };
    // The cases run in order in one folder. The p.tc FIFO made for check is reused by list and
    // new, and folder h by the later layout cases. The last case runs under ulimit -v 400000 KiB,
    // while 536870911 16-bit mono frames would take about 1 GiB.
    const Case cases[] = {
        {"nesting far deeper than a layout",
         "mkdir -p d && " + deep + " > d/commentary.json && $T build d y.tc", 1,
         "d/commentary.json: lists and objects nest deeper than the layout's 4 levels"},
        {"a FIFO as a sound", "mkfifo f.wav && $T add x.tc 1 f.wav", 1, "f.wav: "},
        {"a FIFO as the layout", "mkdir -p e && mkfifo e/commentary.json && $T build e y.tc", 1,
         "e/commentary.json: not a regular file"},
        {"a FIFO as a layout's clip",
         "mkdir -p g && mkfifo g/c.wav && echo "
         "'{\"events\":[{\"event\":1,\"clips\":[\"c.wav\"]}]}' "
         "> g/commentary.json && $T build g y.tc",
         1, "g/c.wav: "},
        {"a FIFO to check", "mkfifo p.tc && $T check p.tc", 1, "p.tc: not a regular file"},
        {"a FIFO to list", "$T list p.tc", 1, "p.tc: not a regular file"},
        {"a FIFO as a new file", "$T new p.tc", 1, "p.tc: already exists"},
        {"a WAV sound from a pipe", "sox -n -t wav - synth 0.2 sine 300 | $T add x.tc 2 /dev/stdin",
         0, ""},
        {"a FLAC sound from a pipe", "cat s.flac | $T add x.tc 2 /dev/stdin", 0, ""},
        {"an empty folder to extract into", "$T extract x.tc ''", 2, "an empty folder name"},
        {"an empty folder to build from", "$T build '' y.tc", 2, "an empty folder name"},
        {"a layout without events",
         "mkdir -p h && echo '{\"title\":\"x\"}' > h/commentary.json && $T build h y.tc", 1,
         "h/commentary.json: no \"events\" list"},
        {"a layout with events misspelled",
         "echo '{\"evnets\":[]}' > h/commentary.json && $T build h y.tc", 1,
         "unknown key \"evnets\""},
        {"a title field of odd length",
         "printf '" + field + "' 001 > h/commentary.json && $T build h y.tc", 1,
         "\"title_field\" is not a title field as extract writes it: 256 lower-case"},
        {"a title field in upper case",
         "printf '" + field +
             "' $(printf 'AB%.0s' $(seq 127))00 > h/commentary.json && "
             "$T build h y.tc",
         1, "\"title_field\" is not a title field"},
        {"a title field of the wrong size",
         "printf '" + field + "' 7400 > h/commentary.json && $T build h y.tc", 1,
         "\"title_field\" is not a title field"},
        {"a tag holding a zero character",
         "echo '{\"author\":\"a\\u0000b\",\"events\":[]}' > h/commentary.json && $T build h y.tc",
         1, "\"author\" holds a zero character"},
        {"list into a full device", "$T list x.tc --json > /dev/full", 1,
         "standard output: cannot be written"},
        {"check into a full device", "$T check x.tc > /dev/full", 1, "standard output"},
        {"tags into a full device", "$T tags x.tc > /dev/full", 1, "standard output"},
        {"a title that is not UTF-8", "$T tags x.tc --title \"$(printf 'caf\\351')\"", 1,
         "x.tc: the title is not UTF-8 text"},
        {"a new author that is not UTF-8", "$T new n.tc --author \"$(printf '\\377')\"", 1,
         "n.tc: the author is not UTF-8 text"},
        {"a WAV rate of 0", "$T add x.tc 3 rate0.wav", 1,
         "rate0.wav: a rate of 0 Hz; a clip takes 1 to 768000 Hz"},
        {"a WAV rate of 2147483647", "$T add x.tc 3 rate_max.wav", 1,
         "rate_max.wav: a rate of 2147483647 Hz"},
        {"a WAV of unknown length", "$T add x.tc 4 unknown.wav", 0, ""},
        {"a WAV without a whole frame", "$T add x.tc 4 no_frame.wav", 1,
         "no_frame.wav: its data chunk holds no whole frame"},
        {"a FLAC of unknown length", "$T add x.tc 5 unknown.flac", 0, ""},
        {"a FLAC that claims 536870911 frames",
         std::string(tool_sanitized() ? "" : "ulimit -v 400000; ") + "$T add x.tc 6 forged.flac", 0,
         ""},
    };
    for (const Case &c : cases) {
        const Bytes before = file_bytes(dir / "x.tc");
        const ToolRun r    = tool_line(dir.path(), c.line);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\n" << r.err;
        // A refused case must leave x.tc byte for byte as it was, and no build may leave y.tc
        // behind.
        if (c.status != 0) {
            EXPECT_EQ(file_bytes(dir / "x.tc"), before) << c.what;
            EXPECT_FALSE(fs::exists(dir / "y.tc")) << c.what;
        }
    }
    // Event 4 (index 3) read unknown.wav's 3000 bytes as 1500 frames. Indices 4, 5 and 1 end in
    // 4000-frame FLAC clips, including the forged count and the piped file.
    EXPECT_EQ(last_clip_frames(dir.path(), "x.tc", 3), 1500);
    EXPECT_EQ(last_clip_frames(dir.path(), "x.tc", 4), 4000);
    EXPECT_EQ(last_clip_frames(dir.path(), "x.tc", 5), 4000);
    EXPECT_EQ(last_clip_frames(dir.path(), "x.tc", 1), 4000);
}

TEST(CommentaryToolHostileInput, ExtractWritesNothingOutsideItsFolderAndFailsWhole)
{
    TempFolder dir;
    make_fixtures(dir);
    ASSERT_EQ(tool(dir.path(), {"new", "x.tc"}).status, 0);
    // Event 1 gets two clips and event 2 one, so extract writes into 01-finish-good and
    // 02-finish-better.
    ASSERT_EQ(tool(dir.path(), {"add", "x.tc", "1", "voice.wav", "voice.wav"}).status, 0);
    ASSERT_EQ(tool(dir.path(), {"add", "x.tc", "2", "voice.wav"}).status, 0);

    // Links planted in the folder: at a clip's name, and as an event's folder.
    ASSERT_EQ(shell(dir.path(),
                    "mkdir -p out/01-finish-good elsewhere && echo precious > victim && "
                    "ln -s ../../victim out/01-finish-good/voice-01.wav && "
                    "ln -s ../elsewhere out/02-finish-better"),
              0);
    // Extract must succeed even with the planted links in place.
    ToolRun r = tool(dir.path(), {"extract", "x.tc", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The link's target keeps its text, and the folder the other link pointed to stays empty. Both
    // links are replaced by a regular file and a real folder.
    EXPECT_EQ(file_text(dir / "victim"), "precious\n");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "out/01-finish-good/voice-01.wav")));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir / "out/02-finish-better")));
    EXPECT_EQ(file_bytes(dir / "out/02-finish-better/voice-01.wav"),
              file_bytes(dir / "out/01-finish-good/voice-01.wav"));
    r = tool(dir.path(), {"build", "out", "y.tc"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The links did not change what extract wrote, since a build from out gives back x.tc exactly.
    EXPECT_EQ(file_bytes(dir / "y.tc"), file_bytes(dir / "x.tc"));

    // An extract that fails leaves the folder's layout and clips as they were, and no trace.
    const std::string old_layout = file_text(dir / "out/commentary.json");
    const Bytes old_clip         = file_bytes(dir / "out/01-finish-good/voice-01.wav");
    // After the add and the delete, event 1 holds voice.wav and stereo24.wav. voice-02.wav is then
    // made a folder, so extract cannot write that clip.
    ASSERT_EQ(tool(dir.path(), {"add", "x.tc", "1", "stereo24.wav"}).status, 0);
    ASSERT_EQ(tool(dir.path(), {"delete", "x.tc", "1", "1"}).status, 0);
    fs::remove(dir / "out/01-finish-good/voice-02.wav");
    fs::create_directory(dir / "out/01-finish-good/voice-02.wav");
    r = tool(dir.path(), {"extract", "x.tc", "out"});
    // The extract must fail with status 1 and name the folder that is in the way.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("out: 01-finish-good/voice-02.wav is a folder in the way"),
              std::string::npos)
        << r.err;
    // After the failure, the layout and the first clip must be exactly as the earlier extract left
    // them.
    EXPECT_EQ(file_text(dir / "out/commentary.json"), old_layout);
    EXPECT_EQ(file_bytes(dir / "out/01-finish-good/voice-01.wav"), old_clip);
    // No entry whose name starts with ".tarvo" may remain, either in out or in the working folder.
    for (const auto &entry : fs::directory_iterator(dir / "out"))
        EXPECT_EQ(entry.path().filename().string().rfind(".tarvo", 0), std::string::npos)
            << entry.path();
    for (const auto &entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".tarvo", 0), std::string::npos)
            << entry.path();
}

TEST(CommentaryToolHostileInput, ClipsLargerThanMemoryAreReportedPerFile)
{
    // ulimit -v would stop AddressSanitizer from starting, so the test is skipped under it.
    if (tool_sanitized()) GTEST_SKIP() << "AddressSanitizer takes no limit of the address space";
    TempFolder dir;
    // Two clips of 24 MB of silence, which pack into a small file.
    CommentaryPtr made(commentary_create());
    for (int i = 0; i < 2; i++) {
        // 6 × 1024 × 1024 stereo 16-bit frames take 4 bytes each: 24 MiB per clip, 48 MiB for
        // both, as silence that packs small.
        SAMPLE *spl = create_sample(16, 1, 44100, 6 * 1024 * 1024);
        memset(spl->data, 0, 24 * 1024 * 1024);
        made->events[0].voices[i].sample = spl;
    }
    made->events[0].voice_count = 2;
    ASSERT_EQ(commentary_save(made.get(), (dir / "big.tc").c_str()), 1);
    made.reset();

    // Under 100000 KiB (about 98 MiB) each command may succeed or fail. A failure must have status
    // 1 and name big.tc as out of memory.
    for (const char *line :
         {"ulimit -v 100000; $T check big.tc big.tc", "ulimit -v 100000; $T extract big.tc out",
          "ulimit -v 100000; $T list big.tc"}) {
        const ToolRun r = tool_line(dir.path(), line);
        EXPECT_TRUE(r.status == 0 || r.status == 1) << line << ": " << r.status << "\n" << r.err;
        if (r.status == 1) {
            EXPECT_NE(r.err.find("big.tc: out of memory"), std::string::npos) << line << r.err;
        }
    }
    // What check and extract hold stays near the sound itself: under a limit with room for
    // the sound once, both read the file whole.
    for (const char *line :
         {"ulimit -v 200000; $T check big.tc", "ulimit -v 200000; $T extract big.tc out2"}) {
        // Under 200000 KiB both commands must read the whole file and succeed.
        const ToolRun r = tool_line(dir.path(), line);
        EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
    }
}

TEST(CommentaryToolHostileInput, TagsReachATerminalEscapedAndAPipeAsTheyAre)
{
    TempFolder dir;
    // The title is made of escape and control bytes, some of them outside ASCII.
    const std::string title = "\x1b]0;evil\a\x1b[2J\xc2\x9b";
    ASSERT_EQ(tool(dir.path(), {"new", "x.tc", "--title", title}).status, 0);
    for (const char *command : {"tags", "list"}) {
        const ToolRun piped = tool(dir.path(), {command, "x.tc"});
        // Through a pipe, the title's bytes must come out unchanged.
        EXPECT_NE(piped.out.find(title), std::string::npos) << command;
        const ToolRun shown =
            tool_line(dir.path(), std::string("script -qec \"$T ") + command + " x.tc\" /dev/null");
        EXPECT_EQ(shown.status, 0) << command;
        EXPECT_NE(shown.out.find("\\x1b]0;evil\\x07\\x1b[2J\\xc2\\x9b"), std::string::npos)
            << command << "\n"
            << shown.out;
        EXPECT_EQ(shown.out.find('\x1b'), std::string::npos) << command;
    }
}

TEST(CommentaryToolHostileInput, SavesWhereProcIsNotMounted)
{
    if (tool_sanitized()) GTEST_SKIP() << "the sanitizers read /proc themselves";
    TempFolder dir;
    // unshare -m needs the right to make a mount namespace. Where that is denied, the test is
    // skipped.
    if (shell(dir.path(), "unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace of our own here";
    // Inside its own mount namespace /proc is lazily unmounted. new and then tags must still save
    // n.tc, and loading it back shows the author tags wrote.
    const ToolRun r = tool_line(dir.path(), "unshare -m sh -c 'umount -l /proc && \"$T\" new "
                                            "n.tc --title t && \"$T\" tags n.tc --author a'");
    EXPECT_EQ(r.status, 0) << r.err;
    CommentaryPtr loaded(commentary_load((dir / "n.tc").c_str()));
    ASSERT_NE(loaded.get(), nullptr);
    EXPECT_STREQ(loaded->author, "a");
}
