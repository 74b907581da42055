// The import library's reading of 8- and 16-bit PCM WAV files, which the editor's Add and the
// command-line tool share: every file that Allegro's load_wav reads gives the very same clip,
// and the files on which load_wav made an empty clip or none read as far as they hold sound.
#include <allegro.h>
#include <gtest/gtest.h>
#include <string>

#include "allegro_setup.h"
#include "commentary_streams.h"
#include "import/sound_import.h"
#include "packfile/packfile_path.h"
#include "sound/wav_codec.h"
#include "temp_folder.h"

namespace {

// A RIFF/WAVE file: a format chunk (unless bits is 0), then the given chunks as they stand.
Bytes wav_file(int channels, int rate, int bits, const std::vector<Bytes> &chunks,
               uint32_t fmt_size = 16)
{
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    if (!bits) b.resize(12);
    if (bits) {
        put32(b, fmt_size);
        put16(b, 1);
        put16(b, static_cast<unsigned>(channels));
        put32(b, static_cast<uint32_t>(rate));
        put32(b, static_cast<uint32_t>(static_cast<int64_t>(rate) * channels * bits / 8));
        put16(b, static_cast<unsigned>(channels * bits / 8));
        put16(b, static_cast<unsigned>(bits));
        for (uint32_t i = 16; i < fmt_size; i++)
            b.push_back(0);
    }
    for (const Bytes &c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    return b;
}

// A chunk with the given identifier and stated size, holding the bytes given.
Bytes chunk(const char *id, uint32_t size, const Bytes &body)
{
    Bytes b(id, id + 4);
    put32(b, size);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// n bytes of a pattern that no two neighbours share.
Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<unsigned char>(i * 37 + 11);
    return b;
}

// Reads the file at path with the import library's WAV reading.
SAMPLE *import_wav(const std::string &path, std::string *reason)
{
    PACKFILE_PTR f(pack_fopen_path(path.c_str(), F_READ));
    return f ? sound_import_wav(f.get(), reason) : nullptr;
}

// The bytes of a sample's values.
Bytes values_of(const SAMPLE *spl)
{
    const size_t n = spl->len * (spl->stereo ? 2 : 1) * (spl->bits / 8);
    const auto *p  = static_cast<const unsigned char *>(spl->data);
    return Bytes(p, p + n);
}

} // namespace

TEST(SoundImportWav, EveryFileThatLoadWavReadsGivesTheSameClip)
{
    ensure_allegro();
    struct Case {
        const char *what;
        Bytes file;
        bool last_value_open; // load_wav left the last value of the sample unset
    };
    const Case cases[] = {
        {"8-bit mono", wav_file(1, 11025, 8, {chunk("data", 9, pattern(9))}), false},
        {"16-bit mono", wav_file(1, 22050, 16, {chunk("data", 10, pattern(10))}), false},
        {"16-bit stereo", wav_file(2, 44100, 16, {chunk("data", 16, pattern(16))}), false},
        {"8-bit stereo of an odd size", wav_file(2, 8000, 8, {chunk("data", 7, pattern(7))}), true},
        {"16-bit mono of an odd size", wav_file(1, 8000, 16, {chunk("data", 7, pattern(8))}),
         false},
        {"format chunk of 18 bytes", wav_file(1, 16000, 16, {chunk("data", 6, pattern(6))}, 18),
         false},
        {"LIST before and after the data",
         wav_file(2, 32000, 16,
                  {chunk("LIST", 4, {'a', 'b', 'c', 'd'}), chunk("data", 8, pattern(8)),
                   chunk("LIST", 2, {'x', 'y'})}),
         false},
        {"data before any format", wav_file(0, 0, 0, {chunk("data", 5, pattern(5))}), false},
        {"an empty data chunk", wav_file(1, 11025, 16, {chunk("data", 0, {})}), false},
    };
    TempFolder dir;
    for (const Case &c : cases) {
        const std::string path = dir / "x.wav";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(c.file.data()), c.file.size());
        SAMPLE_PTR theirs(load_wav(path.c_str()));
        std::string reason;
        SAMPLE_PTR ours(import_wav(path, &reason));
        ASSERT_NE(theirs.get(), nullptr) << c.what;
        ASSERT_NE(ours.get(), nullptr) << c.what << ": " << reason;
        EXPECT_EQ(ours->bits, theirs->bits) << c.what;
        EXPECT_EQ(!ours->stereo, !theirs->stereo) << c.what;
        EXPECT_EQ(ours->freq, theirs->freq) << c.what;
        EXPECT_EQ(ours->len, theirs->len) << c.what;
        Bytes a = values_of(ours.get()), b = values_of(theirs.get());
        if (c.last_value_open) {
            ASSERT_FALSE(a.empty());
            EXPECT_EQ(a.back(), 128) << c.what << ": the missing value is silence";
            a.pop_back();
            b.pop_back();
        }
        EXPECT_EQ(a, b) << c.what;
    }

