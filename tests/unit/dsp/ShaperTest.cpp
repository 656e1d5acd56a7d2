// The drive shaper's arithmetic on its own: ln cosh to about an ulp, and
// stretches of frames against the mean-value formula.
#include "dsp/OutputStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using OutputStage::bias;

// ln(cosh(x)) to about an ulp of max(|F|, 1), finite for every finite x: the
// mean value divides differences of it by steps as small as 1e-6, so its
// error, not its relative precision, is what reaches the output.
TEST (Shaper, lnCoshIsWithinTwoUlpsOfTheExactValue)
{
    const double xs[] = { 0.0, -0.0, 1.0e-300, 1.0e-8, bias, -bias, 0.5, 1.0, 2.0245, -3.7, 9.5, 18.0, 19.5, 24.3,
                          -240.0, 354.0, 360.0, 1.0e6, -1.0e30, 3.4e38 * 24.0, -3.4e38 * 24.0 };
    for (double x : xs)
    {
        double in[4] = { x, x, x, x }, F[4];
        OutputStage::lnCosh (in, F, 4);

        const long double a = std::abs ((long double) x);
        const long double exact = a + std::log1p (std::exp (-2.0L * a)) - std::log (2.0L);
        const double ulp = std::max (std::abs ((double) exact), 1.0) * std::numeric_limits<double>::epsilon();
        ASSERT_TRUE (std::isfinite (F[0])) << x;
        EXPECT_LE (std::abs ((long double) F[0] - exact), 2.0 * ulp) << x;
    }
}

// Worked numbers: with k = 7.9 (drive 0.3), a constant input settles at
// (tanh(7.9·s + b) − tanh(b)) / tanh(7.9); silence at rest stays exact zeros;
// a step closer than the threshold takes the midpoint's tanh.
TEST (Shaper, aStretchFollowsTheMeanValueFormula)
{
    const double restF = OutputStage::restIntegral();
    EXPECT_NEAR (restF, std::log (std::cosh (bias)), 1.0e-15);

    for (int n : { 1, 3, 17, OutputStage::stretch })
    {
        SCOPED_TRACE (n);
        float k[OutputStage::stretch], scale[OutputStage::stretch];
        std::fill (k, k + n, 7.9f);
        std::fill (scale, scale + n, (float) (1.0 / std::tanh (7.9)));

        float silence[OutputStage::stretch] {};
        double x = bias, F = restF;
        OutputStage::shape (silence, k, scale, n, x, F);
        for (int j = 0; j < n; ++j)
            ASSERT_EQ (silence[j], 0.0f);
        EXPECT_EQ (x, bias);
        EXPECT_EQ (F, restF);

        // A step to 0.1, then 0.1 held: the first frame is the mean of tanh
        // over the step, the others tanh at the held argument (their steps are
        // zero, below the threshold).
        float s[OutputStage::stretch];
        std::fill (s, s + n, 0.1f);
        OutputStage::shape (s, k, scale, n, x, F);
        const double x1 = (double) 0.1f * (double) 7.9f + bias;
        const double mean = (std::log (std::cosh (x1)) - std::log (std::cosh (bias))) / (x1 - bias);
        const float invTanhK = (float) (1.0 / std::tanh (7.9));
        EXPECT_NEAR (s[0], invTanhK * (float) (mean - std::tanh (bias)), 2.0e-7f);
        for (int j = 1; j < n; ++j)
            EXPECT_NEAR (s[j], invTanhK * (float) (std::tanh (x1) - std::tanh (bias)), 2.0e-7f) << j;
        // (tanh(0.79 + b) − tanh(b)) / tanh(7.9) = (0.79688 − 0.29131) / 1.0 = 0.50557
        if (n > 1)
            EXPECT_NEAR (s[n - 1], 0.50557, 1.0e-5);
        EXPECT_EQ (x, x1);
    }
}
