// Sound files to clips.
//
// A WAV file of 8- or 16-bit PCM is read the way the editor's Add has always read it
// (Allegro's load_wav), so that a file gives the same clip in the editor and in the tool and
// a clip that read before reads the same now; only where that way made an empty clip or none
// from a file holding sound does it read on. Anything else goes to libsndfile and becomes
// 16-bit PCM, rounded the way sox rounds when it writes 16 bits without dither. A pipe is read
// to its end first and then taken like a file.
#include "import/sound_import.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/file_access.h"
#include "packfile/packfile_path.h"
#include "sound/wav_codec.h"

#ifdef TARVO_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace {

// Most bytes a pipe may deliver before it is refused: far beyond any clip's file.
constexpr int64_t IMPORT_PIPE_MAX = int64_t(1) << 30;

// Most bytes of sample data one clip holds: Allegro counts a sample's bytes in an int.
constexpr int64_t IMPORT_MAX_DATA = 0x7FFFFFFF;

// Bytes read per call while a data area or a pipe is read.
constexpr int64_t IMPORT_PIECE_BYTES = 256 * 1024;

// Largest data size a buffer is made for at once; a larger stated size only sets how far it
// may grow as the data arrive.
constexpr int64_t IMPORT_TRUSTED_SIZE = 8 * 1024 * 1024;

// The reason given for a file that is no sound file this build reads.
[[maybe_unused]] const char *const NOT_SOUND_REASON =
    "not a WAV file of 8- or 16-bit PCM (this build takes no other sound files)";

// Why the file at path could not be opened: the system's own words when it has them.
std::string unopened_reason(const char *path)
{
    const std::string why = file_open_failure(path);
    return why.empty() ? "cannot be opened" : why;
}

// Whether rate lies in what a clip may have.
bool rate_taken(long rate)
{
    return rate >= SOUND_IMPORT_MIN_RATE && rate <= SOUND_IMPORT_MAX_RATE;
}

// Why a rate is refused.
std::string rate_reason(long rate)
{
    return "a rate of " + std::to_string(rate) + " Hz; a clip takes " +
           std::to_string(SOUND_IMPORT_MIN_RATE) + " to " + std::to_string(SOUND_IMPORT_MAX_RATE) +
           " Hz";
}

/* ---------------------------------------------------------------------------------------- */
/*  Bytes in memory as a packfile                                                           */
/* ---------------------------------------------------------------------------------------- */

// A read position in bytes held in memory.
struct MEMORY_READ {
    const unsigned char *bytes;
    size_t size, at;
};

