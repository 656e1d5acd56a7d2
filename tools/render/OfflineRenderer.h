#pragma once

#include "Performance.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <optional>

// Plays a Performance through a prepared plug-in instance block by block, the
// way a host bounces offline, and hands every rendered block to a sink.
//
// Without a fixed length the render goes on after the last event until the
// output has been exactly silent for a while (or the plug-in's tail length has
// passed); the result is then as long as the piece, or up to the last
// non-zero sample plus a short pad, whichever is longer. The sink may receive
// more frames than that: only `lengthFrames` of them belong to the result,
// and what lies beyond is silence.
class OfflineRenderer
{
public:
    struct Settings
    {
        double sampleRate = 48000.0;
        int blockSize = 512;
        int channels = 2;
        std::optional<juce::int64> fixedFrames;
    };

    struct Outcome
    {
        juce::int64 lengthFrames = 0;     // frames that belong to the result
        juce::int64 renderedFrames = 0;   // frames handed to the sink
        juce::int64 nonFiniteSamples = 0; // replaced by 0 before the sink saw them
    };

    // Returns false to stop the render with an error.
    using Sink = std::function<bool (const juce::AudioBuffer<float>& block)>;
    // Called after each block with the fraction done (0..1) of the part before
    // the tail.
    using Progress = std::function<void (double fractionDone, bool inTail)>;

    static constexpr double prerollSeconds = 0.05;
    static constexpr double silenceToEndSeconds = 0.25;
    static constexpr double padSeconds = 0.05;
    static constexpr double defaultTailSeconds = 8.0;

    OfflineRenderer (juce::AudioPluginInstance& instance, Settings settings);

    juce::Result render (const Performance& performance, const Sink& sink, const Progress& progress,
                         const std::atomic<bool>& cancelled, Outcome& outcome);

private:
    juce::int64 toFrames (double seconds) const;
    juce::int64 tailLimitFrames() const;
    void processBlock (int numFrames);

    juce::AudioPluginInstance& instance;
    Settings settings;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
