#include "VoroVoice.h"

#include "SineApprox.h"

#include <cmath>

VoroVoice::VoroVoice (VoiceParams& p) : params (&p) {}

VoroVoice::~VoroVoice() = default;

bool VoroVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<VoroSound*> (sound) != nullptr;
}

double VoroVoice::noteFrequency (int midiNoteNumber) noexcept
{
    return 440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0);
}

double VoroVoice::bendFromWheel (int wheelValue) noexcept
{
    return (wheelValue - 8192) / 8192.0 * 2.0;
}

juce::ADSR::Parameters VoroVoice::envelopeParameters() const noexcept
{
    return { params->attack->load (std::memory_order_relaxed),
             params->decay->load (std::memory_order_relaxed),
             params->sustain->load (std::memory_order_relaxed),
             params->release->load (std::memory_order_relaxed) };
}

void VoroVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    velocityGain = 0.7f * velocity + 0.3f;
    bendSemitones = bendFromWheel (currentPitchWheelPosition);

    const auto f = noteFrequency (midiNoteNumber);
    if (currentFreq <= 0.0 || params->glide->load (std::memory_order_relaxed) < 0.0001f)
        currentFreq = f;

    targetFreq = f;
    phase = 0.0;
    punchEnv = 1.0f;

    released = false;
    adsr.setParameters (envelopeParameters());
    adsr.noteOn();
}

void VoroVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        adsr.noteOff();
        released = true;
    }
    else
    {
        adsr.reset();
        clearCurrentNote();
    }
}

void VoroVoice::pitchWheelMoved (int newPitchWheelValue)
{
    bendSemitones = bendFromWheel (newPitchWheelValue);
}

void VoroVoice::controllerMoved (int, int) {}

void VoroVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (! adsr.isActive())
        return;

    // Knob moves reach sounding notes from the next call on; a released note
    // keeps the release slope it got at note-off.
    if (! released)
        adsr.setParameters (envelopeParameters());

    const float punch = params->punch->load (std::memory_order_relaxed);
    const float harm = params->harm->load (std::memory_order_relaxed);
    const float glide = params->glide->load (std::memory_order_relaxed);

    const double sr = getSampleRate();
    const float tauMs = glide * glide * 300.0f;
    const double g = tauMs < 0.1f ? 1.0 : 1.0 - std::exp (-1.0 / (tauMs * 0.001 * sr));
    const float w = (float) std::exp (-1.0 / (0.015 * sr));
    const double bend = std::pow (2.0, bendSemitones / 12.0);

    // Hoisted products: the phase step is (1 + 2·punch·p) · f · bend / sr.
    const double bendPerRate = bend / sr;
    const double twicePunch = 2.0 * punch;
    const float harmHalf = harm * 0.5f;

    auto* left = outputBuffer.getWritePointer (0);
    auto* right = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1) : nullptr;

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const float p = punchEnv;
        punchEnv *= w;

        currentFreq += (targetFreq - currentFreq) * g;

        phase += (1.0 + twicePunch * p) * currentFreq * bendPerRate;
        if (phase >= 1.0)
            phase -= std::floor (phase);   // one cycle, unless a step exceeds a whole cycle

        const float e = adsr.getNextSample();

        const float s = ((float) sin2Pi (2.0 * phase) * harmHalf + (float) sin2Pi (phase)) * e * velocityGain;

        left[i] += s;
        if (right != nullptr)
            right[i] += s;
    }

    if (! adsr.isActive())
        clearCurrentNote();
}
