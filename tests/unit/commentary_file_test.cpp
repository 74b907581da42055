// The .tc stream byte for byte, the reader's bounds on damaged and forged files, and the
// save that never destroys the file it replaces.
#include <allegro.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "commentary_streams.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Destroys a commentary at the end of a test.
struct CommentaryDeleter {
    // Lets unique_ptr release a commentary through commentary_destroy, so an ASSERT that ends a
    // test early still frees the record and its samples.
    void operator()(COMMENTARY *c) const { commentary_destroy(c); }
};
using CommentaryPtr = std::unique_ptr<COMMENTARY, CommentaryDeleter>;

// A new sample of the given layout whose values follow a pattern set by seed.
SAMPLE *patterned_sample(int bits, int stereo, int freq, int len, unsigned seed)
{
    SAMPLE *spl      = create_sample(bits, stereo, freq, len);
    // One value per channel per frame: 257 stereo frames give 514 values, so the loop fills the
    // whole data block whichever layout is asked for.
    const int values = len * (stereo ? 2 : 1);
    for (int i = 0; i < values; i++) {
        // Mixes seed and index so that clips made with different seeds hold different data, and a
        // clip swapped for another fails same_sound.
        const unsigned v = (seed * 2654435761u) ^ (static_cast<unsigned>(i) * 40503u);
        // Values are bytes for 8-bit samples and shorts for every other bit depth.
        if (bits == 8)
            static_cast<unsigned char *>(spl->data)[i] = static_cast<unsigned char>(v >> 7);
        else
            static_cast<unsigned short *>(spl->data)[i] = static_cast<unsigned short>(v >> 5);
    }
    return spl;
}

// Whether two samples hold the same layout and values.
bool same_sound(const SAMPLE *a, const SAMPLE *b)
{
    // Stereo is compared as a flag, so -1 and 1 count as the same layout; sample_commentary stores
    // -1 for event 9.
    if (a->bits != b->bits || !a->stereo != !b->stereo || a->freq != b->freq || a->len != b->len)
        return false;
    // Bytes of data are frames × channels × bytes per value: 257 stereo 16-bit frames give 257 × 2
    // × 2 = 1028 bytes.
    const size_t size = a->len * (a->stereo ? 2 : 1) * (a->bits / 8);
    return memcmp(a->data, b->data, size) == 0;
}

// Number of open file descriptors of this process.
int open_descriptor_count()
{
    int count = 0;
    // The open directory being read is itself one of the entries, so it is counted every time and
    // cancels out when a test compares two counts.
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
        (void)e;
        count++;
    }
    return count;
}

// A commentary with tags and clips in three events, one of them without sound.
COMMENTARY *sample_commentary()
{
    COMMENTARY *c = commentary_create();
    strcpy(c->title, "Links at dusk");
    strcpy(c->author, "J\xC3\xA4rvinen");
    strcpy(c->comment, "Second take.\nWith a line break.");
    // The two clips of event 0 differ in bits, channels and rate, so a round trip must keep each
    // layout and not only the data.
    c->events[0].voices[0].sample = patterned_sample(8, 0, 11025, 301, 1);
    c->events[0].voices[1].sample = patterned_sample(16, 1, 44100, 257, 2);
    c->events[0].voice_count      = 2;
    // A clip slot counted in voice_count but without sound, which the stream writes as presence
    // byte 0 with no image.
    c->events[4].voices[0].sample = nullptr;
    c->events[4].voices[1].sample = patterned_sample(16, 0, 22050, 1000, 3);
    c->events[4].voice_count      = 2;
    // A stereo value other than 0 or 1, to show that any nonzero value is kept as stereo.
    c->events[9].voices[0].sample = patterned_sample(8, -1, 8000, 33, 4);
    c->events[9].voice_count      = 1;
    return c;
}

