#pragma once

// A straightforward scalar implementation of the instrument's formulas in the
// poly mode, one line of code per line of maths, with none of the plug-in's
// shortcuts. The
// tests hold the plug-in's output to it, and the benchmark measures the
// plug-in's speed-up over it.
#include "processor/PluginProcessor.h"

#include <memory>

class ReferenceEngine
{
public:
    // Reads the parameter values of `source` (set them there).
    explicit ReferenceEngine (VoroProcessor& source);

    void prepare (double sampleRate);
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

private:
    VoroProcessor& source;
    std::unique_ptr<juce::Synthesiser> synth;
    double prevX[2] {};
    double prevF[2] {};
    juce::SmoothedValue<float> drive { 1.0f }, gain { 1.0f };
};
