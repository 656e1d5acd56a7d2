// The same renderings from the native build and from the cross build, with
// the same length and channels: within 1e-6 of the native baseline build's,
// sample by sample, and equal to its fused (AVX2) build's. The folders come
// from tests/cross/render-demos.
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
juce::StringArray listOf (const juce::File& folder)
{
    juce::StringArray names;
    names.addLines (folder.getChildFile ("renders.txt").loadFileAsString());
    names.removeEmptyStrings();
    return names;
}

// Every rendering listed in `native` against the same one in `target`: each
// within `tolerance`, sample by sample.
void compare (const juce::File& native, const juce::File& target, double tolerance)
{
    const auto names = listOf (native);
    EXPECT_GT (names.size(), 3) << "no renderings in " << native.getFullPathName();
    EXPECT_EQ (listOf (target), names) << "the two builds rendered different sets";
    if (names.size() <= 3 || listOf (target) != names)
        return;

    int compared = 0, identical = 0;
    double largest = 0.0;
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto a = rendertest::readWav (native.getChildFile (name)), b = rendertest::readWav (target.getChildFile (name));
        EXPECT_TRUE (a.has_value());
        EXPECT_TRUE (b.has_value());
        if (! a.has_value() || ! b.has_value())
            continue;
        EXPECT_EQ (a->numChannels, b->numChannels);
        EXPECT_EQ (a->numFrames(), b->numFrames());
        EXPECT_GT (a->peak(), 0.1f) << "a silent rendering compares nothing";

        double difference = 0.0;
        for (int ch = 0; ch < std::min (a->numChannels, b->numChannels); ++ch)
            for (int i = 0; i < (int) std::min (a->numFrames(), b->numFrames()); ++i)
                difference = std::max (difference, std::abs ((double) a->samples.getSample (ch, i) - (double) b->samples.getSample (ch, i)));

        EXPECT_LE (difference, tolerance);
        ++compared;
        largest = std::max (largest, difference);
        identical += juce::exactlyEqual (difference, 0.0) ? 1 : 0;
    }

    std::cout << compared << " renderings, " << identical << " bit-identical, largest difference " << largest << "\n";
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
