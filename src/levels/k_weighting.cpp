// The K-weighting for every rate.
//
// A section's squared gain at angular frequency w (radians a sample) is, with
// p0 = cos^2(w / 2), p1 = sin^2(w / 2) and p2 = 4 p0 p1,
//     (B0 p0 + B1 p1 + B2 p2) / (A0 p0 + A1 p1 + A2 p2),
// where B0 = (b0 + b1 + b2)^2, B1 = (b0 - b1 + b2)^2, B2 = -4 b0 b2 and the A's likewise of
// (1, a1, a2). With the poles fixed, the numerator's B0, B1 and B2 enter that gain linearly,
// so the zeros that follow a wanted gain best are found by linear least squares, and the
// section's weights come back from them. The poles are those of the analogue filter behind
// the 48 kHz section (its bilinear transform undone), mapped to the rate as z = e^(s / rate):
// they keep the section's time constants at every rate, also where its corner lies above the
// rate's half and a bilinear design breaks down.
#include "levels/k_weighting.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;

// The rate of the recommendation's own sections.
constexpr double REFERENCE_RATE = 48000;

// The recommendation's sections at 48000 Hz.
constexpr BIQUAD SHELF_48K     = {1.53512485958697, -2.69169618940638, 1.19839281085285,
                                  -1.69065929318241, 0.73248077421585};
constexpr BIQUAD HIGH_PASS_48K = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};

// Frequencies the zeros are fitted at, spread evenly on a logarithmic scale over the band.
constexpr int FIT_POINTS = 200;

// A gain below this (-60 dB) is fitted as if it were this: where a section takes a sound
// that far down, a small share of it more or less does not move the loudness.
constexpr double FIT_FLOOR = 1e-6;

// A fit whose squared gain is nowhere further than this ratio (0.01 dB) from the one wanted.
constexpr double GOOD_FIT = 1.0023;

// The sections made so far, by rate, for all threads; made_lock guards them.
std::mutex made_lock;
std::map<double, K_WEIGHTING> made;

// The squared-gain terms (p0, p1, p2) at w radians a sample.
void gain_terms(double w, double p[3])
{
    const double s = std::sin(w / 2), c = std::cos(w / 2);
    p[0] = c * c;
    p[1] = s * s;
    p[2] = 4 * p[0] * p[1];
}

// The squared gain of section at w radians a sample.
double squared_gain(const BIQUAD &s, double w)
{
    double p[3];
    gain_terms(w, p);
    const double b = (s.b0 + s.b1 + s.b2) * (s.b0 + s.b1 + s.b2) * p[0] +
                     (s.b0 - s.b1 + s.b2) * (s.b0 - s.b1 + s.b2) * p[1] - 4 * s.b0 * s.b2 * p[2];
    const double a = (1 + s.a1 + s.a2) * (1 + s.a1 + s.a2) * p[0] +
                     (1 - s.a1 + s.a2) * (1 - s.a1 + s.a2) * p[1] - 4 * s.a2 * p[2];
    return std::max(b, 0.0) / a;
}

// The squared gain of the 48 kHz section at frequency below 24 kHz, its gain at 24 kHz above.
double squared_gain_48k(const BIQUAD &reference, double frequency)
{
    const double w = 2 * PI * std::min(frequency, REFERENCE_RATE / 2) / REFERENCE_RATE;
    return squared_gain(reference, w);
}

// The denominator (1, a1, a2) of reference's poles at rate: the analogue poles of the 48 kHz
// section, whose denominator is the bilinear transform s = 2 x 48000 (z - 1) / (z + 1) of
// A2 s^2 + A1 s + A0, taken to rate by z = e^(s / rate).
void poles_at(const BIQUAD &reference, double rate, double *a1, double *a2)
{
    const double c                  = 2 * REFERENCE_RATE;
    const double q2                 = 1 - reference.a1 + reference.a2;
    const double q1                 = 2 * c * (1 - reference.a2);
    const double q0                 = c * c * (1 + reference.a1 + reference.a2);
    const std::complex<double> root = std::sqrt(std::complex<double>(q1 * q1 - 4 * q0 * q2));
    const std::complex<double> z1   = std::exp((-q1 + root) / (2 * q2) / rate);
    const std::complex<double> z2   = std::exp((-q1 - root) / (2 * q2) / rate);
    *a1                             = -(z1 + z2).real();
    *a2                             = (z1 * z2).real();
}

