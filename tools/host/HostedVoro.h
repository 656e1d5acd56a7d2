#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads the KELO VORO bundle through the framework's VST3 hosting side, the
// way a DAW does: scan the bundle, then create an instance from the scan.
struct HostedVoro
{
    // Scans the bundle; an empty array when it holds no plug-in.
    static juce::OwnedArray<juce::PluginDescription> scan (const juce::File& bundle);

    // An instance prepared at the given rate and block size, or null with the
    // reason in `error`.
    static std::unique_ptr<juce::AudioPluginInstance> create (const juce::File& bundle, double sampleRate,
                                                              int blockSize, juce::String& error);

    // A hosted instance's saved state wraps the VST3 component's state (the
    // bytes the plug-in's client writes and reads) and the edit controller's.
    // These take the component's part out, and put other bytes in its place,
    // so that the client can be handed bytes of one's choosing.
    static juce::MemoryBlock componentState (const juce::MemoryBlock& hostState);
    static juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState,
                                                 const juce::MemoryBlock& componentState);
};
