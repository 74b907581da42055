// The voice commands on a commentary of the test's own, with a fake chooser in place of the
// file dialogs. There is no screen here, so the box that Add shows on a full event is left
// out; the desktop test sees it in the real window.
#include "voice/voice_commands.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "allegro_setup.h"
#include "commentary/commentary.h"
#include "document/edit_history.h"
#include "document/editor_state.h"
#include "platform/file_dialog.h"
#include "sound/wav_codec.h"
#include "temp_folder.h"
#include "import/sound_import.h"
#include "voice/add_batch.h"
#include "voice/sound_files.h"

using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;

// What the fake chooser saw on one call.
struct CHOOSER_CALL {
    int save;
    std::string title;
    std::string initial_dir;
    std::vector<FILE_DIALOG_FILTER> filters;
};

// The calls made so far and the answer to give: a path, or cancel when empty.
std::vector<CHOOSER_CALL> chooser_calls;
std::string chooser_answer;

// UTF-16 text of a dialog record as UTF-8.
std::string utf8_of(const uint16_t *text)
{
    char buffer[4096];
    if (!text) return "";
    uconvert(reinterpret_cast<const char *>(text), U_UNICODE, buffer, U_UTF8, sizeof(buffer));
    return buffer;
}

// Stands in for the user: notes the call and answers with chooser_answer.
int fake_chooser(int save, OPENFILENAMEW *record)
{
    chooser_calls.push_back({save, utf8_of(record->lpstrTitle), utf8_of(record->lpstrInitialDir),
                             file_dialog_settings(save, record).filters});
    if (chooser_answer.empty()) return 0;
    uconvert(chooser_answer.c_str(), U_UTF8, reinterpret_cast<char *>(record->lpstrFile), U_UNICODE,
             record->nMaxFile * 2);
    return 1;
}

// A mono 8-bit WAV file of four frames at 11025 frames per second.
const unsigned char tiny_wav[] = {
    'R', 'I', 'F', 'F', 40,  0,   0,   0,   'W',  'A',  'V', 'E', 'f',  'm',  't',  ' ',
    16,  0,   0,   0,   1,   0,   1,   0,   0x11, 0x2B, 0,   0,   0x11, 0x2B, 0,    0,
    1,   0,   8,   0,   'd', 'a', 't', 'a', 4,    0,    0,   0,   0x80, 0xC0, 0x80, 0x40,
};

// The answer of the fake chooser that lets several files be chosen: the dialog's own text,
// NULs and all.
std::u16string many_answer;

// Stands in for the user who chooses several files at once.
int fake_many_chooser(int, OPENFILENAMEW *record)
{
    if (many_answer.size() + 1 > record->nMaxFile) return 0;
    for (size_t i = 0; i <= many_answer.size(); i++)
        record->lpstrFile[i] = i < many_answer.size() ? many_answer[i] : 0;
    return 1;
}

// A mono 8-bit WAV image of frames frames at 11025 frames per second.
std::string wav_of_frames(unsigned frames)
{
    auto word = [](unsigned v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; i++)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    return "RIFF" + word(36 + frames, 4) + "WAVEfmt " + word(16, 4) + word(1, 2) + word(1, 2) +
           word(11025, 4) + word(11025, 4) + word(1, 2) + word(8, 2) + "data" + word(frames, 4) +
           std::string(frames, '\x80');
}

// Writes bytes to a file.
void write_bytes(const fs::path &path, const void *bytes, size_t size)
{
    FILE *f = fopen(path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes, 1, size, f);
    fclose(f);
}

class VoiceCommands : public ::testing::Test {
  protected:
    DIALOG event_list{};
    DIALOG clip_list{};
    fs::path dir;

    void SetUp() override
    {
        ensure_allegro();
        current_commentary = commentary_create();
        ASSERT_NE(current_commentary, nullptr);
        unsaved_changes    = 0;
        last_sound_path[0] = 0;
        event_list_entry   = &event_list;
        clip_list_entry    = &clip_list;
        chooser_calls.clear();
        chooser_answer.clear();
        file_dialog_override = fake_chooser;

        dir = make_temp_folder("voice_commands");
        ASSERT_NE(dir, "");
    }

    void TearDown() override
    {
        file_dialog_override = nullptr;
        history_reset(1); // the clips a Delete handed to the history
        if (current_commentary) commentary_destroy(current_commentary);
        current_commentary = nullptr;
        event_list_entry   = nullptr;
        clip_list_entry    = nullptr;
        remove_temp_folder(utf8_string(dir));
    }

