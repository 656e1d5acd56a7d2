#include "VoroVoice.h"

#include "SineApprox.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

int VoroVoice::fadeLength() const noexcept
{
    return std::max (1, (int) std::lround (fadeSeconds * getSampleRate()));
}

void VoroVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    const auto how = std::exchange (handover, Handover::fresh);
    const auto f = noteFrequency (midiNoteNumber);
    const bool noGlide = currentFreq <= 0.0 || params->glide->load (std::memory_order_relaxed) < 0.0001f;

    bendSemitones = bendFromWheel (currentPitchWheelPosition);

    if (how == Handover::slide)
    {
        if (noGlide)
            currentFreq = f;

        targetFreq = f;
        return;
    }

    const bool carriesOn = how == Handover::retrigger || how == Handover::retriggerAtOwnPitch;
    const float gain = 0.7f * velocity + 0.3f;

    // A sounding note that carries on reaches the new velocity gain over a
    // short ramp: a step in level would click.
    if (carriesOn && adsr.isActive() && ! juce::exactlyEqual (gain, velocityGain))
        gainRamp = { currentGain() / gain, 0, fadeLength() };
    else
        gainRamp.length = 0;

    velocityGain = gain;

    if (noGlide || how == Handover::retriggerAtOwnPitch)
        currentFreq = f;

    targetFreq = f;

    if (! carriesOn)
        phase = 0.0;

    punchEnv = 1.0f;

    released = false;
    envelopeHeld = false;
    adsr.setParameters (envelopeParameters());
    adsr.noteOn();   // the attack climbs from the envelope's present level
}

void VoroVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        adsr.noteOff();
        released = true;
        envelopeHeld = false;
        return;
    }

    switch (handover)
    {
        case Handover::retrigger:
        case Handover::retriggerAtOwnPitch:
        case Handover::slide:
            return;                      // the startNote that follows carries this note on

        case Handover::fadeOut:
            startFade();
            break;

        case Handover::fresh:
            fade.length = 0;             // a hard stop silences the voice at once
            break;
    }

    gainRamp.length = 0;
    lastEnvelope = 0.0f;
    adsr.reset();
    clearCurrentNote();
}

void VoroVoice::startFade() noexcept
{
    const double punch = params->punch->load (std::memory_order_relaxed);
    const double bend = std::pow (2.0, bendSemitones / 12.0);

    fade.phase = phase;
    fade.step = (1.0 + 2.0 * punch * punchEnv) * currentFreq * (bend / getSampleRate());
    fade.level = lastEnvelope;
    fade.gain = currentGain();
    fade.done = 0;
    fade.length = fadeLength();
}

float VoroVoice::currentGain() const noexcept
{
    if (gainRamp.length == 0)
        return velocityGain;

    return velocityGain * (gainRamp.from + (1.0f - gainRamp.from) * (float) gainRamp.done / (float) gainRamp.length);
}

void VoroVoice::pitchWheelMoved (int newPitchWheelValue)
{
    bendSemitones = bendFromWheel (newPitchWheelValue);
}

void VoroVoice::controllerMoved (int, int) {}

// s = (sin(4π·phase) · harm/2 + sin(2π·phase)) · envelope · gain,
// both sines in double precision, rounded to single, the rest in single.
// Built twice, for the baseline and for processors with AVX2 and FMA; the
// loader picks the one the machine runs.
#if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__) && ! defined (__SANITIZE_ADDRESS__)
__attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#endif
void VoroVoice::addPartials (const double* phases, const float* envelope, float gain, int n, float harmHalf,
                             float* left, float* right) noexcept
{
    float s[stretch];

    for (int j = 0; j < n; ++j)
    {
        const double twice = phases[j] + phases[j];
        const double second = twice - (double) (std::int32_t) twice;      // 2·phase, whole cycles off
        s[j] = ((float) sin2PiUnit (second) * harmHalf + (float) sin2PiUnit (phases[j])) * envelope[j] * gain;
    }

    for (int j = 0; j < n; ++j)
        left[j] += s[j];

    if (right != nullptr)
        for (int j = 0; j < n; ++j)
            right[j] += s[j];
}

void VoroVoice::fillEnvelope (float* envelope, int n) noexcept
{
    if (envelopeHeld)
    {
        std::fill (envelope, envelope + n, heldLevel);
        lastEnvelope = heldLevel;
        return;
    }

    for (int j = 0; j < n; ++j)
        envelope[j] = adsr.getNextSample();

    lastEnvelope = envelope[n - 1];

    // Two samples in a row at the sustain level mean the envelope sits in its
    // sustain stage (a decay reaching it moves there at once, an attack that
    // repeats a value never moves again): until note-off or a new sustain
    // level it returns that level, so it need not be asked.
    const float sustain = adsr.getParameters().sustain;
    if (! released && n >= 2 && juce::exactlyEqual (envelope[n - 1], sustain) && juce::exactlyEqual (envelope[n - 2], sustain))
    {
        envelopeHeld = true;
        heldLevel = sustain;
    }
}

