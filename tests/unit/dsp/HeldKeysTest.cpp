/*
 * Tests the stack of held keys that decides which note sounds under last-note priority. Scripts of
 * key and pedal operations are replayed on a fresh stack, and the notes left are compared in
 * order, oldest first. A key is identified by note and channel together. The caller keeps the
 * sustain pedal's state and passes it with each release, while the stack itself remembers what the
 * sostenuto pedal holds.
 */
#include "dsp/HeldKeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// One step of a script. Pedal steps use only the channel and leave the note at 0.
struct Op
{
    enum Kind { press, release, sustainDown, sustainUp, sostenutoDown, sostenutoUp } kind;
    int note = 0, channel = 1;
};

// Plays the operations the way the synthesiser does (it tracks the sustain
// pedal per channel and tells the stack on release) and lists the notes held,
// oldest first.
std::vector<int> play (const std::vector<Op>& ops)
{
    HeldKeys keys;
    // Indexed directly by MIDI channel, 1 to 16; element 0 stays unused.
    bool sustain[17] {};

    for (const auto& op : ops)
    {
        switch (op.kind)
        {
            case Op::press:         keys.press (op.note, op.channel, 0.5f); break;
            // With the pedal down on this channel the key stays in the stack, marked as let go,
            // until sustainPedalUp() removes it.
            case Op::release:       keys.release (op.note, op.channel, sustain[op.channel]); break;
            case Op::sustainDown:   sustain[op.channel] = true; break;
            case Op::sustainUp:     sustain[op.channel] = false; keys.sustainPedalUp (op.channel); break;
            case Op::sostenutoDown: keys.sostenutoPedalDown (op.channel); break;
            case Op::sostenutoUp:   keys.sostenutoPedalUp (op.channel); break;
        }
    }

    std::vector<int> notes;
    for (int i = 0; i < keys.size(); ++i)
        notes.push_back (keys.at (i).note);
    return notes;
}

Op on (int note, int channel = 1) { return { Op::press, note, channel }; }
Op off (int note, int channel = 1) { return { Op::release, note, channel }; }
Op pedal (Op::Kind kind, int channel = 1) { return { kind, 0, channel }; }
} // namespace

TEST (HeldKeys, lastNotePriorityWithTheSustainAndSostenutoPedalsHolding)
{
    struct Case
    {
        const char* what;
        std::vector<Op> ops;
        std::vector<int> held;   // oldest first; the last one sounds
    };

    // Order follows the presses, not the releases: with the pedal down, 55 is let go before 48 and
    // the result is still 48, 55. Sostenuto holds only what was down when it was pressed, so 43
    // stays and the later 48 goes.
    const Case cases[] = {
        { "newest on top",                  { on (48), on (55), on (43) },                          { 48, 55, 43 } },
        { "top let go: the one below",      { on (48), on (55), on (43), off (43) },                { 48, 55 } },
        { "inner let go",                   { on (48), on (55), on (43), off (55) },                { 48, 43 } },
        { "pressed again goes on top",      { on (48), on (55), on (48) },                          { 55, 48 } },
        { "let go under the pedal stays",   { on (48), pedal (Op::sustainDown), on (55), off (55), off (48) }, { 48, 55 } },
        { "pedal up frees those let go",    { on (43), pedal (Op::sustainDown), on (48), off (48), on (55), off (55),
                                              pedal (Op::sustainUp) },                              { 43 } },
        { "pedal up keeps keys still down", { on (48), pedal (Op::sustainDown), pedal (Op::sustainUp) }, { 48 } },
        { "pedal of another channel",       { on (48), pedal (Op::sustainDown, 2), off (48) },     {} },
        { "channels are apart",             { on (48, 1), on (48, 2), off (48, 1) },               { 48 } },
        { "sostenuto holds keys down then", { on (43), pedal (Op::sostenutoDown), on (48), off (43), off (48) }, { 43 } },
        { "sostenuto up frees them",        { on (43), pedal (Op::sostenutoDown), off (43), pedal (Op::sostenutoUp) }, {} },
        { "unknown key let go",             { on (48), off (50) },                                  { 48 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (play (c.ops), c.held) << c.what;
}

TEST (HeldKeys, aFullStackForgetsItsOldestKey)
{
    HeldKeys keys;
    for (int i = 0; i < HeldKeys::capacity + 5; ++i)
        keys.press (i % 128, 1 + i / 128, 1.0f);

    EXPECT_EQ (keys.size(), HeldKeys::capacity);
    // The last step is capacity + 4, so the newest key was kept and the oldest made room.
    EXPECT_EQ (keys.top().note, (HeldKeys::capacity + 4) % 128);

    // The oldest five are gone: letting go of them changes nothing.
    for (int i = 0; i < 5; ++i)
        keys.release (i, 1, false);
    EXPECT_EQ (keys.size(), HeldKeys::capacity);

    keys.clear();
    EXPECT_TRUE (keys.isEmpty());
    // top() may be asked of an empty stack and then answers with note -1.
    EXPECT_EQ (keys.top().note, -1);
}
