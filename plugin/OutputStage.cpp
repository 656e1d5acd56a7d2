// The processor's output stage: the drive shaper, then the smoothed gain.
#include "OutputStage.h"

#include "PluginProcessor.h"

void VoroProcessor::resetOutputStage()
{
    // The state of steady silence: the shaper's argument rests at the bias, so
    // silence in gives exact silence out from the first sample on.
    shaperPrevInput.fill (OutputStage::bias);
    shaperPrevIntegral.fill (OutputStage::lnCosh (OutputStage::bias));
}

bool VoroProcessor::outputStageAtRest() const
{
    const double restIntegral = OutputStage::lnCosh (OutputStage::bias);

    for (size_t c = 0; c < shaperPrevInput.size(); ++c)
        if (! juce::exactlyEqual (shaperPrevInput[c], OutputStage::bias)
            || ! juce::exactlyEqual (shaperPrevIntegral[c], restIntegral))
            return false;

    return true;
}

void VoroProcessor::applyOutputStage (juce::AudioBuffer<float>& buffer)
{
    using namespace OutputStage;

    const int numFrames = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    driveSmoothed.setTargetValue (driveGain (driveParam->load (std::memory_order_relaxed)));
    gainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (volumeParam->load (std::memory_order_relaxed)));

    // Silence into a shaper at rest comes out as exact zeros, whatever the
    // drive and gain: only the ramps need to move on.
    if (numFrames == 0 || (juce::exactlyEqual (buffer.getMagnitude (0, numFrames), 0.0f) && outputStageAtRest()))
    {
        driveSmoothed.skip (numFrames);
        gainSmoothed.skip (numFrames);
        return;
    }

    // tanh(b) from the same library tanh that the midpoint branch calls: a
    // value folded at compile time can differ from it by an ulp, and silence
    // would then come out as ±3e-17 instead of exact zeros.
    volatile double runtimeBias = bias;
    const double tb = std::tanh (runtimeBias);

    auto* const* channels = buffer.getArrayOfWritePointers();

    auto shape = [&] (float s, float k, float invTanhK, size_t c) noexcept
    {
        const double x = (double) s * (double) k + bias;
        const double F = lnCosh (x);
        const double y = meanTanh (x, shaperPrevInput[c], F, shaperPrevIntegral[c]);
        shaperPrevInput[c] = x;
        shaperPrevIntegral[c] = F;
        return invTanhK * (float) (y - tb);
    };

    float lastK = -1.0f;
    float invTanhK = 0.0f;

    for (int i = 0; i < numFrames; ++i)
    {
        const float k = driveSmoothed.getNextValue();
        if (! juce::exactlyEqual (k, lastK))
        {
            lastK = k;
            invTanhK = (float) (1.0 / std::tanh ((double) k));
        }

        // The voices write the same signal to both channels, which then share
        // the same memory: the second channel's result is the first's.
        const bool linked = juce::exactlyEqual (shaperPrevInput[0], shaperPrevInput[1])
                         && juce::exactlyEqual (shaperPrevIntegral[0], shaperPrevIntegral[1]);

        const float in0 = channels[0][i];
        const float out0 = shape (in0, k, invTanhK, 0);
        channels[0][i] = out0;

        for (int ch = 1; ch < numChannels; ++ch)
        {
            if (ch == 1 && linked && juce::exactlyEqual (channels[1][i], in0))
            {
                channels[1][i] = out0;
                shaperPrevInput[1] = shaperPrevInput[0];
                shaperPrevIntegral[1] = shaperPrevIntegral[0];
            }
            else
            {
                channels[ch][i] = shape (channels[ch][i], k, invTanhK, 1);
            }
        }
    }

    if (! gainSmoothed.isSmoothing())
    {
        buffer.applyGain (gainSmoothed.getCurrentValue());
        return;
    }

    const int gainChannels = juce::jmin (numChannels, getTotalNumOutputChannels());
    for (int i = 0; i < numFrames; ++i)
    {
        const float gv = gainSmoothed.getNextValue();
        for (int ch = 0; ch < gainChannels; ++ch)
            channels[ch][i] *= gv;
    }
}