void VoroVoice::rampGain (float* envelope, int n) noexcept
{
    for (int j = 0; j < n && gainRamp.done < gainRamp.length; ++j)
    {
        ++gainRamp.done;
        envelope[j] *= gainRamp.from + (1.0f - gainRamp.from) * (float) gainRamp.done / (float) gainRamp.length;
    }

    if (gainRamp.done >= gainRamp.length)
        gainRamp.length = 0;
}

// The fade of a stolen note: its phase runs on at a fixed step, its level
// falls as (1 + cos(π·k/N)) / 2 over N samples (k = 1 .. N), which leaves the
// waveform without a corner where the fade begins and reaches zero smoothly.
void VoroVoice::renderFade (float harmHalf, float* left, float* right, int numSamples) noexcept
{
    double phases[stretch];
    float envelope[stretch];
    const int total = std::min (numSamples, fade.length - fade.done);

    for (int pos = 0; pos < total; pos += stretch)
    {
        const int n = std::min (stretch, total - pos);

        for (int j = 0; j < n; ++j)
        {
            fade.phase += fade.step;
            if (fade.phase >= 1.0)
                fade.phase -= std::floor (fade.phase);

            ++fade.done;
            const double shape = 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * fade.done / fade.length));
            phases[j] = fade.phase;
            envelope[j] = fade.level * (float) shape;
        }

        addPartials (phases, envelope, fade.gain, n, harmHalf, left + pos, right != nullptr ? right + pos : nullptr);
    }

    if (fade.done >= fade.length)
        fade.length = 0;
}

void VoroVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (fade.length > 0)
        renderFade (params->harm->load (std::memory_order_relaxed) * 0.5f, outputBuffer.getWritePointer (0) + startSample,
                    outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1) + startSample : nullptr,
                    numSamples);

    if (adsr.isActive())
        renderNote (outputBuffer, startSample, numSamples);

    // The voice keeps its note until both its envelope and the fade of a note
    // stolen from it have ended.
    if (! adsr.isActive() && fade.length == 0)
        clearCurrentNote();
}

void VoroVoice::renderNote (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept
{
    // Knob moves reach sounding notes from the next call on; a released note
    // keeps the release slope it got at note-off.
    if (! released)
        adsr.setParameters (envelopeParameters());

    if (! juce::exactlyEqual (adsr.getParameters().sustain, heldLevel))
        envelopeHeld = false;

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

    // Per 64-sample stretch: the recurrences (punch, glide, phase) sample by
    // sample while they still change the sound, then the envelope, then the
    // two partials together, which the compiler can vectorise.
    double phases[stretch];
    float envelope[stretch];

    // Glide as the distance to the target shrinking by (1 - g) each sample:
    // the same curve as f += (target - f)·g, with one multiply instead of three
    // operations on the chain that every later sample waits for.
    const double keep = 1.0 - g;
    double glideOffset = currentFreq - targetFreq;

    for (int pos = startSample; pos < startSample + numSamples; pos += stretch)
    {
        const int n = std::min (stretch, startSample + numSamples - pos);

        if (juce::exactlyEqual (punchEnv, 0.0f) && juce::exactlyEqual (glideOffset, 0.0))
        {
            // Punch spent and glide arrived: the step is constant, so the
            // phases are a ramp rather than a running sum.
            const double step = targetFreq * bendPerRate;
            for (int j = 0; j < n; ++j)
                phases[j] = phase + step * (double) (j + 1);

            phase = phases[n - 1] - std::floor (phases[n - 1]);
        }
        else
        {
            for (int j = 0; j < n; ++j)
            {
                const float p = punchEnv;
                punchEnv *= w;

                glideOffset *= keep;
                const double freq = targetFreq + glideOffset;

                phase += (1.0 + twicePunch * p) * freq * bendPerRate;
                if (phase >= 1.0)
                    phase -= std::floor (phase);   // one cycle, unless a step exceeds a whole cycle

                phases[j] = phase;
            }

            // Once 1 + 2·punch·p rounds to 1 for any punch, and f + offset to
            // f, neither changes the sound again: end them exactly.
            if (punchEnv <= spentPunch)
                punchEnv = 0.0f;
            if (juce::exactlyEqual (targetFreq + glideOffset, targetFreq))
                glideOffset = 0.0;
        }

        fillEnvelope (envelope, n);
        if (gainRamp.length > 0)
            rampGain (envelope, n);

        addPartials (phases, envelope, velocityGain, n, harmHalf, left + pos, right != nullptr ? right + pos : nullptr);
    }

    currentFreq = targetFreq + glideOffset;
}
