#pragma once

#include "PluginProcessor.h"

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
    explicit VoroVoice (VoiceParams& params);
    ~VoroVoice() override;

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    static double noteFrequency (int midiNoteNumber) noexcept;
    static double bendFromWheel (int wheelValue) noexcept;

    VoiceParams* params;
    juce::ADSR adsr;
    float velocityGain = 1.0f;
    float punchEnv = 0.0f;
    double bendSemitones = 0.0;
    double currentFreq = 0.0;
    double targetFreq = 440.0;
    double phase = 0.0;

private:
    juce::ADSR::Parameters envelopeParameters() const noexcept;
    static constexpr int stretch = 64;
    void addPartials (const double* phases, const float* envelope, int n, float harmHalf,
                      float* left, float* right) const noexcept;

    void fillEnvelope (float* envelope, int n) noexcept;

    // Below this the punch term 2·punch·p no longer moves 1 + 2·punch·p off 1.
    static constexpr float spentPunch = 0x1p-56f;

    // Set by a note-off with tail: from then on the envelope falls from its
    // note-off level over the release time, untouched by knob moves.
    bool released = false;

    // The envelope sits in its sustain stage at heldLevel.
    bool envelopeHeld = false;
    float heldLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoroVoice)
};
