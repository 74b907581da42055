// Sound files to clips.
//
// A WAV file that the editor's Add takes is read the same way (Allegro's load_wav), so that
// the tool and the editor make the same clip from it. Anything else goes to libsndfile and
// becomes 16-bit PCM, rounded the way sox rounds when it writes 16 bits without dither.
#include "import/sound_import.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "sound/packfile_path.h"
#include "sound/wav_codec.h"

#ifdef TARVO_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace {

#ifdef TARVO_HAVE_SNDFILE

// Frames converted per libsndfile call.
constexpr sf_count_t IMPORT_PIECE = 16384;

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

// Reads path through libsndfile into a new 16-bit sample.
SAMPLE *import_with_libsndfile(const char *path, std::string *reason)
{
    SF_INFO info{};
    SNDFILE_PTR f(sf_open(path, SFM_READ, &info));
    if (!f) {
        *reason = std::string("not a sound file that can be read (") + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    if (info.channels != 1 && info.channels != 2) {
        *reason = std::to_string(info.channels) + " channels; only mono and stereo are taken";
        return nullptr;
    }
    if (info.frames <= 0 || info.frames > 0x7FFFFFFF / 4 || info.samplerate <= 0) {
        *reason = "no sound, or more than a clip can hold";
        return nullptr;
    }

    SAMPLE_PTR spl(
        create_sample(16, info.channels == 2, info.samplerate, static_cast<int>(info.frames)));
    if (!spl) {
        *reason = "out of memory";
        return nullptr;
    }
    auto *out           = static_cast<unsigned short *>(spl->data);
    const bool floating = floating_format(info.format);
    std::vector<int> ints(floating ? 0 : IMPORT_PIECE * info.channels);
    std::vector<double> reals(floating ? IMPORT_PIECE * info.channels : 0);
    sf_count_t have = 0;
    while (have < info.frames) {
        const sf_count_t want = std::min(IMPORT_PIECE, info.frames - have);
        const sf_count_t got  = floating ? sf_readf_double(f.get(), reals.data(), want)
                                         : sf_readf_int(f.get(), ints.data(), want);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got * info.channels; i++)
            *out++ = value_from_int32(floating ? int32_from_float(reals[i]) : ints[i]);
        have += got;
    }
    if (have == 0) {
        *reason = "no sound could be read";
        return nullptr;
    }
    spl->len      = static_cast<unsigned long>(have);
    spl->loop_end = spl->len;
    return spl.release();
}

#endif

// Reads path with the editor's Add reader, Allegro's load_wav.
SAMPLE *import_wav(const char *path, bool *opened)
{
    PACKFILE_PTR f(pack_fopen_path(path, F_READ));
    *opened = f != nullptr;
    return f ? load_wav_pf(f.get()) : nullptr;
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

// The editor's WAV reader, then libsndfile.
SAMPLE *sound_import(const char *path, std::string *reason)
{
    bool opened = false;
    if (SAMPLE *spl = import_wav(path, &opened)) return spl;
    if (!opened) {
        *reason = "cannot be opened";
        return nullptr;
    }
#ifdef TARVO_HAVE_SNDFILE
    return import_with_libsndfile(path, reason);
#else
    *reason = "not a WAV file of 8- or 16-bit PCM (this build takes no other sound files)";
    return nullptr;
#endif
}

// The commentary's own WAV reader first, for images exactly as the file stored them.
SAMPLE *sound_import_clip(const char *path, std::string *reason)
{
    if (PACKFILE_PTR f{pack_fopen_path(path, F_READ)}) {
        if (SAMPLE *spl = read_sample_wav(f.get())) return spl;
    }
    return sound_import(path, reason);
}
