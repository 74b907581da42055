// The levels of one clip and the mendings built on them.
//
// Loudness by ITU-R BS.1770-4: the K-weighting (a high shelf, then a high-pass, as biquads
// made for the clip's rate to follow the 48 kHz ones, k_weighting.h), mean squares over 100 ms
// stretches, 400 ms blocks overlapping by 75 %, the absolute gate at -70 LUFS and the
// relative one 10 LU below the gated mean. The true peak by oversampling at least 4 x 44100
// points a second, with the peaks between the points refined. The rest is counted in the same
// pass over the values.
#include "levels/clip_levels.h"

#include "levels/k_weighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// The values of a sample as signed numbers around 0, and their full scale.
struct SAMPLE_VALUES {
    const SAMPLE *spl;
    int channels;
    int full; // 128 or 32768: the size of the most negative value

    explicit SAMPLE_VALUES(const SAMPLE *s)
        : spl(s), channels(s->stereo ? 2 : 1), full(s->bits == 8 ? 128 : 32768)
    {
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

constexpr double PI = 3.14159265358979323846;

// ---- Loudness ----

// The rates measured (a clip stored at another is not).
constexpr int MIN_RATE = 1, MAX_RATE = 2822400;

// The K-weighting for rate, with the high-pass's gain moved into the shelf, so that the
// high-pass's zeros are (1, -2, 1) as the filters below take them.
K_WEIGHTING k_weighting_for(int rate)
{
    K_WEIGHTING k  = k_weighting(rate);
    const double g = k.high_pass.b0;
    k.shelf.b0 *= g;
    k.shelf.b1 *= g;
    k.shelf.b2 *= g;
    k.high_pass.b0 = k.high_pass.b2 = 1;
    k.high_pass.b1                  = -2;
    return k;
}

// One channel through both stages, in double, carried from one stretch to the next: for a
// clip shorter than a block, whose loudness takes in every frame.
struct K_FILTER {
    double x1 = 0, x2 = 0; // the last inputs
    double m1 = 0, m2 = 0; // the shelf's last outputs
    double y1 = 0, y2 = 0; // the high-pass's last outputs

    // Filters n values, stride apart, and returns the sum of the squares of what comes out.
    double run(const BIQUAD &s, const BIQUAD &h, const float *in, size_t n, int stride)
    {
        double sum = 0;
        for (size_t i = 0; i < n; i++) {
            const double x = in[i * stride];
            const double m = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * m1 - s.a2 * m2;
            const double y = m - 2.0 * m1 + m2 - h.a1 * y1 - h.a2 * y2;
            x2             = x1;
            x1             = x;
            m2             = m1;
            m1             = m;
            y2             = y1;
            y1             = y;
            sum += y * y;
        }
        return sum;
    }
};

// Lanes of the K-weighting worked out side by side: a long clip is cut into as many
// stretches of its length as there are lanes for its channels, each filtered in float from
// silence one 100 ms stretch before its own first one (by then what the filter would have
// held from before that point has died away below a hundred-millionth: the high-pass's poles
// fall off as e^(-240 t)), each channel in a lane of its own.
constexpr int K_LANES = 4;
// Four floats worked on at once (a vector type of the compiler's, gcc's and clang's alike),
// and four doubles for high rates: there the high-pass's poles lie so close to 1 that
// float's rounding would move them.
typedef float FLOAT_LANES __attribute__((vector_size(16)));
typedef double DOUBLE_LANES __attribute__((vector_size(32)));
// Four ints, for the sign bits of four floats.
typedef int INT_LANES __attribute__((vector_size(16)));
// The rates above which the K-weighting runs in double.
constexpr int FLOAT_LANES_UP_TO = 96000;

// The mean squares of the clip's whole 100 ms stretches of `stretch` frames (summed over the
// channels) into *stretches, through K_LANES K-weighting filters side by side. VALUE is the
// type of the sample's values, `zero` the value of silence, LANES FLOAT_LANES or DOUBLE_LANES
// and REAL its element's type.
template <typename VALUE, typename LANES, typename REAL>
void lane_stretches(const SAMPLE_VALUES &v, const BIQUAD &shelf, const BIQUAD &high_pass,
                    size_t stretch, VALUE zero, std::vector<double> *stretches)
{
    const size_t count   = v.spl->len / stretch; // whole stretches
    const int segments   = K_LANES / v.channels;
    const size_t longest = (count + segments - 1) / segments;
    const auto *values   = static_cast<const VALUE *>(v.spl->data);
    const LANES scale    = LANES{1, 1, 1, 1} / static_cast<REAL>(v.full);
    const LANES offset   = LANES{1, 1, 1, 1} * static_cast<REAL>(zero);
    const std::vector<VALUE> silence(stretch * v.channels, zero);
    stretches->assign(count, 0.0);

    // The filters' weights, one copy a lane.
    const LANES one = {1, 1, 1, 1};
    const LANES sb0 = one * static_cast<REAL>(shelf.b0), sb1 = one * static_cast<REAL>(shelf.b1),
                sb2 = one * static_cast<REAL>(shelf.b2), sa1 = one * static_cast<REAL>(shelf.a1),
                sa2 = one * static_cast<REAL>(shelf.a2),
                ha1 = one * static_cast<REAL>(high_pass.a1),
                ha2 = one * static_cast<REAL>(high_pass.a2), two = one * static_cast<REAL>(2);
    LANES x1 = {}, x2 = {}, m1 = {}, m2 = {}, y1 = {}, y2 = {};
    // Lane k filters channel k % channels of segment k / channels, whose first stretch is
    // first[segment]; the segments share the stretches out as evenly as they go.
    size_t first[K_LANES + 1];
    for (int g = 0; g <= segments; g++)
        first[g] = count * g / segments;
    for (long step = -1; step < static_cast<long>(longest); step++) {
        const VALUE *from[K_LANES];
        for (int k = 0; k < K_LANES; k++) {
            const long at = static_cast<long>(first[k / v.channels]) + step;
            from[k] = (at >= 0 && at < static_cast<long>(count) ? values + at * stretch * v.channels
                                                                : silence.data()) +
                      k % v.channels;
        }
        LANES sums = {};
        for (size_t i = 0; i < stretch; i++) {
            const size_t at = i * v.channels;
            const LANES x   = (LANES{static_cast<REAL>(from[0][at]), static_cast<REAL>(from[1][at]),
                                   static_cast<REAL>(from[2][at]), static_cast<REAL>(from[3][at])} -
                             offset) *
                            scale;
            const LANES m = ((sb0 * x + sb1 * x1 + sb2 * x2) - sa2 * m2) - sa1 * m1;
            const LANES y = ((m - two * m1 + m2) - ha2 * y2) - ha1 * y1;
            x2            = x1;
            x1            = x;
            m2            = m1;
            m1            = m;
            y2            = y1;
            y1            = y;
            sums += y * y;
        }
        // The warming stretch, and those past a segment's end, are not the lane's to count.
        for (int k = 0; k < K_LANES; k++) {
            const int g   = k / v.channels;
            const long at = static_cast<long>(first[g]) + step;
            if (step >= 0 && at < static_cast<long>(first[g + 1]))
                (*stretches)[at] += static_cast<double>(sums[k]) / stretch;
        }
    }
}

// Loudness in LUFS of a mean square (summed over the channels); minus infinity for none.
double lufs(double mean_square)
{
    return mean_square > 0 ? -0.691 + 10.0 * std::log10(mean_square) : -INFINITY;
}

// The gated loudness of the 400 ms blocks made of four 100 ms stretches each, whose mean
// squares (summed over the channels) are given, stepping by one stretch.
double gated_loudness(const std::vector<double> &stretches)
{
    std::vector<double> blocks;
    for (size_t i = 3; i < stretches.size(); i++)
        blocks.push_back((stretches[i - 3] + stretches[i - 2] + stretches[i - 1] + stretches[i]) /
                         4);
    // The absolute gate: -70 LUFS.
    const double absolute = std::pow(10.0, (-70.0 + 0.691) / 10.0);
    double sum            = 0;
    size_t count          = 0;
    for (double z : blocks)
        if (z > absolute) {
            sum += z;
            count++;
        }
    if (count == 0) return -INFINITY;
    // The relative gate: 10 LU below the loudness of the blocks above the absolute one.
    const double relative = sum / count / 10.0;
    sum                   = 0;
    count                 = 0;
    for (double z : blocks)
        if (z > absolute && z > relative) {
            sum += z;
            count++;
        }
    return count ? lufs(sum / count) : -INFINITY;
}

// ---- True peak ----

// Frames looked at together; the true peak is looked for only in the pieces where it can be.
constexpr size_t PEAK_PIECE = 256;

// The true peak is looked for in two steps. First the point halfway between each two samples,
// by a long windowed sinc (Hann) that reaches HALF_REACH samples to either side: with those
// points the sound is held at twice its rate, where it fills no more than the lower half of
// the band. Then, only around the points of that doubled sound that stand out, the points
// between them (4 x 44100 points a second at least in all, 4x at 44100 Hz and above, 8x at
// 22050 Hz, 32x below 5513 Hz), by a short windowed sinc that reaches FINE_REACH points to
// either side, which is enough for sound in the lower half; and last the parabola through
// the highest of those and its two neighbours, for the peak between them. A tone at 0.45 of
// the rate reads within 0.15 dB, one at 20 kHz at 48 kHz within 0.05 dB.
constexpr int HALF_REACH = 16, FINE_REACH = 6;
// Frames around a piece whose halfway points are worked out with it, for the fine points
// near its ends: at least FINE_REACH / 2 + 1, and 8 makes the frames a multiple of 16.
constexpr int PEAK_MARGIN = 8;

// The two interpolating filters.
struct PEAK_FILTER {
    int phases; // fine points between two points of the doubled sound
    // The first HALF_REACH of the 2 * HALF_REACH halfway weights, for the values from
    // HALF_REACH - 1 before on (the others mirror them), four copies of each.
    FLOAT_LANES half_lanes[HALF_REACH];
    std::vector<float> fine; // (phases - 1) x (2 * FINE_REACH) weights, likewise
    double gain;             // the sum of the halfway weights in size: no point between
                             // samples is larger than that times the largest within reach

    // The weight of a sinc windowed to reach, at t samples from its middle.
    static double windowed_sinc(double t, int reach)
    {
        return std::sin(PI * t) / (PI * t) * (0.5 + 0.5 * std::cos(PI * t / reach));
    }

    explicit PEAK_FILTER(int rate)
    {
        const int factor = std::min(8, (44100 + rate - 1) / rate);
        phases           = 2 * factor;
        gain             = 0;
        for (int j = 0; j < 2 * HALF_REACH; j++) {
            const float w =
                static_cast<float>(windowed_sinc(0.5 - (j - (HALF_REACH - 1)), HALF_REACH));
            if (j < HALF_REACH) half_lanes[j] = FLOAT_LANES{1, 1, 1, 1} * w;
            gain += std::fabs(w);
        }
        for (int p = 1; p < phases; p++)
            for (int j = 0; j < 2 * FINE_REACH; j++)
                fine.push_back(static_cast<float>(windowed_sinc(
                    static_cast<double>(p) / phases - (j - (FINE_REACH - 1)), FINE_REACH)));
    }
};

// The true peak of the first n frames of x, as a share of full scale: x holds the values
// from HALF_REACH + PEAK_MARGIN - 1 frames before the first to HALF_REACH + PEAK_MARGIN after
// the last of PEAK_PIECE frames (silence outside the clip). most caps it: no point can be
// larger; largest is the largest of the n values; found is the peak found so far elsewhere,
// which only a larger one here matters to (a smaller result than found may come back).
float peak_between(const float *x, const PEAK_FILTER &filter, size_t n, float largest, float most,
                   float found)
{
    // The doubled sound from PEAK_MARGIN frames before the piece to PEAK_MARGIN after it:
    // z[2 f] is frame f (counted from PEAK_MARGIN before the first), z[2 f + 1] the point
    // halfway to the next.
    constexpr size_t FRAMES = PEAK_PIECE + 2 * PEAK_MARGIN;
    float halfway[FRAMES], z[2 * FRAMES];
    // Sixteen frames at once, the sums held in registers over all weights; the weights are
    // the same from either end, so each is taken once for the two values it weighs.
    static_assert(FRAMES % 16 == 0);
    auto load = [](const float *from) {
        FLOAT_LANES v;
        memcpy(&v, from, sizeof(v));
        return v;
    };
    for (size_t f = 0; f < FRAMES; f += 16) {
        FLOAT_LANES sum[4] = {};
#pragma GCC unroll 16
        for (int j = 0; j < HALF_REACH; j++) {
            const FLOAT_LANES w = filter.half_lanes[j];
            const float *near = x + f + j, *far = x + f + 2 * HALF_REACH - 1 - j;
            for (int q = 0; q < 4; q++)
                sum[q] += w * (load(near + 4 * q) + load(far + 4 * q));
        }
        memcpy(halfway + f, sum, sizeof(sum));
    }
    // The points of the piece and the halfway one after each of its frames (past the clip's
    // end, the sound fades to silence: those after it do not count), and the largest of
    // them, four at a time.
    FLOAT_LANES top = {};
    size_t f        = PEAK_MARGIN;
    for (; f + 4 <= PEAK_MARGIN + n; f += 4) {
        FLOAT_LANES v;
        memcpy(&v, halfway + f, sizeof(v));
        v   = (FLOAT_LANES)((INT_LANES)v & 0x7fffffff);
        top = v > top ? v : top;
    }
    float highest = std::max(std::max(top[0], top[1]), std::max(top[2], top[3]));
    for (; f < PEAK_MARGIN + n; f++)
        highest = std::max(highest, std::fabs(halfway[f]));
    largest = std::max(largest, highest);
    if (largest < found * 0.76f) return largest;
    for (size_t g = 0; g < FRAMES; g++) {
        z[2 * g]     = x[g + HALF_REACH - 1];
        z[2 * g + 1] = halfway[g];
    }
    const size_t first = 2 * PEAK_MARGIN, last = first + 2 * n;
    float sizes[2 * FRAMES];
    for (size_t k = 0; k < 2 * FRAMES; k++)
        sizes[k] = std::fabs(z[k]);

    // A peak of sound in the lower half of the band lies at most 2.3 dB above the highest
    // of the doubled sound's points around it: each of those points within that of the
    // larger of the piece's largest value and the peak found so far is looked at closely,
    // where it is a peak among its neighbours (as the largest point of all is).
    float peak           = 0;
    const float close    = std::max(largest, found) * 0.76f;
    const int phases     = filter.phases;
    const float *weights = filter.fine.data();
    for (size_t k = first; k < last; k++) {
        if (sizes[k] < close) continue;
        const float sign = z[k] < 0 ? -1.0f : 1.0f, b = sizes[k];
        if (z[k - 1] * sign > b || z[k + 1] * sign > b) continue;
        peak = std::max(peak, b);
        // The fine points from z[k - 1] to z[k + 1], in time order.
        float points[2 * 32 + 1];
        int count = 0;
        for (size_t from : {k - 1, k}) {
            points[count++] = z[from];
            for (int p = 1; p < phases; p++) {
                const float *w = weights + static_cast<size_t>(p - 1) * 2 * FINE_REACH;
                float sum      = 0;
                for (int j = 0; j < 2 * FINE_REACH; j++)
                    sum += w[j] * z[from - (FINE_REACH - 1) + j];
                points[count++] = sum;
            }
        }
        points[count++] = z[k + 1];
        int best        = 1;
        for (int m = 1; m + 1 < count; m++)
            if (points[m] * sign > points[best] * sign) best = m;
        const float a = points[best - 1] * sign, c = points[best + 1] * sign;
        const float at_top = points[best] * sign, bend = a - 2 * at_top + c;
        float refined = at_top;
        if (bend < 0) refined = at_top - 0.125f * (a - c) * (a - c) / bend;
        peak = std::max(peak, std::min(most, refined));
    }
    return peak;
}

// Frames from to to (not included) of channel c of values, as shares of full scale, into out;
// zero is the value of silence.
template <typename VALUE>
void channel_floats(const VALUE *values, int channels, int c, long from, long to, int zero,
                    float scale, float *out)
{
    for (long f = from; f < to; f++)
        out[f - from] =
            static_cast<float>(static_cast<int>(values[f * channels + c]) - zero) * scale;
}

// The true peak of the clip as a share of full scale, at least sample_peak. piece_largest
// holds the largest value in size of each piece of PEAK_PIECE frames. A point between samples
// is a weighted sum of the values within the filter's reach, so it is no larger than the
// filter's gain times the largest of them: the pieces are looked at from the loudest down,
// and the search stops where no piece left can hold a point above the peak found so far.
double true_peak(const SAMPLE_VALUES &v, const std::vector<int> &piece_largest, double sample_peak)
{
    const PEAK_FILTER filter(v.spl->freq);
    const size_t pieces = piece_largest.size();
    // The largest value within reach of each piece's points: its own and its neighbours'.
    std::vector<int> near(pieces);
    for (size_t i = 0; i < pieces; i++) {
        near[i] = piece_largest[i];
        if (i > 0) near[i] = std::max(near[i], piece_largest[i - 1]);
        if (i + 1 < pieces) near[i] = std::max(near[i], piece_largest[i + 1]);
    }
    std::vector<size_t> order(pieces);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return near[a] > near[b]; });
    // A margin for the rounding of the filter's sums in float.
    const double bound = filter.gain * (1 + 1e-5) / v.full;
    double peak        = sample_peak;
    const long frames  = static_cast<long>(v.spl->len);
    const float scale  = 1.0f / v.full;
    for (size_t i : order) {
        if (near[i] * bound <= peak) break;
        const size_t first = i * PEAK_PIECE;
        const size_t n     = std::min(PEAK_PIECE, static_cast<size_t>(v.spl->len) - first);
        for (int c = 0; c < v.channels; c++) {
            // The piece's values and those within reach around it (silence outside the clip).
            constexpr long BEFORE                                = HALF_REACH + PEAK_MARGIN - 1;
            float x[PEAK_PIECE + 2 * (HALF_REACH + PEAK_MARGIN)] = {};
            const long from  = static_cast<long>(first) - BEFORE;
            const long to    = std::min(frames, from + static_cast<long>(std::size(x)));
            const long start = std::max(from, 0L);
            if (v.spl->bits == 8)
                channel_floats(static_cast<const unsigned char *>(v.spl->data), v.channels, c,
                               start, to, 128, scale, x + (start - from));
            else
                channel_floats(static_cast<const unsigned short *>(v.spl->data), v.channels, c,
                               start, to, 32768, scale, x + (start - from));
            const float most =
                peak_between(x, filter, n, piece_largest[i] * scale,
                             static_cast<float>(near[i] * bound), static_cast<float>(peak));
            peak = std::max(peak, static_cast<double>(most));
        }
    }
    return peak;
}

} // namespace

