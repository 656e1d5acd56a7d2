#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// A picture of a rendered sound in the plug-in's own colours: the waveform on
// top (amplitude marked in dBFS), a spectrogram below (logarithmic frequency
// in Hz, level in dBFS with a colour scale), time in seconds along the bottom.
namespace SoundPlot
{
constexpr int width = 1200;
constexpr int height = 720;

// `signal` is the sound mixed to one channel; `title` names what was played
// and how; `subtitle` gives the format.
juce::Image draw (const std::vector<float>& signal, double sampleRate, const juce::String& title,
                  const juce::String& subtitle);

// Writes `image` as a PNG through a temporary file next to `target`, moved
// into place by the returned file's overwriteTargetFileWithTemporary().
juce::Result writePng (const juce::Image& image, juce::TemporaryFile& target);
} // namespace SoundPlot
