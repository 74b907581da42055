// The WAV codec: an Allegro SAMPLE to a RIFF/WAVE image on an open packfile and back.
//
// Images sit back to back inside larger streams (the commentary file), so the writer puts
// nothing after the sample data and the reader stops right after the bytes it consumes.
#include "sound/wav_codec.h"

#include <allegro/internal/aintern.h>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "packfile/packfile_path.h"

namespace {

// Bytes converted or skipped per packfile call; bounds the scratch buffers below.
constexpr long WAV_PIECE = 64 * 1024;

// Bytes of sample data read per packfile call: a piece that stays in the cache while its
// values are converted.
constexpr long WAV_READ_PIECE = 256 * 1024;

// Largest data size a sample is made for at once; a larger stated size only sets how far
// the sample may grow as the data arrive.
constexpr int64_t WAV_TRUSTED_SIZE = 8 * 1024 * 1024;

// The format a reader assumes until a "fmt " chunk says otherwise.
constexpr int WAV_DEFAULT_FREQ     = 22050;
constexpr int WAV_DEFAULT_BITS     = 8;
constexpr int WAV_DEFAULT_CHANNELS = 1;

// Largest data size a RIFF header can state: 36 + data size must fit 32 bits.
constexpr uint64_t WAV_MAX_DATA_SIZE = 0xFFFFFFFFu - 36u;

// Layout of a sample's values as the image stores them.
struct WAV_FORMAT {
    int freq;
    int bits;
    int channels;
};

// Bytes one frame takes in the given layout.
int block_align(const WAV_FORMAT &fmt)
{
    return fmt.channels * (fmt.bits / 8);
}

// Writes the 44 header bytes of an image of data_size bytes in the given layout.
void write_header(const WAV_FORMAT &fmt, uint32_t data_size, PACKFILE *f)
{
    const uint32_t align     = static_cast<uint32_t>(block_align(fmt));
    const uint32_t byte_rate = static_cast<uint32_t>(fmt.freq) * align;

    pack_fwrite("RIFF", 4, f);
    pack_iputl(static_cast<long>(36u + data_size), f);
    pack_fwrite("WAVE", 4, f);
    pack_fwrite("fmt ", 4, f);
    pack_iputl(16, f);
    pack_iputw(1, f);
    pack_iputw(fmt.channels, f);
    pack_iputl(static_cast<long>(static_cast<uint32_t>(fmt.freq)), f);
    pack_iputl(static_cast<long>(byte_rate), f);
    pack_iputw(static_cast<int>(align), f);
    pack_iputw(fmt.bits, f);
    pack_fwrite("data", 4, f);
    pack_iputl(static_cast<long>(data_size), f);
}

// Writes 16-bit values as signed little-endian words, a bounded piece at a time.
void write_words(const unsigned short *values, uint64_t count, PACKFILE *f)
{
    unsigned char piece[WAV_PIECE];
    const uint64_t per_piece = sizeof(piece) / 2;

    while (count > 0) {
        const uint64_t n = count < per_piece ? count : per_piece;
        for (uint64_t i = 0; i < n; i++) {
            const unsigned v = values[i] ^ 0x8000u;
            piece[2 * i]     = static_cast<unsigned char>(v & 0xFF);
            piece[2 * i + 1] = static_cast<unsigned char>(v >> 8);
        }
        if (pack_fwrite(piece, static_cast<long>(2 * n), f) != static_cast<long>(2 * n)) return;
        values += n;
        count -= n;
    }
}

// Turns count signed little-endian words, read as bytes into place, into Allegro's
// unsigned 16-bit values in machine order.
void words_to_values(unsigned short *words, uint64_t count)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t i = 0;
        for (; i + 4 <= count; i += 4) {
            uint64_t v;
            memcpy(&v, words + i, sizeof(v));
            v ^= 0x8000800080008000u;
            memcpy(words + i, &v, sizeof(v));
        }
        for (; i < count; i++)
            words[i] ^= 0x8000u;
    } else {
        auto *bytes = reinterpret_cast<unsigned char *>(words);
        for (uint64_t i = 0; i < count; i++) {
            const unsigned v = bytes[2 * i] | (static_cast<unsigned>(bytes[2 * i + 1]) << 8);
            words[i]         = static_cast<unsigned short>(v ^ 0x8000u);
        }
    }
}

// Consumes up to size bytes, ending early at the end of the stream.
void skip_bytes(int64_t size, PACKFILE *f)
{
    unsigned char piece[4096];

    while (size > 0) {
        const long want = size < static_cast<int64_t>(sizeof(piece))
                              ? static_cast<long>(size)
                              : static_cast<long>(sizeof(piece));
        const long got  = pack_fread(piece, want, f);
        if (got < want) return;
        size -= got;
    }
}

