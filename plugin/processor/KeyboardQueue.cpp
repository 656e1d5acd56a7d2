/*
 * Carries notes to the audio thread as three-byte messages in a ring, and the held keys back as
 * bits in four atomic words. The note methods clamp their arguments into MIDI bytes and go through
 * push(), where writers take turns. On the way back, follow() updates the words and keysDown()
 * gathers them into one set.
 */
#include "KeyboardQueue.h"

bool KeyboardQueue::push (juce::uint8 status, juce::uint8 data1, juce::uint8 data2)
{
    const juce::SpinLock::ScopedLockType lock (writers);
    // Declared after the lock, so destroyed before it: the filled slot is published before another
    // writer can enter.
    auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;

    auto& slot = messages[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    slot.bytes[0] = status;
    slot.bytes[1] = data1;
    slot.bytes[2] = data2;
    return true;
}

namespace
{
juce::uint8 channelBits (int midiChannel) { return (juce::uint8) (juce::jlimit (1, 16, midiChannel) - 1); }
juce::uint8 noteBits (int note) { return (juce::uint8) juce::jlimit (0, 127, note); }
// 0.7 gives 88.9, so 89; values outside 0..1 end at 0 or 127.
juce::uint8 velocityBits (float velocity) { return (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f)); }
} // namespace

bool KeyboardQueue::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    // A note-on of velocity 0 would be a note-off: the quietest key is 1.
    return push ((juce::uint8) (0x90 | channelBits (midiChannel)), noteBits (midiNoteNumber),
                 (juce::uint8) juce::jmax (1, (int) velocityBits (velocity)));
}

bool KeyboardQueue::noteOff (int midiChannel, int midiNoteNumber, float velocity)
{
    return push ((juce::uint8) (0x80 | channelBits (midiChannel)), noteBits (midiNoteNumber), velocityBits (velocity));
}

bool KeyboardQueue::allNotesOff (int midiChannel)
{
    return push ((juce::uint8) (0xb0 | channelBits (midiChannel)), 123, 0);
}

void KeyboardQueue::follow (const juce::uint8* bytes, int size) noexcept
{
    if (size < 3)
        return;

    const auto kind = bytes[0] & 0xf0;
    if (kind == 0x90 || kind == 0x80)
    {
        const auto note = bytes[1] & 0x7f;
        // Note 60 is bit 28 of word 1.
        auto& word = down[(size_t) note / 32];
        const auto bit = 1u << (note % 32);
        // A separate load and store lose no update, as only the audio thread writes here.
        const auto before = word.load (std::memory_order_relaxed);
        const auto after = kind == 0x90 && bytes[2] > 0 ? before | bit : before & ~bit;
        if (after != before)
            word.store (after, std::memory_order_relaxed);
    }
    else if (kind == 0xb0 && (bytes[1] == 123 || bytes[1] == 120))
    {
        // The bits do not tell channels apart, so this releases the keys of all of them.
        for (auto& word : down)
            if (word.load (std::memory_order_relaxed) != 0)
                word.store (0, std::memory_order_relaxed);
    }
}

std::bitset<128> KeyboardQueue::keysDown() const noexcept
{
    std::bitset<128> keys;
    for (size_t w = 0; w < down.size(); ++w)
    {
        // Words are read one by one, so the set may span two updates.
        const auto bits = down[w].load (std::memory_order_relaxed);
        for (int b = 0; b < 32; ++b)
            if ((bits >> b) & 1u)
                keys.set (w * 32 + (size_t) b);
    }
    return keys;
}
