#pragma once

#include <cmath>

// The Clip control's curve: the signal as it is up to the knee, then a
// shoulder that leaves the knee with slope 1 and tends to full scale,
//
//     |y| = 1 − r² / (|x| − knee + r),   r = 1 − knee,
//
// so that no sample goes beyond ±1.0 whatever comes in (an infinity gives
// exactly 1). One division a sample above the knee, none below it; no
// memory, so no latency.
namespace SoftClip
{
inline constexpr float knee = 0.8f;   // −1.9 dBFS

inline float apply (float x) noexcept
{
    const float magnitude = std::abs (x);
    if (! (magnitude > knee))
        return x;

    constexpr float room = 1.0f - knee;   // exact
    return std::copysign (1.0f - room * room / (magnitude - knee + room), x);
}
} // namespace SoftClip
