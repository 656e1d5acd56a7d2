#include "VoroSynth.h"

#include <typeinfo>

VoroSynth::VoroSynth (std::atomic<float>& m) : modeValue (m)
{
    modeValueSeen = modeValue.load (std::memory_order_relaxed);
    mode = modeOf (modeValueSeen);
}

VoroSynth::Mode VoroSynth::modeOf (float value) noexcept
{
    // A value that is not a finite number plays as the default, Poly.
    return std::isfinite (value) ? (Mode) juce::jlimit (0, 2, juce::roundToInt (value)) : Mode::poly;
}

VoroVoice* VoroSynth::soloVoice() const
{
    return dynamic_cast<VoroVoice*> (voices.getFirst());
}

// On a change of mode every note still held lets go with its tail, and the
// held keys and the voices' key and pedal holds are forgotten, so no note of
// the old mode can stick.
void VoroSynth::followMode()
{
    // Asked at every event and rendered stretch: one load and compare while
    // the parameter stays put.
    const auto value = modeValue.load (std::memory_order_relaxed);
    if (juce::exactlyEqual (value, modeValueSeen))
        return;

    modeValueSeen = value;
    const auto wanted = modeOf (value);
    if (wanted == mode)
        return;

    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
        if (voice->isVoiceActive() && ! voice->isPlayingButReleased())
            stopVoice (voice, 1.0f, true);

    forgetHolds();
    mode = wanted;
}

void VoroSynth::forgetHolds()
{
    for (auto* voice : voices)
    {
        voice->setKeyDown (false);
        voice->setSustainPedalDown (false);
        voice->setSostenutoPedalDown (false);
    }

    keys.clear();
    nextNoteAtOwnPitch = true;
}

void VoroSynth::silence()
{
    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
    {
        if (voice->isVoiceActive())
            stopVoice (voice, 0.0f, false);

        if (auto* v = dynamic_cast<VoroVoice*> (voice))
            v->forget();
    }

    forgetHolds();
    sustainDown.fill (false);
}

bool VoroSynth::isAtRest() const noexcept
{
    if (! modeSettled())
        return false;

    for (auto* voice : voices)
        if (voice->getCurrentlyPlayingNote() >= 0)
            return false;

    return true;
}

void VoroSynth::handleMidiEvent (const juce::MidiMessage& m)
{
    followMode();
    juce::Synthesiser::handleMidiEvent (m);
}

void VoroSynth::renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    followMode();

    // A free voice has nothing to play: it frees itself only once its
    // envelope and any fade have ended. The others render together, eight at
    // a time.
    VoroVoice* playing[VoiceLanes::width];
    int count = 0;

    auto renderPlaying = [&]
    {
        VoroVoice::renderVoices (playing, count, buffer, startSample, numSamples);
        count = 0;
    };

    for (auto* voice : voices)
    {
        if (voice->getCurrentlyPlayingNote() < 0)
            continue;

        // The type compared exactly costs less than a dynamic_cast on every
        // rendered stretch; a voice of any other type renders on its own.
        if (typeid (*voice) == typeid (VoroVoice))
            playing[count++] = static_cast<VoroVoice*> (voice);
        else
            voice->renderNextBlock (buffer, startSample, numSamples);

        if (count == VoiceLanes::width)
            renderPlaying();
    }

    renderPlaying();
}

juce::SynthesiserVoice* VoroSynth::findFreeVoice (juce::SynthesiserSound* sound, int midiChannel, int midiNoteNumber,
                                                  bool stealIfNoneAvailable) const
{
    auto* voice = juce::Synthesiser::findFreeVoice (sound, midiChannel, midiNoteNumber, stealIfNoneAvailable);

    // A voice that still sounds is being stolen: its note fades out under the new one.
    if (voice != nullptr && voice->isVoiceActive())
        if (auto* v = dynamic_cast<VoroVoice*> (voice))
            v->setHandover (VoroVoice::Handover::fadeOut);

    return voice;
}

