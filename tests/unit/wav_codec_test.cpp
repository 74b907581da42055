// The WAV codec: byte layout of written images, the chunk walk of the reader, streams cut
// short or forged, write errors, and files exchanged with sox.
#include "sound/wav_codec.h"

#include <allegro.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "temp_folder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A byte stream in memory behind a packfile: reads stop at the end, writes stop at a
// limit and reads may fail at a given offset, both raising the packfile's error flag.
struct MEMORY_STREAM {
    // The stream's contents. Writes always append here whatever pos is, so a stream just written
    // still reads from offset 0 when a new packfile is opened over it.
    Bytes bytes;
    // Offset of the next byte to read; it only moves forward except through ungetc, and tests
    // compare it with the bytes the reader should have consumed.
    size_t pos           = 0;
    // Size the bytes may grow to; SIZE_MAX means no limit, and 0 makes the very first byte fail.
    size_t write_limit   = SIZE_MAX;
    // Offset at which reads begin to fail; bytes before it read normally.
    size_t fail_reads_at = SIZE_MAX;
    // Sticky error flag reported through ferror; nothing clears it once set.
    bool error           = false;
};

// Bytes that may be read from the current position before the end or the failure point.
size_t readable(const MEMORY_STREAM *s)
{
    // The usable end is the nearer of the failure point and the true end; with 100 bytes, a
    // failure at 80 and pos at 70, ten bytes remain.
    const size_t end = s->fail_reads_at < s->bytes.size() ? s->fail_reads_at : s->bytes.size();
    return end > s->pos ? end - s->pos : 0;
}

// The packfile methods over a MEMORY_STREAM; closing leaves the bytes to the test.
int stream_fclose(void *)
{
    return 0;
}

int stream_getc(void *userdata)
{
    auto *s = static_cast<MEMORY_STREAM *>(userdata);
    // Running out at the plain end only gives EOF, as a file does, while running out at the
    // failure point also raises the error flag.
    if (readable(s) == 0) {
        if (s->pos >= s->fail_reads_at) s->error = true;
        return EOF;
    }
    return s->bytes[s->pos++];
}

int stream_ungetc(int c, void *userdata)
{
    auto *s = static_cast<MEMORY_STREAM *>(userdata);
    // Only the position moves back; the byte already stored there is what the next read sees, and
    // c is merely returned.
    if (s->pos == 0) return EOF;
    s->pos--;
    return c;
}

long stream_fread(void *p, long n, void *userdata)
{
    auto *s            = static_cast<MEMORY_STREAM *>(userdata);
    const size_t avail = readable(s);
    // A request larger than what remains is cut to what remains.
    const size_t count = static_cast<size_t>(n) < avail ? static_cast<size_t>(n) : avail;
    if (count) memcpy(p, s->bytes.data() + s->pos, count);
    s->pos += count;
    // A short read is an error only when it stopped at the failure point; asking 16 of 10
    // remaining bytes with no failure point gives 10 and no error.
    if (count < static_cast<size_t>(n) && s->pos >= s->fail_reads_at) s->error = true;
    return static_cast<long>(count);
}

long stream_fwrite(const void *p, long n, void *userdata)
{
    auto *s       = static_cast<MEMORY_STREAM *>(userdata);
    const auto *b = static_cast<const unsigned char *>(p);
    long done     = 0;
    // Bytes are taken one at a time until the size reaches write_limit; the rest raise the error
    // flag, and the count written so far is returned.
    for (; done < n; done++) {
        if (s->bytes.size() >= s->write_limit) {
            s->error = true;
            break;
        }
        s->bytes.push_back(b[done]);
    }
    return done;
}

int stream_putc(int c, void *userdata)
{
    const unsigned char b = static_cast<unsigned char>(c);
    // Single bytes go through stream_fwrite so the write limit applies to them too.
    return stream_fwrite(&b, 1, userdata) == 1 ? c : EOF;
}

int stream_fseek(void *userdata, int offset)
{
    auto *s            = static_cast<MEMORY_STREAM *>(userdata);
    const size_t avail = readable(s);
    // Seeks only move forward and stop at the usable end while still returning 0; a negative
    // offset turns into a huge size_t and so also lands at the end.
    s->pos += static_cast<size_t>(offset) < avail ? static_cast<size_t>(offset) : avail;
    return 0;
}

int stream_feof(void *userdata)
{
    auto *s = static_cast<MEMORY_STREAM *>(userdata);
    // End of file is measured against the stored bytes, not against the failure point.
    return s->pos >= s->bytes.size();
}

int stream_ferror(void *userdata)
{
    return static_cast<MEMORY_STREAM *>(userdata)->error;
}

// The methods are listed in the order of PACKFILE_VTABLE's fields: close, getc, ungetc, fread,
// putc, fwrite, fseek, feof, ferror.
PACKFILE_VTABLE memory_vtable = {
    stream_fclose, stream_getc,  stream_ungetc, stream_fread,  stream_putc,
    stream_fwrite, stream_fseek, stream_feof,   stream_ferror,
};