    // Selects an event and a clip as the two lists would.
    void select(int event, int clip)
    {
        event_list.d1 = event;
        clip_list.d1  = clip;
    }

    // Gives the event n tiny samples of its own and returns them in order.
    std::vector<SAMPLE *> fill(int event, int n)
    {
        COMMENTARY_EVENT *slot = &current_commentary->events[event];
        std::vector<SAMPLE *> samples;
        for (int i = 0; i < n; i++) {
            SAMPLE *spl                              = create_sample(8, 0, 11025, 4);
            slot->voices[slot->voice_count++].sample = spl;
            samples.push_back(spl);
        }
        return samples;
    }

    // The event's samples in order.
    std::vector<SAMPLE *> samples_of(int event)
    {
        COMMENTARY_EVENT *slot = &current_commentary->events[event];
        std::vector<SAMPLE *> samples;
        for (int i = 0; i < slot->voice_count; i++)
            samples.push_back(slot->voices[i].sample);
        return samples;
    }
};

} // namespace

TEST_F(VoiceCommands, AddOnAFullEventOpensNoChooserAndChangesNothing)
{
    std::vector<SAMPLE *> before = fill(7, COMMENTARY_MAX_VOICES);
    write_bytes(dir / "tiny.wav", tiny_wav, sizeof(tiny_wav));
    chooser_answer = (dir / "tiny.wav").string();
    select(7, 3);

    EXPECT_EQ(voice_add(nullptr), D_O_K);

    EXPECT_TRUE(chooser_calls.empty());
    EXPECT_EQ(samples_of(7), before);
    EXPECT_EQ(unsaved_changes, 0);
    EXPECT_STREQ(last_sound_path, "");
}

TEST_F(VoiceCommands, AddAppendsTheChosenFileAfterTheLastClipAndSelectsIt)
{
    std::vector<SAMPLE *> before = fill(2, 3);
    write_bytes(dir / "tiny.wav", tiny_wav, sizeof(tiny_wav));
    chooser_answer = (dir / "tiny.wav").string();
    strcpy(last_sound_path, "/somewhere/else.wav");
    select(2, 1);
    clip_list.h = 4 + 2 * text_height(font); // two rows shown

    EXPECT_EQ(voice_add(nullptr), D_O_K);

    ASSERT_EQ(chooser_calls.size(), 1u);
    EXPECT_EQ(chooser_calls[0].save, 0);
    EXPECT_EQ(chooser_calls[0].title, "Select Sound File");
    EXPECT_EQ(chooser_calls[0].initial_dir, "/somewhere/else.wav");
    std::vector<SAMPLE *> after = samples_of(2);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(std::vector<SAMPLE *>(after.begin(), after.begin() + 3), before);
    SAMPLE *added = after[3];
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->bits, 8);
    EXPECT_EQ(added->freq, 11025);
    EXPECT_EQ(added->len, 4u);
    EXPECT_EQ(clip_list.d1, 3);
    EXPECT_EQ(clip_list.d2, 2) << "the selected row is scrolled into view";
    EXPECT_EQ(unsaved_changes, 1);
    EXPECT_EQ(last_sound_path, chooser_answer);
}

// A cancelled chooser keeps the path; a file load_wav cannot read still becomes the path.
TEST_F(VoiceCommands, AddThatStoresNothingChangesOnlyThePathOfAChosenFile)
{
    const char text[] = "not a sound\n";
    write_bytes(dir / "notes.txt", text, sizeof(text) - 1);
    struct {
        std::string answer;
        std::string path_after;
    } cases[] = {
        {"", "/start/here.wav"},
        {(dir / "notes.txt").string(), (dir / "notes.txt").string()},
        {(dir / "missing.wav").string(), (dir / "missing.wav").string()},
    };
    std::vector<SAMPLE *> before = fill(0, 2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        strcpy(last_sound_path, "/start/here.wav");
        chooser_answer = c.answer;
        select(0, 0);

        voice_add(nullptr);

        EXPECT_EQ(samples_of(0), before);
        EXPECT_EQ(unsaved_changes, 0);
        EXPECT_EQ(last_sound_path, c.path_after);
    }
}

