#include "VoroVoice.h"
#include "dsp/ProcessorVariants.h"

#include "dsp/SineApprox.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

double VoroVoice::wheelPosition (int wheelValue) noexcept
{
    return (wheelValue - 8192) / 8192.0;
}

// Read afresh for every rendering call, so a move of any of the four reaches
// sounding notes at once, with the phase running on.
double VoroVoice::bendSemitones() const noexcept
{
    const double range = params->bendRange->load (std::memory_order_relaxed);
    const double transpose = params->transpose->load (std::memory_order_relaxed);
    const double cents = params->fine->load (std::memory_order_relaxed);
    return wheel * range + transpose + cents / 100.0;
}

Envelope::Parameters VoroVoice::envelopeParameters() const noexcept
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
    auto how = std::exchange (handover, Handover::fresh);

    // A slide carries a sounding note on; with nothing sounding there is
    // nothing to carry, and the note starts as after all keys were up.
    if (how == Handover::slide && ! adsr.isActive())
        how = Handover::retriggerAtOwnPitch;

    const auto f = noteFrequency (midiNoteNumber);
    const bool noGlide = currentFreq <= 0.0 || params->glide->load (std::memory_order_relaxed) < 0.0001f;

    wheel = wheelPosition (currentPitchWheelPosition);

    if (how == Handover::slide)
    {
        if (noGlide)
            currentFreq = f;

        targetFreq = f;
        return;
    }

    const bool carriesOn = how == Handover::retrigger || how == Handover::retriggerAtOwnPitch;
    // Velocity sensitivity s: the gain runs from 1 − s at velocity 0 to 1.
    const float sensitivity = juce::jlimit (0.0f, 1.0f, params->velocity->load (std::memory_order_relaxed));
    const float gain = sensitivity * velocity + (1.0f - sensitivity);

    // A sounding note that carries on reaches the new velocity gain over a
    // short ramp: a step in level would click. (A gain of 0, full sensitivity
    // at velocity 0, has no ratio to ramp from; MIDI's note-ons never ask it.)
    if (carriesOn && adsr.isActive() && gain > 0.0f && ! juce::exactlyEqual (gain, velocityGain))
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
    adsr.noteOn (envelopeParameters());   // the attack climbs from the level that sounds, from any stage
}

void VoroVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        adsr.noteOff();
        released = true;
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
    adsr.reset();
    clearCurrentNote();
}

void VoroVoice::startFade() noexcept
{
    const double punch = params->punch->load (std::memory_order_relaxed);
    const double bend = bendFactor();

    fade.phase = phase;
    fade.step = (1.0 + 2.0 * punch * punchEnv) * currentFreq * (bend / getSampleRate());
    fade.level = adsr.getLevel();   // the last rendered sample's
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

double VoroVoice::bendFactor() noexcept
{
    const double semitones = bendSemitones();
    if (! juce::exactlyEqual (semitones, constants.bendSemitones))
    {
        constants.bendSemitones = semitones;
        constants.bend = std::pow (2.0, semitones / 12.0);
    }

    return constants.bend;
}

void VoroVoice::forget() noexcept
{
    adsr.reset();
    fade.length = 0;
    gainRamp.length = 0;
    handover = Handover::fresh;
    released = false;
    velocityGain = 1.0f;
    punchEnv = 0.0f;
    wheel = 0.0;
    currentFreq = 0.0;
    targetFreq = 440.0;
    phase = 0.0;
    glideOffset = 0.0;
}

void VoroVoice::pitchWheelMoved (int newPitchWheelValue)
{
    wheel = wheelPosition (newPitchWheelValue);
}

void VoroVoice::controllerMoved (int, int) {}

// s = (sin(4π·phase) · harm/2 + sin(2π·phase)) · envelope · gain,
// both sines in double precision, rounded to single, the rest in single.
// The phases may carry whole cycles: the sines drop them.
namespace
{
inline __attribute__ ((always_inline)) void addPartialsOf (const double* phases, const float* envelope, float gain, int n,
                                                           float harmHalf, float* left, float* right) noexcept
{
    float s[VoiceLanes::stretch];

    for (int j = 0; j < n; ++j)
    {
        s[j] = ((float) sin2PiUnit (phases[j] + phases[j]) * harmHalf + (float) sin2PiUnit (phases[j])) * envelope[j] * gain;
    }

    for (int j = 0; j < n; ++j)
        left[j] += s[j];

    if (right != nullptr)
        for (int j = 0; j < n; ++j)
            right[j] += s[j];
}

// Built for the baseline (SSE2 on x86-64, NEON on arm64), and on x86-64 for
// processors with AVX2 and FMA and for those with AVX-512; the process runs
// the build picked when the plug-in is loaded.
using AddPartials = void (const double*, const float*, float, int, float, float*, float*) noexcept;

KELO_BUILD_BASELINE void addPartialsBaseline (const double* phases, const float* envelope, float gain, int n, float harmHalf, float* left,
                          float* right) noexcept
{
    addPartialsOf (phases, envelope, gain, n, harmHalf, left, right);
}

#if KELO_X86_BUILDS
KELO_BUILD_AVX2 void addPartialsAvx2 (const double* phases, const float* envelope, float gain, int n, float harmHalf,
                                      float* left, float* right) noexcept
{
    addPartialsOf (phases, envelope, gain, n, harmHalf, left, right);
}

KELO_BUILD_AVX512 void addPartialsAvx512 (const double* phases, const float* envelope, float gain, int n, float harmHalf,
                                          float* left, float* right) noexcept
{
    addPartialsOf (phases, envelope, gain, n, harmHalf, left, right);
}

AddPartials* const addPartialsBuild = ProcessorVariants::pick<AddPartials> (addPartialsBaseline, addPartialsAvx2, addPartialsAvx512);
#else
AddPartials* const addPartialsBuild = ProcessorVariants::pick<AddPartials> (addPartialsBaseline);
#endif
} // namespace

void VoroVoice::addPartials (const double* phases, const float* envelope, float gain, int n, float harmHalf,
                             float* left, float* right) noexcept
{
    addPartialsBuild (phases, envelope, gain, n, harmHalf, left, right);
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
void VoroVoice::renderFade (float halfHarm, float* left, float* right, int numSamples) noexcept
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

        addPartials (phases, envelope, fade.gain, n, halfHarm, left + pos, right != nullptr ? right + pos : nullptr);
    }

    if (fade.done >= fade.length)
        fade.length = 0;
}

void VoroVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    VoroVoice* const self = this;
    renderVoices (&self, 1, outputBuffer, startSample, numSamples);
}

void VoroVoice::renderVoices (VoroVoice* const* voices, int count, juce::AudioBuffer<float>& outputBuffer,
                              int startSample, int numSamples)
{
    // Asking for a write pointer marks the buffer as no longer clear.
    if (count == 0)
        return;

    auto* left = outputBuffer.getWritePointer (0) + startSample;
    auto* right = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1) + startSample : nullptr;

    for (int first = 0; first < count; first += VoiceLanes::width)
    {
        const int last = std::min (count, first + VoiceLanes::width);
        VoroVoice* sounding[VoiceLanes::width];
        int numSounding = 0;

        for (int i = first; i < last; ++i)
        {
            auto* voice = voices[i];

            if (voice->fade.length > 0)
                voice->renderFade (voice->params->harm->load (std::memory_order_relaxed) * 0.5f, left, right, numSamples);

            if (voice->adsr.isActive() && voice->beginNote())
                sounding[numSounding++] = voice;
        }

        renderNotes (sounding, numSounding, left, right, numSamples);

        // A voice keeps its note until both its envelope and the fade of a
        // note stolen from it have ended.
        for (int i = first; i < last; ++i)
            if (! voices[i]->adsr.isActive() && voices[i]->fade.length == 0)
                voices[i]->clearCurrentNote();
    }
}

// The constants of one rendering call, from the live parameter values.
bool VoroVoice::beginNote() noexcept
{
    // Knob moves reach sounding notes from the next call on; a released note
    // keeps the release slope it got at note-off.
    if (! released)
        adsr.setParameters (envelopeParameters());

    if (! adsr.isActive())
        return false;

    const float punch = params->punch->load (std::memory_order_relaxed);
    const float harm = params->harm->load (std::memory_order_relaxed);
    const float glide = params->glide->load (std::memory_order_relaxed);

    // The exponentials change only with the rate, the glide and the bend
    // (bendFactor): they are worked out again when one of those moves, not on
    // every call (at 64-frame blocks they were much of a block's fixed cost).
    const double sr = getSampleRate();
    if (! juce::exactlyEqual (sr, constants.rate))
    {
        constants.rate = sr;
        constants.punchTime = std::numeric_limits<float>::quiet_NaN();
        constants.glide = std::numeric_limits<float>::quiet_NaN();
    }

    // The punch's time constant in ms (15 ms gives the 0.015 s of every
    // version before it, to the bit); a value that is not a finite number is
    // passed over.
    const float punchTime = params->punchTime->load (std::memory_order_relaxed);
    if (! juce::exactlyEqual (punchTime, constants.punchTime) && std::isfinite (punchTime))
    {
        constants.punchTime = punchTime;
        const double tau = (double) juce::jlimit (1.0f, 300.0f, punchTime) / 1000.0;
        constants.punchDecay = (float) std::exp (-1.0 / (tau * sr));
    }

    if (! juce::exactlyEqual (glide, constants.glide))
    {
        constants.glide = glide;
        const float tauMs = glide * glide * 300.0f;
        const double g = tauMs < 0.1f ? 1.0 : 1.0 - std::exp (-1.0 / (tauMs * 0.001 * sr));
        constants.glideKeep = 1.0 - g;
    }

    // Glide as the distance to the target shrinking by (1 - g) each sample:
    // the same curve as f += (target - f)·g, with one multiply on the chain
    // that every later sample waits for. The phase step is
    // (1 + 2·punch·p) · f · bend / sr.
    punchDecay = constants.punchDecay;
    glideKeep = constants.glideKeep;
    glideOffset = currentFreq - targetFreq;
    cyclesPerHz = bendFactor() / sr;
    twicePunch = 2.0 * punch;
    harmHalf = harm * 0.5f;
    return true;
}