// Solves the n x n system m x = v (n at most 3) by elimination with pivoting; false when it
// is singular.
bool solve(double m[3][3], double v[3], int n, double x[3])
{
    for (int col = 0; col < n; col++) {
        int pivot = col;
        for (int r = col + 1; r < n; r++)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        if (m[pivot][col] == 0) return false;
        std::swap(m[col], m[pivot]);
        std::swap(v[col], v[pivot]);
        for (int r = col + 1; r < n; r++) {
            const double f = m[r][col] / m[col][col];
            for (int k = col; k < n; k++)
                m[r][k] -= f * m[col][k];
            v[r] -= f * v[col];
        }
    }
    for (int r = n - 1; r >= 0; r--) {
        double sum = v[r];
        for (int k = r + 1; k < n; k++)
            sum -= m[r][k] * x[k];
        x[r] = sum / m[r][r];
    }
    return true;
}

// One frequency a section is fitted at: its squared-gain terms, the squared gain wanted, and
// whether it counts: a frequency that the 48 kHz K-weighting takes down by more than 60 dB
// does not (a share of a sound that small more or less does not move the loudness).
struct FIT_POINT {
    double p[3];
    double wanted;
    bool counts;
};

// The fitting points for rate, spread on a logarithmic scale over the band and evenly over its
// upper tenth, where the shelf bends at low rates; wanted gives the squared gain at a
// frequency.
template <typename WANTED> std::vector<FIT_POINT> fit_points(double rate, WANTED wanted)
{
    std::vector<FIT_POINT> points;
    const double top = rate / 2, bottom = std::min(1.0, top / 1000);
    auto add = [&](double f) {
        FIT_POINT point;
        gain_terms(2 * PI * f / rate, point.p);
        point.wanted = wanted(f);
        point.counts =
            squared_gain_48k(SHELF_48K, f) * squared_gain_48k(HIGH_PASS_48K, f) >= FIT_FLOOR;
        points.push_back(point);
    };
    for (int i = 0; i <= FIT_POINTS; i++)
        add(bottom * std::pow(top / bottom, static_cast<double>(i) / FIT_POINTS));
    for (int i = 0; i < FIT_POINTS / 4; i++)
        add(top * (0.9 + 0.1 * i / (FIT_POINTS / 4)));
    // At a rate of a few Hz the whole band lies that far down; there every point counts.
    if (std::none_of(points.begin(), points.end(), [](const FIT_POINT &p) { return p.counts; }))
        for (FIT_POINT &point : points)
            point.counts = true;
    return points;
}

// The denominator's share of the squared gain, A . p.
double denominator(const BIQUAD &s, const double p[3])
{
    return (1 + s.a1 + s.a2) * (1 + s.a1 + s.a2) * p[0] +
           (1 - s.a1 + s.a2) * (1 - s.a1 + s.a2) * p[1] - 4 * s.a2 * p[2];
}

// Fits the zeros of s to the points with its poles as they are. A section that passes no
// sound at 0 Hz (the high-pass) keeps its two zeros there, so that it blocks a constant
// offset and falls off as the original does below its corner: only its gain is fitted, and
// then B . p = 16 g^2 p1^2. Otherwise all three of B0, B1 and B2 are. Returns false when the
// fit has no answer.
bool fit_zeros(BIQUAD *s, const std::vector<FIT_POINT> &points, bool blocks_dc)
{
    // Normal equations of the fit of the relative error: each point asks for
    // (B . p) / (A . p) / wanted = 1.
    const int n    = blocks_dc ? 1 : 3;
    double m[3][3] = {}, v[3] = {};
    for (const FIT_POINT &point : points) {
        if (!point.counts) continue;
        const double scale = 1 / (denominator(*s, point.p) * point.wanted);
        double row[3]      = {16 * point.p[1] * point.p[1] * scale, 0, 0};
        if (!blocks_dc)
            for (int k = 0; k < 3; k++)
                row[k] = point.p[k] * scale;
        for (int j = 0; j < n; j++) {
            v[j] += row[j];
            for (int k = 0; k < n; k++)
                m[j][k] += row[j] * row[k];
        }
    }
    double fit[3] = {};
    if (!solve(m, v, n, fit)) return false;
    if (blocks_dc) {
        const double g = std::sqrt(std::max(fit[0], 0.0));
        s->b0 = s->b2 = g;
        s->b1         = -2 * g;
        return true;
    }
    // Back to weights: sqrt(B0) = b0 + b1 + b2, sqrt(B1) = b0 - b1 + b2, b0 b2 = -B2 / 4,
    // with b0 and b2 the roots of t^2 - (b0 + b2) t - B2 / 4. A fit that no section can
    // have (it would ask for a negative squared gain) is taken to the nearest one that can.
    const double r0 = std::sqrt(std::max(fit[0], 0.0));
    const double r1 = std::sqrt(std::max(fit[1], 0.0));
    const double w  = (r0 + r1) / 2;
    const double d  = std::sqrt(w * w + std::max(fit[2], -w * w));
    s->b1           = (r0 - r1) / 2;
    s->b0           = (w + d) / 2;
    s->b2           = (w - d) / 2;
    return true;
}

