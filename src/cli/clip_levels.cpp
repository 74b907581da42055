// The levels of one clip and the mendings built on them.
//
// Loudness and true peak come from libebur128 (BS.1770-4: K-weighting, 400 ms blocks with
// 75 % overlap, the absolute gate at -70 LUFS and the relative one 10 LU below; the true peak
// from 4x oversampling); the rest is counted here in the same pass over the values.
#include "cli/clip_levels.h"

#include <algorithm>
#include <cmath>
#include <ebur128.h>
#include <memory>
#include <vector>

namespace {

// Frames handed to libebur128 per call.
constexpr size_t LEVELS_PIECE = 4096;

// The true peak takes libebur128's 4x oversampling (after an upsampling of its own for a clip
// at a low rate, below), which costs more than the loudness itself; it is spent only where a
// peak can be. An oversampled value is a weighted sum of the
// 12 values around it, and the weights of libebur128's filter add up to 1.86 in size at most
// (measured with the worst signs), so no value between samples reaches TRUE_PEAK_GAIN times
// the largest sample within reach of the filter. Only frames within TRUE_PEAK_REACH of a
// value above the sample peak divided by TRUE_PEAK_GAIN are oversampled; the rest cannot hold
// the true peak, which is never below the sample peak.
constexpr double TRUE_PEAK_GAIN  = 1.9;
constexpr size_t TRUE_PEAK_REACH = 12;
// Silent frames between two stretches handed to the oversampler, so that the filter forgets
// one before the next begins.
constexpr size_t TRUE_PEAK_GAP = 32;

// Releases a libebur128 state on every return path.
struct EBUR128_DESTROYER {
    void operator()(ebur128_state *st) const { ebur128_destroy(&st); }
};
using EBUR128_PTR = std::unique_ptr<ebur128_state, EBUR128_DESTROYER>;

// The values of a sample as signed numbers around 0, and their full scale.
struct SAMPLE_VALUES {
    const SAMPLE *spl;
    int channels;
    int full; // 128 or 32768: the size of the most negative value