int memory_fclose(void *)
{
    return 0;
}
int memory_getc(void *userdata)
{
    auto *m = static_cast<MEMORY_READ *>(userdata);
    return m->at < m->size ? m->bytes[m->at++] : EOF;
}
int memory_ungetc(int c, void *userdata)
{
    auto *m = static_cast<MEMORY_READ *>(userdata);
    if (m->at == 0) return EOF;
    m->at--;
    return c;
}
long memory_fread(void *p, long n, void *userdata)
{
    auto *m           = static_cast<MEMORY_READ *>(userdata);
    const size_t left = m->size - m->at;
    const size_t got  = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
    memcpy(p, m->bytes + m->at, got);
    m->at += got;
    return static_cast<long>(got);
}
int memory_putc(int, void *)
{
    return EOF;
}
long memory_fwrite(const void *, long, void *)
{
    return 0;
}
int memory_fseek(void *userdata, int offset)
{
    auto *m = static_cast<MEMORY_READ *>(userdata);
    if (offset < 0 || static_cast<size_t>(offset) > m->size - m->at) return -1;
    m->at += static_cast<size_t>(offset);
    return 0;
}
int memory_feof(void *userdata)
{
    auto *m = static_cast<MEMORY_READ *>(userdata);
    return m->at >= m->size;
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

/* ---------------------------------------------------------------------------------------- */
/*  The editor's WAV reading                                                                */
/* ---------------------------------------------------------------------------------------- */

// How a WAV reading ended.
enum WAV_RESULT { WAV_READ, WAV_NOT_OURS, WAV_REFUSED };

// Reads up to want bytes (or, with want negative, to the end of the stream) into a buffer that
// grows as the data arrive. Returns false when the stream holds more than a clip can.
bool read_area(PACKFILE *f, int64_t want, std::vector<unsigned char> *bytes)
{
    const int64_t limit = want < 0 ? IMPORT_MAX_DATA + 1 : want;
    bytes->reserve(static_cast<size_t>(limit < IMPORT_TRUSTED_SIZE ? limit : IMPORT_TRUSTED_SIZE));
    int64_t have = 0;
    while (have < limit) {
        const int64_t room = limit - have < IMPORT_PIECE_BYTES ? limit - have : IMPORT_PIECE_BYTES;
        bytes->resize(static_cast<size_t>(have + room));
        const long got = pack_fread(bytes->data() + have, static_cast<long>(room), f);
        have += got > 0 ? got : 0;
        if (got < room) break;
    }
    bytes->resize(static_cast<size_t>(have));
    return have <= IMPORT_MAX_DATA;
}

// Reads the data area of a data chunk that states length bytes, in the layout given, as
// load_wav did: frames from the stated size (an odd stereo size rounded up, its missing value
// silence), 16-bit values as words. A size the stream does not hold, or 0xFFFFFFFF, is read
// as far as the stream goes, in whole frames. Returns the sample, or null with the reason.
SAMPLE *read_wav_data(PACKFILE *f, uint32_t length, int bits, int channels, int freq,
                      std::string *reason)
{
    // The frames and bytes the stated size gives, by load_wav's arithmetic; a size that does
    // not fit its int is no size at all.
    const bool stated = length <= 0x7FFFFFFFu;
    int64_t frames = 0, want = -1;
    if (stated) {
        frames = channels == 2 ? (static_cast<int64_t>(length) + 1) / 2 : length;
        if (bits == 16) frames /= 2;
        want = bits == 8 ? static_cast<int64_t>(length) : frames * channels * 2;
    }

    std::vector<unsigned char> bytes;
    if (!read_area(f, want, &bytes)) {
        *reason = "more sound than a clip can hold";
        return nullptr;
    }
    const int align = channels * bits / 8;
    if (!stated || static_cast<int64_t>(bytes.size()) < want)
        frames = static_cast<int64_t>(bytes.size()) / align;
    if (frames == 0 && length != 0) {
        *reason = "its data chunk holds no whole frame of sound";
        return nullptr;
    }

    SAMPLE_PTR spl(create_sample(bits, channels == 2, freq, static_cast<int>(frames)));
    if (!spl) {
        *reason = "out of memory";
        return nullptr;
    }
    const size_t values = static_cast<size_t>(frames) * channels;
    if (bits == 8) {
        auto *out       = static_cast<unsigned char *>(spl->data);
        const size_t in = bytes.size() < values ? bytes.size() : values;
        if (in > 0) memcpy(out, bytes.data(), in);
        if (values > in) memset(out + in, 128, values - in);
    } else {
        auto *out = static_cast<unsigned short *>(spl->data);
        for (size_t i = 0; i < values; i++)
            out[i] = static_cast<unsigned short>((bytes[2 * i] | (bytes[2 * i + 1] << 8)) ^ 0x8000);
    }
    return spl.release();
}

// Walks the chunks of a RIFF/WAVE stream as load_wav did: every format chunk sets the layout,
// every data chunk makes the sample anew, and the walk ends at the end of the stream or at a
// format that is not 8- or 16-bit PCM in one or two channels.
WAV_RESULT read_wav(PACKFILE *f, SAMPLE **out, std::string *reason)
{
    char header[12] = {};
    int freq = 22050, bits = 8, channels = 1;
    SAMPLE_PTR spl;
    bool refused = false;

    *out = nullptr;
    pack_fread(header, 12, f);
    if (memcmp(header, "RIFF", 4) != 0 || memcmp(header + 8, "WAVE", 4) != 0) return WAV_NOT_OURS;

    for (;;) {
        char id[4];
        if (pack_fread(id, 4, f) != 4) break;
        int64_t length = static_cast<int32_t>(static_cast<uint32_t>(pack_igetl(f)));

        if (memcmp(id, "fmt ", 4) == 0) {
            const int tag    = pack_igetw(f);
            const int count  = tag == 1 ? pack_igetw(f) : 0;
            const bool known = tag == 1 && (count == 1 || count == 2);
            if (!known) {
                if (!spl && !refused) return WAV_NOT_OURS;
                break;
            }
            const long rate = static_cast<int32_t>(static_cast<uint32_t>(pack_igetl(f)));
            pack_igetl(f); // byte rate, derived
            pack_igetw(f); // block align, derived
            const int width = pack_igetw(f);
            if (width != 8 && width != 16) {
                if (!spl && !refused) return WAV_NOT_OURS;
                break;
            }
            channels = count;
            bits     = width;
            freq     = static_cast<int>(rate);
            length -= 16;
        } else if (memcmp(id, "data", 4) == 0) {
            const uint32_t size = static_cast<uint32_t>(length);
            if (!rate_taken(freq)) {
                *reason = rate_reason(freq);
                return WAV_REFUSED;
            }
            spl.reset(read_wav_data(f, size, bits, channels, freq, reason));
            refused = !spl;
            length  = 0;
        }
        while (length > 0 && pack_getc(f) != EOF)
            length--;
    }
    if (!spl) {
        if (!refused) *reason = "a WAV file without sound data";
        return refused ? WAV_REFUSED : WAV_NOT_OURS;
    }
    *out = spl.release();
    return WAV_READ;
}

#ifdef TARVO_HAVE_SNDFILE

/* ---------------------------------------------------------------------------------------- */
/*  Other formats, through libsndfile                                                       */
/* ---------------------------------------------------------------------------------------- */

// Frames converted per libsndfile call.
constexpr sf_count_t IMPORT_PIECE = 16384;

// Most frames a clip of 16-bit stereo holds in Allegro's int count of bytes.
constexpr sf_count_t IMPORT_MAX_FRAMES = 0x7FFFFFFF / 4;

// Closes a libsndfile handle on every return path.
struct SNDFILE_CLOSER {
    void operator()(SNDFILE *f) const { sf_close(f); }
};
using SNDFILE_PTR = std::unique_ptr<SNDFILE, SNDFILE_CLOSER>;

// A full-scale 32-bit value to Allegro's unsigned 16-bit one, rounding half up and clipping
// the top, as sox does.
unsigned short value_from_int32(int32_t v)
{
    const int64_t rounded = (static_cast<int64_t>(v) + 0x8000) >> 16;
    const int64_t clipped = rounded > 32767 ? 32767 : rounded;
    return static_cast<unsigned short>((clipped + 0x8000) & 0xFFFF);
}

// A floating value of full scale 1 to a full-scale 32-bit one, rounded and clipped.
int32_t int32_from_float(double x)
{
    const double scaled = std::nearbyint(x * 2147483648.0);
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

// Whether libsndfile hands this file's values out as floating point at heart.
bool floating_format(int format)
{
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE || sub == SF_FORMAT_VORBIS ||
           sub == SF_FORMAT_OPUS;
}

// libsndfile's calls on bytes in memory.
sf_count_t virtual_length(void *userdata)
{
    return static_cast<sf_count_t>(static_cast<MEMORY_READ *>(userdata)->size);
}
sf_count_t virtual_seek(sf_count_t offset, int whence, void *userdata)
{
    auto *m          = static_cast<MEMORY_READ *>(userdata);
    const int64_t to = whence == SEEK_SET   ? offset
                       : whence == SEEK_CUR ? static_cast<int64_t>(m->at) + offset
                                            : static_cast<int64_t>(m->size) + offset;
    if (to < 0 || to > static_cast<int64_t>(m->size)) return -1;
    m->at = static_cast<size_t>(to);
    return to;
}
sf_count_t virtual_read(void *p, sf_count_t n, void *userdata)
{
    return memory_fread(p, static_cast<long>(n), userdata);
}
sf_count_t virtual_write(const void *, sf_count_t, void *)
{
    return 0;
}
sf_count_t virtual_tell(void *userdata)
{
    return static_cast<sf_count_t>(static_cast<MEMORY_READ *>(userdata)->at);
}

// Reads the open file f to the end of its sound into a new 16-bit sample. The frame count
// the file states is not trusted: some writers leave it 0 ("unknown"), others forge it.
SAMPLE *import_sndfile(SNDFILE *f, const SF_INFO &info, std::string *reason)
{
    if (info.channels != 1 && info.channels != 2) {
        *reason = std::to_string(info.channels) + " channels; only mono and stereo are taken";
        return nullptr;
    }
    if (!rate_taken(info.samplerate)) {
        *reason = rate_reason(info.samplerate);
        return nullptr;
    }

    const bool floating = floating_format(info.format);
    std::vector<int> ints(floating ? 0 : IMPORT_PIECE * info.channels);
    std::vector<double> reals(floating ? IMPORT_PIECE * info.channels : 0);
    std::vector<unsigned short> values;
    const sf_count_t trusted = IMPORT_TRUSTED_SIZE / 4;
    if (info.frames > 0)
        values.reserve((info.frames < trusted ? info.frames : trusted) * info.channels);
    sf_count_t have = 0;
    for (;;) {
        const sf_count_t got = floating ? sf_readf_double(f, reals.data(), IMPORT_PIECE)
                                        : sf_readf_int(f, ints.data(), IMPORT_PIECE);
        if (got <= 0) break;
        if (have + got > IMPORT_MAX_FRAMES) {
            *reason = "more sound than a clip can hold";
            return nullptr;
        }
        for (sf_count_t i = 0; i < got * info.channels; i++)
            values.push_back(value_from_int32(floating ? int32_from_float(reals[i]) : ints[i]));
        have += got;
    }
    if (have == 0) {
        *reason = "no sound could be read";
        return nullptr;
    }

    SAMPLE_PTR spl(create_sample(16, info.channels == 2, info.samplerate, static_cast<int>(have)));
    if (!spl) {
        *reason = "out of memory";
        return nullptr;
    }
    memcpy(spl->data, values.data(), values.size() * sizeof(values[0]));
    return spl.release();
}

// Reads the file at path through libsndfile, opened by the platform layer: libsndfile's own
// sf_open takes ANSI names on Windows, where UTF-8 names would then fail.
SAMPLE *import_with_libsndfile(const char *path, std::string *reason)
{
    const int fd = file_descriptor_open(path, 0);
    if (fd < 0) {
        *reason = unopened_reason(path);
        return nullptr;
    }
    SF_INFO info{};
    SAMPLE *spl = nullptr;
    {
        SNDFILE_PTR f(sf_open_fd(fd, SFM_READ, &info, 0));
        if (f)
            spl = import_sndfile(f.get(), info, reason);
        else
            *reason =
                std::string("not a sound file that can be read (") + sf_strerror(nullptr) + ")";
    }
    file_descriptor_close(fd);
    return spl;
}

// Reads bytes in memory through libsndfile.
SAMPLE *import_bytes_with_libsndfile(std::string_view bytes, std::string *reason)
{
    SF_VIRTUAL_IO io = {virtual_length, virtual_seek, virtual_read, virtual_write, virtual_tell};
    MEMORY_READ m    = {reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), 0};
    SF_INFO info{};
    SNDFILE_PTR f(sf_open_virtual(&io, SFM_READ, &info, &m));
    if (!f) {
        *reason = std::string("not a sound file that can be read (") + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    return import_sndfile(f.get(), info, reason);
}

#endif

// Reads a whole pipe into bytes. Returns false, with the reason, when it fails or holds more
// than any clip's file.
bool read_pipe(int fd, std::vector<unsigned char> *bytes, std::string *reason)
{
    int64_t have = 0;
    for (;;) {
        if (have >= IMPORT_PIPE_MAX) {
            *reason = "a pipe that holds more than a clip can";
            return false;
        }
        bytes->resize(static_cast<size_t>(have + IMPORT_PIECE_BYTES));
        const long got = file_descriptor_read(fd, bytes->data() + have, IMPORT_PIECE_BYTES);
        if (got < 0) {
            *reason = "cannot be read";
            return false;
        }
        if (got == 0) break;
        have += got;
    }
    bytes->resize(static_cast<size_t>(have));
    return true;
}

// Reads the bytes of a sound file held in memory: the editor's WAV reading, then libsndfile.
SAMPLE *import_bytes(std::string_view bytes, std::string *reason)
{
    MEMORY_READ m = {reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), 0};
    SAMPLE *spl   = nullptr;
    WAV_RESULT result;
    {
        PACKFILE_PTR f(pack_fopen_vtable(&memory_vtable, &m));
        if (!f) {
            *reason = "out of memory";
            return nullptr;
        }
        result = read_wav(f.get(), &spl, reason);
    }
    if (result != WAV_NOT_OURS) return spl;
#ifdef TARVO_HAVE_SNDFILE
    return import_bytes_with_libsndfile(bytes, reason);
#else
    *reason = NOT_SOUND_REASON;
    return nullptr;
#endif
}

// Reads the sound file at path, a pipe or a regular file, into a sample.
SAMPLE *import_path(const char *path, std::string *reason)
{
    FILE_KIND kind = FILE_KIND_NONE;
    const int fd   = file_descriptor_open_any(path, &kind);
    if (fd < 0) {
        *reason = unopened_reason(path);
        return nullptr;
    }
    if (kind == FILE_KIND_OTHER) {
        file_descriptor_close(fd);
        *reason = "not a regular file or a pipe";
        return nullptr;
    }
    if (kind == FILE_KIND_PIPE) {
        std::vector<unsigned char> bytes;
        const bool read = read_pipe(fd, &bytes, reason);
        file_descriptor_close(fd);
        return read ? import_bytes({reinterpret_cast<const char *>(bytes.data()), bytes.size()},
                                   reason)
                    : nullptr;
    }

    SAMPLE *spl = nullptr;
    WAV_RESULT result;
    {
        PACKFILE_PTR f(pack_fdopen_owned(fd, F_READ));
        if (!f) {
            *reason = "cannot be opened";
            return nullptr;
        }
        result = read_wav(f.get(), &spl, reason);
    }
    if (result != WAV_NOT_OURS) return spl;
#ifdef TARVO_HAVE_SNDFILE
    return import_with_libsndfile(path, reason);
#else
    *reason = NOT_SOUND_REASON;
    return nullptr;
#endif
}

} // namespace

