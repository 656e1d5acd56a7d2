#pragma once

#include <cmath>

// sin(2π · cycles) for any finite cycles, by a quarter-wave odd polynomial in
// double precision. Its error (below 1e-9) vanishes when the result is rounded
// to single precision, the precision the voices output in, at a fraction of
// the cost of the library's sin.
inline double sin2Pi (double cycles) noexcept
{
    double u = cycles - std::nearbyint (cycles);      // -0.5 .. 0.5
    if (u > 0.25)        u = 0.5 - u;                 // sin(π - a) = sin(a)
    else if (u < -0.25)  u = -0.5 - u;                // sin(-π - a) = sin(a)

    constexpr double twoPi = 6.283185307179586476925286766559;
    const double a = u * twoPi;                        // -π/2 .. π/2
    const double a2 = a * a;

    // Taylor coefficients up to a^15: the remainder on ±π/2 is below 3e-11.
    return a * (1.0 + a2 * (-1.0 / 6.0 + a2 * (1.0 / 120.0 + a2 * (-1.0 / 5040.0
             + a2 * (1.0 / 362880.0 + a2 * (-1.0 / 39916800.0 + a2 * (1.0 / 6227020800.0
             + a2 * (-1.0 / 1307674368000.0))))))));
}
