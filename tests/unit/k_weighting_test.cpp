// The K-weighting made for each rate against the 48 kHz filters' analytic response, and the
// gain that normalize gives a clip from its levels.
#include <cmath>
#include <gtest/gtest.h>

#include "levels/clip_levels.h"
#include "levels/k_weighting.h"

// At every rate, the two sections' gain follows the 48 kHz K-weighting's at every frequency
// below the rate's half (and 24 kHz), wherever that weighting lets more than -60 dB through.
TEST(KWeighting, FollowsThe48kHzResponseAtEveryRate)
{
    struct Case {
        double rate, tolerance_db;
    };
    // The fit is closest where the shelf's corner lies well inside the band; at a few tens of
    // Hz the whole band lies 10 to 60 dB down, and there it comes within 0.12 dB.
    const Case cases[] = {
        {5, 0.12},     {16, 0.12},     {50, 0.12},     {100, 0.05},    {400, 0.02},   {1000, 0.02},
        {2000, 0.02},  {3350, 0.08},   {4000, 0.09},   {6000, 0.04},   {8000, 0.02},  {11025, 0.02},
        {16000, 0.01}, {22050, 0.01},  {32000, 0.01},  {44100, 0.01},  {48000, 1e-9}, {88200, 0.01},
        {96000, 0.01}, {192000, 0.01}, {768000, 0.01}, {2822400, 0.01}};
    for (const Case &c : cases) {
        const K_WEIGHTING k = k_weighting(c.rate);
        const double top    = std::min(c.rate / 2, 24000.0);
        double worst        = 0;
        for (int i = 1; i < 1000; i++) {
            const double f      = top * std::pow(1e-5, 1 - i / 1000.0);
            const double wanted = k_weighting_gain_48k(f);
            if (wanted < 1e-3) continue;
            const double got =
                biquad_gain(k.shelf, f, c.rate) * biquad_gain(k.high_pass, f, c.rate);
            worst = std::max(worst, std::fabs(20 * std::log10(got / wanted)));
        }
        EXPECT_LE(worst, c.tolerance_db) << c.rate << " Hz";
        // The high-pass blocks a constant offset at every rate.
        EXPECT_NEAR(k.high_pass.b0 + k.high_pass.b1 + k.high_pass.b2, 0, 1e-12) << c.rate;
    }
    // The 48 kHz sections themselves: +4 dB high up, -6 dB near 38 Hz, about -0.26 dB at 200 Hz.
    EXPECT_NEAR(20 * std::log10(k_weighting_gain_48k(20000)), 4.0, 0.05);
    EXPECT_NEAR(20 * std::log10(k_weighting_gain_48k(38)), -6.0, 0.1);
    EXPECT_NEAR(20 * std::log10(k_weighting_gain_48k(200)), -0.26, 0.02);
}

// normalize's gain: to the target, stopped by the ceiling with whole steps to spare at 8 bits,
// nothing where a pass could not do better, and never one from a loudness no clip can have.
TEST(NormalizeGain, ReachesTheTargetKeepsTheCeilingAndRefusesTheImpossible)
{
    struct Case {
        double lufs, dbtp;
        int bits, channels;
        NORMALIZE_CASE expected;
        double gain; // the gain expected, when there is one
        bool capped;
    };
    const double nan = NAN, inf = INFINITY;
    const Case cases[] = {
        {-22, -10, 16, 1, NORMALIZE_GAIN, 6, false},
        {-16.002, -8, 16, 1, NORMALIZE_DONE, 0.002, false},
        {-10, -2, 16, 1, NORMALIZE_GAIN, -6, false},
        {-30, -3, 16, 1, NORMALIZE_GAIN, 1.98, true},
        // At 8 bits three steps below the ceiling: -1 dBTP is 114 steps.
        {-30, -3, 8, 1, NORMALIZE_GAIN, 2 + 20 * std::log10(1 - 3 / (128 * std::pow(10, -0.05))),
         true},
        // Already at the ceiling within what one pass's rounding moves.
        {-25, -1.25, 8, 1, NORMALIZE_DONE, 0.0186, true},
        {-inf, -inf, 16, 1, NORMALIZE_SILENT, 0, false},
        // What a broken measure once gave: +158 LUFS from a -6 dBTP clip.
        {158, -6, 16, 1, NORMALIZE_IMPOSSIBLE, 0, false},
        {2, -6, 16, 2, NORMALIZE_IMPOSSIBLE, 0, false},
        {0, -6, 16, 2, NORMALIZE_GAIN, -16, false},
        {nan, -6, 16, 1, NORMALIZE_IMPOSSIBLE, 0, false},
        {-20, nan, 16, 1, NORMALIZE_IMPOSSIBLE, 0, false},
        {inf, -6, 16, 1, NORMALIZE_IMPOSSIBLE, 0, false},
    };
    for (const Case &c : cases) {
        CLIP_LEVELS levels{};
        levels.integrated_lufs = c.lufs;
        levels.true_peak_dbtp  = c.dbtp;
        double gain            = 0;
        bool capped            = false;
        const NORMALIZE_CASE got =
            normalize_gain(levels, c.bits, c.channels, -16, -1, &gain, &capped);
        EXPECT_EQ(got, c.expected) << c.lufs << " LUFS, " << c.dbtp << " dBTP, " << c.bits;
        if (c.expected == NORMALIZE_GAIN || c.expected == NORMALIZE_DONE) {
            EXPECT_NEAR(gain, c.gain, 0.001) << c.lufs << " LUFS, " << c.dbtp << " dBTP";
            EXPECT_EQ(capped, c.capped) << c.lufs << " LUFS, " << c.dbtp << " dBTP";
        }
    }
}