// The solo voice takes the key; startVoice keeps the framework's record of
// the voice's note, channel and key in step.
void VoroSynth::play (const HeldKeys::Key& key, VoroVoice::Handover how)
{
    auto* voice = soloVoice();
    if (voice == nullptr || sounds.isEmpty())
        return;

    voice->setHandover (how);
    startVoice (voice, sounds.getFirst().get(), key.channel, key.note, key.velocity);
}

// After keys were let go: the voice returns to the key now on top, or, with
// none held, releases.
void VoroSynth::followKeys (const HeldKeys::Key& topBefore, bool allowTailOff)
{
    auto* voice = soloVoice();
    if (voice == nullptr)
        return;

    if (keys.isEmpty())
    {
        if (voice->isVoiceActive() && voice->isKeyDown())
        {
            voice->setKeyDown (false);
            stopVoice (voice, 1.0f, allowTailOff);
        }
    }
    else if (! keys.top().isSameKey (topBefore))
    {
        play (keys.top(), VoroVoice::Handover::slide);
    }
}

void VoroSynth::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    if (mode == Mode::poly)
    {
        juce::Synthesiser::noteOn (midiChannel, midiNoteNumber, velocity);
        return;
    }

    const juce::ScopedLock sl (lock);

    // The sustain pedal counts as holding: a note under a pedal-held one overlaps it.
    const bool overlaps = ! keys.isEmpty();
    keys.press (midiNoteNumber, midiChannel, velocity);

    using Handover = VoroVoice::Handover;
    if (mode == Mode::legato)
        play (keys.top(), overlaps ? Handover::slide : Handover::retriggerAtOwnPitch);
    else
        play (keys.top(), nextNoteAtOwnPitch ? Handover::retriggerAtOwnPitch : Handover::retrigger);

    nextNoteAtOwnPitch = false;
}

void VoroSynth::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    if (mode == Mode::poly)
    {
        juce::Synthesiser::noteOff (midiChannel, midiNoteNumber, velocity, allowTailOff);
        return;
    }

    const juce::ScopedLock sl (lock);
    const auto before = keys.top();
    keys.release (midiNoteNumber, midiChannel, juce::isPositiveAndBelow (midiChannel - 1, 16) && sustainDown[(size_t) midiChannel - 1]);
    followKeys (before, allowTailOff);
}

void VoroSynth::allNotesOff (int midiChannel, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);

    // The framework lifts every channel's sustain pedal here.
    sustainDown.fill (false);

    if (mode == Mode::poly)
    {
        juce::Synthesiser::allNotesOff (midiChannel, allowTailOff);
        return;
    }

    // One voice plays every channel's keys: all of them end.
    keys.clear();

    if (auto* voice = soloVoice())
        voice->setKeyDown (false);

    juce::Synthesiser::allNotesOff (0, allowTailOff);
}

void VoroSynth::handleSustainPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);

    if (juce::isPositiveAndBelow (midiChannel - 1, 16))
        sustainDown[(size_t) midiChannel - 1] = isDown;

    // The framework keeps its own pedal state for the poly mode; it hears the
    // pedal in every mode so that the state is right after a change of mode.
    // In the solo modes a held voice has its key down, which the framework
    // leaves alone.
    juce::Synthesiser::handleSustainPedal (midiChannel, isDown);

    if (mode == Mode::poly || isDown)
        return;

    const auto before = keys.top();
    keys.sustainPedalUp (midiChannel);
    followKeys (before, true);
}

void VoroSynth::handleSostenutoPedal (int midiChannel, bool isDown)
{
    if (mode == Mode::poly)
    {
        juce::Synthesiser::handleSostenutoPedal (midiChannel, isDown);
        return;
    }

    const juce::ScopedLock sl (lock);

    if (isDown)
    {
        keys.sostenutoPedalDown (midiChannel);
        return;
    }

    const auto before = keys.top();
    keys.sostenutoPedalUp (midiChannel);
    followKeys (before, true);
}
