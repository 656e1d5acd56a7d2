// The processor's output stage: the drive shaper, then the smoothed gain.
#include "OutputStageState.h"

#include "dsp/OutputStage.h"

#include <algorithm>
#include <cmath>

OutputStageState::OutputStageState (std::atomic<float>& driveParameter, std::atomic<float>& volumeParameter) noexcept
    : driveParam (&driveParameter), volumeParam (&volumeParameter), restIntegral (OutputStage::restIntegral())
{
    reset();
}

void OutputStageState::prepare (double sampleRate) noexcept
{
    reset();
    driveSmoothed.reset (sampleRate, OutputStage::rampSeconds);
    gainSmoothed.reset (sampleRate, OutputStage::rampSeconds);
}

void OutputStageState::reset() noexcept
{
    shaperPrevInput.fill (OutputStage::bias);
    shaperPrevIntegral.fill (restIntegral);
}

bool OutputStageState::atRest() const noexcept
{
    for (size_t c = 0; c < shaperPrevInput.size(); ++c)
        if (! juce::exactlyEqual (shaperPrevInput[c], OutputStage::bias)
            || ! juce::exactlyEqual (shaperPrevIntegral[c], restIntegral))
            return false;

    return true;
}

void OutputStageState::followParameters() noexcept
{
    // A value that is not a finite number is passed over, and the ramp keeps
    // its target.
    const float drive = driveParam->load (std::memory_order_relaxed);
    if (! juce::exactlyEqual (drive, driveTarget) && std::isfinite (drive))
    {
        driveTarget = drive;
        driveSmoothed.setTargetValue (OutputStage::driveGain (drive));
    }

    const float volume = volumeParam->load (std::memory_order_relaxed);
    if (! juce::exactlyEqual (volume, gainTargetDecibels) && std::isfinite (volume))
    {
        gainTargetDecibels = volume;
        gainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (volume));
    }
}

void OutputStageState::passSilence (int numFrames) noexcept
{
    followParameters();
    driveSmoothed.skip (numFrames);
    gainSmoothed.skip (numFrames);
}

// 1 / tanh(k), worked out again only when k moves; the last one is kept from
// block to block.
float OutputStageState::invTanhOf (float drive) noexcept
{
    if (! juce::exactlyEqual (drive, shaperDrive))
    {
        shaperDrive = drive;
        shaperInvTanhDrive = (float) (1.0 / std::tanh ((double) drive));
    }
    return shaperInvTanhDrive;
}

void OutputStageState::apply (juce::AudioBuffer<float>& buffer, int gainChannels) noexcept
{
    using OutputStage::stretch;

    const int numFrames = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // Silence into a shaper at rest comes out as exact zeros, whatever the
    // drive and gain: only the ramps need to move on. (A shaper that has just
    // shaped sound is rarely at rest, so sounding blocks skip the scan.)
    if (numFrames == 0 || (atRest() && juce::exactlyEqual (buffer.getMagnitude (0, numFrames), 0.0f)))
    {
        passSilence (numFrames);
        return;
    }

    followParameters();

    auto* const* channels = buffer.getArrayOfWritePointers();

    // The drive and the output factor 1 / tanh(k), one of each per frame.
    float k[stretch] {};
    float scale[stretch] {};
    bool steady = false;        // k and scale hold the drive at rest

    // Channels after the second share the second one's memory frame by frame,
    // so with them the stretches are single frames.
    const int frames = numChannels > 2 ? 1 : stretch;

    for (int start = 0; start < numFrames; start += frames)
    {
        const int n = juce::jmin (frames, numFrames - start);

        if (driveSmoothed.isSmoothing())
        {
            steady = false;
            for (int j = 0; j < n; ++j)
            {
                k[j] = driveSmoothed.getNextValue();
                scale[j] = invTanhOf (k[j]);
            }
        }
        else if (! steady)
        {
            const float drive = driveSmoothed.getCurrentValue();
            const float invTanhK = invTanhOf (drive);
            std::fill (k, k + stretch, drive);
            std::fill (scale, scale + stretch, invTanhK);
            steady = true;
        }

        // (The block callback hands over one channel: every channel carries
        // the same signal, which it copies after this stage.)
        OutputStage::shape (channels[0] + start, k, scale, n, shaperPrevInput[0], shaperPrevIntegral[0]);

        for (int ch = 1; ch < numChannels; ++ch)
            OutputStage::shape (channels[ch] + start, k, scale, n, shaperPrevInput[1], shaperPrevIntegral[1]);
    }

    if (! gainSmoothed.isSmoothing())
    {
        buffer.applyGain (gainSmoothed.getCurrentValue());
        return;
    }

    gainChannels = juce::jmin (numChannels, gainChannels);
    for (int i = 0; i < numFrames; ++i)
    {
        const float gv = gainSmoothed.getNextValue();
        for (int ch = 0; ch < gainChannels; ++ch)
            channels[ch][i] *= gv;
    }
}
