// The same renderings from the native build and from the cross build: every
// file within 1e-6 of the other, sample by sample, with the same length and
// channels. Both folders come from tests/cross/render-demos.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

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
} // namespace

TEST (CrossRenders, matchTheNativeRenderingsWithin1e6)
{
    const juce::File native (KELO_NATIVE_RENDERS), target (KELO_TARGET_RENDERS);
    const auto names = listOf (native);
    ASSERT_GT (names.size(), 3) << "no native renderings in " << native.getFullPathName();
    ASSERT_EQ (listOf (target), names) << "the two builds rendered different sets";

    double worst = 0.0;
    int identical = 0;
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto a = read (native.getChildFile (name)), b = read (target.getChildFile (name));
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        ASSERT_EQ (a->getNumChannels(), b->getNumChannels());
        ASSERT_EQ (a->getNumSamples(), b->getNumSamples());
        ASSERT_GT (a->getMagnitude (0, a->getNumSamples()), 0.1f) << "a silent rendering compares nothing";

        double difference = 0.0;
        for (int ch = 0; ch < a->getNumChannels(); ++ch)
            for (int i = 0; i < a->getNumSamples(); ++i)
                difference = std::max (difference, std::abs ((double) a->getSample (ch, i) - (double) b->getSample (ch, i)));

        EXPECT_LE (difference, 1.0e-6);
        worst = std::max (worst, difference);
        identical += difference == 0.0 ? 1 : 0;
    }

    std::cout << names.size() << " renderings, " << identical << " bit-identical, largest difference " << worst << "\n";
    RecordProperty ("largest_difference", juce::String (worst).toStdString());
}
