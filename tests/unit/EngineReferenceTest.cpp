// The plug-in's optimised engine against the straightforward reference
// implementation of the same formulas.
#include "Phrase.h"
#include "PluginProcessor.h"
#include "ProcessorHarness.h"
#include "ReferenceEngine.h"

#include <gtest/gtest.h>

namespace
{
// A parameter change, placed at an absolute sample position.
struct Move { int sample; const char* id; float value; };

// Plays one phrase with knob moves through both engines in step and returns the largest difference
// of any sample. The reference reads its parameters from p, so a single setParam() moves both.
float maxDifference (double rate, int blockSize, int channels)
{
    VoroProcessor p;
    harness::prepare (p, rate, blockSize, channels);
    ReferenceEngine ref (p);
    ref.prepare (rate);

    const auto events = phrase::varied (rate);
    const Move moves[] = { { (int) (0.3 * rate), "glide", 0.8f }, { (int) (0.5 * rate), "drive", 0.9f },
                           { (int) (0.8 * rate), "volume", 3.0f }, { (int) (1.2 * rate), "harm", 1.0f },
                           { (int) (1.2 * rate), "decay", 0.05f }, { (int) (1.5 * rate), "punch", 1.0f },
                           { (int) (1.7 * rate), "sustain", 0.2f }, { (int) (1.8 * rate), "drive", 0.0f } };

    const int total = (int) (2.6 * rate);
    juce::AudioBuffer<float> a (channels, blockSize), b (channels, blockSize);
    juce::MidiBuffer midiA, midiB;
    float worst = 0.0f, loudest = 0.0f;

    for (int start = 0; start < total; start += blockSize)
    {
        // A move applies from the start of the block that contains it: at 48 kHz in blocks of 512,
        // the one at sample 14400 takes effect at 14336.
        for (const auto& m : moves)
            if (m.sample >= start && m.sample < start + blockSize)
                harness::setParam (p, m.id, m.value);

        midiA.clear();
        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + blockSize)
                midiA.addEvent (e.message, e.sample - start);
        // Each engine gets its own copy, taken before processBlock() can alter the first.
        midiB = midiA;

        p.processBlock (a, midiA);
        ref.process (b, midiB);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
                loudest = std::max (loudest, std::abs (b.getSample (ch, i)));
            }
    }

    // Two silent outputs would agree perfectly, so the phrase must really have sounded.
    EXPECT_GT (loudest, 0.5f);
    return worst;
}
} // namespace

TEST (EngineReference, optimisedOutputMatchesTheStraightforwardFormulas)
{
    struct Case { double rate; int blockSize; int channels; };
    // The mono case with blocks of 97 puts events and moves at different block offsets than the
    // power-of-two sizes do.
    for (auto c : { Case { 48000.0, 512, 2 }, Case { 44100.0, 97, 1 }, Case { 96000.0, 1024, 2 } })
        EXPECT_LE (maxDifference (c.rate, c.blockSize, c.channels), 1.0e-6f) << c.rate << " " << c.blockSize;
}
