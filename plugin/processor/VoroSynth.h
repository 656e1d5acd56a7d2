#pragma once

#include "dsp/HeldKeys.h"
#include "VoroVoice.h"

#include <array>
#include <atomic>

// The synthesiser with the play modes of the "mode" parameter. Poly is the
// framework's own voice allocation, with one change: a stolen voice fades its
// old note out instead of cutting it. Mono and Legato play one voice from a
// stack of held keys, last note priority:
// - Mono: every new note takes the voice over at once, gliding from the pitch
//   that sounds; the envelope climbs its attack from its present level, the
//   punch starts again, the phase runs on.
// - Legato: a note that overlaps a held one only glides; a note after all keys
//   were up starts at its own pitch with envelope and punch restarted.
// In both, letting go of the sounding key returns to the most recent held key,
// gliding, without restarting anything; letting go of the last one releases.
// A change of mode lets every sounding note go with its tail.
class VoroSynth : public juce::Synthesiser
{
public:
    enum class Mode { poly, mono, legato };

    // `modeValue`: the live value of the "mode" parameter (the choice index).
    explicit VoroSynth (std::atomic<float>& modeValue);

    // The mode that notes are played in; it follows the parameter at the next
    // MIDI event or rendered stretch.
    Mode getMode() const noexcept { return mode; }

    // Nothing to render until MIDI arrives: no voice holds a note and the mode
    // parameter has not moved since it was last followed. Asked without the
    // lock, from the thread that renders.
    bool isAtRest() const noexcept;

    // The mode parameter has not moved since it was last followed.
    bool modeSettled() const noexcept
    {
        return juce::exactlyEqual (modeValue.load (std::memory_order_relaxed), modeValueSeen);
    }

    // Every voice stops at once and forgets what it carried from note to note
    // (pitch, phase, punch, pedals, held keys): after a block that went wrong,
    // the next note starts from nothing.
    void silence();

    // A message outside a block's MIDI (the on-screen keyboard's), handled
    // at once under the synthesiser's lock, as renderNextBlock handles its own.
    void handleMessageNow (const juce::MidiMessage& message)
    {
        const juce::ScopedLock sl (lock);
        handleMidiEvent (message);
    }

    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;
    void noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff) override;
    void allNotesOff (int midiChannel, bool allowTailOff) override;
    void handleSustainPedal (int midiChannel, bool isDown) override;
    void handleSostenutoPedal (int midiChannel, bool isDown) override;

protected:
    void handleMidiEvent (const juce::MidiMessage&) override;
    void renderVoices (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    using juce::Synthesiser::renderVoices;
    juce::SynthesiserVoice* findFreeVoice (juce::SynthesiserSound*, int midiChannel, int midiNoteNumber,
                                           bool stealIfNoneAvailable) const override;

private:
    static Mode modeOf (float parameterValue) noexcept;
    void followMode();
    // The voices' key and pedal holds and the stack of held keys are
    // forgotten: no note held before can stick.
    void forgetHolds();
    VoroVoice* soloVoice() const;
    void play (const HeldKeys::Key&, VoroVoice::Handover);
    void followKeys (const HeldKeys::Key& topBefore, bool allowTailOff);

    std::atomic<float>& modeValue;
    float modeValueSeen = 0.0f;
    Mode mode = Mode::poly;
    HeldKeys keys;
    std::array<bool, 16> sustainDown {};
    bool nextNoteAtOwnPitch = true;
};
