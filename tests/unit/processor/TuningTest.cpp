#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using M = juce::MidiMessage;

// A plain sine: no punch, harmonic, glide or drive to move the pitch or the
// zero crossings, the envelope at full sustain.
void plainSine (VoroProcessor& p)
{
    harness::setParam (p, "punch", 0.0f);
    harness::setParam (p, "harm", 0.0f);
    harness::setParam (p, "glide", 0.0f);
    harness::setParam (p, "drive", 0.0f);
    harness::setParam (p, "attack", 0.001f);
    harness::setParam (p, "sustain", 1.0f);
}

double cents (double f, double reference)
{
    return 1200.0 * std::log2 (f / reference);
}

struct Tuning
{
    float transpose, fine, bendRange;
    int wheel;
};

// Note 45 (110 Hz) with the tuning set before it starts; 1 s measured from 0.1 s on.
double playedFrequency (double sampleRate, Tuning t)
{
    VoroProcessor p;
    harness::prepare (p, sampleRate, 512);
    plainSine (p);
    harness::setParam (p, "transpose", t.transpose);
    harness::setParam (p, "fine", t.fine);
    harness::setParam (p, "bendrange", t.bendRange);

    const auto n = (size_t) (1.1 * sampleRate);
    const auto x = harness::render (p, (int) n, 512, { { 0, M::pitchWheel (1, t.wheel) }, { 0, M::noteOn (1, 45, 1.0f) } });
    return harness::meanFrequency (x, (size_t) (0.1 * sampleRate), n, sampleRate);
}
} // namespace

// Transpose moves by whole semitones, Fine by cents, and the wheel's position
// (−1 at 0, 8191/8192 at 16383, as MIDI centres its 14 bits at 8192) by the
// bend range; all three add.
TEST (Tuning, pitchTable)
{
    std::vector<Tuning> cases;
    for (float transpose : { -24.0f, -7.0f, 0.0f, 12.0f, 24.0f })
        cases.push_back ({ transpose, 0.0f, 2.0f, 8192 });
    for (float fine : { -100.0f, -50.0f, 33.0f, 100.0f })
        cases.push_back ({ 0.0f, fine, 2.0f, 8192 });
    for (float range : { 0.0f, 2.0f, 12.0f, 24.0f })
        for (int wheel : { 0, 16383 })
            cases.push_back ({ 0.0f, 0.0f, range, wheel });
    cases.push_back ({ 5.0f, -20.0f, 12.0f, 16383 });
    cases.push_back ({ -12.0f, 50.0f, 24.0f, 0 });

    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& t : cases)
        {
            const double wheel = (t.wheel - 8192) / 8192.0;
            const double semitones = t.transpose + t.fine / 100.0 + wheel * t.bendRange;
            const double expected = 110.0 * std::pow (2.0, semitones / 12.0);
            const double f = playedFrequency (sampleRate, t);
            EXPECT_NEAR (cents (f, expected), 0.0, 0.1)
                << sampleRate << " Hz: transpose " << t.transpose << ", fine " << t.fine << ", range " << t.bendRange
                << ", wheel " << t.wheel << ": " << f << " Hz against " << expected;
        }
    }
}

// Transpose, Fine and Bend Range reach a sounding note at once: the phase
// runs on, so the waveform only changes its pace. The click measure is taken
// relative to the pitch ratio, which makes the waveform steeper on purpose.
TEST (Tuning, movesOfASoundingNoteDoNotClick)
{
    constexpr double sr = 48000.0;
    constexpr int block = 256;

    struct Move { const char* id; float from, to; int wheel; double semitones; };
    const Move moves[] = {
        { "transpose", 0.0f, 12.0f, 8192, 12.0 },
        { "transpose", 0.0f, -12.0f, 8192, -12.0 },
        { "transpose", 3.0f, 10.0f, 8192, 7.0 },
        { "fine", 0.0f, 100.0f, 8192, 1.0 },
        { "fine", 40.0f, -60.0f, 8192, -1.0 },
        { "bendrange", 2.0f, 12.0f, 16383, 10.0 * 8191.0 / 8192.0 },
        { "bendrange", 12.0f, 0.0f, 0, 12.0 },
    };

    for (const auto& m : moves)
    {
        VoroProcessor p;
        harness::prepare (p, sr, block);
        harness::setParam (p, "punch", 0.0f);
        harness::setParam (p, "glide", 0.0f);
        harness::setParam (p, m.id, m.from);

        auto x = harness::render (p, 40 * block, block, { { 0, M::pitchWheel (1, m.wheel) }, { 0, M::noteOn (1, 40, 0.8f) } });
        const auto event = x.size();
        harness::setParam (p, m.id, m.to);
        const auto after = harness::render (p, 24 * block, block);
        x.insert (x.end(), after.begin(), after.end());

        const double steeper = std::max (1.0, std::pow (2.0, m.semitones / 12.0));
        EXPECT_LT (harness::clickRatio (x, event, sr) / steeper, harness::clickBound) << m.id << " " << m.from << " to " << m.to;

        // And the new pitch is there at once.
        const double before = harness::meanFrequency (x, event - 16 * block, event, sr);
        const double now = harness::meanFrequency (x, event + 16, x.size(), sr);
        EXPECT_NEAR (cents (now, before), 100.0 * m.semitones, 0.5) << m.id;
    }
}
