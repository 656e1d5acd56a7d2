#pragma once

#include "Envelope.h"

// The serial recurrences of up to eight voices, stepped side by side. A
// voice's punch, glide, phase and envelope each depend on their own previous
// sample, so a voice rendered alone waits on those chains at every sample;
// eight voices in the lanes of a vector advance together for about the cost
// of one.
namespace VoiceLanes
{
inline constexpr int width = 8;
inline constexpr int stretch = 64;

// One voice's recurrences over a stretch: the state is read at the start and
// written back at the end; the constants hold for the stretch.
struct Lane
{
    float punchEnv = 0.0f;
    double glideOffset = 0.0;       // current frequency − target frequency
    double phase = 0.0;             // cycles
    Envelope* envelope = nullptr;

    float punchDecay = 0.0f;        // w: punchEnv's factor per sample
    double glideKeep = 0.0;         // 1 − g: glideOffset's factor per sample
    double targetFreq = 0.0;
    double cyclesPerHz = 0.0;       // bend / sample rate
    double twicePunch = 0.0;        // 2 · punch
};

// Steps n <= stretch samples of lanes[0 .. count - 1], count <= width; per
// sample, in each lane:
//   p = punchEnv, then punchEnv = punchEnv · w in single precision
//   glideOffset = glideOffset · keep
//   phase = phase + (1 + 2 · punch · p) · (targetFreq + glideOffset) · bend / sr
//   level = the envelope's next sample
// Sample j of lane l goes to phases[l][j] and levels[l][j]. Within the stretch
// the phase runs on past whole cycles; the phase written back has them
// dropped.
void step (Lane* lanes, int count, int n, double (*phases)[stretch], float (*levels)[stretch]) noexcept;
} // namespace VoiceLanes