// The largest size of count values of a 16-bit sample from p on (channels interleaved), with
// the values' sums per channel added to sums.
int scan_values(const unsigned short *p, size_t count, int channels, int64_t *sums)
{
    // A value with its top bit flipped is the signed value itself.
    int16_t low = 0, high = 0;
    int32_t sum[2] = {0, 0};
    if (channels == 1) {
        for (size_t i = 0; i < count; i++) {
            const auto x = static_cast<int16_t>(p[i] ^ 0x8000);
            low          = std::min(low, x);
            high         = std::max(high, x);
            sum[0] += x;
        }
    } else {
        for (size_t i = 0; i + 1 < count; i += 2) {
            const auto x = static_cast<int16_t>(p[i] ^ 0x8000);
            const auto y = static_cast<int16_t>(p[i + 1] ^ 0x8000);
            low          = std::min(low, std::min(x, y));
            high         = std::max(high, std::max(x, y));
            sum[0] += x;
            sum[1] += y;
        }
    }
    sums[0] += sum[0];
    sums[1] += sum[1];
    return std::max(static_cast<int>(high), -static_cast<int>(low));
}

// The same for an 8-bit sample, whose silence is 128.
int scan_values(const unsigned char *p, size_t count, int channels, int64_t *sums)
{
    uint8_t low = 128, high = 128;
    int32_t sum[2] = {0, 0};
    if (channels == 1) {
        for (size_t i = 0; i < count; i++) {
            low  = std::min(low, p[i]);
            high = std::max(high, p[i]);
            sum[0] += p[i];
        }
    } else {
        for (size_t i = 0; i + 1 < count; i += 2) {
            low  = std::min(low, std::min(p[i], p[i + 1]));
            high = std::max(high, std::max(p[i], p[i + 1]));
            sum[0] += p[i];
            sum[1] += p[i + 1];
        }
    }
    const int32_t frames = static_cast<int32_t>(count / channels);
    sums[0] += sum[0] - 128 * frames;
    sums[1] += channels == 2 ? sum[1] - 128 * frames : 0;
    return std::max(high - 128, 128 - low);
}

