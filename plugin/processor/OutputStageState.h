#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <limits>

// The output stage's state in one record: the drive shaper's memory per
// channel, the drive and gain ramps, the two parameters they follow and what
// was last worked out from them. A sounding block reads and writes nothing
// else of the stage, so it lies on a line or two.
class OutputStageState
{
public:
    OutputStageState (std::atomic<float>& driveParameter, std::atomic<float>& volumeParameter) noexcept;

    void prepare (double sampleRate) noexcept;

    // The state of steady silence: the shaper's argument rests at the bias,
    // so silence in gives exact silence out from the first sample on.
    void reset() noexcept;
    bool atRest() const noexcept;

    // The drive shaper, then the smoothed gain, over a whole buffer in place;
    // the gain reaches the first `gainChannels` channels.
    void apply (juce::AudioBuffer<float>& buffer, int gainChannels) noexcept;

    // What apply() does with silence while the shaper rests at the bias: the
    // output stays silent, and only the ramps move on.
    void passSilence (int numFrames) noexcept;

    std::array<double, 2> shaperPrevInput {};
    std::array<double, 2> shaperPrevIntegral {};
    juce::SmoothedValue<float> driveSmoothed { 1.0f };
    juce::SmoothedValue<float> gainSmoothed { 1.0f };
    std::atomic<float>* driveParam;
    std::atomic<float>* volumeParam;

private:
    // Each ramp's target is worked out again only when its parameter moves.
    void followParameters() noexcept;
    float invTanhOf (float drive) noexcept;

    float driveTarget = std::numeric_limits<float>::quiet_NaN();          // the drive driveSmoothed aims at
    float gainTargetDecibels = std::numeric_limits<float>::quiet_NaN();   // the volume gainSmoothed aims at
    float shaperDrive = -1.0f;       // the drive whose 1 / tanh(k) is held in shaperInvTanhDrive
    float shaperInvTanhDrive = 0.0f;
    double restIntegral;             // ln(cosh(bias)) as the shaper computes it
};