TEST(CommentaryStream, EmptyCommentaryIs1468BytesAsLaidOut)
{
    TempFolder dir;
    CommentaryPtr c(commentary_create());
    ASSERT_EQ(commentary_save(c.get(), (dir / "empty.tc").c_str()), 1);

    // 16 header bytes and tags of 128, 256 and 1024 bytes make 1424; the event count and ten clip
    // counts of 4 bytes each add 44, giving 1468.
    Bytes expected = stream_head("Tarvo_tc", 1, "", "", "");
    put32(expected, 10);
    for (int i = 0; i < 10; i++)
        put32(expected, 0);
    // Checks the builders themselves before their bytes are used to judge the save.
    ASSERT_EQ(expected.size(), 1468u);
    EXPECT_EQ(unpack(dir / "empty.tc"), expected);

    // On disk it is an Allegro packed file.
    const Bytes raw = file_bytes(dir / "empty.tc");
    ASSERT_GE(raw.size(), 4u);
    // The first four bytes on disk, read big-endian, must be Allegro's packed magic; every other
    // comparison in these tests is made on the unpacked stream.
    EXPECT_EQ(raw[0] << 24 | raw[1] << 16 | raw[2] << 8 | raw[3], F_PACK_MAGIC);
}

TEST(CommentaryStream, ClipsWrittenAsPresenceByteAndImage)
{
    TempFolder dir;
    CommentaryPtr c(commentary_create());
    c->events[2].voices[0].sample = nullptr;
    c->events[2].voices[1].sample = patterned_sample(8, 0, 11025, 5, 9);
    c->events[2].voice_count      = 2;
    ASSERT_EQ(commentary_save(c.get(), (dir / "a.tc").c_str()), 1);

    Bytes expected = stream_head("Tarvo_tc", 1, "", "", "");
    put32(expected, 10);
    for (int e = 0; e < 10; e++) {
        // Each event is a 32-bit clip count; only event 2 has clips, so it alone is followed by
        // clip records.
        put32(expected, e == 2 ? 2 : 0);
        if (e != 2) continue;
        // The null first clip is written as presence 0 with nothing after it.
        expected.push_back(0);
        // The second clip has presence 1, and its WAV image follows.
        expected.push_back(1);
        const auto *data  = static_cast<const unsigned char *>(c->events[2].voices[1].sample->data);
        const Bytes image = wav_image(Bytes(data, data + 5));
        expected.insert(expected.end(), image.begin(), image.end());
    }
    EXPECT_EQ(unpack(dir / "a.tc"), expected);
}

TEST(CommentaryStream, RoundTripKeepsTagsCountsAndSound)
{
    TempFolder dir;
    CommentaryPtr original(sample_commentary());
    ASSERT_EQ(commentary_save(original.get(), (dir / "a.tc").c_str()), 1);

    CommentaryPtr loaded(commentary_load((dir / "a.tc").c_str()));
    ASSERT_NE(loaded.get(), nullptr);
    EXPECT_STREQ(loaded->title, original->title);
    EXPECT_STREQ(loaded->author, original->author);
    EXPECT_STREQ(loaded->comment, original->comment);
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        const COMMENTARY_EVENT &want = original->events[e], &got = loaded->events[e];
        ASSERT_EQ(got.voice_count, want.voice_count) << "event " << e;
        for (int i = 0; i < want.voice_count; i++) {
            // A clip saved without sound must load without sound; any other clip must load with
            // the same layout and data.
            const SAMPLE *w = want.voices[i].sample, *g = got.voices[i].sample;
            if (!w) {
                EXPECT_EQ(g, nullptr) << "event " << e << " clip " << i;
                continue;
            }
            ASSERT_NE(g, nullptr) << "event " << e << " clip " << i;
            EXPECT_TRUE(same_sound(w, g)) << "event " << e << " clip " << i;
        }
    }

    // Saved again, the clip without sound is written as presence 0 and nothing else changes.
    ASSERT_EQ(commentary_save(loaded.get(), (dir / "b.tc").c_str()), 1);
    // The second save writes the same unpacked stream as the first, so presence 0 and all counts
    // survive the load unchanged.
    EXPECT_EQ(unpack(dir / "b.tc"), unpack(dir / "a.tc"));
}

