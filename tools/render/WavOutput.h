#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Writes the rendered audio into a WAV file safely: the samples go to a
// hidden temporary file next to the target, which replaces the target only
// when everything has been written. On failure, or if the object is destroyed
// before commit(), the temporary file is removed and the target is untouched.
//
// Runs of exact zeros are held back until something follows them, so that
// the file can end wherever the caller decides, up to the frames appended.
class WavOutput
{
public:
    // Null with the reason in `error` if the target cannot be written.
    static std::unique_ptr<WavOutput> open (const juce::File& target, double sampleRate, int numChannels,
                                            bool floatSamples, juce::String& error);

    ~WavOutput();

    bool append (const juce::AudioBuffer<float>& block);

    // Ends the file after `totalFrames` frames and closes it.
    juce::Result finish (juce::int64 totalFrames);

    // Moves the finished file into place.
    juce::Result commit();

    // Samples beyond full scale that the 24-bit format clipped.
    juce::int64 getClippedSamples() const noexcept { return clippedSamples; }

private:
    class CheckedStream;

    WavOutput (const juce::File& target);
    bool writeFrames (const juce::AudioBuffer<float>& block, int start, int numFrames);
    bool writeSilence (juce::int64 numFrames);

    juce::TemporaryFile temp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::HeapBlock<int> converted;       // integer frames for the writer, per channel
    juce::AudioBuffer<float> silence;
    bool streamFailed = false;
    bool floatSamples = false;
    int numChannels = 0;
    juce::int64 framesWritten = 0;
    juce::int64 pendingSilence = 0;
    juce::int64 clippedSamples = 0;
};

// Checks before a render that a file can be created at `target`, so that a
// bad path fails at once rather than after the work.
juce::Result checkWritable (const juce::File& target);
