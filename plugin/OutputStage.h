#pragma once

#include <cmath>

// The output stage's fixed curve: a biased tanh whose first-order
// antiderivative, ln(cosh(x)), gives the anti-aliased (mean-value) form.
namespace OutputStage
{
// 0.3 rounded to single precision, then widened.
inline constexpr double bias = (double) 0.3f;
inline constexpr double antiAliasThreshold = 1.0e-6;
inline constexpr double rampSeconds = 0.02;

inline float driveGain (float drive) noexcept { return 1.0f + 23.0f * drive; }

// ln(cosh(x)), written so that it neither overflows nor loses precision for
// large |x|.
inline double lnCosh (double x) noexcept
{
    const double a = std::abs (x);
    return a + std::log1p (std::exp (-2.0 * a)) - 0.69314718055994530942;
}

// The mean of tanh between the previous argument and x.
inline double meanTanh (double x, double prevX, double F, double prevF) noexcept
{
    if (std::abs (x - prevX) < antiAliasThreshold)
        return std::tanh ((prevX + x) * 0.5);

    return (F - prevF) / (x - prevX);
}
} // namespace OutputStage