    // Of two data chunks the last one makes the clip, as with load_wav (which leaks the first
    // one's sample, and so is not asked here).
    const Bytes two =
        wav_file(1, 11025, 8, {chunk("data", 3, pattern(3)), chunk("data", 4, {9, 8, 7, 6})});
    const std::string path = dir / "two.wav";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(two.data()), static_cast<long>(two.size()));
    std::string reason;
    SAMPLE_PTR ours(import_wav(path, &reason));
    ASSERT_NE(ours.get(), nullptr) << reason;
    EXPECT_EQ(values_of(ours.get()), (Bytes{9, 8, 7, 6}));
}

TEST(SoundImportWav, SizesThatSayNothingOrTooMuchReadAsFarAsTheFileGoes)
{
    ensure_allegro();
    struct Case {
        const char *what;
        Bytes file;
        unsigned long frames; // 0: refused
        const char *reason;
    };
    const Case cases[] = {
        {"16-bit, length unknown",
         wav_file(1, 22050, 16, {chunk("data", 0xFFFFFFFF, pattern(2000))}), 1000, ""},
        {"8-bit stereo, length unknown",
         wav_file(2, 8000, 8, {chunk("data", 0xFFFFFFFF, pattern(301))}), 150, ""},
        {"16-bit stereo, more stated than held",
         wav_file(2, 44100, 16, {chunk("data", 4000, pattern(1002))}), 250, ""},
        {"8-bit mono, more stated than held",
         wav_file(1, 11025, 8, {chunk("data", 0x7FFFFFF0, pattern(77))}), 77, ""},
        {"16-bit, a size beyond 2 GiB",
         wav_file(1, 8000, 16, {chunk("data", 0x90000000, pattern(64))}), 32, ""},
        {"no whole frame", wav_file(1, 8000, 16, {chunk("data", 1, pattern(1))}), 0,
         "no whole frame"},
        {"no whole frame and nothing held", wav_file(2, 8000, 16, {chunk("data", 0xFFFFFFFF, {})}),
         0, "no whole frame"},
        {"a rate of 0", wav_file(1, 0, 16, {chunk("data", 4, pattern(4))}), 0,
         "a rate of 0 Hz; a clip takes 1 to 768000 Hz"},
        {"a negative rate", wav_file(1, -8000, 8, {chunk("data", 4, pattern(4))}), 0,
         "a rate of -8000 Hz"},
        {"the largest rate", wav_file(1, 2147483647, 16, {chunk("data", 4, pattern(4))}), 0,
         "a rate of 2147483647 Hz"},
        {"a rate of 768000", wav_file(1, 768000, 16, {chunk("data", 4, pattern(4))}), 2, ""},
    };
    TempFolder dir;
    for (const Case &c : cases) {
        const std::string path = dir / "x.wav";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(c.file.data()), c.file.size());
        std::string reason;
        SAMPLE_PTR ours(import_wav(path, &reason));
        if (c.frames == 0) {
            EXPECT_EQ(ours.get(), nullptr) << c.what;
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
            continue;
        }
        ASSERT_NE(ours.get(), nullptr) << c.what << ": " << reason;
        EXPECT_EQ(ours->len, c.frames) << c.what;
        // The values are the bytes behind the data chunk's header, as far as whole frames go.
        const Bytes held = values_of(ours.get());
        ASSERT_LE(44 + held.size(), c.file.size()) << c.what;
        Bytes body(c.file.begin() + 44, c.file.begin() + 44 + static_cast<long>(held.size()));
        if (ours->bits == 16)
            for (size_t i = 1; i < body.size(); i += 2)
                body[i] ^= 0x80;
        EXPECT_EQ(held, body) << c.what;
    }
}
