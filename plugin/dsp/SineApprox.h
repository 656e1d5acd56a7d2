#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// sin(2π · cycles) for cycles from 0 to a few thousand (whole cycles are
// dropped first), by a quarter-wave odd polynomial in double precision. Its error (below 3e-11) vanishes when the result is
// rounded to single precision, the precision the voices output in. It has no
// branches and no library calls, so loops over it vectorise.
inline double sin2PiUnit (double cycles) noexcept
{
    const double u = cycles - (double) (std::int32_t) (cycles + 0.5);   // -0.5 .. 0.5
    const double a = std::abs (u);
    const double folded = std::min (a, 0.5 - a);                         // sin(π - x) = sin(x)

    constexpr double twoPi = 6.283185307179586476925286766559;
    const double x = folded * twoPi;                                     // 0 .. π/2
    const double x2 = x * x;

    // Taylor coefficients up to x^15: the remainder on π/2 is below 3e-11.
    const double s = x * (1.0 + x2 * (-1.0 / 6.0 + x2 * (1.0 / 120.0 + x2 * (-1.0 / 5040.0
                   + x2 * (1.0 / 362880.0 + x2 * (-1.0 / 39916800.0 + x2 * (1.0 / 6227020800.0
                   + x2 * (-1.0 / 1307674368000.0))))))));
    return std::copysign (s, u);
}
