#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// What the command line asks for.
struct RenderOptions
{
    juce::File bundle;                      // empty: see PluginSetup::chooseBundle
    juce::String preset;                    // empty: the plug-in's defaults; a factory or user preset's name, or a preset file
    juce::String savePreset;                // --save-preset: the name to save the sound under as a user preset
    std::vector<std::pair<juce::String, juce::String>> settings;   // --set name=value, in order

    juce::File midiFile;
    bool demo = false;

    juce::File out;
    juce::File plot;

    double sampleRate = 48000.0;
    int blockSize = 512;
    int channels = 2;
    bool floatSamples = false;
    std::optional<double> lengthSeconds;    // a fixed length instead of the release tail

    bool help = false;
    bool version = false;
    bool list = false;
    bool stats = false;
    bool quiet = false;

    static constexpr double minSampleRate = 8000.0, maxSampleRate = 384000.0;
    static constexpr int minBlockSize = 16, maxBlockSize = 8192;
    static constexpr double maxLengthSeconds = 3600.0;

    // Fills `options` from the arguments (without the program name).
    static juce::Result parse (const juce::StringArray& args, RenderOptions& options);

    static juce::String helpText();
};
