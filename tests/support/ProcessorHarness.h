#pragma once

// Small helpers that drive a VoroProcessor the way a host does.
#include "PluginProcessor.h"

#include <vector>

namespace harness
{
// Sets a parameter to a plain value in its own unit, as the host would.
void setParam (VoroProcessor& p, const juce::String& id, float plainValue);
float getParam (VoroProcessor& p, const juce::String& id);

struct NoteEvent
{
    int sample;       // absolute sample position from the start of the render
    juce::MidiMessage message;
};

// Renders `numSamples` frames in blocks of `blockSize`, delivering `events` at
// their positions; returns channel 0 (and fills `right` with channel 1 when
// given and the processor is stereo).
std::vector<float> render (VoroProcessor& p, int numSamples, int blockSize,
                           const std::vector<NoteEvent>& events = {}, std::vector<float>* right = nullptr);

// A processor prepared at the rate and block size, stereo unless told.
void prepare (VoroProcessor& p, double sampleRate, int blockSize, int numChannels = 2);

float peak (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX);
} // namespace harness
