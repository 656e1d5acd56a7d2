#pragma once

#include <array>
#include <cstddef>

// The keys that hold the one voice of the mono and legato modes, oldest
// first; the last one is the key that sounds (last-note priority). A key
// counts as held while it is down, after its release while the sustain pedal
// is down (until the pedal comes up), and while the sostenuto pedal, pressed
// when the key was down, stays down. A fixed array: nothing allocates.
class HeldKeys
{
public:
    struct Key
    {
        int note = -1;
        int channel = 0;
        float velocity = 0.0f;
        bool down = false, sustained = false, sostenuto = false;

        bool isHeld() const noexcept { return down || sustained || sostenuto; }
        bool isSameKey (const Key& other) const noexcept { return note == other.note && channel == other.channel; }
    };

    // A key pressed goes on top, also when it was held already. When every
    // place is taken the oldest key is forgotten.
    void press (int note, int channel, float velocity) noexcept;

    // A key let go stays held if the sustain pedal of its channel is down.
    void release (int note, int channel, bool sustainPedalDown) noexcept;

    void sustainPedalUp (int channel) noexcept;
    void sostenutoPedalDown (int channel) noexcept;
    void sostenutoPedalUp (int channel) noexcept;

    void clear() noexcept { count = 0; }

    bool isEmpty() const noexcept { return count == 0; }
    int size() const noexcept { return count; }

    // Key `index` counted from the oldest, 0 .. size() - 1.
    const Key& at (int index) const noexcept { return keys[(std::size_t) index]; }

    // The sounding key; a key with note -1 when none is held.
    Key top() const noexcept { return count > 0 ? keys[(std::size_t) count - 1] : Key {}; }

    static constexpr int capacity = 128;

private:
    int find (int note, int channel) const noexcept;
    void removeAt (int index) noexcept;
    void forgetUnheld() noexcept;

    std::array<Key, capacity> keys {};
    int count = 0;
};