TEST(CommentaryStream, SignatureAndVersionDecideWhatLoads)
{
    struct Case {
        const char *what;
        Bytes stream;
        bool loads;
        // Version 0 and 2 load the tags but drop the clip that the stream holds, so the expected
        // count is 0 there.
        int clips_in_event_0; // when it loads
    };
    // Appends ten events after a header, event 0 holding one clip with a 3-byte image and the
    // other nine holding none.
    auto with_one_clip = [](Bytes b) {
        put32(b, 10);
        put32(b, 1);
        b.push_back(1);
        const Bytes image = wav_image({1, 2, 3});
        b.insert(b.end(), image.begin(), image.end());
        for (int e = 1; e < 10; e++)
            put32(b, 0);
        return b;
    };
    Bytes byte8      = with_one_clip(stream_head());
    // stream_head leaves byte 8 zero, since the signature covers bytes 0-7 and the reserved bytes
    // start at 9; this case makes it nonzero to show it is checked.
    byte8[8]         = 'x';
    const Bytes head = stream_head();
    // Ends one byte before the version at offset 15.
    const Bytes short_header(head.begin(), head.begin() + 15);
    const Case cases[] = {
        {"exact signature", with_one_clip(stream_head()), true, 1},
        {"upper case", with_one_clip(stream_head("TARVO_TC")), true, 1},
        {"mixed case", with_one_clip(stream_head("tARVO_Tc")), true, 1},
        {"reserved bytes 9-14 ignored",
         with_one_clip(stream_head("Tarvo_tc", 1, "T", "A", "C", 0xEE)), true, 1},
        {"version 2: tags only", with_one_clip(stream_head("Tarvo_tc", 2)), true, 0},
        {"version 0: tags only", with_one_clip(stream_head("Tarvo_tc", 0)), true, 0},
        {"byte 8 not zero", byte8, false, 0},
        {"other signature", with_one_clip(stream_head("Tarvo_tx")), false, 0},
        {"header of 15 bytes", short_header, false, 0},
        {"nothing at all", {}, false, 0},
    };
    for (const Case &c : cases) {
        TempFolder dir;
        // Packed through Allegro, so the reader gets the stream exactly as a save would leave it
        // on disk.
        pack(dir / "x.tc", c.stream);
        CommentaryPtr loaded(commentary_load((dir / "x.tc").c_str()));
        if (!c.loads) {
            EXPECT_EQ(loaded.get(), nullptr) << c.what;
            continue;
        }
        ASSERT_NE(loaded.get(), nullptr) << c.what;
        // The tags are stream_head's defaults, so every case that loads must also read the tag
        // fields from the right offsets.
        EXPECT_STREQ(loaded->title, "T") << c.what;
        EXPECT_STREQ(loaded->author, "A") << c.what;
        EXPECT_STREQ(loaded->comment, "C") << c.what;
        EXPECT_EQ(loaded->events[0].voice_count, c.clips_in_event_0) << c.what;
        for (int e = 1; e < COMMENTARY_EVENT_COUNT; e++)
            EXPECT_EQ(loaded->events[e].voice_count, 0) << c.what;
    }
}

TEST(CommentaryStream, TagFieldsWithoutTerminatorAreEndedInside)
{
    Bytes b = stream_head();
    // Fills the title, author and comment fields, which start at 16, 144 and 400, with no zero
    // byte anywhere in them.
    memset(b.data() + 16, 'a', 128);
    memset(b.data() + 144, 'b', 256);
    memset(b.data() + 400, 'c', 1024);
    // An event count of 0 ends the stream right after the tags.
    put32(b, 0);
    TempFolder dir;
    pack(dir / "x.tc", b);

    CommentaryPtr loaded(commentary_load((dir / "x.tc").c_str()));
    ASSERT_NE(loaded.get(), nullptr);
    // Of the 128 title bytes only 127 are kept, the last being replaced by the terminator; the
    // other fields are ended the same way.
    EXPECT_EQ(std::string(loaded->title), std::string(127, 'a'));
    EXPECT_EQ(std::string(loaded->author), std::string(255, 'b'));
    EXPECT_EQ(std::string(loaded->comment), std::string(1023, 'c'));
}