// Tells whether libsndfile was built in.
bool sound_import_has_libsndfile()
{
#ifdef TARVO_HAVE_SNDFILE
    return true;
#else
    return false;
#endif
}

// "wav", then libsndfile's major formats as it names their extensions, each once.
std::vector<std::string> sound_import_extensions()
{
    std::vector<std::string> extensions = {"wav"};
#ifdef TARVO_HAVE_SNDFILE
    auto add = [&](std::string extension) {
        for (char &c : extension)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (extension.empty() || extension == "raw") return; // raw needs its layout told
        for (const std::string &known : extensions)
            if (known == extension) return;
        extensions.push_back(extension);
    };
    int majors = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof(majors));
    for (int i = 0; i < majors; i++) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info)) != 0) continue;
        add(info.extension ? info.extension : "");
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) {
            add("aif");
            add("aifc");
        }
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) {
            add("ogg");
            add("opus");
        }
        if (info.name && strncmp(info.name, "MPEG", 4) == 0) add("mp3");
    }
#endif
    return extensions;
}

// The editor's WAV reading alone.
SAMPLE *sound_import_wav(PACKFILE *f, std::string *reason)
{
    std::string ignored;
    if (!reason) reason = &ignored;
    if (!f) return nullptr;
    SAMPLE *spl = nullptr;
    if (read_wav(f, &spl, reason) == WAV_NOT_OURS && reason->empty())
        *reason = "not a WAV file of 8- or 16-bit PCM";
    return spl;
}

// A sample, or the reason; out of memory as a reason, too.
SAMPLE *sound_import(const char *path, std::string *reason)
{
    try {
        return import_path(path, reason);
    } catch (const std::bad_alloc &) {
        *reason = "out of memory";
        return nullptr;
    }
}

SAMPLE *sound_import_memory(std::string_view bytes, std::string *reason)
{
    if (bytes.size() > static_cast<uint64_t>(IMPORT_PIPE_MAX)) {
        *reason = "more sound than a clip can hold";
        return nullptr;
    }
    return import_bytes(bytes, reason);
}

// The commentary's own WAV reader first, for images exactly as the file stored them.
SAMPLE *sound_import_clip(const char *path, std::string *reason)
{
    if (PACKFILE_PTR f{pack_fopen_path(path, F_READ)}) {
        if (SAMPLE *spl = read_sample_wav(f.get())) return spl;
    }
    return sound_import(path, reason);
}
