#pragma once

// The factory bank, declared once without the framework: the processor's
// programs (Presets.h) and the LV2 presets generated at build time read it.
namespace factory
{
// (parameter identifier, plain value), in the order they are applied.
struct Setting
{
    const char* id;
    float value;
};

struct Sound
{
    const char* name;
    Setting settings[17];
    int count;
};

// The shaping of 1.1.0's controls: the punch's time in ms, the Tone's
// cutoff in Hz (20000 is Open), Clip 0 Off or 1 Soft.
struct Shaping
{
    float punchTime = 15.0f, tone = 20000.0f, clip = 0.0f;
};

// A sound of the bank after the first four: every parameter that shapes it,
// all but Volume, so that it sounds the same whatever was loaded before.
// Mode is 0 Poly, 1 Mono, 2 Legato. The sounds made before Punch Time, Tone
// and Clip existed set them to what they played with: 15 ms, Open, Off.
constexpr Sound whole (const char* name, float punch, float harm, float attack, float decay, float sustain,
                       float release, float glide, float drive, float mode, float bendRange, float velocity,
                       Shaping shaping = {})
{
    return { name,
             { { "punch", punch }, { "harm", harm }, { "attack", attack }, { "decay", decay }, { "sustain", sustain },
               { "release", release }, { "glide", glide }, { "drive", drive }, { "mode", mode }, { "transpose", 0.0f },
               { "fine", 0.0f }, { "bendrange", bendRange }, { "velocity", velocity }, { "punchtime", shaping.punchTime },
               { "tone", shaping.tone }, { "clip", shaping.clip } },
             16 };
}

// A whole sound that sets its level too: one made to drive the Clip.
constexpr Sound withVolume (Sound sound, float decibels)
{
    sound.settings[sound.count++] = { "volume", decibels };
    return sound;
}

// The first four are host programs 0-3 in saved projects: their names and
// values stay as they are, and they set only what they always set.
inline constexpr Sound bank[] = {
    { "Clean Sub",  { { "punch", 0.1f }, { "harm", 0.1f }, { "drive", 0.15f } }, 3 },
    { "808 Long",   { { "punch", 0.5f }, { "harm", 0.3f }, { "decay", 1.5f }, { "sustain", 0.0f }, { "drive", 0.4f } }, 5 },
    { "Knock",      { { "punch", 0.9f }, { "harm", 0.4f }, { "decay", 0.3f }, { "sustain", 0.3f }, { "drive", 0.5f } }, 5 },
    { "Warm Round", { { "punch", 0.2f }, { "harm", 0.5f }, { "drive", 0.35f }, { "glide", 0.3f } }, 4 },

    //      name               punch  harm  attack  decay  sustain release glide  drive  mode  bend  velocity
    whole ("808 Slide",        0.35f, 0.15f, 0.002f, 2.5f, 0.0f,   0.3f,   0.35f, 0.35f, 1.0f, 12.0f, 0.5f),
    whole ("Drill Knock",      0.75f, 0.0f, 0.003f, 0.4f,  0.0f,   0.08f,  0.25f, 0.3f,  1.0f, 12.0f, 0.3f),
    whole ("House Sub",        0.05f, 0.0f, 0.005f, 0.3f,  1.0f,   0.12f,  0.0f,  0.05f, 1.0f, 2.0f,  0.2f),
    whole ("Driven 808",       0.6f,  0.5f, 0.003f, 1.8f,  0.0f,   0.25f,  0.3f,  0.85f, 1.0f, 12.0f, 0.6f),
    whole ("Swell Sub",        0.0f,  0.15f, 0.8f,  1.0f,  1.0f,   1.2f,   0.1f,  0.2f,  0.0f, 2.0f,  0.4f),
    whole ("Legato Slide",     0.25f, 0.35f, 0.004f, 0.6f, 0.85f,  0.15f,  0.5f,  0.25f, 2.0f, 2.0f,  0.7f),
    whole ("Dub Sub",          0.0f,  0.0f, 0.01f,  0.8f,  0.9f,   0.6f,   0.15f, 0.1f,  1.0f, 2.0f,  0.8f),
    whole ("Short 808",        0.7f,  0.3f, 0.003f, 0.45f, 0.0f,   0.06f,  0.2f,  0.5f,  1.0f, 12.0f, 0.5f),
    whole ("Kick Bass",        1.0f,  0.05f, 0.003f, 0.18f, 0.0f,  0.05f,  0.0f,  0.7f,  0.0f, 2.0f,  0.8f),
    whole ("Growl",            0.3f,  1.0f, 0.003f, 0.5f,  0.7f,   0.2f,   0.1f,  1.0f,  1.0f, 7.0f,  0.5f),
    whole ("Pluck Bass",       0.4f,  0.6f, 0.003f, 0.15f, 0.2f,   0.1f,   0.0f,  0.3f,  0.0f, 2.0f,  1.0f),
    whole ("Zap Bass",         1.0f,  0.7f, 0.003f, 0.35f, 0.5f,   0.12f,  0.0f,  0.4f,  0.0f, 2.0f,  0.7f),

    // 1.1.0's: the three 808 shapes.                                                          punch time, tone, clip
    whole ("808 Boing",        1.0f,  0.3f, 0.002f, 2.5f,  0.0f,   0.3f,   0.3f,  0.45f, 1.0f, 12.0f, 0.5f, { 150.0f }),
    withVolume (whole ("Hard 808", 0.5f, 0.5f, 0.002f, 1.6f, 0.0f, 0.2f,   0.25f, 0.9f,  1.0f, 12.0f, 0.4f, { 20.0f, 20000.0f, 1.0f }), 0.0f),
    whole ("Dark Sub",         0.2f,  0.6f, 0.005f, 0.8f,  0.8f,   0.2f,   0.15f, 0.6f,  1.0f, 2.0f,  0.5f, { 15.0f, 150.0f }),
    whole ("Click Knock",      1.0f,  0.2f, 0.003f, 0.25f, 0.0f,   0.05f,  0.0f,  0.55f, 1.0f, 2.0f,  0.6f, { 5.0f }),
};

inline constexpr int size = (int) (sizeof (bank) / sizeof (bank[0]));
} // namespace factory
