// The voices' sine: within 3e-11 of sin(2π·cycles) over the phases the voices
// hand it (from 0 on: a stretch's phases run on past whole cycles), and exact
// in single precision at the peaks.
#include "dsp/SineApprox.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (SineApprox, isWithinThreeHundredthsOfANanoOfTheSine)
{
    const long double twoPi = 6.283185307179586476925286766559L;
    double worst = 0.0;
    for (int i = 0; i <= 400000; ++i)
    {
        const double cycles = (double) i * 1.0e-4;   // 0 .. 40 cycles
        const double exact = (double) std::sin (twoPi * (long double) cycles);
        worst = std::max (worst, std::abs (sin2PiUnit (cycles) - exact));
    }
    EXPECT_LT (worst, 3.0e-11);

    EXPECT_EQ ((float) sin2PiUnit (0.25), 1.0f);
    EXPECT_EQ ((float) sin2PiUnit (0.75), -1.0f);
    EXPECT_EQ ((float) sin2PiUnit (1000.25), 1.0f);
    for (double zero : { 0.0, 0.5, 1.0, 1000.5 })
        EXPECT_LT (std::abs (sin2PiUnit (zero)), 3.0e-11) << zero;
}
