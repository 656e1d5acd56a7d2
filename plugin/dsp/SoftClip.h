#pragma once

#include <cmath>

// The Clip control's curve: the signal as it is up to the knee, then a tanh
// shoulder that leaves the knee with slope 1 and tends to full scale, so
// that no sample goes beyond ±1.0 whatever comes in. Memoryless: no latency.
namespace SoftClip
{
inline constexpr float knee = 0.8f;   // −1.9 dBFS

inline float apply (float x) noexcept
{
    const float magnitude = std::abs (x);
    if (! (magnitude > knee))
        return x;

    // (1 − knee) is exact, so a shoulder that reaches 1 gives 1.0 exactly.
    constexpr float room = 1.0f - knee;
    return std::copysign (knee + room * std::tanh ((magnitude - knee) / room), x);
}
} // namespace SoftClip