// Punch spent, glide arrived and the envelope holding its sustain level:
// nothing of the note changes from sample to sample but the phase, whose step
// is constant.
bool VoroVoice::isSteady() const noexcept
{
    return juce::exactlyEqual (punchEnv, 0.0f) && juce::exactlyEqual (glideOffset, 0.0) && adsr.isSustaining();
}

void VoroVoice::steadyStretch (double* phases, float* envelope, int n) noexcept
{
    // The phases form a ramp rather than a running sum.
    const double step = targetFreq * cyclesPerHz;
    for (int j = 0; j < n; ++j)
        phases[j] = phase + step * (double) (j + 1);

    phase = phases[n - 1] - std::floor (phases[n - 1]);

    const float level = adsr.step().offset;   // a constant stage
    std::fill (envelope, envelope + n, level);
    adsr.setLevel (level);
}

VoiceLanes::Lane VoroVoice::toLane() noexcept
{
    return { punchEnv, glideOffset, phase, &adsr, punchDecay, glideKeep, targetFreq, cyclesPerHz, twicePunch };
}

void VoroVoice::fromLane (const VoiceLanes::Lane& lane) noexcept
{
    punchEnv = lane.punchEnv;
    glideOffset = lane.glideOffset;
    phase = lane.phase;
}

void VoroVoice::finishStretch (const double* phases, float* envelope, int n, float* left, float* right) noexcept
{
    // Once 1 + 2·punch·p rounds to 1 for any punch, and f + offset to f,
    // neither changes the sound again: end them exactly.
    if (punchEnv <= spentPunch)
        punchEnv = 0.0f;
    if (juce::exactlyEqual (targetFreq + glideOffset, targetFreq))
        glideOffset = 0.0;

    if (gainRamp.length > 0)
        rampGain (envelope, n);

    addPartials (phases, envelope, velocityGain, n, harmHalf, left, right);
}

// Per 64-sample stretch: the recurrences of the voices that move (punch,
// glide, phase, envelope) side by side, the steady voices' phase ramps, then
// each voice's two partials, which the compiler vectorises.
void VoroVoice::renderNotes (VoroVoice* const* voices, int count, float* left, float* right, int numSamples) noexcept
{
    if (count == 0)
        return;

    double phases[VoiceLanes::width][stretch];
    float envelope[VoiceLanes::width][stretch];
    VoiceLanes::Lane lanes[VoiceLanes::width];
    VoroVoice* order[VoiceLanes::width];   // the moving voices first, in lane order

    for (int pos = 0; pos < numSamples; pos += stretch)
    {
        const int n = std::min (stretch, numSamples - pos);

        int numMoving = 0, numSteady = 0;
        for (int i = 0; i < count; ++i)
        {
            if (voices[i]->isSteady())
            {
                ++numSteady;
                order[count - numSteady] = voices[i];
            }
            else
            {
                lanes[numMoving] = voices[i]->toLane();
                order[numMoving++] = voices[i];
            }
        }

        if (numMoving > 0)
        {
            VoiceLanes::step (lanes, numMoving, n, phases, envelope);
            for (int l = 0; l < numMoving; ++l)
                order[l]->fromLane (lanes[l]);
        }

        for (int i = numMoving; i < count; ++i)
            order[i]->steadyStretch (phases[i], envelope[i], n);

        for (int i = 0; i < count; ++i)
            order[i]->finishStretch (phases[i], envelope[i], n, left + pos, right != nullptr ? right + pos : nullptr);
    }

    for (int i = 0; i < count; ++i)
        voices[i]->currentFreq = voices[i]->targetFreq + voices[i]->glideOffset;
}
