// The plug-in's optimised engine against the straightforward reference
// implementation of the same formulas.
#include "Phrase.h"
#include "processor/PluginProcessor.h"
#include "ProcessorHarness.h"
#include "ReferenceEngine.h"

#include <gtest/gtest.h>

namespace
{
struct Move { double seconds; const char* id; float value; };

// Plays the same events and moves through the processor and the reference, block by block, and
// returns the largest absolute difference between their samples. Moves are set on p alone; ref is
// built on p, so both take a change at the same block start.
float maxDifference (double rate, int blockSize, int channels, const std::vector<phrase::Event>& events,
                     const std::vector<Move>& moves, double seconds)
{
    VoroProcessor p;
    harness::prepare (p, rate, blockSize, channels);
    ReferenceEngine ref (p);
    ref.prepare (rate);

    // The loop runs whole blocks, so it can pass this count: 2.6 s at 44100 is 114660 frames,
    // which blocks of 97 round up to 114751.
    const int total = (int) (seconds * rate);
    juce::AudioBuffer<float> a (channels, blockSize), b (channels, blockSize);
    juce::MidiBuffer midiA, midiB;
    float worst = 0.0f, loudest = 0.0f;

    for (int start = 0; start < total; start += blockSize)
    {
        // A move lands at the start of the block that holds it: 0.3 s at 48000 is frame 14400,
        // applied at 14336 with blocks of 512. The half-open window applies it once.
        for (const auto& m : moves)
            if (const int at = (int) (m.seconds * rate); at >= start && at < start + blockSize)
                harness::setParam (p, m.id, m.value);

        midiA.clear();
        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + blockSize)
                midiA.addEvent (e.message, e.sample - start);
        // Copied before processing, because processBlock takes the buffer by non-const reference
        // and may alter it.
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

    // Two silent engines would agree perfectly, so the reference has to be loud for the difference
    // to mean something.
    EXPECT_GT (loudest, 0.5f);
    return worst;
}
struct Case { double rate; int blockSize; int channels; };
} // namespace

TEST (EngineReference, optimisedOutputMatchesTheStraightforwardFormulas)
{
    const std::vector<Move> moves { { 0.3, "glide", 0.8f }, { 0.5, "drive", 0.9f }, { 0.8, "volume", 3.0f },
                                    { 1.2, "harm", 1.0f },  { 1.2, "decay", 0.05f }, { 1.5, "punch", 1.0f },
                                    { 1.7, "sustain", 0.2f }, { 1.8, "drive", 0.0f } };

    // Blocks of 97 frames shift their boundaries against the events and moves, and that case also
    // covers mono.
    for (auto c : { Case { 48000.0, 512, 2 }, Case { 44100.0, 97, 1 }, Case { 96000.0, 1024, 2 } })
        EXPECT_LE (maxDifference (c.rate, c.blockSize, c.channels, phrase::varied (c.rate), moves, 2.6), 1.0e-6f)
            << c.rate << " " << c.blockSize;
}

// Long notes reach the engine's shortcuts: punch spent, glide arrived, the
// envelope held at its sustain level. Moves made then must still land as the
// formulas say.
TEST (EngineReference, heldNotesMatchTheFormulasOnceTheirTransientsSettle)
{
    using M = juce::MidiMessage;
    // Sustain moves at 1.5 s with keys 36 and 43 still down, and again at 3.6 s under 31 and 33,
    // which are never released. Attack and decay change at 2.4 s, in time for the note at 2.6 s.
    const std::vector<Move> moves { { 0.0, "glide", 0.5f }, { 0.0, "drive", 0.9f }, { 1.5, "sustain", 0.5f },
                                    { 2.3, "punch", 1.0f }, { 2.4, "attack", 0.5f }, { 2.4, "decay", 0.01f },
                                    { 2.5, "release", 0.2f }, { 3.6, "sustain", 1.0f } };

    for (auto c : { Case { 48000.0, 512, 2 }, Case { 44100.0, 97, 1 } })
    {
        auto at = [&c] (double seconds) { return (int) (seconds * c.rate); };
        const std::vector<phrase::Event> events {
            { at (0.0), M::noteOn (1, 36, 1.0f) }, { at (0.0), M::noteOn (1, 43, 0.8f) },
            { at (2.0), M::pitchWheel (1, 12000) }, { at (2.5), M::noteOff (1, 36) },
            { at (2.6), M::noteOn (1, 40, 0.9f) },  { at (3.0), M::allNotesOff (1) },
            { at (3.2), M::noteOn (1, 31, 1.0f) },  { at (3.3), M::noteOn (1, 33, 0.5f) },   // glide from old pitches
        };

        EXPECT_LE (maxDifference (c.rate, c.blockSize, c.channels, events, moves, 5.0), 1.0e-6f)
            << c.rate << " " << c.blockSize;
    }
}
