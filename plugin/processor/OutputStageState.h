#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/ToneFilter.h"

#include <array>
#include <atomic>
#include <limits>

// The output stage's state in one record: the drive shaper's memory per
// channel, the drive and gain ramps, the parameters they follow and what was
// last worked out from them, and the Tone low-pass and the Clip after them.
// A sounding block reads and writes nothing else of the stage, so it lies on
// a few lines.
class OutputStageState
{
public:
    OutputStageState (std::atomic<float>& driveParameter, std::atomic<float>& volumeParameter,
                      std::atomic<float>& toneParameter, std::atomic<float>& clipParameter) noexcept;

    void prepare (double sampleRate) noexcept;

    // The state of steady silence: the shaper's argument rests at the bias,
    // so silence in gives exact silence out from the first sample on.
    void reset() noexcept;
    bool atRest() const noexcept;

    // The drive shaper, the Tone low-pass, the smoothed gain and the Clip,
    // over a whole buffer in place; the gain reaches the first
    // `gainChannels` channels. With Tone open and Clip off, the shaper and
    // the gain alone, as in every version before them.
    void apply (juce::AudioBuffer<float>& buffer, int gainChannels) noexcept;

    // How far the Clip brought the last block's largest sample down, in dB;
    // 0 when it did nothing.
    float clipReductionDecibels() const noexcept { return clipReduction; }

    // What apply() does with silence while the shaper rests at the bias: the
    // output stays silent, and only the ramps move on.
    void passSilence (int numFrames) noexcept;

    std::array<double, 2> shaperPrevInput {};
    std::array<double, 2> shaperPrevIntegral {};
    juce::SmoothedValue<float> driveSmoothed { 1.0f };
    juce::SmoothedValue<float> gainSmoothed { 1.0f };
    std::atomic<float>* driveParam;
    std::atomic<float>* volumeParam;
    std::atomic<float>* toneParam;
    std::atomic<float>* clipParam;

private:
    void followTone() noexcept;
    float cutoffFor (float toneValue) const noexcept;
    void applyTone (juce::AudioBuffer<float>& buffer, bool fromSilence) noexcept;
    void settleTone() noexcept;
    void applyClip (juce::AudioBuffer<float>& buffer) noexcept;

    // Each ramp's target is worked out again only when its parameter moves.
    void followParameters() noexcept;
    float invTanhOf (float drive) noexcept;

    float driveTarget = std::numeric_limits<float>::quiet_NaN();          // the drive driveSmoothed aims at
    float gainTargetDecibels = std::numeric_limits<float>::quiet_NaN();   // the volume gainSmoothed aims at
    float shaperDrive = -1.0f;       // the drive whose 1 / tanh(k) is held in shaperInvTanhDrive
    float shaperInvTanhDrive = 0.0f;
    double restIntegral;             // ln(cosh(bias)) as the shaper computes it

    // What a block with Tone open and Clip off reads and writes of them,
    // beside the rest.
    float toneTarget = std::numeric_limits<float>::quiet_NaN();   // the Tone value toneSmoothed aims at
    bool toneOn = false;             // the low-pass is in the signal
    float clipReduction = 0.0f;
    std::array<float, 2> lastShaped {};   // each channel's last sample into the Tone, for taking over
    double rate = 44100.0;

public:
    // The low-pass's cutoff in Hz, moving along an exponential ramp.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> toneSmoothed { 20000.0f };
    // How much of the filtered signal goes out: faded in and out over the
    // ramp's time as the filter enters and leaves the signal.
    juce::SmoothedValue<float> toneMix { 0.0f };

private:
    ToneFilter tone;
    std::array<ToneFilter::State, 2> toneMemory {};   // zero whenever the filter is out of the signal
};