// The largest ratio, either way, between the squared gain of s and the one wanted at the
// points that count (1 for a perfect fit).
double worst_ratio(const BIQUAD &s, const std::vector<FIT_POINT> &points)
{
    double worst = 1;
    for (const FIT_POINT &point : points) {
        if (!point.counts) continue;
        const double b = (s.b0 + s.b1 + s.b2) * (s.b0 + s.b1 + s.b2) * point.p[0] +
                         (s.b0 - s.b1 + s.b2) * (s.b0 - s.b1 + s.b2) * point.p[1] -
                         4 * s.b0 * s.b2 * point.p[2];
        const double ratio = b / denominator(s, point.p) / point.wanted;
        worst              = std::max(worst, ratio > 0 ? std::max(ratio, 1 / ratio) : INFINITY);
    }
    return worst;
}

// The high-pass for rate: the 48 kHz section's poles carried over, its gain fitted.
BIQUAD high_pass_at(double rate)
{
    BIQUAD s = HIGH_PASS_48K;
    poles_at(HIGH_PASS_48K, rate, &s.a1, &s.a2);
    const std::vector<FIT_POINT> points =
        fit_points(rate, [](double f) { return squared_gain_48k(HIGH_PASS_48K, f); });
    return fit_zeros(&s, points, true) ? s : HIGH_PASS_48K;
}

// The shelf for rate, following the 48 kHz K-weighting divided by high_pass, so that it also
// takes up what the high-pass misses. Its poles start as the 48 kHz shelf's carried over;
// where the shelf's corner comes near the rate's half those no longer serve (the fit misses
// by more than GOOD_FIT), so poles from a grid over the stable ones are tried too, and the
// best is refined by a pattern search.
BIQUAD shelf_at(double rate, const BIQUAD &high_pass)
{
    const std::vector<FIT_POINT> points = fit_points(rate, [&](double f) {
        const double k = squared_gain_48k(SHELF_48K, f) * squared_gain_48k(HIGH_PASS_48K, f);
        return k / squared_gain(high_pass, 2 * PI * f / rate);
    });
    // The fit with poles a1, a2 into *s, and its worst ratio; infinity for unstable poles.
    auto try_poles = [&](double a1, double a2, BIQUAD *s) -> double {
        if (!(std::fabs(a2) < 1 && std::fabs(a1) < 1 + a2)) return INFINITY;
        s->a1 = a1;
        s->a2 = a2;
        return fit_zeros(s, points, false) ? worst_ratio(*s, points) : INFINITY;
    };
    BIQUAD best = SHELF_48K, s = SHELF_48K;
    poles_at(SHELF_48K, rate, &best.a1, &best.a2);
    double best_worst = try_poles(best.a1, best.a2, &best);
    if (best_worst <= GOOD_FIT) return best;
    constexpr int GRID = 32;
    for (int i = 0; i < GRID; i++)
        for (int j = 0; j < GRID; j++) {
            const double a2 = -0.9 + 1.88 * i / (GRID - 1);
            const double a1 = (1 + a2) * (-0.98 + 1.96 * j / (GRID - 1));
            const double w  = try_poles(a1, a2, &s);
            if (w < best_worst) {
                best_worst = w;
                best       = s;
            }
        }
    for (double step = 0.02; step > 1e-6;) {
        bool moved = false;
        for (const auto &[d1, d2] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            const double w = try_poles(best.a1 + d1 * step, best.a2 + d2 * step, &s);
            if (w < best_worst) {
                best_worst = w;
                best       = s;
                moved      = true;
            }
        }
        if (!moved) step /= 2;
    }
    return std::isfinite(best_worst) ? best : SHELF_48K;
}

} // namespace

// The recommendation's sections at 48000 Hz, fitted ones at any other rate. A fit takes a few
// milliseconds, so the sections of the rates met so far are kept (a pack uses a few rates),
// for all threads.
K_WEIGHTING k_weighting(double rate)
{
    if (rate == REFERENCE_RATE) return {SHELF_48K, HIGH_PASS_48K};
    {
        const std::lock_guard<std::mutex> hold(made_lock);
        const auto found = made.find(rate);
        if (found != made.end()) return found->second;
    }
    const BIQUAD high_pass = high_pass_at(rate);
    const K_WEIGHTING k    = {shelf_at(rate, high_pass), high_pass};
    const std::lock_guard<std::mutex> hold(made_lock);
    made.emplace(rate, k);
    return k;
}

// The size of the section's response at frequency.
double biquad_gain(const BIQUAD &section, double frequency, double rate)
{
    return std::sqrt(squared_gain(section, 2 * PI * frequency / rate));
}

// The 48 kHz sections' gains multiplied.
double k_weighting_gain_48k(double frequency)
{
    return biquad_gain(SHELF_48K, frequency, REFERENCE_RATE) *
           biquad_gain(HIGH_PASS_48K, frequency, REFERENCE_RATE);
}
