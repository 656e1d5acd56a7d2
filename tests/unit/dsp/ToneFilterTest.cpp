// The Tone's low-pass on its own: its measured gain against the bilinear
// Butterworth's formula, no peak above unity, and stable and finite at every
// rate with the cutoff anywhere, fixed or sweeping.
#include "dsp/SoftClip.h"
#include "dsp/ToneFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The gain of a steady sine at f through the filter, from the last second
// of two (the first lets the filter settle), by correlation.
double measuredGain (double f, double cutoff, double rate)
{
    ToneFilter filter;
    filter.setCutoff (cutoff, rate);
    ToneFilter::State s;
    const int n = (int) rate;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < 2 * n; ++i)
    {
        const float y = filter.process ((float) std::sin (2.0 * pi * f * i / rate), s);
        if (i >= n)
        {
            re += y * std::cos (2.0 * pi * f * i / rate);
            im += y * std::sin (2.0 * pi * f * i / rate);
        }
    }
    return 2.0 * std::sqrt (re * re + im * im) / n;
}

double decibels (double g) { return 20.0 * std::log10 (g); }
} // namespace

// −3.01 dB at the cutoff, −24.11 dB two octaves above it (the analogue
// filter's −24.10, and the bilinear warping's 0.02 more), and every measured
// gain within 0.02 dB of 1 / √(1 + Ω⁴).
TEST (ToneFilter, gainFollowsTheButterworthFormula)
{
    EXPECT_NEAR (decibels (ToneFilter::magnitudeAt (200.0, 200.0, 48000.0)), -3.0103, 1.0e-3);
    EXPECT_NEAR (decibels (ToneFilter::magnitudeAt (800.0, 200.0, 48000.0)), -24.114, 1.0e-3);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const double cutoff : { 60.0, 200.0, 1000.0, 5000.0 })
            for (const double f : { 30.0, 55.0, 110.0, 220.0, 440.0, 1000.0, 3000.0, 9000.0 })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, cutoff " << cutoff << ", " << f << " Hz");
                const double expected = ToneFilter::magnitudeAt (f, cutoff, rate);
                if (decibels (expected) < -90.0)
                    continue;   // below the float output's own noise
                EXPECT_NEAR (decibels (measuredGain (f, cutoff, rate)), decibels (expected), 0.02);
                EXPECT_LE (expected, 1.0) << "a peak";
            }
}

// Every rate the plug-in runs at, each cutoff from the lowest to the highest
// the rate allows, fixed and swept fast both ways under full-scale noise:
// finite, never beyond the filter's bound (the sum of its impulse
// response's magnitudes, 2.04 at 0.45 of the rate), and silent again after.
TEST (ToneFilter, stableAndBoundedAtEveryRateAndCutoff)
{
    for (const double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        const double highest = ToneFilter::highestCutoff (20000.0, rate);
        EXPECT_LT (highest, 0.5 * rate);

        for (int sweep = 0; sweep < 3; ++sweep)
        {
            ToneFilter filter;
            ToneFilter::State s;
            unsigned noise = 1;
            float loudest = 0.0f;
            const int n = (int) (rate * 0.25);
            for (int i = 0; i < n; ++i)
            {
                const double t = (double) i / n;
                const double cutoff = sweep == 0 ? 60.0 : sweep == 1 ? highest : 60.0 * std::pow (highest / 60.0, std::abs (std::sin (40.0 * t)));
                filter.setCutoff (cutoff, rate);
                noise = noise * 1664525u + 1013904223u;
                const float x = (float) ((double) noise / 4294967296.0 * 2.0 - 1.0);
                const float y = filter.process (x, s);
                ASSERT_TRUE (std::isfinite (y)) << i;
                loudest = std::max (loudest, std::abs (y));
            }
            EXPECT_LE (loudest, 2.04f) << "sweep " << sweep;

            float tail = 1.0f;
            for (int i = 0; i < (int) rate; ++i)
                tail = std::abs (filter.process (0.0f, s));
            EXPECT_LT (tail, 1.0e-12f) << "sweep " << sweep;
        }
    }
}

// The Clip's curve: the signal itself up to the knee, then a shoulder that
// leaves it with slope 1, rises all the way and never passes full scale,
// whatever comes in.
TEST (SoftClip, identityBelowTheKneeAndNeverBeyondFullScale)
{
    for (const float x : { 0.0f, 0.1f, -0.5f, 0.79f, -0.8f, 0.8f })
        EXPECT_EQ (SoftClip::apply (x), x);

    // Worked: 1.0 → 1 − 0.04 / 0.4 = 0.9; 1.5 → 1 − 0.04 / 0.9 = 0.95556;
    // +6 dB over full scale, 2.0 → 1 − 0.04 / 1.4 = 0.97143.
    EXPECT_NEAR (SoftClip::apply (1.0f), 0.9f, 1.0e-6f);
    EXPECT_NEAR (SoftClip::apply (-1.5f), -0.955556f, 1.0e-6f);
    EXPECT_NEAR (SoftClip::apply (2.0f), 0.971429f, 1.0e-6f);

    const float h = 1.0e-3f;
    EXPECT_NEAR ((SoftClip::apply (SoftClip::knee + h) - SoftClip::apply (SoftClip::knee)) / h, 1.0f, 0.01f) << "a corner at the knee";

    float previous = 0.0f;
    for (float x = 0.0f; x < 100.0f; x *= 1.001f, x += 1.0e-4f)
    {
        const float y = SoftClip::apply (x);
        ASSERT_GE (y, previous) << x;
        ASSERT_LE (y, 1.0f) << x;
        ASSERT_EQ (SoftClip::apply (-x), -y) << x;
        previous = y;
    }
    EXPECT_EQ (SoftClip::apply (3.0e38f), 1.0f);
    EXPECT_EQ (SoftClip::apply (-INFINITY), -1.0f);
}
