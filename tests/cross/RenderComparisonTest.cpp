// The same renderings from the native build and from the cross build, with
// the same length and channels: within 1e-6 of the native baseline build's,
// sample by sample, and equal to its fused (AVX2) build's. The folders come
// from tests/cross/render-demos.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

namespace
{
juce::StringArray listOf (const juce::File& folder)
{
    juce::StringArray names;
    names.addLines (folder.getChildFile ("renders.txt").loadFileAsString());
    names.removeEmptyStrings();
    return names;
}

std::unique_ptr<juce::AudioBuffer<float>> read (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return nullptr;

    auto buffer = std::make_unique<juce::AudioBuffer<float>> ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (buffer.get(), 0, buffer->getNumSamples(), 0, true, true);
    return buffer;
}

struct Comparison
{
    int renderings = 0, identical = 0;
    double largest = 0.0;
};

// Every rendering listed in `native` against the same one in `target`: each
// within `tolerance`, sample by sample.
Comparison compare (const juce::File& native, const juce::File& target, double tolerance)
{
    Comparison result;
    const auto names = listOf (native);
    EXPECT_GT (names.size(), 3) << "no renderings in " << native.getFullPathName();
    EXPECT_EQ (listOf (target), names) << "the two builds rendered different sets";
    if (names.size() <= 3 || listOf (target) != names)
        return result;

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto a = read (native.getChildFile (name)), b = read (target.getChildFile (name));
        EXPECT_NE (a, nullptr);
        EXPECT_NE (b, nullptr);
        if (a == nullptr || b == nullptr)
            continue;
        EXPECT_EQ (a->getNumChannels(), b->getNumChannels());
        EXPECT_EQ (a->getNumSamples(), b->getNumSamples());
        EXPECT_GT (a->getMagnitude (0, a->getNumSamples()), 0.1f) << "a silent rendering compares nothing";

        double difference = 0.0;
        for (int ch = 0; ch < std::min (a->getNumChannels(), b->getNumChannels()); ++ch)
            for (int i = 0; i < std::min (a->getNumSamples(), b->getNumSamples()); ++i)
                difference = std::max (difference, std::abs ((double) a->getSample (ch, i) - (double) b->getSample (ch, i)));

        EXPECT_LE (difference, tolerance);
        ++result.renderings;
        result.largest = std::max (result.largest, difference);
        result.identical += juce::exactlyEqual (difference, 0.0) ? 1 : 0;
    }

    std::cout << result.renderings << " renderings, " << result.identical << " bit-identical, largest difference "
              << result.largest << "\n";
    return result;
}
} // namespace

// The x86 baseline build has no fused multiply-add.
TEST (CrossRenders, matchTheNativeBaselineWithin1e6)
{
    compare (juce::File (KELO_NATIVE_RENDERS), juce::File (KELO_TARGET_RENDERS), 1.0e-6);
}

// The NEON build fuses a*b + c where the x86 AVX2 build does, and computes
// everything else as the x86 builds do: the same samples, bit for bit.
TEST (CrossRenders, matchTheNativeFusedBuildExactly)
{
    const juce::File fused (KELO_NATIVE_FUSED_RENDERS);
    if (fused.getChildFile ("unavailable.txt").existsAsFile())
        GTEST_SKIP() << fused.getChildFile ("unavailable.txt").loadFileAsString();

#if defined (__aarch64__)
    compare (fused, juce::File (KELO_TARGET_RENDERS), 0.0);
#else
    GTEST_SKIP() << "compares an arm64 build";
#endif
}
