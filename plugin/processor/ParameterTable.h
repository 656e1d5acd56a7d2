#pragma once

// The parameters, declared once: the processor's parameter tree, the LV2
// control ports and their Turtle, and the factory bank are made from this
// table. It needs no framework, so that the Turtle generator can be built for
// the build machine whatever the plug-in is built for.
//
// Order is the hosts' order and the LV2 ports' order: new parameters go at the
// end, so that the others keep their places, host identifiers and port indices.
namespace parameters
{
// The unit a parameter's plain values are in, and the texts it shows.
enum class Unit
{
    time,      // seconds, shown in ms below one second
    percent,   // a fraction 0..1, shown as a percentage
    decibel,
    semitone,  // signed whole semitones
    cent,      // signed cents
    bendRange, // "±N st"
    choice,    // an index into a list of names
    millisecond,
    frequency  // hertz; the maximum is "Open"
};

// The choices of "mode", in index order (the value the voices read).
inline constexpr const char* modeNames[] = { "Poly", "Mono", "Legato" };
// Tone's maximum, where the low-pass is out of the signal ("Open").
inline constexpr float toneOpen = 20000.0f;

// The choices of "clip".
inline constexpr const char* clipNames[] = { "Off", "Soft" };

struct Entry
{
    const char* id;   // the host identifier and the LV2 port symbol
    const char* name; // what hosts show
    float minimum, maximum, defaultValue;
    float skew;       // of the control's travel (1 = linear)
    float step;       // the values lie on this grid from the minimum
    Unit unit;
    // A choice's names, in index order.
    const char* const* choices = nullptr;
    int choiceCount = 0;
};

inline constexpr Entry table[] = {
    { "punch",     "Punch",      0.0f,    1.0f,   0.3f,   1.0f, 0.0001f, Unit::percent },
    { "harm",      "Harmonic",   0.0f,    1.0f,   0.25f,  1.0f, 0.0001f, Unit::percent },
    { "attack",    "Attack",     0.001f,  2.0f,   0.003f, 0.3f, 0.0001f, Unit::time },
    { "decay",     "Decay",      0.001f,  5.0f,   0.4f,   0.3f, 0.0001f, Unit::time },
    { "sustain",   "Sustain",    0.0f,    1.0f,   0.8f,   1.0f, 0.0001f, Unit::percent },
    { "release",   "Release",    0.001f,  5.0f,   0.15f,  0.3f, 0.0001f, Unit::time },
    { "glide",     "Glide",      0.0f,    1.0f,   0.2f,   1.0f, 0.0001f, Unit::percent },
    { "drive",     "Drive",      0.0f,    1.0f,   0.3f,   1.0f, 0.0001f, Unit::percent },
    { "volume",    "Volume",   -60.0f,    6.0f,  -6.0f,   2.5f, 0.0001f, Unit::decibel },
    { "mode",      "Mode",       0.0f,    2.0f,   0.0f,   1.0f, 1.0f,    Unit::choice, modeNames, 3 },
    // Whole semitones for the transposition and the wheel's span, tenths of
    // a cent for the fine tuning.
    { "transpose", "Transpose", -24.0f,  24.0f,   0.0f,   1.0f, 1.0f,    Unit::semitone },
    { "fine",      "Fine",     -100.0f, 100.0f,   0.0f,   1.0f, 0.1f,    Unit::cent },
    { "bendrange", "Bend Range", 0.0f,   24.0f,   2.0f,   1.0f, 1.0f,    Unit::bendRange },
    { "velocity",  "Velocity",   0.0f,    1.0f,   0.7f,   1.0f, 0.0001f, Unit::percent },
    // Added in 1.1.0; each default plays as the plug-in did before it. The
    // punch's time constant in milliseconds: 15 ms lies a third of the
    // travel up, 150 ms at three quarters.
    { "punchtime", "Punch Time", 1.0f,  300.0f,  15.0f,   0.35f, 0.01f,  Unit::millisecond },
    // A low-pass after the drive; at its maximum it is out of the signal.
    { "tone",      "Tone",      60.0f, toneOpen, toneOpen, 0.25f, 0.1f,     Unit::frequency },
    { "clip",      "Clip",       0.0f,    1.0f,   0.0f,   1.0f, 1.0f,    Unit::choice, clipNames, 2 },
};

inline constexpr int count = (int) (sizeof (table) / sizeof (table[0]));

// The place of `id` in the table, or -1.
constexpr int indexOf (const char* id)
{
    for (int i = 0; i < count; ++i)
    {
        const char* a = table[i].id;
        const char* b = id;
        while (*a != 0 && *a == *b)
            ++a, ++b;
        if (*a == *b)
            return i;
    }
    return -1;
}
} // namespace parameters
