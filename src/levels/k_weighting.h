// The K-weighting of loudness (ITU-R BS.1770-4) for a clip at any rate: the two second-order
// sections of the recommendation at 48000 Hz, and for every other rate two sections made so
// that their response matches the 48 kHz one at every frequency below that rate's half. A
// clip is then measured as the same sound resampled exactly to 48 kHz would be.
#pragma once

// One second-order section: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct BIQUAD {
    double b0, b1, b2, a1, a2;
};

// The K-weighting at one rate: the head's high shelf, then the high-pass.
struct K_WEIGHTING {
    BIQUAD shelf, high_pass;
};

// The K-weighting for rate (any rate from 1 Hz up): the recommendation's own sections at
// 48000 Hz. At other rates the poles are the 48 kHz filter's analogue poles carried over to
// the rate (z = e^(s / rate)), and the zeros are fitted so that each section's gain follows
// the 48 kHz section's gain over the rate's band within a few thousandths of a dB; above
// 24 kHz, which a 48 kHz clip cannot hold, the gain stays at its value there.
K_WEIGHTING k_weighting(double rate);

// The gain (size of the response) of section at frequency in Hz for a clip at rate.
double biquad_gain(const BIQUAD &section, double frequency, double rate);

// The gain of the K-weighting of 48 kHz at frequency (0 to 24000 Hz): what a sine of that
// frequency gains or loses on its way to the loudness.
double k_weighting_gain_48k(double frequency);
