#pragma once

// A varied phrase that exercises every path of the engine: punch, glide,
// a chord past eight voices (stealing), pitch wheel, both pedals, note-offs
// with tails, and parameter moves between blocks.
#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace phrase
{
struct Event
{
    int sample;
    juce::MidiMessage message;
};

inline std::vector<Event> varied (double sampleRate)
{
    auto at = [sampleRate] (double seconds) { return (int) (seconds * sampleRate); };
    using M = juce::MidiMessage;
    return {
        { at (0.00), M::noteOn (1, 36, 1.0f) },
        { at (0.20), M::noteOn (1, 43, 0.6f) },           // glides from 36's voice? no: a new voice
        { at (0.35), M::noteOff (1, 36) },
        { at (0.40), M::pitchWheel (1, 12000) },
        { at (0.55), M::pitchWheel (1, 2000) },
        { at (0.60), M::noteOff (1, 43) },
        { at (0.70), M::controllerEvent (1, 64, 127) },
        { at (0.71), M::noteOn (1, 40, 0.9f) },
        { at (0.75), M::noteOff (1, 40) },
        { at (0.90), M::controllerEvent (1, 64, 0) },
        { at (1.00), M::noteOn (1, 24, 1.0f) },
        { at (1.00), M::noteOn (1, 31, 0.7f) },
        { at (1.00), M::noteOn (1, 36, 0.5f) },
        { at (1.01), M::noteOn (1, 40, 0.5f) },
        { at (1.02), M::noteOn (1, 43, 0.5f) },
        { at (1.03), M::noteOn (1, 48, 0.5f) },
        { at (1.04), M::noteOn (1, 52, 0.5f) },
        { at (1.05), M::noteOn (1, 55, 0.5f) },
        { at (1.06), M::noteOn (1, 60, 0.3f) },            // the ninth: steals
        { at (1.10), M::controllerEvent (1, 66, 127) },    // sostenuto
        { at (1.30), M::allNotesOff (1) },
        { at (1.35), M::controllerEvent (1, 66, 0) },
        { at (1.40), M::noteOn (2, 33, 1.0f) },
        { at (1.60), M::noteOn (2, 45, 1.0f) },
        { at (1.61), M::noteOff (2, 33) },
        { at (1.90), M::noteOff (2, 45) },
    };
}
} // namespace phrase
