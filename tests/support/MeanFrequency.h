#pragma once

// A note's pitch from its waveform, for test programs with or without the
// framework.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace harness
{
// The mean frequency over the whole cycles between the first and the last
// upward zero crossing in [from, to), the crossings placed by linear
// interpolation (over a second of a bass note, good to 0.001 cent); 0 with
// fewer than two crossings.
inline double meanFrequency (const std::vector<float>& x, size_t from, size_t to, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int cycles = -1;

    for (size_t n = std::max<size_t> (from, 1); n < std::min (to, x.size()); ++n)
    {
        if (x[n - 1] < 0.0f && x[n] >= 0.0f)
        {
            last = (double) (n - 1) + x[n - 1] / (x[n - 1] - x[n]);
            if (first < 0.0)
                first = last;
            ++cycles;
        }
    }

    return cycles > 0 ? cycles * sampleRate / (last - first) : 0.0;
}
} // namespace harness