// One pass over the values in 100 ms stretches for the loudness and the counts, then the
// true peak where it can lie.
int measure_clip(const SAMPLE *spl, double silence_dbfs, CLIP_LEVELS *levels)
{
    const SAMPLE_VALUES v(spl);
    const size_t frames = spl->len;
    *levels             = CLIP_LEVELS{};
    if (spl->freq < MIN_RATE || spl->freq > MAX_RATE) return 0;
    // A block is four stretches of a tenth of the rate (rounded): a clip shorter than that has
    // no block to gate.
    // (Below 10 Hz a stretch is one frame.)
    const size_t stretch = std::max<size_t>(1, (static_cast<size_t>(spl->freq) + 5) / 10);
    levels->short_clip   = frames < 4 * stretch;

    const K_WEIGHTING k = k_weighting_for(spl->freq);
    const BIQUAD &shelf = k.shelf, &high_pass = k.high_pass;
    K_FILTER filters[2];
    std::vector<double> stretches;
    double total = 0; // the sum of squares of the whole clip, for a short one

    const int threshold =
        static_cast<int>(std::floor(v.full * std::pow(10.0, silence_dbfs / 20.0)));
    size_t first_loud = frames, last_loud = 0;
    bool any_loud      = false;
    int64_t sums[2]    = {0, 0};
    int run_sign[2]    = {0, 0};
    long run_length[2] = {0, 0};
    long clipped       = 0;
    int largest        = 0;
    std::vector<int> piece_largest((frames + PEAK_PIECE - 1) / PEAK_PIECE);

    std::vector<float> piece(levels->short_clip ? stretch * v.channels : 0);
    const float scale = 1.0f / v.full;
    for (size_t at = 0; at < frames; at += stretch) {
        const size_t n      = std::min(stretch, frames - at);
        const size_t values = n * v.channels;
        // The largest value of each piece of PEAK_PIECE frames (a piece may lie across two
        // stretches), and of the stretch.
        int most = 0;
        for (size_t f = at; f < at + n;) {
            const size_t end  = std::min(at + n, (f / PEAK_PIECE + 1) * PEAK_PIECE);
            const size_t from = f * v.channels, count = (end - f) * v.channels;
            const int m     = spl->bits == 8
                                  ? scan_values(static_cast<const unsigned char *>(spl->data) + from,
                                                count, v.channels, sums)
                                  : scan_values(static_cast<const unsigned short *>(spl->data) + from,
                                                count, v.channels, sums);
            int &piece_most = piece_largest[f / PEAK_PIECE];
            piece_most      = std::max(piece_most, m);
            most            = std::max(most, m);
            f               = end;
        }
        largest = std::max(largest, most);

        // The first and the last frame above the threshold, looked for from either end.
        if (most > threshold) {
            auto loud_frame = [&](size_t f) {
                for (int c = 0; c < v.channels; c++)
                    if (std::abs(v[(at + f) * v.channels + c]) > threshold) return true;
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
                const int x    = v[at * v.channels + i];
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

        // A short clip's loudness is that of all of it, tail and all.
        if (levels->short_clip) {
            for (size_t i = 0; i < values; i++)
                piece[i] = static_cast<float>(v[at * v.channels + i]) * scale;
            for (int c = 0; c < v.channels; c++)
                total += filters[c].run(shelf, high_pass, piece.data() + c, n, v.channels);
        }
    }
    if (!levels->short_clip) {
        const bool in_float = spl->freq <= FLOAT_LANES_UP_TO;
        if (spl->bits == 8 && in_float)
            lane_stretches<unsigned char, FLOAT_LANES, float>(v, shelf, high_pass, stretch, 128,
                                                              &stretches);
        else if (spl->bits == 8)
            lane_stretches<unsigned char, DOUBLE_LANES, double>(v, shelf, high_pass, stretch, 128,
                                                                &stretches);
        else if (in_float)
            lane_stretches<unsigned short, FLOAT_LANES, float>(v, shelf, high_pass, stretch, 32768,
                                                               &stretches);
        else
            lane_stretches<unsigned short, DOUBLE_LANES, double>(v, shelf, high_pass, stretch,
                                                                 32768, &stretches);
    }

    const double loudness   = levels->short_clip ? (frames > 0 ? lufs(total / frames) : -INFINITY)
                                                 : gated_loudness(stretches);
    levels->integrated_lufs = std::isfinite(loudness) && loudness > -200 ? loudness : -INFINITY;

    const double sample_peak = static_cast<double>(largest) / v.full;
    for (int c = 0; c < v.channels; c++) {
        if (frames > 0) {
            const double mean = static_cast<double>(sums[c]) / frames / v.full;
            if (std::fabs(mean) > std::fabs(levels->dc_offset)) levels->dc_offset = mean;
        }
    }
    levels->true_peak_dbtp      = decibels(true_peak(v, piece_largest, sample_peak));
    levels->sample_peak_dbfs    = decibels(sample_peak);
    levels->clipped_samples     = clipped;
    levels->leading_frames      = any_loud ? first_loud : frames;
    levels->trailing_frames     = any_loud ? frames - 1 - last_loud : frames;
    levels->leading_silence_ms  = levels->leading_frames * 1000.0 / spl->freq;
    levels->trailing_silence_ms = levels->trailing_frames * 1000.0 / spl->freq;
    return 1;
}

// Compares the gain to the target with the gain to the ceiling; a clip whose loudness is
// more than 7 dB above its true peak cannot be (the K-weighting lifts no sound by more than
// 4.1 dB, and two channels add 3 dB), nor one whose levels are not numbers.
NORMALIZE_CASE normalize_gain(const CLIP_LEVELS &levels, int bits, int channels, double target,
                              double ceiling, double *gain_db, bool *capped)
{
    *gain_db                 = 0;
    *capped                  = false;
    const double loudness    = levels.integrated_lufs;
    const double peak        = levels.true_peak_dbtp;
    constexpr double MOST_KW = 4.1; // dB: the K-weighting's largest gain, and a little
    if (std::isnan(loudness) || std::isnan(peak) || loudness == INFINITY || peak == INFINITY)
        return NORMALIZE_IMPOSSIBLE;
    if (loudness == -INFINITY || peak == -INFINITY) return NORMALIZE_SILENT;
    if (loudness > peak + MOST_KW + 10 * std::log10(std::max(channels, 1)) - 0.691 + 0.1)
        return NORMALIZE_IMPOSSIBLE;

    // A pass moves a value by up to one and a half steps (rounding and dither); its true
    // peak a little more. Three steps at the ceiling, as a share of it.
    const double full   = bits == 8 ? 128 : 32768;
    const double at_top = std::pow(10.0, ceiling / 20) * full;
    const double steps  = at_top > 3 ? -20 * std::log10(1 - 3 / at_top) : INFINITY;
    const double margin = std::max(0.02, steps);
    double gain         = target - loudness;
    if (peak + gain > ceiling - margin) {
        gain    = ceiling - margin - peak;
        *capped = true;
    }
    *gain_db = gain;
    if (!std::isfinite(gain)) return NORMALIZE_IMPOSSIBLE;
    // What one pass's rounding can move the loudness or the peak by, in dB: three steps at the
    // clip's peak, or 0.005 dB.
    const double at_peak   = std::pow(10.0, peak / 20) * full;
    const double tolerance = std::max(0.005, at_peak > 3 ? -20 * std::log10(1 - 3 / at_peak) : 0);
    if (std::fabs(gain) < tolerance && peak <= ceiling) return NORMALIZE_DONE;
    return NORMALIZE_GAIN;
}

// Scales, dithers, rounds and clips each value in place.
void apply_gain(SAMPLE *spl, double gain_db, bool dither, uint64_t *seed)
{
    const SAMPLE_VALUES v(spl);
    const double factor = std::pow(10.0, gain_db / 20.0);
    const size_t values = spl->len * v.channels;
    for (size_t i = 0; i < values; i++) {
        const int value = v[i];
        double x        = value * factor;
        if (dither && value != 0) x += next_uniform(seed) - next_uniform(seed);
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