// Opens a packfile over the stream.
PACKFILE_PTR open_stream(MEMORY_STREAM *s)
{
    // Every method reaches the stream through this userdata pointer, so the MEMORY_STREAM must
    // outlive the packfile.
    return PACKFILE_PTR(pack_fopen_vtable(&memory_vtable, s));
}

// Builders for hand-made images.
void append(Bytes *b, const Bytes &more)
{
    b->insert(b->end(), more.begin(), more.end());
}

Bytes le16(unsigned v)
{
    // Low byte first; le16(0x2B11) gives 0x11, 0x2B.
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
}

Bytes le32(uint32_t v)
{
    // Low byte first; le32(11025) gives 0x11, 0x2B, 0, 0, as in the format chunks of the layout
    // table.
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

Bytes text(const char *s)
{
    // No terminating NUL is copied, so "fmt " gives exactly four bytes.
    return Bytes(s, s + strlen(s));
}

// A chunk with an explicit (possibly forged) size followed by the given body.
Bytes chunk(const char *id, uint32_t size, const Bytes &body)
{
    Bytes b = text(id);
    append(&b, le32(size));
    // No pad byte is added after an odd body, which the odd-sized chunk cases depend on.
    append(&b, body);
    return b;
}

// A chunk whose size is the length of its body.
Bytes chunk(const char *id, const Bytes &body)
{
    return chunk(id, static_cast<uint32_t>(body.size()), body);
}

// The body of a format chunk; extra bytes follow the 16 standard ones.
Bytes fmt_body(unsigned tag, unsigned channels, uint32_t rate, unsigned bits, Bytes extra = {})
{
    Bytes b = le16(tag);
    append(&b, le16(channels));
    append(&b, le32(rate));
    // Byte rate is rate times channels times bytes per value; 44100 stereo 16-bit gives 176400,
    // written as 0x10, 0xB1, 0x02, 0.
    append(&b, le32(rate * channels * (bits / 8)));
    // Block align is the bytes of one frame, 4 for 16-bit stereo.
    append(&b, le16(channels * (bits / 8)));
    append(&b, le16(bits));
    append(&b, extra);
    return b;
}

// A RIFF/WAVE header (with a size nobody reads) followed by the chunks.
Bytes riff(std::initializer_list<Bytes> chunks, const char *riff_id = "RIFF",
           const char *wave_id = "WAVE")
{
    Bytes b = text(riff_id);
    // The RIFF size is left 0; riff_id and wave_id may be changed to forge the RIFX and AVI
    // headers.
    append(&b, le32(0));
    append(&b, text(wave_id));
    for (const Bytes &c : chunks)
        append(&b, c);
    return b;
}

// Makes a sample whose values follow a pattern that touches every byte value.
SAMPLE_PTR make_sample(int bits, int stereo, int freq, int len, unsigned seed)
{
    SAMPLE_PTR spl(create_sample(bits, stereo, freq, len));
    const int count = len * (stereo ? 2 : 1);
    // The seed is multiplied first so that neighbouring seeds start far apart; each step is then a
    // linear congruential update.
    uint32_t x      = seed * 2654435761u + 1;
    for (int i = 0; i < count; i++) {
        x = x * 1664525u + 1013904223u;
        // Values come from the top bits of the state, 8 for 8-bit and 16 for 16-bit samples, since
        // the low bits of such a generator repeat quickly.
        if (bits == 8)
            static_cast<unsigned char *>(spl->data)[i] = static_cast<unsigned char>(x >> 24);
        else
            static_cast<unsigned short *>(spl->data)[i] = static_cast<unsigned short>(x >> 16);
    }
    return spl;
}

// The values of a sample as ints, whatever its bit count.
std::vector<int> values_of(const SAMPLE *spl)
{
    std::vector<int> v;
    // Stereo values are interleaved, so there are two per frame; the values stay in the unsigned
    // form Allegro stores.
    const unsigned long count = spl->len * (spl->stereo ? 2 : 1);
    for (unsigned long i = 0; i < count; i++) {
        if (spl->bits == 8)
            v.push_back(static_cast<const unsigned char *>(spl->data)[i]);
        else
            v.push_back(static_cast<const unsigned short *>(spl->data)[i]);
    }
    return v;
}

// Writes the sample into a fresh stream and returns the bytes.
Bytes image_of(SAMPLE *spl)
{
    // The stream lives here and is copied out only after the inner block has closed the packfile.
    MEMORY_STREAM s;
    {
        PACKFILE_PTR f = open_stream(&s);
        // EXPECT rather than ASSERT, since gtest's fatal assertions only work in functions
        // returning void.
        EXPECT_EQ(write_sample_wav(spl, f.get()), 1);
    }
    return s.bytes;
}

// ---- Writing ----------------------------------------------------------------------------

struct LAYOUT_CASE {
    const char *name;
    int bits, stereo, freq;
    std::vector<int> values;
    Bytes image;
};

// clang-format off
const LAYOUT_CASE layout_cases[] = {
    {"8-bit mono, 5 frames at 11025", 8, 0, 11025, {0x00, 0x80, 0xFF, 0x01, 0x7F},
     {'R','I','F','F', 41,0,0,0, 'W','A','V','E', 'f','m','t',' ', 16,0,0,0,
      1,0, 1,0, 0x11,0x2B,0,0, 0x11,0x2B,0,0, 1,0, 8,0, 'd','a','t','a', 5,0,0,0,
      0x00, 0x80, 0xFF, 0x01, 0x7F}},
    {"16-bit stereo, 3 frames at 44100", 16, 1, 44100,
     {0x8000, 0xFFFF, 0x0000, 0x1234, 0x7FFF, 0x8001},
     {'R','I','F','F', 48,0,0,0, 'W','A','V','E', 'f','m','t',' ', 16,0,0,0,
      1,0, 2,0, 0x44,0xAC,0,0, 0x10,0xB1,0x02,0, 4,0, 16,0, 'd','a','t','a', 12,0,0,0,
      0x00,0x00, 0xFF,0x7F, 0x00,0x80, 0x34,0x92, 0xFF,0xFF, 0x01,0x00}},
    {"8-bit stereo, 4 frames at 22050", 8, 1, 22050, {0, 128, 255, 1, 2, 3, 4, 5},
     {'R','I','F','F', 44,0,0,0, 'W','A','V','E', 'f','m','t',' ', 16,0,0,0,
      1,0, 2,0, 0x22,0x56,0,0, 0x44,0xAC,0,0, 2,0, 8,0, 'd','a','t','a', 8,0,0,0,
      0, 128, 255, 1, 2, 3, 4, 5}},
    {"16-bit mono, no frames at 8000", 16, 0, 8000, {},
     {'R','I','F','F', 36,0,0,0, 'W','A','V','E', 'f','m','t',' ', 16,0,0,0,
      1,0, 1,0, 0x40,0x1F,0,0, 0x80,0x3E,0,0, 2,0, 16,0, 'd','a','t','a', 0,0,0,0}},
};
// clang-format on

TEST(WavWrite, ImagesAreLaidOutByteForByte)
{
    for (const LAYOUT_CASE &c : layout_cases) {
        SCOPED_TRACE(c.name);
        const int channels = c.stereo ? 2 : 1;
        // Values are counted per channel; six stereo values make three frames.
        const int len      = static_cast<int>(c.values.size()) / channels;
        SAMPLE_PTR spl(create_sample(c.bits, c.stereo, c.freq, len));
        // Values are stored as Allegro keeps them, unsigned; the expected 16-bit images hold them
        // with the top bit flipped, so 0x1234 is written as 0x34, 0x92, while 8-bit values are
        // written unchanged.
        for (size_t i = 0; i < c.values.size(); i++) {
            if (c.bits == 8)
                static_cast<unsigned char *>(spl->data)[i] =
                    static_cast<unsigned char>(c.values[i]);
            else
                static_cast<unsigned short *>(spl->data)[i] =
                    static_cast<unsigned short>(c.values[i]);
        }
        EXPECT_EQ(image_of(spl.get()), c.image);

        // And the image reads back into the same values.
        MEMORY_STREAM s;
        s.bytes        = c.image;
        // A fresh stream holding just the expected image shows that the reader accepts exactly
        // what the writer produces.
        PACKFILE_PTR f = open_stream(&s);
        SAMPLE_PTR back(read_sample_wav(f.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(values_of(back.get()), c.values);
    }
}

TEST(WavWrite, LongSixteenBitDataCrossingPiecesIsWrittenInOrder)
{
    // More values than one conversion piece holds.
    SAMPLE_PTR spl    = make_sample(16, 1, 44100, 50000, 7);
    const Bytes image = image_of(spl.get());
    ASSERT_EQ(image.size(), 44u + 200000u);
    const auto *values = static_cast<const unsigned short *>(spl->data);
    for (size_t i = 0; i < 100000; i++) {
        // The little-endian word must be the stored value with its top bit flipped; a stored
        // 0x0000 is written as 0x8000.
        const unsigned word = image[44 + 2 * i] | (image[45 + 2 * i] << 8);
        ASSERT_EQ(word, values[i] ^ 0x8000u) << "value " << i;
    }
}

TEST(WavWrite, WriteErrorsAreReported)
{
    SAMPLE_PTR spl = make_sample(16, 0, 22050, 1000, 3);
    // The limits fail at the first byte, inside the header, right after the 44-byte header, and
    // inside the 2000 data bytes; each write must report 0.
    for (size_t limit : {size_t{0}, size_t{10}, size_t{44}, size_t{1000}}) {
        SCOPED_TRACE(limit);
        MEMORY_STREAM s;
        s.write_limit  = limit;
        PACKFILE_PTR f = open_stream(&s);
        EXPECT_EQ(write_sample_wav(spl.get(), f.get()), 0);
    }
}

TEST(WavWrite, SampleWithoutImageIsRefused)
{
    MEMORY_STREAM s;
    PACKFILE_PTR f = open_stream(&s);
    EXPECT_EQ(write_sample_wav(nullptr, f.get()), 0);
    // A null sample is refused before a single byte is written.
    EXPECT_TRUE(s.bytes.empty());
}

// ---- Round trips ------------------------------------------------------------------------

struct SAMPLE_SHAPE {
    int bits, stereo, freq, len;
};

// clang-format off
const SAMPLE_SHAPE round_trip_shapes[] = {
    { 8, 0, 11025,     5},
    { 8, 1, 22050,     4},
    {16, 0, 44100,     7},
    {16, 1,  8000,     3},
    { 8, 0, 22050,     0},
    {16, 1, 44100,     0},
    { 8, 1, 48000, 70001},
    {16, 0, 96000, 40000},
};
// clang-format on

TEST(WavRoundTrip, EveryLayoutReadsBackAndLeavesTheStreamAfterItsImage)
{
    // Each shape is paired with the one three places on, wrapping around, so every stream holds
    // two images of different layouts; with eight shapes, the sixth is paired with the first.
    const size_t n = std::size(round_trip_shapes);
    for (size_t i = 0; i < n; i++) {
        const SAMPLE_SHAPE &a = round_trip_shapes[i];
        const SAMPLE_SHAPE &b = round_trip_shapes[(i + 3) % n];
        SCOPED_TRACE(testing::Message()
                     << "bits " << a.bits << " stereo " << a.stereo << " len " << a.len);
        SAMPLE_PTR first  = make_sample(a.bits, a.stereo, a.freq, a.len, 1 + i);
        SAMPLE_PTR second = make_sample(b.bits, b.stereo, b.freq, b.len, 100 + i);

        MEMORY_STREAM s;
        {
            // Both images are written to one stream back to back; since writes leave pos at 0, the
            // packfile opened after this block reads from the start.
            PACKFILE_PTR f = open_stream(&s);
            ASSERT_EQ(write_sample_wav(first.get(), f.get()), 1);
            ASSERT_EQ(write_sample_wav(second.get(), f.get()), 1);
        }
        PACKFILE_PTR f = open_stream(&s);
        // The second read starts where the first one stopped, so the reader must stop exactly at
        // the end of each image's data.
        for (const SAMPLE *want : {first.get(), second.get()}) {
            SAMPLE_PTR got(read_sample_wav(f.get()));
            ASSERT_TRUE(got);
            EXPECT_EQ(got->bits, want->bits);
            EXPECT_EQ(got->stereo != 0, want->stereo != 0);
            EXPECT_EQ(got->freq, want->freq);
            EXPECT_EQ(got->len, want->len);
            EXPECT_EQ(values_of(got.get()), values_of(want));
        }
        // Nothing may be left over or overrun after the two images.
        EXPECT_EQ(s.pos, s.bytes.size());
    }
}

// ---- Reading hand-made images -----------------------------------------------------------

struct READ_CASE {
    const char *name;
    Bytes image;
    bool gives_sample;
    int bits, stereo, freq;
    std::vector<int> values;
    // Compared with pos whether or not a sample is given, so refusals are also checked for where
    // they stop.
    size_t consumed; // bytes read when the reader returns
};

// Each standard format chunk is 24 bytes with its header, the 24 in the consumed sums.
const Bytes fmt_8_mono    = chunk("fmt ", fmt_body(1, 1, 11025, 8));
const Bytes fmt_16_mono   = chunk("fmt ", fmt_body(1, 1, 8000, 16));
const Bytes fmt_16_stereo = chunk("fmt ", fmt_body(1, 2, 44100, 16));
const Bytes fmt_8_stereo  = chunk("fmt ", fmt_body(1, 2, 22050, 8));

// clang-format off
const READ_CASE read_cases[] = {
    {"data before format reads as 8-bit mono at 22050",
     riff({chunk("data", {1, 2, 3}), fmt_16_stereo}),
     true, 8, 0, 22050, {1, 2, 3}, 12 + 8 + 3},
    {"a LIST chunk between format and data is skipped",
     riff({fmt_8_mono, chunk("LIST", Bytes(10, 'x')), chunk("data", {9, 8})}),
     true, 8, 0, 11025, {9, 8}, 12 + 24 + 18 + 10},
    {"an odd-sized chunk is not followed by a pad byte",
     riff({fmt_8_mono, chunk("junk", {1, 2, 3}), chunk("data", {7})}),
     true, 8, 0, 11025, {7}, 12 + 24 + 11 + 9},
    {"an 18-byte format chunk has its last 2 bytes skipped",
     riff({chunk("fmt ", fmt_body(1, 2, 44100, 16, {0xAA, 0xBB})),
           chunk("data", {0x00, 0x00, 0xFF, 0x7F})}),
     true, 16, 1, 44100, {0x8000, 0xFFFF}, 12 + 26 + 12},
    {"a later format chunk replaces an earlier one",
     riff({fmt_16_stereo, fmt_8_mono, chunk("data", {5})}),
     true, 8, 0, 11025, {5}, 12 + 24 + 24 + 9},
    {"seven bytes of 16-bit mono data give 3 frames, the seventh byte unread",
     riff({fmt_16_mono, chunk("data", {0, 0, 1, 0, 2, 0, 0x77})}),
     true, 16, 0, 8000, {0x8000, 0x8001, 0x8002}, 12 + 24 + 8 + 6},
    {"a part frame of 8-bit stereo data stays unread",
     riff({fmt_8_stereo, chunk("data", {1, 2, 3, 4, 5})}),
     true, 8, 1, 22050, {1, 2, 3, 4}, 12 + 24 + 8 + 4},
    {"chunks after the data are left unread",
     riff({fmt_8_mono, chunk("data", {4, 5}), chunk("LIST", Bytes(6, 'y')), fmt_16_stereo}),
     true, 8, 0, 11025, {4, 5}, 12 + 24 + 10},
    {"an empty data chunk gives a sample without frames",
     riff({fmt_16_stereo, chunk("data", {}), chunk("data", {1, 2, 3, 4})}),
     true, 16, 1, 44100, {}, 12 + 24 + 8},
    {"a negative data size gives a sample without frames",
     riff({fmt_8_mono, chunk("data", 0xFFFFFFF0u, {1, 2, 3})}),
     true, 8, 0, 11025, {}, 12 + 24 + 8},
    {"a negative chunk size skips nothing",
     riff({fmt_8_mono, chunk("LIST", 0x80000000u, {}), chunk("data", {6})}),
     true, 8, 0, 11025, {6}, 12 + 24 + 8 + 9},
    {"16-bit data cut short gives the whole frames that arrived",
     riff({fmt_16_stereo, chunk("data", 16, {0, 0, 1, 0, 2, 0, 3, 0, 4, 0})}),
     true, 16, 1, 44100, {0x8000, 0x8001, 0x8002, 0x8003}, 12 + 24 + 8 + 10},
    {"8-bit data cut short gives the whole frames that arrived",
     riff({fmt_8_stereo, chunk("data", 8, {10, 11, 12, 13, 14})}),
     true, 8, 1, 22050, {10, 11, 12, 13}, 12 + 24 + 8 + 5},
    {"a forged 2 GB data size in a short stream reads what is there",
     riff({fmt_8_mono, chunk("data", 0x7FFFFFFFu, Bytes(50, 0x42))}),
     true, 8, 0, 11025, std::vector<int>(50, 0x42), 12 + 24 + 8 + 50},
    {"a forged 2 GB skip in a short stream ends at the end",
     riff({fmt_8_mono, chunk("LIST", 0x7FFFFFFFu, Bytes(40, 0)), chunk("data", {1})}),
     false, 0, 0, 0, {}, 12 + 24 + 8 + 40 + 9},

    {"format tag 3 is refused",
     riff({chunk("fmt ", fmt_body(3, 1, 8000, 16)), chunk("data", {0, 0})}),
     false, 0, 0, 0, {}, 12 + 8 + 2},
    {"no channels is refused",
     riff({chunk("fmt ", fmt_body(1, 0, 8000, 16)), chunk("data", {0, 0})}),
     false, 0, 0, 0, {}, 12 + 8 + 4},
    {"three channels are refused",
     riff({chunk("fmt ", fmt_body(1, 3, 8000, 16)), chunk("data", {0, 0})}),
     false, 0, 0, 0, {}, 12 + 8 + 4},
    {"24 bits are refused",
     riff({chunk("fmt ", fmt_body(1, 1, 8000, 24)), chunk("data", {0, 0, 0})}),
     false, 0, 0, 0, {}, 12 + 8 + 16},
    {"RIFX is refused after 12 bytes",
     riff({fmt_8_mono, chunk("data", {1})}, "RIFX"),
     false, 0, 0, 0, {}, 12},
    {"a form other than WAVE is refused after 12 bytes",
     riff({fmt_8_mono, chunk("data", {1})}, "RIFF", "AVI "),
     false, 0, 0, 0, {}, 12},
    {"a header cut short is refused",
     Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'},
     false, 0, 0, 0, {}, 11},
    {"a stream without data is refused",
     riff({fmt_8_mono, chunk("LIST", {1, 2})}),
     false, 0, 0, 0, {}, 12 + 24 + 10},
    {"a chunk identifier cut short ends the walk",
     [] { Bytes b = riff({fmt_8_mono}); append(&b, text("da")); return b; }(),
     false, 0, 0, 0, {}, 12 + 24 + 2},
    {"a format chunk cut short is refused",
     [] { Bytes b = riff({}); append(&b, chunk("fmt ", 16, {1, 0, 1})); return b; }(),
     false, 0, 0, 0, {}, 12 + 8 + 3},
};
// clang-format on

TEST(WavRead, ImagesWalkTheirChunksAsLaidOut)
{
    for (const READ_CASE &c : read_cases) {
        SCOPED_TRACE(c.name);
        MEMORY_STREAM s;
        s.bytes        = c.image;
        PACKFILE_PTR f = open_stream(&s);
        SAMPLE_PTR spl(read_sample_wav(f.get()));
        // Checked before the sample, so a case that wrongly gives or withholds a sample still
        // reports where the reader stopped.
        EXPECT_EQ(s.pos, c.consumed);
        // A mismatch here ends the whole test, skipping the cases after it.
        ASSERT_EQ(spl != nullptr, c.gives_sample);
        if (!spl) continue;
        EXPECT_EQ(spl->bits, c.bits);
        EXPECT_EQ(spl->stereo != 0, c.stereo != 0);
        EXPECT_EQ(spl->freq, c.freq);
        EXPECT_EQ(values_of(spl.get()), c.values);
    }
}

// The reader grows a sample piece by piece and gives back what a short chunk left unused;
// the sample it hands over must still carry the fields create_sample gives its length.
TEST(WavRead, SamplesCarryTheLoopAndFieldsOfANewSampleOfTheirLength)
{
    struct {
        const char *name;
        Bytes image;
        unsigned long len;
    } cases[] = {
        {"a long 16-bit sample", riff({fmt_16_mono, chunk("data", Bytes(200000, 3))}), 100000},
        {"a long 8-bit stereo sample", riff({fmt_8_stereo, chunk("data", Bytes(140002, 5))}),
         70001},
        {"a sample cut short", riff({fmt_8_mono, chunk("data", 1000, Bytes(10, 7))}), 10},
        {"a sample without frames", riff({fmt_16_stereo, chunk("data", {})}), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MEMORY_STREAM s;
        s.bytes        = c.image;
        PACKFILE_PTR f = open_stream(&s);
        SAMPLE_PTR spl(read_sample_wav(f.get()));
        ASSERT_TRUE(spl);
        // A sample made new with the read shape and length gives the values the read one must
        // match, whatever pieces the reader grew and trimmed.
        SAMPLE_PTR made(create_sample(spl->bits, spl->stereo, spl->freq, static_cast<int>(c.len)));
        ASSERT_TRUE(made);
        EXPECT_EQ(spl->len, c.len);
        EXPECT_EQ(spl->loop_start, made->loop_start);
        EXPECT_EQ(spl->loop_end, made->loop_end);
        EXPECT_EQ(spl->priority, made->priority);
        EXPECT_EQ(spl->param, made->param);
    }
}

TEST(WavRead, ReadErrorInsideTheDataGivesNull)
{
    MEMORY_STREAM s;
    s.bytes         = riff({fmt_16_mono, chunk("data", Bytes(100, 1))});
    // The failure falls 40 bytes into the 100-byte data, after 20 frames; unlike a stream that
    // simply ends, which gives its whole frames, a read error must give no sample.
    s.fail_reads_at = 12 + 24 + 8 + 40;
    PACKFILE_PTR f  = open_stream(&s);
    EXPECT_EQ(read_sample_wav(f.get()), nullptr);
}

TEST(WavRead, StaleErrorNumberDoesNotSpoilAGoodImage)
{
    // errno is not cleared by anyone after Allegro's own start-up; a value left over from
    // earlier work says nothing about this stream.
    const int saved = *allegro_errno;
    *allegro_errno  = ENOENT;
    MEMORY_STREAM s;
    s.bytes        = riff({fmt_8_mono, chunk("data", {1, 2})});
    PACKFILE_PTR f = open_stream(&s);
    SAMPLE_PTR spl(read_sample_wav(f.get()));
    *allegro_errno = saved;
    // errno is put back before any assertion can end the test, so a failure leaves no ENOENT for
    // later tests.
    ASSERT_TRUE(spl);
    EXPECT_EQ(values_of(spl.get()), (std::vector<int>{1, 2}));
}

TEST(WavRead, ImageInsideAPackedFileReadsInPlace)
{
    char name[]  = "/tmp/wav_codec_test_XXXXXX";
    // mkstemp makes a unique file, closed at once so Allegro can reopen it by name.
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    SAMPLE_PTR a = make_sample(16, 1, 44100, 3000, 5);
    SAMPLE_PTR b = make_sample(8, 0, 11025, 777, 6);
    {
        PACKFILE_PTR f(pack_fopen(name, F_WRITE_PACKED));
        ASSERT_TRUE(f);
        // A marker byte before each image and 0x5A after them show that each read stops exactly at
        // the end of its image inside the packed stream.
        pack_putc(1, f.get());
        ASSERT_EQ(write_sample_wav(a.get(), f.get()), 1);
        pack_putc(1, f.get());
        ASSERT_EQ(write_sample_wav(b.get(), f.get()), 1);
        pack_putc(0x5A, f.get());
    }
    PACKFILE_PTR f(pack_fopen(name, F_READ_PACKED));
    ASSERT_TRUE(f);
    for (SAMPLE *want : {a.get(), b.get()}) {
        EXPECT_EQ(pack_getc(f.get()), 1);
        SAMPLE_PTR got(read_sample_wav(f.get()));
        ASSERT_TRUE(got);
        EXPECT_EQ(values_of(got.get()), values_of(want));
    }
    EXPECT_EQ(pack_getc(f.get()), 0x5A);
    // Closed before the file is removed.
    f.reset();
    remove(name);
}

// ---- Files exchanged with sox -----------------------------------------------------------

// A fresh folder for the files of one test, removed afterwards.
class WavFiles : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = make_temp_folder("wav_codec_files");
        // An empty path means the folder could not be made.
        ASSERT_NE(dir, "");
    }
    void TearDown() override { remove_temp_folder(dir); }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    std::string dir;
};

// Runs a shell command and returns its standard output; fails the test on a bad status.
std::string run(const std::string &command)
{
    std::string out;
    // Only standard output is captured; a nonzero status fails the test through EXPECT, but the
    // output read so far is still returned.
    FILE *p = popen(command.c_str(), "r");
    EXPECT_NE(p, nullptr) << command;
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << command;
    return out;
}

Bytes read_file(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    // Copies every byte; a file that cannot be opened gives an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &name, const Bytes &bytes)
{
    // Opening truncates, so the file holds exactly these bytes afterwards.
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The data of a sample as Allegro stores it: unsigned values, 16-bit ones little-endian.
Bytes data_bytes(const SAMPLE *spl)
{
    // Bytes of all values: 1103 frames of 8-bit mono give 1103, 4800 frames of 16-bit stereo give
    // 19200.
    const size_t size = spl->len * (spl->stereo ? 2 : 1) * (spl->bits / 8);
    const auto *p     = static_cast<const unsigned char *>(spl->data);
    return Bytes(p, p + size);
}

// What sox makes of a WAV file as raw unsigned little-endian values.
Bytes sox_raw_values(const std::string &wav, int bits, const std::string &raw)
{
    // sox turns the file into raw unsigned little-endian values of the given width, the layout
    // data_bytes gives, so both compare byte for byte.
    run("sox '" + wav + "' -t raw -e unsigned-integer -b " + std::to_string(bits) + " -L '" + raw +
        "'");
    return read_file(raw);
}

// Reads one image from the named file with the codec.
SAMPLE_PTR read_wav_file(const std::string &name)
{
    PACKFILE_PTR f(pack_fopen(name.c_str(), F_READ));
    EXPECT_TRUE(f) << name;
    if (!f) return nullptr;
    return SAMPLE_PTR(read_sample_wav(f.get()));
}

// clang-format off
const SAMPLE_SHAPE sox_shapes[] = {
    { 8, 0, 11025, 1103},
    { 8, 1, 22050, 2205},
    {16, 0, 44100, 4410},
    {16, 1, 48000, 4800},
};
// clang-format on

TEST_F(WavFiles, SoxFilesReadBackWithTheValuesSoxWrote)
{
    for (const SAMPLE_SHAPE &shape : sox_shapes) {
        const int channels = shape.stereo ? 2 : 1;
        SCOPED_TRACE(testing::Message() << shape.bits << " bits, " << channels << " channels");
        const std::string wav = path("in.wav");
        // The length is a tenth of a second at the given rate; at 11025 that is 1102.5 frames, and
        // the table expects 1103.
        run("sox -V1 -n -r " + std::to_string(shape.freq) + " -b " + std::to_string(shape.bits) +
            " -c " + std::to_string(channels) + " '" + wav + "' synth 0.1 sine 440 sine 660");

        SAMPLE_PTR spl = read_wav_file(wav);
        ASSERT_TRUE(spl);
        EXPECT_EQ(spl->bits, shape.bits);
        EXPECT_EQ(spl->stereo != 0, shape.stereo != 0);
        EXPECT_EQ(spl->freq, shape.freq);
        EXPECT_EQ(spl->len, static_cast<unsigned long>(shape.len));
        EXPECT_EQ(data_bytes(spl.get()), sox_raw_values(wav, shape.bits, path("in.raw")));
    }
}

TEST_F(WavFiles, SoxFileWithACommentChunkReadsBack)
{
    // sox's WAV writer leaves comments out, so the LIST chunk that a commented file
    // carries is put in front of the data of a sox file here.
    const std::string plain = path("plain.wav");
    run("sox -n -r 22050 -b 16 -c 2 '" + plain + "' synth 0.05 sine 300");
    Bytes image = read_file(plain);
    ASSERT_GT(image.size(), 44u);
    // Bytes 36 to 40 must read "data", which holds only when a 16-byte format chunk directly
    // follows the 12-byte RIFF header.
    ASSERT_EQ(Bytes(image.begin() + 36, image.begin() + 40), text("data"));
    Bytes info = text("INFO");
    // The comment text is ten bytes, an even size, so no pad byte is needed after it.
    append(&info, chunk("ICMT", text("a comment!")));
    Bytes commented(image.begin(), image.begin() + 36);
    append(&commented, chunk("LIST", info));
    // The LIST chunk goes between the format and data chunks, and the RIFF size at offset 4 stays
    // as sox wrote it.
    commented.insert(commented.end(), image.begin() + 36, image.end());
    const std::string wav = path("commented.wav");
    write_file(wav, commented);

    SAMPLE_PTR spl = read_wav_file(wav);
    ASSERT_TRUE(spl);
    EXPECT_EQ(spl->freq, 22050);
    // 22050 frames per second for 0.05 seconds is 1102.5 frames, read as 1103.
    EXPECT_EQ(spl->len, 1103u);
    EXPECT_EQ(data_bytes(spl.get()), sox_raw_values(wav, 16, path("commented.raw")));
}

TEST_F(WavFiles, SoxFilesOutsideThePcmLayoutsAreRefused)
{
    // 24 bits, 32-bit floats and three channels each fall outside 8- or 16-bit mono or stereo PCM.
    for (const char *options : {"-b 24", "-e floating-point -b 32", "-b 16 -c 3"}) {
        SCOPED_TRACE(options);
        const std::string wav = path("odd.wav");
        run(std::string("sox -n -r 8000 ") + options + " '" + wav + "' synth 0.01 sine 440");
        EXPECT_EQ(read_wav_file(wav), nullptr);
    }
}

TEST_F(WavFiles, SavedFilesAreReadBySoxAsWritten)
{
    for (const SAMPLE_SHAPE &shape : round_trip_shapes) {
        SCOPED_TRACE(testing::Message() << shape.bits << " bits, stereo " << shape.stereo << ", "
                                        << shape.len << " frames");
        SAMPLE_PTR spl        = make_sample(shape.bits, shape.stereo, shape.freq, shape.len, 9);
        const std::string wav = path("out.wav");
        ASSERT_EQ(save_sample_wav(spl.get(), wav.c_str()), 1);

        // soxi -r, -c, -b and -s print the rate, channels, bits and frame count on their own,
        // which stoi reads.
        EXPECT_EQ(std::stoi(run("soxi -r '" + wav + "'")), shape.freq);
        EXPECT_EQ(std::stoi(run("soxi -c '" + wav + "'")), shape.stereo ? 2 : 1);
        EXPECT_EQ(std::stoi(run("soxi -b '" + wav + "'")), shape.bits);
        EXPECT_EQ(std::stoi(run("soxi -s '" + wav + "'")), shape.len);
        if (shape.len > 0) {
            EXPECT_EQ(sox_raw_values(wav, shape.bits, path("out.raw")), data_bytes(spl.get()));
        }
    }
}

TEST_F(WavFiles, SavingReplacesAnExistingFile)
{
    const std::string wav = path("old.wav");
    // The old file is far longer than the new 49-byte image, so any bytes left past the image
    // would show in the comparison.
    write_file(wav, Bytes(5000, 0xEE));
    SAMPLE_PTR spl = make_sample(8, 0, 11025, 5, 1);
    ASSERT_EQ(save_sample_wav(spl.get(), wav.c_str()), 1);
    EXPECT_EQ(read_file(wav), image_of(spl.get()));
}

// Opening a file empties it, so a sample without an image must be refused before that.
TEST_F(WavFiles, SaveOfASampleWithoutAnImageLeavesTheFileAsItWas)
{
    struct {
        const char *name;
        int bits; // 0: no sample at all
    } cases[]             = {{"no sample", 0}, {"12 bits", 12}, {"24 bits", 24}, {"32 bits", 32}};
    const std::string wav = path("kept.wav");
    const Bytes old_bytes(3000, 0xEE);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(wav, old_bytes);
        SAMPLE_PTR spl;
        if (c.bits) {
            spl       = make_sample(16, 1, 22050, 100, 4);
            // The bits field is changed after creation, so the sample has data but a layout the
            // writer does not take.
            spl->bits = c.bits;
        }
        EXPECT_EQ(save_sample_wav(spl.get(), wav.c_str()), 0);
        // The old bytes must be untouched, so the refusal has to come before the file is opened.
        EXPECT_EQ(read_file(wav), old_bytes);
    }
}

TEST_F(WavFiles, FailedSavesAreReported)
{
    SAMPLE_PTR spl = make_sample(16, 1, 44100, 100, 2);

    const std::string missing = path("no/such/folder.wav");
    EXPECT_EQ(save_sample_wav(spl.get(), missing.c_str()), 0);
    struct stat st;
    // The failed save must leave no file behind.
    EXPECT_NE(stat(missing.c_str(), &st), 0);

    // A full device takes the open but not the bytes; the small image only fails when
    // the packfile flushes at close, a large one while it is written.
    EXPECT_EQ(save_sample_wav(spl.get(), "/dev/full"), 0);
    // 44100 stereo 16-bit frames make 176400 data bytes, large enough to fail while being written.
    SAMPLE_PTR big = make_sample(16, 1, 44100, 44100, 2);
    EXPECT_EQ(save_sample_wav(big.get(), "/dev/full"), 0);
}

} // namespace
