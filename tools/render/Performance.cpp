/*
 * Closes a piece by replaying its events into a record of what is still down, then adding the
 * releases at lengthSeconds, which must be set beforehand.
 */
#include "Performance.h"

#include <array>
#include <set>
#include <utility>

void Performance::releaseHeldNotesAtEnd()
{
    // A set, so a note struck twice without a release gets one note-off.
    std::set<std::pair<int, int>> held;   // (channel, note)
    // Indexed by MIDI channel, 1 to 16; slot 0 is unused.
    std::array<bool, 17> sustainDown {};
    std::array<bool, 17> sostenutoDown {};

    for (const auto* holder : events)
    {
        const auto& m = holder->message;
        const auto channel = m.getChannel();

        // JUCE treats a note-on with velocity 0 as a note-off, so it releases the note here and is
        // left out of countNotes.
        if (m.isNoteOn())
            held.insert ({ channel, m.getNoteNumber() });
        else if (m.isNoteOff())
            held.erase ({ channel, m.getNoteNumber() });
        else if (m.isSustainPedalOn() || m.isSustainPedalOff())
            sustainDown[(size_t) channel] = m.isSustainPedalOn();
        else if (m.isSostenutoPedalOn() || m.isSostenutoPedalOff())
            sostenutoDown[(size_t) channel] = m.isSostenutoPedalOn();
    }

    for (int channel = 1; channel <= 16; ++channel)
    {
        // Controller 64 is the sustain pedal and 66 the sostenuto; a value of 0 lifts them.
        if (sustainDown[(size_t) channel])
            events.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0).withTimeStamp (lengthSeconds));
        if (sostenutoDown[(size_t) channel])
            events.addEvent (juce::MidiMessage::controllerEvent (channel, 66, 0).withTimeStamp (lengthSeconds));
    }

    for (const auto& [channel, note] : held)
        events.addEvent (juce::MidiMessage::noteOff (channel, note).withTimeStamp (lengthSeconds));
}

int Performance::countNotes() const
{
    int notes = 0;
    for (const auto* holder : events)
        if (holder->message.isNoteOn())
            ++notes;
    return notes;
}