TEST(CommentaryStream, OtherFilesGiveNullAndLeaveNoFileOpen)
{
    TempFolder dir;
    // A packed file of 5000 bytes that is not a .tc stream.
    pack(dir / "other.dat", Bytes(5000, 'z'));
    {
        // A plain file that starts with the signature text but is not packed, so it must not be
        // read as a stream.
        std::ofstream plain(dir / "plain.tc", std::ios::binary);
        plain << "Tarvo_tc, but not packed";
    }
    // Counted before the four failing loads; the same count after shows that each failing path
    // closed whatever it opened.
    const int before = open_descriptor_count();
    EXPECT_EQ(commentary_load((dir / "other.dat").c_str()), nullptr);
    EXPECT_EQ(commentary_load((dir / "plain.tc").c_str()), nullptr);
    EXPECT_EQ(commentary_load((dir / "missing.tc").c_str()), nullptr);
    // A folder instead of a file.
    EXPECT_EQ(commentary_load(dir.path().c_str()), nullptr);
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST(CommentaryStream, StreamCutShortKeepsWhatWasRead)
{
    // Tags, event 0 with two clips, event 1 with three clips of which the stream ends
    // inside the second image.
    Bytes b = stream_head();
    put32(b, 10);
    put32(b, 2);
    for (unsigned char v : {10, 20}) {
        b.push_back(1);
        const Bytes image = wav_image(Bytes(50, v));
        b.insert(b.end(), image.begin(), image.end());
    }
    put32(b, 3);
    b.push_back(1);
    const Bytes image = wav_image(Bytes(50, 30));
    b.insert(b.end(), image.begin(), image.end());
    b.push_back(1);
    // Presence 1 and only the first 20 of the 94 bytes (44 header bytes plus 50 of data), so the
    // stream ends inside the image header.
    b.insert(b.end(), image.begin(), image.begin() + 20);

    struct Case {
        const char *what;
        size_t length;
        int event0, event1;
    } cases[] = {
        {"inside the tags", 16 + 60, 0, 0},
        {"before the event count", 1424, 0, 0},
        {"inside event 1's second image", b.size(), 2, 3},
    };
    for (const Case &c : cases) {
        TempFolder dir;
        // Each case packs only a prefix of the full stream.
        pack(dir / "x.tc", Bytes(b.begin(), b.begin() + static_cast<long>(c.length)));
        CommentaryPtr loaded(commentary_load((dir / "x.tc").c_str()));
        ASSERT_NE(loaded.get(), nullptr) << c.what;
        EXPECT_STREQ(loaded->title, "T") << c.what;
        // A stream cut inside the tags or before the event count still loads, with no clips.
        EXPECT_EQ(loaded->events[0].voice_count, c.event0) << c.what;
        EXPECT_EQ(loaded->events[1].voice_count, c.event1) << c.what;
        for (int e = 2; e < COMMENTARY_EVENT_COUNT; e++)
            EXPECT_EQ(loaded->events[e].voice_count, 0) << c.what;
        if (c.event0 == 2) {
            ASSERT_NE(loaded->events[0].voices[1].sample, nullptr);
            // Event 0's second clip holds 20, so its two clips were read in order.
            EXPECT_EQ(static_cast<unsigned char *>(loaded->events[0].voices[1].sample->data)[0],
                      20);
        }
        if (c.event1 == 3) {
            // The image read whole keeps its sound; the rest of the count exists without.
            ASSERT_NE(loaded->events[1].voices[0].sample, nullptr);
            EXPECT_EQ(static_cast<unsigned char *>(loaded->events[1].voices[0].sample->data)[0],
                      30);
            // The count of 3 is kept even though the third clip was never read, and its slot stays
            // null.
            EXPECT_EQ(loaded->events[1].voices[2].sample, nullptr);
        }
    }
}

TEST(CommentaryStream, CountsBeyondTheRecordKeepTheFirstAndStayInStep)
{
    // 12 events; event 0 holds 70 clips, each a 4-byte image whose first byte is its number;
    // event 1 holds one clip; the surplus events 10 and 11 hold clips too.
    Bytes b = stream_head();
    // Two events beyond the ten the record holds.
    put32(b, 12);
    put32(b, 70);
    for (int i = 0; i < 70; i++) {
        b.push_back(1);
        const Bytes image = wav_image({static_cast<unsigned char>(i), 0, 0, 0});
        b.insert(b.end(), image.begin(), image.end());
    }
    put32(b, 1);
    b.push_back(1);
    const Bytes image = wav_image({200, 201});
    b.insert(b.end(), image.begin(), image.end());
    for (int e = 2; e < 12; e++) {
        put32(b, e >= 10 ? 1 : 0);
        // Events 10 and 11 each hold one clip with presence 0, so nothing more follows.
        if (e >= 10) b.push_back(0);
    }
    TempFolder dir;
    pack(dir / "x.tc", b);

    CommentaryPtr loaded(commentary_load((dir / "x.tc").c_str()));
    ASSERT_NE(loaded.get(), nullptr);
    // Only the first COMMENTARY_MAX_VOICES of the 70 clips are kept; the rest must still be read
    // past so that event 1 is found at its offset.
    ASSERT_EQ(loaded->events[0].voice_count, COMMENTARY_MAX_VOICES);
    for (int i = 0; i < COMMENTARY_MAX_VOICES; i++) {
        ASSERT_NE(loaded->events[0].voices[i].sample, nullptr) << i;
        // Clip i's first byte is i, so this shows the kept clips are the first ones, in order.
        EXPECT_EQ(static_cast<unsigned char *>(loaded->events[0].voices[i].sample->data)[0], i);
    }
    ASSERT_EQ(loaded->events[1].voice_count, 1);
    ASSERT_NE(loaded->events[1].voices[0].sample, nullptr);
    // A 2-byte image of 8-bit mono data gives a clip of 2 frames, so event 1's clip was not taken
    // from event 0's surplus.
    EXPECT_EQ(loaded->events[1].voices[0].sample->len, 2u);
    EXPECT_EQ(static_cast<unsigned char *>(loaded->events[1].voices[0].sample->data)[0], 200);
}

TEST(CommentaryStream, ForgedCountsInAShortFileStopAtItsEnd)
{
    struct Case {
        const char *what;
        uint32_t event_count, clip_count;
        int clips_kept;
    } cases[] = {
        {"clip count 2^31 - 1", 10, 0x7FFFFFFF, COMMENTARY_MAX_VOICES},
        {"event count 2^31 - 1", 0x7FFFFFFF, 3, 3},
        {"negative clip count", 10, 0x80000000, 0},
        {"negative event count", 0xFFFFFFFF, 3, 0},
    };
    for (const Case &c : cases) {
        Bytes b = stream_head();
        // Counts are written raw: 0x80000000 and 0xFFFFFFFF are negative when read as signed
        // 32-bit values.
        put32(b, c.event_count);
        put32(b, c.clip_count);
        // After the presence byte the data end, so a loader that trusted the count would have
        // nothing left to read.
        b.push_back(0); // one clip without sound, then the data end
        TempFolder dir;
        pack(dir / "x.tc", b);
        CommentaryPtr loaded(commentary_load((dir / "x.tc").c_str()));
        ASSERT_NE(loaded.get(), nullptr) << c.what;
        // A clip count of 2^31 - 1 is held to COMMENTARY_MAX_VOICES slots; an event count of 2^31
        // - 1 still reads event 0's 3 slots; negative counts give none.
        EXPECT_EQ(loaded->events[0].voice_count, c.clips_kept) << c.what;
        for (int i = 0; i < loaded->events[0].voice_count; i++)
            EXPECT_EQ(loaded->events[0].voices[i].sample, nullptr) << c.what;
        for (int e = 1; e < COMMENTARY_EVENT_COUNT; e++)
            EXPECT_EQ(loaded->events[e].voice_count, 0) << c.what;
    }
}

TEST(CommentarySave, PathsLongerThanAllegroTakesAndWithHashAreNotCut)
{
    TempFolder dir;
    std::string folder = dir.path();
    // Nests folders of 200-character names until the path reaches at least 1500 bytes.
    while (folder.size() < 1500)
        folder += "/" + std::string(200, 'd');
    // Allegro's pack_fopen treats '#' in a name as the start of an object inside a datafile, so
    // the save must still reach a file of this name.
    folder += "/odd#name";
    fs::create_directories(folder);
    const std::string path = folder + "/take.tc";

    CommentaryPtr c(sample_commentary());
    ASSERT_EQ(commentary_save(c.get(), path.c_str()), 1);
    ASSERT_TRUE(fs::exists(path));
    CommentaryPtr loaded(commentary_load(path.c_str()));
    ASSERT_NE(loaded.get(), nullptr);
    EXPECT_STREQ(loaded->title, c->title);
    EXPECT_EQ(loaded->events[4].voice_count, 2);
}

TEST(CommentarySave, ReplacesTheOldFileKeepingItsPermissions)
{
    TempFolder dir;
    const std::string path = dir / "a.tc";
    CommentaryPtr empty(commentary_create());
    ASSERT_EQ(commentary_save(empty.get(), path.c_str()), 1);
    // Gives the existing file a mode that no new file gets by default.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    CommentaryPtr c(sample_commentary());
    ASSERT_EQ(commentary_save(c.get(), path.c_str()), 1);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The replacing save keeps 0640 instead of the mode a newly made file would get.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    CommentaryPtr loaded(commentary_load(path.c_str()));
    ASSERT_NE(loaded.get(), nullptr);
    EXPECT_STREQ(loaded->title, c->title);
    // Only a.tc remains, so no temporary file is left beside it.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.tc"});
}

TEST(CommentarySave, NewFileGetsTheUsualPermissions)
{
    TempFolder dir;
    // Sets a known umask so that the expected mode does not depend on the environment.
    const mode_t old_mask = umask(022);
    CommentaryPtr c(commentary_create());
    const int saved = commentary_save(c.get(), (dir / "a.tc").c_str());
    // Restored before any assertion can end the test, so later tests run under the old mask.
    umask(old_mask);
    ASSERT_EQ(saved, 1);
    struct stat st;
    ASSERT_EQ(stat((dir / "a.tc").c_str(), &st), 0);
    // Under umask 022 the test expects 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(CommentarySave, TargetsThatCannotBeWrittenGiveZeroAndLeaveNothing)
{
    TempFolder dir;
    // A folder whose name looks like a .tc file.
    fs::create_directory(dir / "folder.tc");
    CommentaryPtr c(sample_commentary());
    struct Case {
        const char *what;
        std::string path;
    } cases[] = {
        {"folder missing", dir / "gone/a.tc"},
        {"name is a folder", dir / "folder.tc"},
        {"name ends in a slash", dir / "a/"},
        {"empty name", ""},
    };
    for (const Case &k : cases)
        EXPECT_EQ(commentary_save(c.get(), k.path.c_str()), 0) << k.what;
    // None of the four saves left a file, neither a target nor a temporary.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"folder.tc"});
    // The folder named as a target is still a folder after the save refused it.
    EXPECT_TRUE(fs::is_directory(dir / "folder.tc"));
}

TEST(CommentarySave, WriteFailingMidwayKeepsTheOldFileAndRemovesTheTemporary)
{
    // A limit on file size makes the writes fail part way, even for root.
    TempFolder dir;
    const std::string path = dir / "a.tc";
    CommentaryPtr old(sample_commentary());
    ASSERT_EQ(commentary_save(old.get(), path.c_str()), 1);
    const Bytes before = file_bytes(path);

    CommentaryPtr big(commentary_create());
    // Eight clips of 44100 stereo 16-bit frames are 176400 bytes each before packing, far above
    // the 256 KB limit set below.
    for (int i = 0; i < 8; i++)
        big->events[3].voices[i].sample = patterned_sample(16, 1, 44100, 44100, 100 + i);
    big->events[3].voice_count = 8;

    struct rlimit saved_limit;
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    struct rlimit limit = saved_limit;
    limit.rlim_cur      = 256 * 1024;
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
    // process.
    auto old_handler    = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int saved = commentary_save(big.get(), path.c_str());
    // The limit and the handler are restored before the expectations, so a failed expectation does
    // not leave them set.
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(saved, 0);
    // The old file is byte for byte as it was before the failed save.
    EXPECT_EQ(file_bytes(path), before);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.tc"});
}

// Whether path was written by a save of sample_commentary.
bool holds_sample_commentary(const std::string &path)
{
    CommentaryPtr loaded(commentary_load(path.c_str()));
    // Checks only the title and event 4's count of 2, which separate sample_commentary from an
    // empty one.
    return loaded && strcmp(loaded->title, "Links at dusk") == 0 &&
           loaded->events[4].voice_count == 2;
}

// Names of the temporary files a save may have left in folder.
std::vector<std::string> leftover_temporaries(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().rfind(".tc-save-", 0) == 0)
            names.push_back(e.path().string());
    return names;
}

TEST(CommentarySave, ThroughASymbolicLinkReplacesTheFileItNamesAndKeepsTheLink)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> links; // name in the folder, link text
        std::string real;                                       // the file the links lead to
        bool real_exists;
    } cases[] = {
        {"link beside its file", {{"a.tc", "real.tc"}}, "real.tc", true},
        {"link to another folder", {{"a.tc", "other/real.tc"}}, "other/real.tc", true},
        {"link through a parent folder", {{"sub/a.tc", "../other/real.tc"}}, "other/real.tc", true},
        {"chain of two links",
         {{"a.tc", "b.tc"}, {"b.tc", "other/real.tc"}},
         "other/real.tc",
         true},
        {"link to a file not made yet", {{"a.tc", "other/new.tc"}}, "other/new.tc", false},
    };
    CommentaryPtr c(sample_commentary());
    CommentaryPtr empty(commentary_create());
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TempFolder dir;
        fs::create_directory(dir / "other");
        fs::create_directory(dir / "sub");
        if (k.real_exists) {
            // The real file exists beforehand in every case but the last, which tests a link to a
            // file not made yet.
            ASSERT_EQ(commentary_save(empty.get(), (dir / k.real).c_str()), 1);
        }
        for (const auto &[name, text] : k.links)
            ASSERT_EQ(symlink(text.c_str(), (dir / name).c_str()), 0);

        // Saving through the first name, which is a link or, in the chain case, a link to a link.
        ASSERT_EQ(commentary_save(c.get(), (dir / k.links[0].first).c_str()), 1);

        for (const auto &[name, text] : k.links) {
            EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
            if (fs::is_symlink(dir / name)) {
                // Each link still has its original text, so the save wrote through it and did not
                // replace the link with a plain file.
                EXPECT_EQ(fs::read_symlink(dir / name), text);
            }
        }
        EXPECT_TRUE(holds_sample_commentary(dir / k.real));
        // Searched recursively, since a temporary may sit beside the real file in other/ and not
        // beside the link.
        EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
    }
}