    explicit SAMPLE_VALUES(const SAMPLE *s)
        : spl(s), channels(s->stereo ? 2 : 1), full(s->bits == 8 ? 128 : 32768)
    {
    }
    // Values from first on, n of them, as signed numbers into out.
    void signed_values(size_t first, size_t n, int *out) const
    {
        if (spl->bits == 8) {
            const auto *p = static_cast<const unsigned char *>(spl->data) + first;
            for (size_t i = 0; i < n; i++)
                out[i] = p[i] - 128;
        } else {
            const auto *p = static_cast<const unsigned short *>(spl->data) + first;
            for (size_t i = 0; i < n; i++)
                out[i] = p[i] - 32768;
        }
    }
    // Value i, channels interleaved.
    int operator[](size_t i) const
    {
        return spl->bits == 8 ? static_cast<const unsigned char *>(spl->data)[i] - 128
                              : static_cast<const unsigned short *>(spl->data)[i] - 32768;
    }
};

// A level in dB of full scale; minus infinity for none.
double decibels(double ratio)
{
    return ratio > 0 ? 20.0 * std::log10(ratio) : -INFINITY;
}

// The next number of a 64-bit xorshift generator, from 0 to 1.
double next_uniform(uint64_t *state)
{
    uint64_t x = *state ? *state : 0x9E3779B97F4A7C15u;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    *state = x;
    return static_cast<double>(x >> 11) / 9007199254740992.0;
}

// Upsampling of a clip below TRUE_PEAK_MIN_RATE before libebur128 oversamples it, so that the
// true peak is looked for at least at 4 x 44100 points a second, as at the usual rates:
// libebur128 oversamples 4x whatever the rate, which at 11025 Hz would leave most of the
// peaks between samples unseen. A windowed sinc (Blackman) of UPSAMPLE_HALF values on either
// side; its phase 0 hands the values through unchanged.
constexpr int TRUE_PEAK_MIN_RATE = 44100;
constexpr int UPSAMPLE_HALF      = 16;

// The filter of an upsampling by factor: factor phases of 2 * UPSAMPLE_HALF weights, for the
// values from UPSAMPLE_HALF - 1 before to UPSAMPLE_HALF after the point's own.
std::vector<double> upsampling_filter(int factor)
{
    std::vector<double> h(static_cast<size_t>(factor) * 2 * UPSAMPLE_HALF);
    for (int p = 0; p < factor; p++)
        for (int j = 0; j < 2 * UPSAMPLE_HALF; j++) {
            const double t = static_cast<double>(p) / factor - (j - (UPSAMPLE_HALF - 1));
            const double x = M_PI * t;
            const double w = 0.42 + 0.5 * std::cos(M_PI * t / UPSAMPLE_HALF) +
                             0.08 * std::cos(2 * M_PI * t / UPSAMPLE_HALF);
            h[p * 2 * UPSAMPLE_HALF + j] = (t == 0 ? 1.0 : std::sin(x) / x) * w;
        }
    return h;
}

// The true peak of the clip, from the stretches where it can lie (see TRUE_PEAK_REACH), in
// *peak as a share of full scale; piece_largest holds the largest value in size of each
// piece of LEVELS_PIECE frames. Returns 0 when memory ran out.
int peak_over_stretches(const SAMPLE_VALUES &v, int largest, const std::vector<int> &piece_largest,
                        double *peak)
{
    *peak               = 0;
    const size_t frames = v.spl->len;
    if (largest == 0 || frames == 0) return 1;
    const int factor = (TRUE_PEAK_MIN_RATE + v.spl->freq - 1) / v.spl->freq;
    EBUR128_PTR st(ebur128_init(static_cast<unsigned>(v.channels),
                                static_cast<unsigned long>(v.spl->freq) * factor,
                                EBUR128_MODE_TRUE_PEAK));
    if (!st) return 0;

    // The upsampling's filter, and how far a value between samples can rise above the values
    // within reach: libebur128's own gain, times the upsampling's.
    const std::vector<double> h = factor > 1 ? upsampling_filter(factor) : std::vector<double>();
    double gain                 = 1;
    for (int p = 0; p < factor && factor > 1; p++) {
        double sum = 0;
        for (int j = 0; j < 2 * UPSAMPLE_HALF; j++)
            sum += std::fabs(h[p * 2 * UPSAMPLE_HALF + j]);
        gain = std::max(gain, sum);
    }
    gain *= TRUE_PEAK_GAIN;
    const size_t reach = TRUE_PEAK_REACH + (factor > 1 ? UPSAMPLE_HALF : 0);

    // Hands frames from to to (not included), upsampled, to the oversampler, then silence.
    std::vector<float> piece;
    auto value = [&](long frame, int c) {
        return frame < 0 || frame >= static_cast<long>(frames)
                   ? 0.0
                   : static_cast<double>(v[frame * v.channels + c]) / v.full;
    };
    auto oversample = [&](size_t from, size_t to) {
        const size_t out = (to - from + TRUE_PEAK_GAP) * factor;
        piece.assign(out * v.channels, 0.0f);
        for (size_t f = from; f < to; f++)
            for (int p = 0; p < factor; p++)
                for (int c = 0; c < v.channels; c++) {
                    double y = 0;
                    if (factor == 1)
                        y = value(static_cast<long>(f), c);
                    else
                        for (int j = 0; j < 2 * UPSAMPLE_HALF; j++)
                            y += h[p * 2 * UPSAMPLE_HALF + j] *
                                 value(static_cast<long>(f) + j - (UPSAMPLE_HALF - 1), c);
                    piece[((f - from) * factor + p) * v.channels + c] = static_cast<float>(y);
                }
        return ebur128_add_frames_float(st.get(), piece.data(), out) == EBUR128_SUCCESS;
    };
    const int half = static_cast<int>(largest / gain);
    size_t start = 0, end = 0; // the stretch being gathered, empty when start == end
    for (size_t f = 0; f < frames; f++) {
        // Pieces of LEVELS_PIECE frames that hold no value near the peak are passed over.
        if (f % LEVELS_PIECE == 0 && piece_largest[f / LEVELS_PIECE] < half) {
            f += LEVELS_PIECE - 1;
            continue;
        }
        bool near_peak = false;
        for (int c = 0; c < v.channels; c++)
            near_peak = near_peak || std::abs(v[f * v.channels + c]) >= half;
        if (!near_peak) continue;
        const size_t from = f > reach ? f - reach : 0;
        const size_t to   = std::min(frames, f + reach + 1);
        if (start != end && from <= end + TRUE_PEAK_GAP) {
            end = to;
            continue;
        }
        if (start != end && !oversample(start, end)) return 0;
        start = from;
        end   = to;
    }
    if (start != end && !oversample(start, end)) return 0;
    for (int c = 0; c < v.channels; c++) {
        double tp = 0;
        ebur128_true_peak(st.get(), static_cast<unsigned>(c), &tp);
        *peak = std::max(*peak, tp);
    }
    return 1;
}

} // namespace

