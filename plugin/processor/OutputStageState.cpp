// The processor's output stage: the drive shaper, then the smoothed gain.
#include "OutputStageState.h"

#include "dsp/OutputStage.h"
#include "dsp/SoftClip.h"
#include "ParameterTable.h"

#include <algorithm>
#include <cmath>

OutputStageState::OutputStageState (std::atomic<float>& driveParameter, std::atomic<float>& volumeParameter,
                                    std::atomic<float>& toneParameter, std::atomic<float>& clipParameter) noexcept
    : driveParam (&driveParameter), volumeParam (&volumeParameter), toneParam (&toneParameter), clipParam (&clipParameter),
      restIntegral (OutputStage::restIntegral())
{
    reset();
}

void OutputStageState::prepare (double sampleRate) noexcept
{
    reset();
    rate = sampleRate;
    driveSmoothed.reset (sampleRate, OutputStage::rampSeconds);
    gainSmoothed.reset (sampleRate, OutputStage::rampSeconds);

    // A Tone already set starts there, as the ramps rest at their targets.
    toneSmoothed.reset (sampleRate, OutputStage::rampSeconds);
    toneMix.reset (sampleRate, OutputStage::rampSeconds);
    toneTarget = std::numeric_limits<float>::quiet_NaN();
    followTone();
    settleTone();
}

void OutputStageState::reset() noexcept
{
    shaperPrevInput.fill (OutputStage::bias);
    shaperPrevIntegral.fill (restIntegral);
    toneMemory.fill ({});
    lastShaped.fill (0.0f);
}

bool OutputStageState::atRest() const noexcept
{
    for (size_t c = 0; c < shaperPrevInput.size(); ++c)
        if (! juce::exactlyEqual (shaperPrevInput[c], OutputStage::bias)
            || ! juce::exactlyEqual (shaperPrevIntegral[c], restIntegral))
            return false;

    // The low-pass's tail has died away (it is snapped to zero once it is far
    // below anything audible).
    if (toneOn)
        for (const auto& m : toneMemory)
            if (! juce::exactlyEqual (m.ic1, 0.0) || ! juce::exactlyEqual (m.ic2, 0.0))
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

void OutputStageState::followTone() noexcept
{
    const float value = toneParam->load (std::memory_order_relaxed);
    if (juce::exactlyEqual (value, toneTarget) || ! std::isfinite (value))
        return;

    toneTarget = value;
    toneSmoothed.setTargetValue (cutoffFor (value));
}

// Open is the highest cutoff the rate allows: a ramp there from below, then
// the filter leaves the signal.
float OutputStageState::cutoffFor (float toneValue) const noexcept
{
    return (float) juce::jlimit (60.0, ToneFilter::highestCutoff (parameters::toneOpen, rate), (double) toneValue);
}

void OutputStageState::passSilence (int numFrames) noexcept
{
    followParameters();
    followTone();
    driveSmoothed.skip (numFrames);
    gainSmoothed.skip (numFrames);
    settleTone();
    clipReduction = 0.0f;
}

void OutputStageState::settleTone() noexcept
{
    // Open and out of the signal already (the default): nothing to settle.
    if (! toneOn && ! (toneTarget < parameters::toneOpen))
        return;

    toneOn = toneTarget < parameters::toneOpen;
    toneSmoothed.setCurrentAndTargetValue (toneSmoothed.getTargetValue());
    toneMix.setCurrentAndTargetValue (toneOn ? 1.0f : 0.0f);
    toneMemory.fill ({});
}

void OutputStageState::applyTone (juce::AudioBuffer<float>& buffer, bool fromSilence) noexcept
{
    followTone();
    const int numFrames = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = juce::jmin (buffer.getNumChannels(), (int) toneMemory.size());
    const bool wanted = toneTarget < parameters::toneOpen;

    // After silence nothing sounds through the filter: it takes its setting
    // at once, so that a note starts with the Tone it is set to.
    if (fromSilence)
        settleTone();

    if (! toneOn)
    {
        if (! wanted)
        {
            for (int c = 0; c < numChannels; ++c)
                lastShaped[(size_t) c] = channels[c][numFrames - 1];
            return;
        }

        // Into the signal from the highest cutoff down, the filter holding
        // what went through it last. Even there it delays the highs a little
        // (half a sample at 20 kHz): it is faded in, not switched.
        toneOn = true;
        toneSmoothed.setCurrentAndTargetValue ((float) ToneFilter::highestCutoff (parameters::toneOpen, rate));
        toneSmoothed.setTargetValue (cutoffFor (toneTarget));
        toneMix.setCurrentAndTargetValue (0.0f);
        for (int c = 0; c < numChannels; ++c)
            toneMemory[(size_t) c] = ToneFilter::holding (lastShaped[(size_t) c]);
    }

    // Open again: faded out as the cutoff rises (or back in, if set below
    // Open before it has gone).
    toneMix.setTargetValue (wanted ? 1.0f : 0.0f);

    // The cutoff's ramp moves the coefficients frame by frame; every
    // channel uses the same ones.
    const auto cutoffStart = toneSmoothed;
    const auto mixStart = toneMix;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto cutoff = cutoffStart;
        auto mix = mixStart;
        auto memory = toneMemory[(size_t) juce::jmin (c, 1)];
        auto* x = channels[c];
        if (! cutoff.isSmoothing())
            tone.setCutoff (cutoff.getCurrentValue(), rate);
        for (int i = 0; i < numFrames; ++i)
        {
            if (cutoff.isSmoothing())
                tone.setCutoff (cutoff.getNextValue(), rate);
            const float filtered = tone.process (x[i], memory);
            x[i] = mix.isSmoothing() ? x[i] + mix.getNextValue() * (filtered - x[i]) : filtered;
        }
        if (c < (int) toneMemory.size())
            toneMemory[(size_t) c] = memory;
        toneSmoothed = cutoff;
        toneMix = mix;
    }

    // A tail far below anything audible ends, so that silence can rest.
    for (auto& m : toneMemory)
        if (std::abs (m.ic1) < 1.0e-20 && std::abs (m.ic2) < 1.0e-20)
            m = {};

    // Faded out: out of the signal.
    if (! wanted && ! toneMix.isSmoothing())
    {
        toneOn = false;
        toneMemory.fill ({});
    }
}

void OutputStageState::applyClip (juce::AudioBuffer<float>& buffer) noexcept
{
    clipReduction = 0.0f;
    const float clip = clipParam->load (std::memory_order_relaxed);
    if (! (clip >= 0.5f))
        return;

    float largest = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float magnitude = std::abs (x[i]);
            if (magnitude > SoftClip::knee)
            {
                largest = juce::jmax (largest, magnitude);
                x[i] = SoftClip::apply (x[i]);
            }
        }
    }

    if (largest > 0.0f && std::isfinite (largest))
        clipReduction = juce::Decibels::gainToDecibels (largest / SoftClip::apply (largest));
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
    const bool fromRest = atRest();
    if (numFrames == 0 || (fromRest && juce::exactlyEqual (buffer.getMagnitude (0, numFrames), 0.0f)))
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

    applyTone (buffer, fromRest);

    if (! gainSmoothed.isSmoothing())
    {
        buffer.applyGain (gainSmoothed.getCurrentValue());
    }
    else
    {
        gainChannels = juce::jmin (numChannels, gainChannels);
        for (int i = 0; i < numFrames; ++i)
        {
            const float gv = gainSmoothed.getNextValue();
            for (int ch = 0; ch < gainChannels; ++ch)
                channels[ch][i] *= gv;
        }
    }

    applyClip (buffer);
}
