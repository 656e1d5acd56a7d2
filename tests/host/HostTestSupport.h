#pragma once

// Helpers for driving the built bundles through the framework's VST3 and LV2
// hosts.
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

// Fuzz tests could run fewer rounds under AddressSanitizer; they run them
// all, in the same order, so that the sanitizer build replays exactly the
// sequences the normal build checks (the state fuzz is cheap enough).
constexpr int sanitizerScale = 1;

// The LV2 bundle this build made, unless KELO_VORO_LV2_BUNDLE names another.
inline juce::File lv2Bundle()
{
    if (const auto* other = std::getenv ("KELO_VORO_LV2_BUNDLE"))
        return juce::File (other);

    return juce::File (KELO_BUILT_LV2_BUNDLE);
}

// A hosted instance of the given bundle, not yet prepared.
inline std::unique_ptr<juce::AudioPluginInstance> create (const juce::File& from, double sampleRate = 48000.0,
                                                          int blockSize = 512)
{
    juce::String error;
    auto instance = HostedVoro::create (from, sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// A hosted VST3 instance at 48 kHz with blocks of 512, not yet prepared.
inline std::unique_ptr<juce::AudioPluginInstance> create()
{
    return create (bundle());
}

// The plug-in's own parameters as the host lists them, in order, before the
// ones the wrapper adds.
constexpr int numParams = 17;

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

// The LV2 side carries parameter values between host and plug-in with the
// audio blocks (values the host sets reach the plug-in, and the plug-in's
// changes reach the host, with the next block): one silent block brings both
// sides level. For a VST3 instance it is one harmless block.
inline void exchangeValues (juce::AudioPluginInstance& instance)
{
    constexpr int blockSize = 64;
    // Prepared once: the framework's LV2 host makes a new instance when it
    // prepares, from the values in the ports (a value set since is not there
    // yet), as a host that prepares between a change and its block would.
    if (! juce::exactlyEqual (instance.getSampleRate(), 48000.0) || instance.getBlockSize() != blockSize)
    {
        instance.prepareToPlay (48000.0, blockSize);
        instance.setRateAndBufferSizeDetails (48000.0, blockSize);
    }
    juce::AudioBuffer<float> buffer (juce::jmax (2, instance.getTotalNumOutputChannels()), blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}

// The parameter the host shows with this name, or null.
inline juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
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
