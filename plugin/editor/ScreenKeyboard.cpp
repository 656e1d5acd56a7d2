#include "ScreenKeyboard.h"

ScreenKeyboard::ScreenKeyboard (KeyboardQueue& q)
    : juce::MidiKeyboardComponent (keys, juce::MidiKeyboardComponent::horizontalKeyboard), queue (q)
{
    keys.addListener (&forwarder);

    // The component's own timer looks for changes made on other threads 20
    // times a second; here every change is made on the message thread and
    // repainted where it is made, so the window need not wake for it. (The
    // timer is a private base: a C-style cast reaches it.)
    ((juce::Timer&) static_cast<juce::MidiKeyboardComponent&> (*this)).stopTimer();
}

ScreenKeyboard::~ScreenKeyboard()
{
    keys.removeListener (&forwarder);
}

bool ScreenKeyboard::showKeysDown()
{
    const auto now = queue.keysDown();
    const auto changed = now ^ hostKeys;
    if (changed.none())
        return false;

    hostKeys = now;
    for (int note = 0; note < 128; ++note)
        if (changed[(size_t) note])
            repaintKey (note);
    return true;
}

bool ScreenKeyboard::isShownDown (int note) const
{
    return juce::isPositiveAndBelow (note, 128) && (hostKeys[(size_t) note] || keys.isNoteOnForChannels (0xffff, note));
}

void ScreenKeyboard::repaintKey (int note)
{
    if (note >= getRangeStart() && note <= getRangeEnd())
        repaint (getRectangleForKey (note).getSmallestIntegerContainer());
}

void ScreenKeyboard::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                    juce::Colour lineColour, juce::Colour textColour)
{
    juce::MidiKeyboardComponent::drawWhiteNote (note, g, area, isDown || hostKeys[(size_t) note], isOver, lineColour, textColour);
}

void ScreenKeyboard::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                    juce::Colour noteFillColour)
{
    juce::MidiKeyboardComponent::drawBlackNote (note, g, area, isDown || hostKeys[(size_t) note], isOver, noteFillColour);
}

void ScreenKeyboard::Forwarder::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    owner.queue.noteOn (channel, note, velocity);
    owner.repaintKey (note);
}

void ScreenKeyboard::Forwarder::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    owner.queue.noteOff (channel, note, velocity);
    owner.repaintKey (note);
}
