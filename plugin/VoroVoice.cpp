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

// s = (sin(4π·phase) · harm/2 + sin(2π·phase)) · envelope · velocity gain,
// both sines in double precision, rounded to single, the rest in single.
// Built twice, for the baseline and for processors with AVX2 and FMA; the
// loader picks the one the machine runs.
#if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__) && ! defined (__SANITIZE_ADDRESS__)
__attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#endif
void VoroVoice::addPartials (const double* phases, const float* envelope, int n, float harmHalf,
                             float* left, float* right) const noexcept
{
    float s[stretch];

    for (int j = 0; j < n; ++j)
    {
        const double twice = phases[j] + phases[j];
        const double second = twice - (double) (std::int32_t) twice;      // 2·phase, whole cycles off
        s[j] = ((float) sin2PiUnit (second) * harmHalf + (float) sin2PiUnit (phases[j])) * envelope[j] * velocityGain;
    }

    for (int j = 0; j < n; ++j)
        left[j] += s[j];

    if (right != nullptr)
        for (int j = 0; j < n; ++j)
            right[j] += s[j];
}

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

    // The recurrences (punch, glide, phase, envelope) run sample by sample;
    // the two partials of a stretch are then computed together, which the
    // compiler can vectorise.
    double phases[stretch];
    float envelope[stretch];

    for (int pos = startSample; pos < startSample + numSamples; pos += stretch)
    {
        const int n = std::min (stretch, startSample + numSamples - pos);

        for (int j = 0; j < n; ++j)
        {
            const float p = punchEnv;
            punchEnv *= w;

            currentFreq += (targetFreq - currentFreq) * g;

            phase += (1.0 + twicePunch * p) * currentFreq * bendPerRate;
            if (phase >= 1.0)
                phase -= std::floor (phase);   // one cycle, unless a step exceeds a whole cycle

            phases[j] = phase;
            envelope[j] = adsr.getNextSample();
        }

        addPartials (phases, envelope, n, harmHalf, left + pos, right != nullptr ? right + pos : nullptr);
    }

    if (! adsr.isActive())
        clearCurrentNote();
}
