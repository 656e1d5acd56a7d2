/*
 * Turns a MIDI file on disk into a Performance through a chain of checks, each with its own
 * failure message. The bytes are read whole before they are parsed, so a read error is told apart
 * from a damaged file. The caller's result is replaced only once parsing has succeeded; a piece
 * without notes still fails after that.
 */
#include "MidiFileInput.h"

namespace
{
bool startsLikeMidiFile (const juce::MemoryBlock& data)
{
    if (data.getSize() < 4)
        return false;

    const auto magic = juce::String::fromUTF8 (static_cast<const char*> (data.getData()), 4);
    return magic == "MThd" || magic == "RIFF";   // RIFF: an RMID wrapper
}
} // namespace

juce::Result MidiFileInput::load (const juce::File& file, Performance& result)
{
    const auto path = file.getFullPathName();

    if (file.isDirectory())
        return juce::Result::fail ("the MIDI file " + path + " is a folder");

    if (! file.existsAsFile())
        return juce::Result::fail ("there is no MIDI file at " + path);

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return juce::Result::fail ("cannot read the MIDI file " + path + ": " + in.getStatus().getErrorMessage());

    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data);

    if (in.getStatus().failed())
        return juce::Result::fail ("cannot read the MIDI file " + path + ": " + in.getStatus().getErrorMessage());

    if (! startsLikeMidiFile (data))
        return juce::Result::fail (path + " is not a Standard MIDI File");

    juce::MidiFile midi;
    juce::MemoryInputStream memory (data, false);

    // With false the reader adds no note-offs of its own; releaseHeldNotesAtEnd closes open notes
    // below.
    if (! midi.readFrom (memory, false))
        return juce::Result::fail ("the MIDI file " + path + " is damaged or truncated");

    // Needs the tempo events, which are meta events and are dropped from the merged copy below.
    midi.convertTimestampTicksToSeconds();

    result = {};
    // Taken from the full tracks, so a late end-of-track event still counts towards the length.
    result.lengthSeconds = juce::jmax (0.0, midi.getLastTimestamp());

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence channelEvents;

        for (const auto* holder : *midi.getTrack (t))
            if (! holder->message.isMetaEvent() && ! holder->message.isSysEx())
                channelEvents.addEvent (holder->message);

        result.events.addSequence (channelEvents, 0.0);
    }

    result.events.sort();

    if (result.countNotes() == 0)
        return juce::Result::fail ("the MIDI file " + path + " holds no notes");

    result.releaseHeldNotesAtEnd();
    return juce::Result::ok();
}