// This build has libebur128.
int clip_levels_available()
{
    return 1;
}

// One pass over the values for libebur128 and the counts, then the loudness.
int measure_clip(const SAMPLE *spl, double silence_dbfs, CLIP_LEVELS *levels)
{
    const SAMPLE_VALUES v(spl);
    const size_t frames = spl->len;
    *levels             = CLIP_LEVELS{};
    levels->short_clip  = static_cast<double>(frames) * 1000.0 < CLIP_BLOCK_MS * spl->freq;

    const int mode = EBUR128_MODE_I;
    EBUR128_PTR st(ebur128_init(static_cast<unsigned>(v.channels),
                                static_cast<unsigned long>(spl->freq), mode));
    if (!st) return 0;
    // The whole clip as one window, for the loudness of a clip shorter than a block: the
    // window's length in whole milliseconds within the clip, which the state's own window of
    // one block holds.
    const unsigned long clip_ms = static_cast<unsigned long>(frames * 1000.0 / spl->freq);

    const int threshold =
        static_cast<int>(std::floor(v.full * std::pow(10.0, silence_dbfs / 20.0)));
    size_t first_loud = frames, last_loud = 0;
    bool any_loud      = false;
    int64_t sums[2]    = {0, 0};
    int run_sign[2]    = {0, 0};
    long run_length[2] = {0, 0};
    long clipped       = 0;
    int largest        = 0;
    std::vector<int> piece_largest;

    std::vector<int> ints(LEVELS_PIECE * v.channels);
    std::vector<float> piece(LEVELS_PIECE * v.channels);
    const float scale = 1.0f / v.full;
    for (size_t at = 0; at < frames; at += LEVELS_PIECE) {
        const size_t n      = std::min(LEVELS_PIECE, frames - at);
        const size_t values = n * v.channels;
        v.signed_values(at * v.channels, values, ints.data());
        int most = 0;
        for (size_t i = 0; i < values; i++) {
            piece[i] = static_cast<float>(ints[i]) * scale;
            most     = std::max(most, std::abs(ints[i]));
        }
        for (size_t i = 0; i < values; i++)
            sums[i % v.channels] += ints[i];
        piece_largest.push_back(most);
        largest = std::max(largest, most);

        // The first and the last frame above the threshold, looked for from either end.
        if (most > threshold) {
            auto loud_frame = [&](size_t f) {
                for (int c = 0; c < v.channels; c++)
                    if (std::abs(ints[f * v.channels + c]) > threshold) return true;
                return false;
            };
            if (!any_loud) {
                size_t f = 0;
                while (!loud_frame(f))
                    f++;
                first_loud = at + f;
                any_loud   = true;
            }
            size_t f = n - 1;
            while (!loud_frame(f))
                f--;
            last_loud = at + f;
        }

        // Runs of full-scale values of one sign: the run's values count from its second.
        if (most < v.full - 1) {
            run_sign[0] = run_sign[1] = 0;
        } else {
            for (size_t i = 0; i < values; i++) {
                const int c    = static_cast<int>(i % v.channels);
                const int x    = ints[i];
                const int sign = x == v.full - 1 ? 1 : x == -v.full ? -1 : 0;
                if (sign != 0 && sign == run_sign[c]) {
                    clipped += run_length[c] == 1 ? 2 : 1;
                    run_length[c]++;
                } else {
                    run_length[c] = sign != 0;
                }
                run_sign[c] = sign;
            }
        }
        if (ebur128_add_frames_float(st.get(), piece.data(), n) != EBUR128_SUCCESS) return 0;
    }

    double loudness = -INFINITY;
    if (levels->short_clip && clip_ms > 0)
        ebur128_loudness_window(st.get(), clip_ms, &loudness);
    else
        ebur128_loudness_global(st.get(), &loudness);
    levels->integrated_lufs = std::isfinite(loudness) && loudness > -200 ? loudness : -INFINITY;

    const double sample_peak = static_cast<double>(largest) / v.full;
    double true_peak         = 0;
    if (!peak_over_stretches(v, largest, piece_largest, &true_peak)) return 0;
    for (int c = 0; c < v.channels; c++) {
        if (frames > 0) {
            const double mean = static_cast<double>(sums[c]) / frames / v.full;
            if (std::fabs(mean) > std::fabs(levels->dc_offset)) levels->dc_offset = mean;
        }
    }
    levels->true_peak_dbtp      = decibels(std::max(true_peak, sample_peak));
    levels->sample_peak_dbfs    = decibels(sample_peak);
    levels->clipped_samples     = clipped;
    levels->leading_frames      = any_loud ? first_loud : frames;
    levels->trailing_frames     = any_loud ? frames - 1 - last_loud : frames;
    levels->leading_silence_ms  = levels->leading_frames * 1000.0 / spl->freq;
    levels->trailing_silence_ms = levels->trailing_frames * 1000.0 / spl->freq;
    return 1;
}

