#pragma once

// Helpers for driving the built bundle through the framework's VST3 host.
#include "HostedVoro.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace hosttest
{
// The bundle this build made, unless KELO_VORO_BUNDLE names another (to run
// the same tests against an earlier build).
inline juce::File bundle()
{
    if (const auto* other = std::getenv ("KELO_VORO_BUNDLE"))
        return juce::File (other);

    return juce::File (KELO_BUILT_BUNDLE);
}

// A hosted instance at 48 kHz with blocks of 512, not yet prepared.
inline std::unique_ptr<juce::AudioPluginInstance> create()
{
    juce::String error;
    auto instance = HostedVoro::create (bundle(), 48000.0, 512, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// The plug-in's own parameters as the host lists them, in order, before the
// ones the wrapper adds.
constexpr int numParams = 10;

inline juce::AudioProcessorParameter& param (juce::AudioPluginInstance& instance, int index)
{
    return *instance.getParameters()[index];
}

// The host's normalised values of the plug-in's parameters.
inline std::vector<float> values (juce::AudioPluginInstance& instance)
{
    std::vector<float> v;
    for (int i = 0; i < numParams; ++i)
        v.push_back (param (instance, i).getValue());
    return v;
}

inline std::vector<juce::String> texts (juce::AudioPluginInstance& instance)
{
    std::vector<juce::String> t;
    for (int i = 0; i < numParams; ++i)
        t.push_back (param (instance, i).getCurrentValueAsText());
    return t;
}

inline juce::MemoryBlock save (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

inline void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    instance.setStateInformation (state.getData(), (int) state.getSize());
}

// Renders a short phrase of notes through processBlock in blocks of 512 and
// returns both channels, one after the other.
inline std::vector<float> renderPhrase (juce::AudioPluginInstance& instance)
{
    constexpr int blockSize = 512, numBlocks = 48;
    instance.prepareToPlay (48000.0, blockSize);

    const int numChannels = instance.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (juce::jmax (2, numChannels), blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;

    for (int block = 0; block < numBlocks; ++block)
    {
        buffer.clear();
        midi.clear();

        if (block == 0)   midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 110), 17);
        if (block == 6)   midi.addEvent (juce::MidiMessage::noteOn (1, 43, (juce::uint8) 70), 300);
        if (block == 14)  midi.addEvent (juce::MidiMessage::noteOff (1, 36), 5);
        if (block == 20)  midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 0);
        if (block == 26)  midi.addEvent (juce::MidiMessage::noteOff (1, 43), 100);

        instance.processBlock (buffer, midi);

        for (int ch = 0; ch < numChannels; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
    }

    instance.releaseResources();
    return out;
}
} // namespace hosttest
