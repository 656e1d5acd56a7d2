#pragma once

#include "dsp/Envelope.h"
#include "dsp/VoiceLanes.h"
#include "VoiceParams.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <limits>

class VoiceBlock;

// The one sound every voice plays.
class VoroSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

// One note: a sine with an added second harmonic, a falling pitch punch,
// glide from the voice's previous pitch, pitch bend, ADSR and velocity.
class VoroVoice : public juce::SynthesiserVoice
{
public:
    // How the next startNote follows the note the voice is sounding. The
    // synthesiser gives a busy voice a new note with stopNote (without
    // tail-off) then startNote; it sets the handover just before, and
    // startNote puts it back to `fresh`.
    enum class Handover
    {
        fresh,                 // the old note stops dead; the new one starts at phase 0 from a silent envelope
        fadeOut,               // a steal: as fresh, while the old note fades out over fadeSeconds
        retrigger,             // one sound goes on: phase runs on, the attack climbs from the envelope's level,
                               // punch again, glide from the sounding pitch, velocity gain moves to the new note's
        retriggerAtOwnPitch,   // as retrigger, but the note starts at its own pitch
        slide                  // only the pitch moves: glide to the new note; envelope, punch and velocity gain go on
    };

    void setHandover (Handover h) noexcept { handover = h; }

    // A stolen note's fade-out, and a retrigger's move to a new velocity gain.
    static constexpr double fadeSeconds = 0.002;

    explicit VoroVoice (VoiceParams& params);
    ~VoroVoice() override;

    // A voice is made in a processor's VoiceBlock, beside the others, or on
    // the heap; either way `delete` gives its room back (VoiceBlock.cpp).
    static void* operator new (std::size_t size, VoiceBlock& block);
    static void* operator new (std::size_t size);
    static void operator delete (void* voice) noexcept;
    static void operator delete (void* voice, VoiceBlock& block) noexcept;

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    // renderNextBlock of `count` voices at once: their notes' recurrences are
    // stepped side by side (VoiceLanes), so several voices cost little more
    // than one. Each voice sounds exactly as it would rendered alone.
    static void renderVoices (VoroVoice* const* voices, int count, juce::AudioBuffer<float>& outputBuffer,
                              int startSample, int numSamples);

    // Back to the state of a voice that has never played: no glide memory,
    // phase 0, no punch, bend or fade. For a voice that is free.
    void forget() noexcept;

    static double noteFrequency (int midiNoteNumber) noexcept;
    // The wheel's position, −1 at the bottom, 0 at its centre (8192).
    static double wheelPosition (int wheelValue) noexcept;

    // How far the note sounds from its key: the wheel's position times the
    // bend range, plus the transposition and the fine tuning.
    double bendSemitones() const noexcept;

    VoiceParams* params;
    Envelope adsr;
    float velocityGain = 1.0f;
    float punchEnv = 0.0f;
    double wheel = 0.0;
    double currentFreq = 0.0;
    double targetFreq = 440.0;
    double phase = 0.0;

private:
    Envelope::Parameters envelopeParameters() const noexcept;
    static constexpr int stretch = VoiceLanes::stretch;
    static void addPartials (const double* phases, const float* envelope, float gain, int n, float harmHalf,
                             float* left, float* right) noexcept;

    static void renderNotes (VoroVoice* const* voices, int count, float* left, float* right, int numSamples) noexcept;
    bool beginNote() noexcept;
    double bendFactor() noexcept;   // 2^(bendSemitones() / 12), worked out when it moves
    bool isSteady() const noexcept;
    void steadyStretch (double* phases, float* envelope, int n) noexcept;
    VoiceLanes::Lane toLane() noexcept;
    void fromLane (const VoiceLanes::Lane&) noexcept;
    void finishStretch (const double* phases, float* envelope, int n, float* left, float* right) noexcept;

    void startFade() noexcept;
    void renderFade (float halfHarm, float* left, float* right, int numSamples) noexcept;
    void rampGain (float* envelope, int n) noexcept;
    int fadeLength() const noexcept;
    float currentGain() const noexcept;

    Handover handover = Handover::fresh;

    // What the per-call constants were last worked out from, and their values.
    struct Constants
    {
        double rate = 0.0, bendSemitones = std::numeric_limits<double>::quiet_NaN();
        float glide = std::numeric_limits<float>::quiet_NaN();
        float punchTime = std::numeric_limits<float>::quiet_NaN();
        float punchDecay = 0.0f;
        double glideKeep = 0.0, bend = 1.0;
    } constants;

    // For the rendering call under way: currentFreq − targetFreq, and the
    // constants of the recurrences (VoiceLanes::Lane) and of the partials.
    double glideOffset = 0.0;
    float punchDecay = 0.0f, harmHalf = 0.0f;
    double glideKeep = 0.0, cyclesPerHz = 0.0, twicePunch = 0.0;

    // A stolen note fading out under the new one: its oscillator runs on at
    // the pitch it had, its level falls along a raised cosine to zero.
    struct Fade
    {
        double phase = 0.0, step = 0.0;
        float level = 0.0f, gain = 0.0f;   // envelope level and velocity gain when it was stolen
        int done = 0, length = 0;          // length 0: no fade
    } fade;

    // After a retrigger at another velocity the gain moves linearly from the
    // old value to the new: the envelope is scaled by `from` / new gain at
    // first, by 1 at the end.
    struct GainRamp
    {
        float from = 1.0f;
        int done = 0, length = 0;          // length 0: no ramp
    } gainRamp;

    // Below this the punch term 2·punch·p no longer moves 1 + 2·punch·p off 1.
    static constexpr float spentPunch = 0x1p-56f;

    // Set by a note-off with tail: from then on the envelope falls from its
    // note-off level over the release time, untouched by knob moves.
    bool released = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoroVoice)
};