TEST(CommentarySave, KeepsTheOwnerGroupAndPermissionsOfTheFileItReplaces)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can give files to other users";
    // The case table needs the group named nogroup to exist.
    const group *shared = getgrnam("nogroup");
    ASSERT_NE(shared, nullptr);
    const gid_t other_group = shared->gr_gid;
    const uid_t other_user  = 65534; // nobody
    struct Case {
        const char *what;
        uid_t owner;
        gid_t group;
        mode_t mode;
    } cases[] = {
        {"group-shared file", 0, other_group, 0664},
        {"another user's file", other_user, other_group, 0640},
        {"another user's file in root's group", other_user, 0, 0600},
    };
    CommentaryPtr empty(commentary_create());
    CommentaryPtr c(sample_commentary());
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TempFolder dir;
        const std::string path = dir / "a.tc";
        ASSERT_EQ(commentary_save(empty.get(), path.c_str()), 1);
        // Owner and group are set first and the mode after them.
        ASSERT_EQ(chown(path.c_str(), k.owner, k.group), 0);
        ASSERT_EQ(chmod(path.c_str(), k.mode), 0);

        ASSERT_EQ(commentary_save(c.get(), path.c_str()), 1);

        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, k.owner);
        EXPECT_EQ(st.st_gid, k.group);
        // A save that wrote a new file and renamed it would give it root's owner and the umask's
        // mode; all three must match the old file.
        EXPECT_EQ(st.st_mode & 07777, k.mode);
        EXPECT_TRUE(holds_sample_commentary(path));
    }
}

