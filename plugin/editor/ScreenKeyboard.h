#pragma once

#include "processor/KeyboardQueue.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <bitset>

namespace detail
{
// The keys pressed on the screen, made before the keyboard that shows them.
struct ScreenKeys
{
    juce::MidiKeyboardState keys;
};
} // namespace detail

// The editor's on-screen keyboard. Keys clicked here go to the audio thread
// through the processor's KeyboardQueue (a full queue drops the note); keys
// the host holds are lit from what the audio thread publishes, read by the
// editor's timer. Nothing here is called from the audio thread, and it has no
// timer of its own: a key is repainted only when it changes.
class ScreenKeyboard : private detail::ScreenKeys, public juce::MidiKeyboardComponent
{
public:
    explicit ScreenKeyboard (KeyboardQueue& queue);
    ~ScreenKeyboard() override;

    // Lights the keys the host holds now, repainting those that changed;
    // true when any did.
    bool showKeysDown();

    // Whether a key is drawn down (clicked here, or held by the host).
    bool isShownDown (int midiNoteNumber) const;

private:
    void drawWhiteNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

    // Forwards the keys clicked here to the audio thread, and repaints them.
    struct Forwarder : juce::MidiKeyboardState::Listener
    {
        explicit Forwarder (ScreenKeyboard& k) : owner (k) {}
        void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
        void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
        ScreenKeyboard& owner;
    };

    void repaintKey (int note);

    KeyboardQueue& queue;
    Forwarder forwarder { *this };
    std::bitset<128> hostKeys;
};