// Reads a data chunk of the stated size in the given layout, taking the whole frames
// the stream delivers; the bytes of a part frame at the end of the chunk stay unread,
// and a size of zero or less gives no frames. The stated size is only an upper bound:
// a sample is made for at most WAV_TRUSTED_SIZE bytes and grows as the data arrive, so
// that a forged size never decides a large allocation on its own. Returns the new sample, or null
// when memory ran out, after skipping the rest of the chunk.
SAMPLE *read_data_chunk(const WAV_FORMAT &fmt, int32_t size, PACKFILE *f)
{
    const int align            = block_align(fmt);
    const int64_t piece_frames = WAV_READ_PIECE / align;
    const int64_t start_frames = WAV_TRUSTED_SIZE / align;
    int64_t frames             = size > 0 ? static_cast<int64_t>(size) / align : 0;

    // create_sample counts frames in an int.
    if (frames > INT32_MAX) frames = INT32_MAX;

    int64_t capacity = frames < start_frames ? frames : start_frames;
    SAMPLE_PTR spl(
        create_sample(fmt.bits, fmt.channels == 2 ? -1 : 0, fmt.freq, static_cast<int>(capacity)));
    if (!spl) {
        skip_bytes(size, f);
        return nullptr;
    }

    int64_t have = 0;
    while (have < frames) {
        if (have == capacity) {
            const int64_t grown = capacity * 2 < frames ? capacity * 2 : frames;
            // Allegro's own allocator, which create_sample and destroy_sample use.
            void *p = _AL_REALLOC(spl->data, static_cast<size_t>(grown * align));
            if (!p) {
                skip_bytes(static_cast<int64_t>(size) - have * align, f);
                return nullptr;
            }
            spl->data = p;
            capacity  = grown;
        }
        const int64_t room  = capacity - have < piece_frames ? capacity - have : piece_frames;
        auto *at            = static_cast<unsigned char *>(spl->data) + have * align;
        const long want     = static_cast<long>(room * align);
        const long got      = pack_fread(at, want, f);
        const int64_t whole = got > 0 ? got / align : 0;
        if (fmt.bits == 16)
            words_to_values(reinterpret_cast<unsigned short *>(at),
                            static_cast<uint64_t>(whole) * fmt.channels);
        have += whole;
        if (got < want) break;
    }

    // Give back what a chunk cut short did not fill.
    if (have < capacity) {
        const int64_t keep = have > 0 ? have : 1;
        void *p            = _AL_REALLOC(spl->data, static_cast<size_t>(keep * align));
        if (p) spl->data = p;
    }
    // The loop covers the whole sample, as create_sample sets it for a sample made whole.
    spl->len      = static_cast<unsigned long>(have);
    spl->loop_end = spl->len;
    return spl.release();
}

// Reads the body of a "fmt " chunk of the stated size into fmt. Returns 0 for a layout
// that is not 8- or 16-bit integer PCM in one or two channels.
int read_format_chunk(WAV_FORMAT *fmt, int32_t size, PACKFILE *f)
{
    if (pack_igetw(f) != 1) return 0;

    const int channels = pack_igetw(f);
    if (channels != 1 && channels != 2) return 0;

    const long freq = pack_igetl(f);
    pack_igetl(f); // byte rate, derived
    pack_igetw(f); // block align, derived

    const int bits = pack_igetw(f);
    if (bits != 8 && bits != 16) return 0;

    fmt->freq     = static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(freq)));
    fmt->bits     = bits;
    fmt->channels = channels;

    skip_bytes(static_cast<int64_t>(size) - 16, f);
    return 1;
}

// Whether spl has an image: a sample of 8 or 16 bits whose data size RIFF can state.
bool has_image(const SAMPLE *spl)
{
    if (!spl || (spl->bits != 8 && spl->bits != 16)) return false;
    const WAV_FORMAT fmt = {spl->freq, spl->bits, spl->stereo ? 2 : 1};
    return static_cast<uint64_t>(spl->len) * block_align(fmt) <= WAV_MAX_DATA_SIZE;
}

} // namespace

