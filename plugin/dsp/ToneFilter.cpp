/*
 * Derives the coefficients process() runs on from a cutoff, and the matching theoretical gain.
 */
#include "ToneFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double damping = 1.41421356237309504880;   // 1 / Q, Q = 1/√2
} // namespace

double ToneFilter::highestCutoff (double open, double rate) noexcept
{
    // At 44100 Hz the cap is 19845 Hz.
    return std::min (open, 0.45 * rate);
}

void ToneFilter::setCutoff (double hertz, double rate) noexcept
{
    // Not clamped here: hertz must stay below rate / 2, where the tangent diverges.
    const double g = std::tan (pi * hertz / rate);
    a1 = 1.0 / (1.0 + g * (g + damping));
    a2 = g * a1;
    a3 = g * a2;
}

double ToneFilter::magnitudeAt (double f, double cutoff, double rate) noexcept
{
    const double omega = std::tan (pi * f / rate) / std::tan (pi * cutoff / rate);
    return 1.0 / std::sqrt (1.0 + omega * omega * omega * omega);
}
