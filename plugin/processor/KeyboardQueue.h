#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <bitset>

// Notes played on the editor's keyboard (or by a host's own thread) on their
// way to the audio thread, and the keys that sound on their way back to the
// editor. The audio thread neither waits nor allocates for either: it takes
// the notes from a queue of fixed size without a lock, and publishes the keys
// held as 128 bits in atomics, which the editor reads on its own timer.
class KeyboardQueue
{
public:
    // From any thread but the audio thread. A note that finds the queue full
    // is dropped (false), never waited for.
    bool noteOn (int midiChannel, int midiNoteNumber, float velocity);
    bool noteOff (int midiChannel, int midiNoteNumber, float velocity);
    bool allNotesOff (int midiChannel);

    // Audio thread: hands each queued message to `use`, oldest first.
    template <typename Use>
    void drain (Use&& use) noexcept
    {
        const auto scope = fifo.read (fifo.getNumReady());
        scope.forEach ([&] (int index) { use (messages[(size_t) index].toMessage()); });
    }

    bool hasPending() const noexcept { return fifo.getNumReady() > 0; }

    // Audio thread: follows the keys down in a message's bytes (note-ons and
    // -offs of any channel, and all-notes-off), publishing what changed.
    void follow (const juce::uint8* bytes, int size) noexcept;

    // Any thread: the keys held, as the audio thread last published them.
    std::bitset<128> keysDown() const noexcept;

    static constexpr int capacity = 256;

private:
    // A note message in a few bytes: the queue never holds a MidiMessage,
    // whose copy could allocate.
    struct Queued
    {
        juce::uint8 bytes[3] {};
        juce::MidiMessage toMessage() const noexcept { return juce::MidiMessage (bytes[0], bytes[1], bytes[2]); }
    };

    bool push (juce::uint8 status, juce::uint8 data1, juce::uint8 data2);

    juce::AbstractFifo fifo { capacity };
    std::array<Queued, capacity> messages;
    juce::SpinLock writers;   // several writing threads take turns; the reader never takes it

    std::array<std::atomic<juce::uint32>, 4> down {};
};
