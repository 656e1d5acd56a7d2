/*
 * Renders the instrument's sound in two passes over a block. First up to eight voices add their
 * two sine partials into the cleared buffer, then the sum runs through a biased tanh shaper and
 * the volume gain, both with smoothed settings. Voices and output stage read the parameters
 * straight from the source processor, so a knob moved there is heard from the next render call.
 * The synth subclass flags a voice about to be taken from a sounding note, and the voice's stop
 * routine uses that flag to fade the old note instead of cutting it. Preparing for a rate resets
 * the shaper's memory and both ramps.
 */
#include "ReferenceEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct ReferenceSound : juce::SynthesiserSound
{
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

float load (VoroProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

struct ReferenceVoice : juce::SynthesiserVoice
{
    explicit ReferenceVoice (VoroProcessor& p) : source (p) {}

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }

    juce::ADSR::Parameters envelope() const
    {
        return { load (source, "attack"), load (source, "decay"), load (source, "sustain"), load (source, "release") };
    }

    void startNote (int note, float velocity, juce::SynthesiserSound*, int wheel) override
    {
        // Velocity scales only 70 % of the level: 0 gives 0.3, 0.5 gives 0.65 and 1 gives 1.
        velocityGain = 0.7f * velocity + 0.3f;
        // The wheel spans two semitones each way around its centre: 0 gives -2, 8192 gives 0, and
        // 16383 just under +2.
        bendSemitones = (wheel - 8192) / 8192.0 * 2.0;
        const double f = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        // A voice's first note has no earlier pitch to glide from. Later ones start at the
        // frequency this voice last had, unless the glide is practically off.
        if (currentFreq <= 0.0 || load (source, "glide") < 0.0001f)
            currentFreq = f;
        targetFreq = f;
        phase = 0.0;
        punchEnv = 1.0f;
        released = false;
        // The envelope gets its times before noteOn(), which starts the attack with them.
        adsr.setParameters (envelope());
        adsr.noteOn();
    }

    void stopNote (float, bool allowTailOff) override
    {
        if (allowTailOff)
        {
            adsr.noteOff();
            released = true;
            return;
        }

        // Stolen: the note goes on at the pitch of its next sample and fades
        // out over 2 ms as (1 + cos(pi k / N)) / 2, k = 1 .. N.
        fadeLength = stolen ? std::max (1, (int) std::lround (0.002 * getSampleRate())) : 0;
        fadeDone = 0;
        fadePhase = phase;
        // The pitch is frozen here for the whole fade, because the next note overwrites punch,
        // frequency and bend while the fade still sounds.
        fadeStep = (1.0 + 2.0 * load (source, "punch") * punchEnv) * currentFreq
                 * (std::pow (2.0, bendSemitones / 12.0) / getSampleRate());
        // Starting from the last envelope value that was heard makes the fade join the old note
        // without a step.
        fadeLevel = lastE;
        fadeGain = velocityGain;
        stolen = false;

        lastE = 0.0f;
        adsr.reset();
        clearCurrentNote();
    }

    void pitchWheelMoved (int wheel) override { bendSemitones = (wheel - 8192) / 8192.0 * 2.0; }
    void controllerMoved (int, int) override {}

    void renderNextBlock (juce::AudioBuffer<float>& out, int start, int num) override
    {
        // The fade has its own phase, level and gain, so it mixes under the new note that has
        // already taken over this voice.
        for (int i = start; i < start + num && fadeDone < fadeLength; ++i)
        {
            fadePhase += fadeStep;
            if (fadePhase >= 1.0)
                fadePhase -= std::floor (fadePhase);
            ++fadeDone;
            // At 48 kHz the fade lasts 96 samples: k = 48 gives half the level, k = 96 exactly
            // zero.
            const float e = fadeLevel * (float) (0.5 * (1.0 + std::cos (pi * fadeDone / fadeLength)));
            const float s = ((float) std::sin (4.0 * pi * fadePhase) * load (source, "harm") * 0.5f
                             + (float) std::sin (2.0 * pi * fadePhase)) * e * fadeGain;
            out.addSample (0, i, s);
            if (out.getNumChannels() >= 2)
                out.addSample (1, i, s);
        }

        if (! adsr.isActive())
        {
            if (fadeDone >= fadeLength)
                clearCurrentNote();   // a voice is free once its note and any fade have ended
            return;
        }
        // Held notes follow the knobs. After the release starts they must not, since
        // setParameters() would replace the release rate that noteOff() worked out from the
        // current level.
        if (! released)
            adsr.setParameters (envelope());

        const float punch = load (source, "punch");
        const float harm = load (source, "harm");
        const float glide = load (source, "glide");
        const double sr = getSampleRate();

        // The time constant in milliseconds grows with the square of the knob: 0.5 gives 75 ms, 1
        // gives 300 ms. Below 0.1 ms the pitch jumps at once (g = 1).
        const float tau = glide * glide * 300.0f;
        const double g = tau < 0.1f ? 1.0 : 1.0 - std::exp (-1.0 / (tau * 0.001 * sr));
        // The punch decays with a 15 ms time constant, to 1/e after 720 samples at 48 kHz.
        const float w = (float) std::exp (-1.0 / (0.015 * sr));
        const double b = std::pow (2.0, bendSemitones / 12.0);

        for (int i = start; i < start + num; ++i)
        {
            const float p = punchEnv;
            punchEnv = punchEnv * w;
            currentFreq = currentFreq + (targetFreq - currentFreq) * g;
            // At full punch a note starts at three times its pitch and falls towards it. The old
            // value p is used, so the first sample gets the full punch of 1.
            phase = phase + (1.0 + 2.0 * punch * p) * currentFreq * b / sr;
            if (phase >= 1.0)
                phase -= 1.0;
            const float e = adsr.getNextSample();
            lastE = e;
            const float s = ((float) std::sin (4.0 * pi * phase) * harm * 0.5f + (float) std::sin (2.0 * pi * phase)) * e * velocityGain;
            out.addSample (0, i, s);
            if (out.getNumChannels() >= 2)
                out.addSample (1, i, s);
        }

        if (! adsr.isActive() && fadeDone >= fadeLength)
            clearCurrentNote();
    }

    VoroProcessor& source;
    juce::ADSR adsr;
    float velocityGain = 1.0f, punchEnv = 0.0f;
    double bendSemitones = 0.0, currentFreq = 0.0, targetFreq = 440.0, phase = 0.0;
    bool released = false;

    // The envelope value of the latest sample, kept for stopNote() to fade from.
    float lastE = 0.0f;
    // Set by ReferenceSynth just before the voice is taken, and cleared by stopNote().
    bool stolen = false;
    double fadePhase = 0.0, fadeStep = 0.0;
    float fadeLevel = 0.0f, fadeGain = 0.0f;
    int fadeDone = 0, fadeLength = 0;
};

// Marks a voice that is taken while it still sounds, so that it fades.
struct ReferenceSynth : juce::Synthesiser
{
    // An active voice returned here is being stolen. The flag has to be set now, because the base
    // class stops the old note before it starts the new one. The cast holds because only
    // ReferenceVoice objects are added.
    juce::SynthesiserVoice* findFreeVoice (juce::SynthesiserSound* sound, int channel, int note, bool steal) const override
    {
        auto* voice = juce::Synthesiser::findFreeVoice (sound, channel, note, steal);
        if (voice != nullptr && voice->isVoiceActive())
            static_cast<ReferenceVoice*> (voice)->stolen = true;
        return voice;
    }
};
} // namespace

