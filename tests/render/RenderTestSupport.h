#pragma once

// Runs the voro-render binary and reads back the files it writes.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace rendertest
{
struct RunResult
{
    int exitStatus = -1;     // the status passed to exit()
    int signal = 0;          // non-zero if the program was killed by a signal
    juce::String out, err;
};

// Runs voro-render with `args`, with its standard output and error captured.
RunResult run (const juce::StringArray& args);

// A fresh, empty folder for the running test.
juce::File testFolder();

// Below any sound the plug-in makes (-140 dBFS), above the rounding residue
// its output stage may leave in silence.
constexpr float silence = 1.0e-7f;

struct Wav
{
    double sampleRate = 0.0;
    int numChannels = 0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    juce::AudioBuffer<float> samples;

    juce::int64 numFrames() const { return samples.getNumSamples(); }
    float peak() const { return samples.getMagnitude (0, samples.getNumSamples()); }
    float peakBetween (double fromSeconds, double toSeconds) const;
    // First frame at or after `fromFrame` that is louder than `silence`; -1
    // if none.
    juce::int64 firstSoundFrom (juce::int64 fromFrame) const;
    // Last frame louder than `silence`; -1 if none.
    juce::int64 lastSound() const;
};

std::optional<Wav> readWav (const juce::File& file);

// A Standard MIDI File with 480 ticks per quarter note. Each inner list is
// one track of (tick, message) pairs.
struct TimedMessage
{
    int tick;
    juce::MidiMessage message;
};
juce::File writeMidiFile (const juce::File& file, const std::vector<std::vector<TimedMessage>>& tracks);

// The files in `folder`, hidden ones included.
juce::StringArray filesIn (const juce::File& folder);
} // namespace rendertest
