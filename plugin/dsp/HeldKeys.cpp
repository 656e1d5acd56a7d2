/*
 * Keeps the held keys packed at the front of the array in the order they were pressed. Presses
 * append, releases and pedal lifts clear the flags that hold a key, and a key leaves once none is
 * set. Removal preserves the order, so top() falls back to the latest key still held.
 */
#include "HeldKeys.h"

int HeldKeys::find (int note, int channel) const noexcept
{
    for (int i = 0; i < count; ++i)
        if (keys[(std::size_t) i].note == note && keys[(std::size_t) i].channel == channel)
            return i;

    return -1;
}

void HeldKeys::removeAt (int index) noexcept
{
    for (int i = index; i < count - 1; ++i)
        keys[(std::size_t) i] = keys[(std::size_t) i + 1];

    --count;
}

void HeldKeys::forgetUnheld() noexcept
{
    // Compacts in place: kept never passes i, so no key is overwritten before it is read. With the
    // middle one of three keys unheld, the third moves to index 1 and count becomes 2.
    int kept = 0;

    for (int i = 0; i < count; ++i)
        if (keys[(std::size_t) i].isHeld())
            keys[(std::size_t) kept++] = keys[(std::size_t) i];

    count = kept;
}

void HeldKeys::press (int note, int channel, float velocity) noexcept
{
    // Removing the earlier entry keeps each note and channel pair unique and already frees a
    // place, so the oldest key is dropped only for a new pair.
    if (const auto i = find (note, channel); i >= 0)
        removeAt (i);
    else if (count == capacity)
        removeAt (0);

    keys[(std::size_t) count++] = { note, channel, velocity, true, false, false };
}

void HeldKeys::release (int note, int channel, bool sustainPedalDown) noexcept
{
    const auto i = find (note, channel);
    if (i < 0)
        return;

    auto& key = keys[(std::size_t) i];
    key.down = false;
    key.sustained = sustainPedalDown;

    if (! key.isHeld())
        removeAt (i);
}

void HeldKeys::sustainPedalUp (int channel) noexcept
{
    for (int i = 0; i < count; ++i)
        if (keys[(std::size_t) i].channel == channel)
            keys[(std::size_t) i].sustained = false;

    forgetUnheld();
}

void HeldKeys::sostenutoPedalDown (int channel) noexcept
{
    for (int i = 0; i < count; ++i)
        if (keys[(std::size_t) i].channel == channel && keys[(std::size_t) i].down)
            keys[(std::size_t) i].sostenuto = true;
}

void HeldKeys::sostenutoPedalUp (int channel) noexcept
{
    for (int i = 0; i < count; ++i)
        if (keys[(std::size_t) i].channel == channel)
            keys[(std::size_t) i].sostenuto = false;

    forgetUnheld();
}