TEST_F(VoiceCommands, DeleteOfTheMiddleClipMovesTheFollowingOneUp)
{
    std::vector<SAMPLE *> clips = fill(4, 3);
    select(4, 1);

    EXPECT_EQ(voice_delete(nullptr), D_O_K);

    EXPECT_EQ(samples_of(4), (std::vector<SAMPLE *>{clips[0], clips[2]}));
    EXPECT_EQ(clip_list.d1, 1);
    EXPECT_EQ(unsaved_changes, 1);
}

// After the last clip is deleted the selection lies past the end, and nothing acts on it.
TEST_F(VoiceCommands, CommandsDoNothingWhenTheSelectionLiesPastTheLastClip)
{
    std::vector<SAMPLE *> clips = fill(9, 2);
    chooser_answer              = (dir / "out").string();
    select(9, 1);

    voice_delete(nullptr);
    ASSERT_EQ(samples_of(9), (std::vector<SAMPLE *>{clips[0]}));
    ASSERT_EQ(unsaved_changes, 1);

    voice_delete(nullptr);
    voice_export(nullptr);
    voice_listen(nullptr);

    EXPECT_EQ(samples_of(9), (std::vector<SAMPLE *>{clips[0]}));
    EXPECT_EQ(clip_list.d1, 1);
    EXPECT_EQ(unsaved_changes, 1);
    EXPECT_TRUE(chooser_calls.empty());
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

TEST_F(VoiceCommands, CommandsDoNothingWithoutACommentary)
{
    commentary_destroy(current_commentary);
    current_commentary = nullptr;
    write_bytes(dir / "tiny.wav", tiny_wav, sizeof(tiny_wav));
    chooser_answer = (dir / "tiny.wav").string();

    for (auto command : {voice_add, voice_delete, voice_export, voice_listen})
        EXPECT_EQ(command(nullptr), D_O_K);

    EXPECT_TRUE(chooser_calls.empty());
    EXPECT_EQ(unsaved_changes, 0);
    EXPECT_STREQ(last_sound_path, "");
}

// A clip whose sound was missing from its file: Delete removes it, Export asks nothing.
TEST_F(VoiceCommands, AClipWithoutSoundIsDeletedButNeitherExportedNorPlayed)
{
    std::vector<SAMPLE *> clips = fill(1, 2);
    destroy_sample(clips[0]);
    current_commentary->events[1].voices[0].sample = nullptr;
    chooser_answer                                 = (dir / "out").string();
    select(1, 0);

    voice_export(nullptr);
    voice_listen(nullptr);
    EXPECT_TRUE(chooser_calls.empty());
    EXPECT_FALSE(fs::exists(dir / "out.wav"));

    voice_delete(nullptr);
    EXPECT_EQ(samples_of(1), (std::vector<SAMPLE *>{clips[1]}));
    EXPECT_EQ(unsaved_changes, 1);
}

TEST_F(VoiceCommands, ExportWritesTheChosenNameWithTheExtensionWav)
{
    struct {
        const char *typed;
        const char *written;
    } cases[] = {
        {"plain", "plain.wav"}, {"notes.txt", "notes.wav"},       {"loud.WAV", "loud.wav"},
        {"ends.", "ends.wav"},  {"two.dots.ogg", "two.dots.wav"},
    };
    fill(3, 1);
    strcpy(last_sound_path, "/start/here.wav");
    select(3, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        chooser_calls.clear();
        std::string start = last_sound_path;
        chooser_answer    = (dir / c.typed).string();

        EXPECT_EQ(voice_export(nullptr), D_O_K);

        ASSERT_EQ(chooser_calls.size(), 1u);
        EXPECT_EQ(chooser_calls[0].save, 1);
        EXPECT_EQ(chooser_calls[0].title, "Export Sound");
        EXPECT_EQ(chooser_calls[0].initial_dir, start);
        EXPECT_EQ(last_sound_path, (dir / c.written).string());
        // The folder holds the written name as written, and no file under the typed name.
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        EXPECT_NE(std::find(names.begin(), names.end(), c.written), names.end());
        if (std::string(c.typed) != c.written) {
            EXPECT_EQ(std::find(names.begin(), names.end(), c.typed), names.end());
        }
    }
    EXPECT_EQ(unsaved_changes, 0);
}

// Names longer than Allegro's 1023-byte path buffers get the extension "wav" whole and are
// written under that whole name, never under a name cut short.
TEST_F(VoiceCommands, ExportWritesALongNameWholeWithItsExtension)
{
    std::string i350;
    for (int i = 0; i < 350; i++)
        i350 += "\xe3\x81\x84"; // "い"
    // Folders of at most 84 characters and a name of 83, so that no component passes 255
    // bytes; the cut would fall inside the name.
    const std::string utf8 =
        utf8_string(dir / utf8_path(i350.substr(0, 252)) / utf8_path(i350.substr(252, 252)) /
                    utf8_path(i350.substr(504, 252)) / utf8_path(i350.substr(756, 45)) /
                    utf8_path(i350.substr(801)));
    const std::string ascii_folder = (dir / std::string(200, 'd') / std::string(200, 'd') /
                                      std::string(200, 'd') / std::string(200, 'd'))
                                         .string();
    const std::string ascii = ascii_folder + "/" + std::string(1021 - ascii_folder.size() - 1, 'n');
    ASSERT_EQ(ascii.size(), 1021u);
    ASSERT_GT(utf8.size(), 1046u);

    fill(3, 1);
    select(3, 0);
    for (const std::string &typed : {ascii, utf8}) {
        SCOPED_TRACE(typed.size());
        fs::create_directories(utf8_path(typed).parent_path());
        char cut[4096];
        replace_extension(cut, typed.c_str(), "wav", sizeof(cut));
        ASSERT_NE(std::string(cut), typed + ".wav");
        chooser_answer = typed;

        voice_export(nullptr);

        EXPECT_EQ(last_sound_path, typed + ".wav");
        EXPECT_GT(fs::file_size(utf8_path(typed + ".wav")), 44u);
        EXPECT_FALSE(fs::exists(utf8_path(cut)));
    }
}

// The mixer reads past the data of a clip without frames, never ends a voice at rate 0 and
// overflows its step above MIXER_MAX_FREQ. Such clips are not played, but they stay as read,
// and Export writes them back.
TEST_F(VoiceCommands, ListenLeavesClipsTheMixerCannotPlaySilentAndExportKeepsThem)
{
    struct {
        const char *name;
        int frames, freq;
        bool playable;
    } cases[] = {
        {"a clip of four frames", 4, 11025, true},
        {"a clip of one frame at 1 Hz", 1, 1, true},
        {"a clip at the highest rate", 4, MIXER_MAX_FREQ, true},
        {"a clip without frames", 0, 11025, false},
        {"a clip at rate 0", 4, 0, false},
        {"a clip at a rate read as negative", 4, -8000, false},
        {"a clip just above the highest rate", 4, MIXER_MAX_FREQ + 1, false},
        {"a clip at the largest rate a file states", 4, INT32_MAX, false},
    };
    EXPECT_FALSE(sample_playable(nullptr));
    select(6, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SAMPLE *spl = create_sample(8, 0, 8000, c.frames);
        ASSERT_NE(spl, nullptr);
        spl->freq                                      = c.freq;
        current_commentary->events[6].voice_count      = 1;
        current_commentary->events[6].voices[0].sample = spl;
        EXPECT_EQ(sample_playable(spl) != 0, c.playable);

        voice_listen(nullptr);
        chooser_answer = (dir / "clip").string();
        voice_export(nullptr);

        EXPECT_EQ(current_commentary->events[6].voices[0].sample, spl);
        EXPECT_EQ(spl->freq, c.freq);
        EXPECT_EQ(spl->len, static_cast<unsigned long>(c.frames));
        PACKFILE_PTR f(pack_fopen((dir / "clip.wav").string().c_str(), F_READ));
        ASSERT_TRUE(f);
        SAMPLE_PTR back(read_sample_wav(f.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->freq, c.freq);
        EXPECT_EQ(back->len, static_cast<unsigned long>(c.frames));

        destroy_sample(spl);
        current_commentary->events[6].voices[0].sample = nullptr;
        current_commentary->events[6].voice_count      = 0;
    }
}

// Files chosen together land in natural name order, whatever order the chooser gave; the one
// that cannot be read is left out and the rest are added, each one unsaved change.
TEST_F(VoiceCommands, AddTakesSeveralFilesInNaturalNameOrder)
{
    const std::string take_10 = wav_of_frames(10), take_2 = wav_of_frames(2),
                      take_1 = wav_of_frames(1);
    write_bytes(dir / "take-10.wav", take_10.data(), take_10.size());
    write_bytes(dir / "take-2.wav", take_2.data(), take_2.size());
    write_bytes(dir / "take-1.wav", take_1.data(), take_1.size());
    write_bytes(dir / "broken.wav", "words", 5);
    const std::string folder = dir.string();
    many_answer              = std::u16string(folder.begin(), folder.end()) +
                  u"\0take-10.wav\0broken.wav\0take-2.wav\0take-1.wav\0\0"s;
    file_dialog_override         = fake_many_chooser;
    std::vector<SAMPLE *> before = fill(4, 2);
    select(4, 1);

    EXPECT_EQ(voice_add(nullptr), D_O_K);

    std::vector<SAMPLE *> after = samples_of(4);
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(std::vector<SAMPLE *>(after.begin(), after.begin() + 2), before);
    EXPECT_EQ(after[2]->len, 1u);
    EXPECT_EQ(after[3]->len, 2u);
    EXPECT_EQ(after[4]->len, 10u);
    EXPECT_EQ(unsaved_changes, 3);
    EXPECT_EQ(clip_list.d1, 2) << "the first clip added is selected";
    // The first of them, joined to the folder as the dialog's folder is written.
    const std::string first = std::string(last_sound_path);
    EXPECT_EQ(first.substr(0, folder.size()), folder);
    EXPECT_EQ(first.substr(folder.size() + 1), "broken.wav");
}

// The event takes files until it holds 64 clips; the files after that are not read.
TEST_F(VoiceCommands, AddOfMoreFilesThanTheEventTakesStoresThoseThatFit)
{
    const std::string folder = dir.string();
    std::u16string answer(folder.begin(), folder.end());
    for (int i = 1; i <= 5; i++) {
        const std::string name = "take-" + std::to_string(i) + ".wav", image = wav_of_frames(i);
        write_bytes(dir / name, image.data(), image.size());
        answer += u'\0' + std::u16string(name.begin(), name.end());
    }
    many_answer          = answer + u'\0';
    file_dialog_override = fake_many_chooser;
    fill(6, COMMENTARY_MAX_VOICES - 2);
    select(6, 0);

    voice_add(nullptr);

    std::vector<SAMPLE *> after = samples_of(6);
    ASSERT_EQ(after.size(), static_cast<size_t>(COMMENTARY_MAX_VOICES));
    EXPECT_EQ(after[COMMENTARY_MAX_VOICES - 2]->len, 1u);
    EXPECT_EQ(after[COMMENTARY_MAX_VOICES - 1]->len, 2u);
    EXPECT_EQ(unsaved_changes, 2);
}

// The alert after a batch names the first file refused and why, then how many more there
// were, in at most three lines that fit the window.
TEST(AddRefusals, OneAlertNamesTheFirstFileAndCountsTheRest)
{
    const std::string long_name = std::string(60, 'n') + ".flac";
    const struct {
        const char *what;
        std::vector<ADD_REFUSAL> refused;
        std::vector<std::string> lines;
    } cases[] = {
        {"one",
         {{"/v/take-3.wav", "not a WAV file of 8- or 16-bit PCM"}},
         {"Could not add take-3.wav.", "Not a WAV file of 8- or 16-bit PCM.", ""}},
        {"three",
         {{"/v/a.wav", "cannot be opened"}, {"/v/b.wav", "x"}, {"/v/c.wav", "y"}},
         {"Could not add a.wav.", "Cannot be opened.", "and 2 more"}},
        {"a long name",
         {{"/v/" + long_name, "cannot be opened"}},
         {"Could not add " + std::string(17, 'n') + "..." + std::string(12, 'n') + ".flac.",
          "Cannot be opened.", ""}},
        {"a reason too long with its remark",
         {{"/v/take.mp4", "not a sound file that can be read (Format not recognised.)"}},
         {"Could not add take.mp4.", "Not a sound file that can be read.", ""}},
        {"a name of bytes that are not UTF-8",
         {{"/v/caf\xE9.wav", "cannot be opened"}},
         {"Could not add caf?.wav.", "Cannot be opened.", ""}},
        {"none", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = add_refusal_lines(c.refused);
        EXPECT_EQ(c.lines, lines);
        for (const std::string &line : lines)
            EXPECT_LE(ustrlen(line.c_str()), 52);
    }
}

// Add reads a WAV file whose data size says "length unknown" to its end, as the tool does,
// and stores nothing from one whose data hold no whole frame.
TEST_F(VoiceCommands, AddReadsAWavOfUnknownLengthToItsEndAndRefusesOneWithoutAFrame)
{
    unsigned char unknown[sizeof(tiny_wav) + 4];
    memcpy(unknown, tiny_wav, sizeof(tiny_wav));
    memset(unknown + 40, 0xFF, 4);
    memset(unknown + sizeof(tiny_wav), 0x90, 4);
    write_bytes(dir / "unknown.wav", unknown, sizeof(unknown));
    unsigned char no_frame[sizeof(tiny_wav)];
    memcpy(no_frame, tiny_wav, sizeof(tiny_wav));
    no_frame[34] = 16; // 16-bit values, of which the data's 1 byte holds none
    no_frame[40] = 1;
    write_bytes(dir / "no_frame.wav", no_frame, sizeof(no_frame));
    select(0, 0);

    chooser_answer = (dir / "unknown.wav").string();
    voice_add(nullptr);
    chooser_answer = (dir / "no_frame.wav").string();
    voice_add(nullptr);

    const std::vector<SAMPLE *> added = samples_of(0);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->len, 8u);
    EXPECT_EQ(static_cast<const unsigned char *>(added[0]->data)[7], 0x90);
    EXPECT_EQ(unsaved_changes, 1);
}

// Add's chooser lists WAV files first, as it always has, then every sound file the build reads
// and all files; Export's lists the WAV files it writes.
TEST_F(VoiceCommands, AddListsEverySoundFileReadAndExportTheWavFilesItWrites)
{
    FILE_FILTER_LIST *add_list    = file_filter_list_create(),
                     *export_list = file_filter_list_create();
    ASSERT_TRUE(add_sound_filters(add_list));
    file_filter_list_add(export_list, "wav", "Sound Files (*.wav)", 1);
    FILE_FILTER_LIST *saved_sound = sound_filters, *saved_export = export_filters;
    sound_filters  = add_list;
    export_filters = export_list;
    fill(0, 1);
    select(0, 0);
    voice_add(nullptr);
    voice_export(nullptr);
    sound_filters  = saved_sound;
    export_filters = saved_export;
    free(add_list);
    free(export_list);

    ASSERT_EQ(chooser_calls.size(), 2u);
    const std::vector<FILE_DIALOG_FILTER> &add = chooser_calls[0].filters;
    ASSERT_EQ(add.size(), 3u);
    EXPECT_EQ(add[0].name, "Sound Files (*.wav)");
    EXPECT_EQ(add[0].patterns, std::vector<std::string>{"*.wav"});
    EXPECT_EQ(add[2].name, "All Files (*.*)");
    EXPECT_EQ(add[2].patterns, std::vector<std::string>{"*.*"});
    const std::vector<std::string> &every = add[1].patterns;
    std::vector<std::string> expected     = {"*.wav"};
    if (sound_import_has_libsndfile() && FILTER_LABELS_NAME_PATTERNS) {
        // As in Windows' own dialogs: "All Sound Files (*.wav;*.aiff;...)".
        std::string named = "All Sound Files (";
        for (const std::string &pattern : add[1].patterns)
            named += pattern + (&pattern == &add[1].patterns.back() ? ")" : ";");
        EXPECT_EQ(add[1].name, named);
        EXPECT_NE(add[1].name.find(";*.flac;"), std::string::npos) << add[1].name;
        expected = {"*.wav", "*.flac", "*.ogg", "*.oga", "*.aiff", "*.aif"};
    } else if (sound_import_has_libsndfile()) {
        EXPECT_EQ(add[1].name, "All Sound Files");
        expected = {"*.wav", "*.flac", "*.ogg", "*.oga", "*.aiff", "*.aif"};
    } else {
        EXPECT_EQ(add[1].name, "All Sound Files (this build reads WAV files only)");
    }
    for (const std::string &pattern : expected)
        EXPECT_NE(std::find(every.begin(), every.end(), pattern), every.end()) << pattern;
    EXPECT_EQ(std::find(every.begin(), every.end(), "*.raw"), every.end());
    EXPECT_TRUE(is_sound_file_name("/v/TAKE." + every.back().substr(2)));

    EXPECT_EQ(chooser_calls[1].filters.size(), 1u);
    EXPECT_EQ(chooser_calls[1].filters[0].name, "Sound Files (*.wav)");
}
