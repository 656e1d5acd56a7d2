#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads a KELO VORO bundle through the framework's hosting side, the way a
// DAW does: scan the bundle, then create an instance from the scan. The
// bundle's name picks the format: a folder ending in ".lv2" is an LV2 bundle,
// anything else a VST3 bundle.
struct HostedVoro
{
    enum class Format { vst3, lv2 };

    static Format formatOf (const juce::File& bundle);
    static juce::String nameOf (Format format);

    // Scans the bundle; an empty array when it holds no plug-in.
    static juce::OwnedArray<juce::PluginDescription> scan (const juce::File& bundle);

    // An instance prepared at the given rate and block size, or null with the
    // reason in `error`.
    static std::unique_ptr<juce::AudioPluginInstance> create (const juce::File& bundle, double sampleRate,
                                                              int blockSize, juce::String& error);

    // A hosted VST3 instance's saved state wraps the VST3 component's state
    // (the bytes the plug-in's client writes and reads) and the edit
    // controller's. These take the component's part out, and put other bytes
    // in its place, so that the client can be handed bytes of one's choosing.
    static juce::MemoryBlock componentState (const juce::MemoryBlock& hostState);
    static juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState,
                                                 const juce::MemoryBlock& componentState);

    // A hosted LV2 instance's saved state is a Turtle document; the plug-in's
    // client stores the processor's state in it as one base-64 string. These
    // take that string out, and put another text in its place (any text: the
    // client is handed it as it stands).
    static juce::String lv2StateText (const juce::MemoryBlock& hostState);
    static juce::MemoryBlock withLv2StateText (const juce::MemoryBlock& hostState, const juce::String& text);
};