ReferenceEngine::ReferenceEngine (VoroProcessor& s) : source (s), synth (std::make_unique<ReferenceSynth>())
{
    synth->addSound (new ReferenceSound());
    for (int i = 0; i < 8; ++i)
        synth->addVoice (new ReferenceVoice (source));
    synth->setNoteStealingEnabled (true);
    prepare (44100.0);
}

void ReferenceEngine::prepare (double sampleRate)
{
    // This reaches the voices but not their ADSR members, which need the rate separately.
    synth->setCurrentPlaybackSampleRate (sampleRate);
    for (int i = 0; i < synth->getNumVoices(); ++i)
        static_cast<ReferenceVoice*> (synth->getVoice (i))->adsr.setSampleRate (sampleRate);

    // The bias is the float 0.3 widened, which differs slightly from the double 0.3.
    const double b = (double) 0.3f;
    for (int c = 0; c < 2; ++c)
    {
        // The memory holds what a silent input would leave, so silence after prepare() gives
        // exactly zero from the first sample.
        prevX[c] = b;
        prevF[c] = std::log (std::cosh (b));
    }
    drive.reset (sampleRate, 0.02);
    gain.reset (sampleRate, 0.02);
}

void ReferenceEngine::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // As on the plug-in's audio thread: without it the decayed punch sticks
    // at a subnormal value and every later multiply takes the slow path.
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    buffer.clear();
    synth->renderNextBlock (buffer, midi, 0, n);

    const double b = (double) 0.3f;
    drive.setTargetValue (1.0f + 23.0f * load (source, "drive"));
    for (int i = 0; i < n; ++i)
    {
        const float k = drive.getNextValue();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const int c = ch == 0 ? 0 : 1;
            const double x = (double) buffer.getSample (ch, i) * (double) k + b;
            const double F = std::log (std::cosh (x));
            // ln cosh is the antiderivative of tanh, so the quotient is the mean of tanh between
            // the last input and this one. For nearly equal inputs it would approach 0 / 0, so
            // tanh of their midpoint stands in.
            const double y = std::abs (x - prevX[c]) < 1e-6 ? std::tanh ((prevX[c] + x) * 0.5)
                                                            : (F - prevF[c]) / (x - prevX[c]);
            // Subtracting tanh(b) brings silence back to zero, and dividing by tanh(k) makes up
            // the level at low drive: about 1.313 at k = 1, nearly 1 at k = 24.
            buffer.setSample (ch, i, (float) (1.0 / std::tanh (k)) * (float) (y - std::tanh (b)));
            prevX[c] = x;
            prevF[c] = F;
        }
    }

    gain.setTargetValue (juce::Decibels::decibelsToGain (load (source, "volume")));
    for (int i = 0; i < n; ++i)
    {
        const float gv = gain.getNextValue();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, buffer.getSample (ch, i) * gv);
    }
}