// A commentary too large to be written under a limit of 256 KB on file size.
COMMENTARY *large_commentary()
{
    // Keeps sample_commentary's other events and adds eight large clips to event 3.
    COMMENTARY *c = sample_commentary();
    for (int i = 0; i < 8; i++)
        c->events[3].voices[i].sample = patterned_sample(16, 1, 44100, 44100, 100 + i);
    c->events[3].voice_count = 8;
    return c;
}

// Saves commentary to path in a child process that runs as nobody, with file sizes limited
// to size_limit bytes when that is not 0. Returns what commentary_save returned, or -1.
int save_as_nobody(const COMMENTARY *commentary, const std::string &path, rlim_t size_limit)
{
    // A child process, so the uid and group changes and the file size limit do not touch the test
    // process.
    const pid_t pid = fork();
    if (pid == 0) {
        // Supplementary groups and the gid are dropped before the uid, since once the uid is
        // nobody the process may no longer change its groups.
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(99);
        if (size_limit) {
            // Soft and hard limit are both set, so the child cannot raise them again.
            const struct rlimit limit = {size_limit, size_limit};
            // Ignored so that writing past the limit makes the write fail instead of killing the
            // child.
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(99);
        }
        // _exit skips the child's copy of the test framework's exit handlers; commentary_save's 0
        // or 1 becomes the exit status.
        _exit(commentary_save(commentary, path.c_str()));
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    // Status 99 from a failed setup, or any status above 1, is reported as -1.
    return WEXITSTATUS(status) <= 1 ? WEXITSTATUS(status) : -1;
}

TEST(CommentarySave, AsAUserWhoIsNotRootFollowsWhatThatUserMayWrite)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can make the files of two users";
    constexpr uid_t USER = 65534, OTHER = 0; // nobody, and root as the other user
    // REFUSED means save returns 0 and the file stays as it was; REPLACED means a new inode at the
    // path; IN_PLACE means the old inode rewritten.
    enum Route { REFUSED, REPLACED, IN_PLACE };
    struct Case {
        const char *what;
        uid_t folder_owner;
        mode_t folder_mode;
        bool file_exists;
        uid_t file_owner;
        mode_t file_mode;
        bool large; // too large for the 256 KB limit on file size
        Route route;
    } cases[] = {
        {"own file in own folder", USER, 0755, true, USER, 0644, false, REPLACED},
        {"new file in own folder", USER, 0755, false, USER, 0, false, REPLACED},
        {"read-only file in own folder", USER, 0755, true, USER, 0444, false, REFUSED},
        {"read-only file in another's folder", OTHER, 0755, true, USER, 0444, false, REFUSED},
        {"another's file in own folder", USER, 0755, true, OTHER, 0644, false, REFUSED},
        {"own file in another's folder", OTHER, 0755, true, USER, 0644, false, IN_PLACE},
        {"another's file open to all in sticky folder", OTHER, 01777, true, OTHER, 0666, false,
         IN_PLACE},
        {"own file in sticky folder", OTHER, 01777, true, USER, 0644, false, REPLACED},
        {"new file in another's folder", OTHER, 0755, false, USER, 0, false, REFUSED},
        {"own file in another's folder, disk full midway", OTHER, 0755, true, USER, 0644, true,
         REFUSED},
    };
    CommentaryPtr old(commentary_create());
    CommentaryPtr c(sample_commentary());
    CommentaryPtr large(large_commentary());
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TempFolder top;
        // 0711 lets nobody pass through top to folder without listing top.
        ASSERT_EQ(chmod(top.path().c_str(), 0711), 0);
        const std::string folder = top / "folder", path = folder + "/a.tc";
        ASSERT_TRUE(fs::create_directory(folder));
        if (k.file_exists) {
            ASSERT_EQ(commentary_save(old.get(), path.c_str()), 1);
            // The file's uid and gid both become file_owner.
            ASSERT_EQ(chown(path.c_str(), k.file_owner, k.file_owner), 0);
            ASSERT_EQ(chmod(path.c_str(), k.file_mode), 0);
        }
        // The folder's owner and mode are set after the old file has been saved as root.
        ASSERT_EQ(chown(folder.c_str(), k.folder_owner, k.folder_owner), 0);
        ASSERT_EQ(chmod(folder.c_str(), k.folder_mode), 0);
        struct stat before = {};
        if (k.file_exists) {
            ASSERT_EQ(stat(path.c_str(), &before), 0);
        }
        // A missing file gives an empty byte list, which the refused cases compare against.
        const Bytes old_bytes = file_bytes(path);

        const int saved =
            save_as_nobody(k.large ? large.get() : c.get(), path, k.large ? 256 * 1024 : 0);

        // A large save in another's folder must fail midway and return 0, whatever the case's
        // route says.
        if (k.large) {
            EXPECT_EQ(saved, 0);
        } else {
            // true compares equal to 1, so a route other than REFUSED expects a return of 1.
            EXPECT_EQ(saved, k.route != REFUSED);
        }
        struct stat after = {};
        const bool exists = stat(path.c_str(), &after) == 0;
        if (k.route == REFUSED && !k.large) {
            EXPECT_EQ(exists, k.file_exists);
            if (exists) {
                EXPECT_EQ(file_bytes(path), old_bytes);
            }
        } else if (!k.large) {
            ASSERT_TRUE(exists);
            EXPECT_TRUE(holds_sample_commentary(path));
        }
        if (k.file_exists && exists) {
            // The inode is the same unless the save replaced the file.
            EXPECT_EQ(after.st_ino == before.st_ino, k.route != REPLACED) << "same file";
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        }
        // A new file appears only when the save was not refused.
        EXPECT_EQ(exists, k.file_exists || k.route != REFUSED);
        // Neither a refused nor a failed save may leave a temporary in the folder.
        EXPECT_TRUE(leftover_temporaries(folder).empty());
        chmod(folder.c_str(), 0755);
    }
}

} // namespace