// Scales, dithers, rounds and clips each value in place.
void apply_gain(SAMPLE *spl, double gain_db, bool dither, uint64_t *seed)
{
    const SAMPLE_VALUES v(spl);
    const double factor = std::pow(10.0, gain_db / 20.0);
    const size_t values = spl->len * v.channels;
    for (size_t i = 0; i < values; i++) {
        double x = v[i] * factor;
        if (dither) x += next_uniform(seed) - next_uniform(seed);
        const double rounded = std::nearbyint(x);
        const int y          = static_cast<int>(
            std::clamp(rounded, -static_cast<double>(v.full), static_cast<double>(v.full - 1)));
        if (spl->bits == 8)
            static_cast<unsigned char *>(spl->data)[i] = static_cast<unsigned char>(y + 128);
        else
            static_cast<unsigned short *>(spl->data)[i] = static_cast<unsigned short>(y + 32768);
    }
}

// Copies the kept frames, then fades the ends that were cut on sound.
SAMPLE *cut_clip(const SAMPLE *spl, size_t start, size_t end, size_t fade)
{
    const SAMPLE_VALUES v(spl);
    const size_t frames = end - start;
    SAMPLE *cut = create_sample(spl->bits, spl->stereo, spl->freq, static_cast<int>(frames));
    if (!cut) return nullptr;
    const size_t bytes_per_frame = static_cast<size_t>(v.channels) * (spl->bits / 8);
    memcpy(cut->data, static_cast<const unsigned char *>(spl->data) + start * bytes_per_frame,
           frames * bytes_per_frame);

    const SAMPLE_VALUES w(cut);
    fade = std::min(fade, frames);
    // Scales frame f of the cut by factor.
    auto scale = [&](size_t f, double factor) {
        for (int c = 0; c < w.channels; c++) {
            const size_t i = f * w.channels + c;
            const int y    = static_cast<int>(std::nearbyint(w[i] * factor));
            if (cut->bits == 8)
                static_cast<unsigned char *>(cut->data)[i] = static_cast<unsigned char>(y + 128);
            else
                static_cast<unsigned short *>(cut->data)[i] =
                    static_cast<unsigned short>(y + 32768);
        }
    };
    // Whether frame f of the cut holds sound.
    auto sounds = [&](size_t f) {
        for (int c = 0; c < w.channels; c++)
            if (w[f * w.channels + c] != 0) return true;
        return false;
    };
    if (frames > 0 && start > 0 && sounds(0))
        for (size_t f = 0; f < fade; f++)
            scale(f, static_cast<double>(f) / fade);
    if (frames > 0 && end < spl->len && sounds(frames - 1))
        for (size_t f = 0; f < fade; f++)
            scale(frames - 1 - f, static_cast<double>(f) / fade);
    return cut;
}
