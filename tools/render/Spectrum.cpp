#include "Spectrum.h"

#include <algorithm>
#include <cmath>

namespace
{
int orderOf (int size)
{
    int order = 0;
    while ((1 << order) < size)
        ++order;
    return order;
}
} // namespace

// The periodic Hann window of N points, 0.5 - 0.5 cos (2 pi n / N), is the
// first N points of the framework's symmetric one of N + 1 points. It sums to
// N / 2, so a sine of amplitude A gives |X| = A N / 4 at its bin.
Spectrum::Spectrum (int fftSize)
    : size (fftSize),
      fft (orderOf (fftSize)),
      window ((size_t) fftSize + 1, juce::dsp::WindowingFunction<float>::hann, false),
      data ((size_t) fftSize * 2),
      amplitudeScale (4.0f / (float) fftSize)
{
}

void Spectrum::analyse (const std::vector<float>& signal, std::int64_t centre, std::vector<float>& levelsDb)
{
    const auto first = centre - size / 2;
    const auto length = (std::int64_t) signal.size();

    std::fill (data.begin(), data.end(), 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const auto n = first + i;
        if (n >= 0 && n < length)
            data[(size_t) i] = signal[(size_t) n];
    }

    window.multiplyWithWindowingTable (data.data(), (size_t) size);
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    levelsDb.resize ((size_t) size / 2 + 1);
    for (int k = 0; k <= size / 2; ++k)
    {
        const float magnitude = data[(size_t) k] * amplitudeScale;
        levelsDb[(size_t) k] = magnitude > 0.0f ? std::max (floorDb, 20.0f * std::log10 (magnitude)) : floorDb;
    }
}
