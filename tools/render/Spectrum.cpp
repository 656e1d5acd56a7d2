#include "Spectrum.h"

#include <algorithm>
#include <cmath>

Spectrum::Spectrum (int fftSize)
    : size (fftSize), window ((size_t) fftSize), twiddles ((size_t) fftSize / 2), bitReversed ((size_t) fftSize),
      data ((size_t) fftSize)
{
    const double pi = 3.14159265358979323846;
    double windowSum = 0.0;

    for (int i = 0; i < size; ++i)
    {
        window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * pi * i / size);
        windowSum += window[(size_t) i];
    }

    // A sine of amplitude A gives |X| = A · sum(w) / 2 at its bin.
    amplitudeScale = 2.0 / windowSum;

    for (int i = 0; i < size / 2; ++i)
        twiddles[(size_t) i] = std::polar (1.0, -2.0 * pi * i / size);

    int bits = 0;
    while ((1 << bits) < size)
        ++bits;

    for (int i = 0; i < size; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReversed[(size_t) i] = r;
    }
}

void Spectrum::transform()
{
    for (int i = 0; i < size; ++i)
        if (i < bitReversed[(size_t) i])
            std::swap (data[(size_t) i], data[(size_t) bitReversed[(size_t) i]]);

    for (int half = 1; half < size; half *= 2)
    {
        const int stride = size / (2 * half);

        for (int start = 0; start < size; start += 2 * half)
        {
            for (int k = 0; k < half; ++k)
            {
                const auto t = twiddles[(size_t) (k * stride)] * data[(size_t) (start + k + half)];
                const auto u = data[(size_t) (start + k)];
                data[(size_t) (start + k)] = u + t;
                data[(size_t) (start + k + half)] = u - t;
            }
        }
    }
}

void Spectrum::analyse (const std::vector<float>& signal, std::int64_t centre, std::vector<float>& levelsDb)
{
    const auto first = centre - size / 2;
    const auto length = (std::int64_t) signal.size();

    for (int i = 0; i < size; ++i)
    {
        const auto n = first + i;
        const double x = (n >= 0 && n < length) ? (double) signal[(size_t) n] : 0.0;
        data[(size_t) i] = { x * window[(size_t) i], 0.0 };
    }

    transform();

    levelsDb.resize ((size_t) size / 2 + 1);
    for (int k = 0; k <= size / 2; ++k)
    {
        const double magnitude = std::abs (data[(size_t) k]) * amplitudeScale;
        levelsDb[(size_t) k] = magnitude > 0.0 ? std::max (floorDb, (float) (20.0 * std::log10 (magnitude))) : floorDb;
    }
}
