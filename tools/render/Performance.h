#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// What the plug-in is to play: channel messages with time stamps in seconds,
// in time order, and the length of the piece (the end of its last track),
// also in seconds. Notes still held at the end are released there.
struct Performance
{
    juce::MidiMessageSequence events;
    double lengthSeconds = 0.0;

    // Adds note-offs for notes still on, and lifts pedals still down, at the
    // end of the piece, as a host does when playback stops.
    void releaseHeldNotesAtEnd();

    int countNotes() const;
};