// Writes the image of spl at the current position of f. Returns 0 when spl has no
// image (no sample, an unknown bit count, data beyond what RIFF can state) or when
// the packfile reports an error after writing.
int write_sample_wav(SAMPLE *spl, PACKFILE *f)
{
    if (!f || !has_image(spl)) return 0;

    const WAV_FORMAT fmt     = {spl->freq, spl->bits, spl->stereo ? 2 : 1};
    const uint64_t values    = static_cast<uint64_t>(spl->len) * fmt.channels;
    const uint64_t data_size = static_cast<uint64_t>(spl->len) * block_align(fmt);

    write_header(fmt, static_cast<uint32_t>(data_size), f);
    if (fmt.bits == 8)
        pack_fwrite(spl->data, static_cast<long>(data_size), f);
    else
        write_words(static_cast<const unsigned short *>(spl->data), values, f);

    return pack_ferror(f) ? 0 : 1;
}

// Reads one image from the current position of f into a new sample, leaving f right
// after the last byte consumed. Returns null for a wrong header or format, a read
// error, or a stream that ends before its data chunk.
SAMPLE *read_sample_wav(PACKFILE *f)
{
    char header[12];
    WAV_FORMAT fmt = {WAV_DEFAULT_FREQ, WAV_DEFAULT_BITS, WAV_DEFAULT_CHANNELS};
    SAMPLE_PTR spl;
    bool data_taken = false;

    if (!f) return nullptr;
    if (pack_fread(header, 12, f) != 12) return nullptr;
    if (memcmp(header, "RIFF", 4) != 0 || memcmp(header + 8, "WAVE", 4) != 0) return nullptr;

    while (!data_taken && !pack_feof(f)) {
        char id[4];
        if (pack_fread(id, 4, f) != 4) break;
        const int32_t size = static_cast<int32_t>(static_cast<uint32_t>(pack_igetl(f)));

        if (memcmp(id, "fmt ", 4) == 0) {
            if (!read_format_chunk(&fmt, size, f)) return nullptr;
        } else if (memcmp(id, "data", 4) == 0) {
            spl.reset(read_data_chunk(fmt, size, f));
            if (!spl) continue;
            data_taken = true;
            if (pack_ferror(f)) return nullptr;
        } else {
            skip_bytes(size, f);
        }
    }
    return spl.release();
}

// Closes f, judging the close by the error number as well as by the result; the error
// number is given back when the close went well.
int pack_fclose_checked(PACKFILE *f)
{
    const int saved_errno = *allegro_errno;
    *allegro_errno        = 0;
    const int ok          = pack_fclose(f) == 0 && *allegro_errno == 0;
    if (ok) *allegro_errno = saved_errno;
    return ok;
}

// Writes the image of spl to the named file, replacing it. Returns 0 when spl has no
// image or the file cannot be opened (the file is then left as it was), or when writing
// or closing it fails. The sample is judged first, as opening the file empties it.
int save_sample_wav(SAMPLE *spl, const char *name)
{
    if (!has_image(spl)) return 0;

    PACKFILE_PTR f(pack_fopen_path(name, F_WRITE));
    if (!f) return 0;

    int ok = write_sample_wav(spl, f.get());
    if (!pack_fclose_checked(f.release())) ok = 0;
    return ok;
}

namespace {

// Packfile calls that collect written bytes in a vector.
int memory_fclose(void *)
{
    return 0;
}
int memory_getc(void *)
{
    return EOF;
}
int memory_ungetc(int, void *)
{
    return EOF;
}
long memory_fread(void *, long, void *)
{
    return 0;
}
int memory_putc(int c, void *userdata)
{
    static_cast<std::vector<unsigned char> *>(userdata)->push_back(static_cast<unsigned char>(c));
    return c;
}
long memory_fwrite(const void *p, long n, void *userdata)
{
    auto *bytes = static_cast<const unsigned char *>(p);
    static_cast<std::vector<unsigned char> *>(userdata)->insert(
        static_cast<std::vector<unsigned char> *>(userdata)->end(), bytes, bytes + n);
    return n;
}
int memory_fseek(void *, int)
{
    return -1;
}
int memory_feof(void *)
{
    return 0;
}
int memory_ferror(void *)
{
    return 0;
}
// clang-format off
PACKFILE_VTABLE memory_vtable = {
    memory_fclose, memory_getc,  memory_ungetc, memory_fread, memory_putc,
    memory_fwrite, memory_fseek, memory_feof,   memory_ferror,
};
// clang-format on

} // namespace

// The image that save_sample_wav writes, collected in memory.
std::vector<unsigned char> sample_wav_image(SAMPLE *spl)
{
    std::vector<unsigned char> bytes;
    if (PACKFILE_PTR f{pack_fopen_vtable(&memory_vtable, &bytes)}) write_sample_wav(spl, f.get());
    return bytes;
}
