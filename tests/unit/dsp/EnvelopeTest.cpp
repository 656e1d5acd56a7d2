// The envelope's own rules: its step rule, and a note that carries the level
// on. (Its arithmetic against the framework's envelope: AdsrParityTest.)
#include "dsp/Envelope.h"

#include <gtest/gtest.h>

#include <string>

// The step rule a stage shows is what getNextSample applies: stepping by the
// rule, and ending the stage where it says, gives the same samples.
TEST (Envelope, itsStepRuleReproducesItsSamples)
{
    Envelope stepped, reference;
    for (auto* e : { &stepped, &reference })
    {
        e->setSampleRate (48000.0);
        e->setParameters ({ 0.003f, 0.05f, 0.6f, 0.02f });
        e->noteOn();
    }

    for (int i = 0; i < 6000; ++i)
    {
        if (i == 4000)
        {
            stepped.noteOff();
            reference.noteOff();
        }

        const auto s = stepped.step();
        float level = stepped.getLevel() * s.multiplier + s.offset;
        if (level >= s.high || level <= s.low)
        {
            stepped.setLevel (level);
            stepped.endStage();
            level = stepped.getLevel();
        }
        stepped.setLevel (level);

        ASSERT_EQ (level, reference.getNextSample()) << "sample " << i;
        ASSERT_EQ (stepped.isActive(), reference.isActive()) << "sample " << i;
    }

    EXPECT_FALSE (reference.isActive());
}

// A note started with new parameters climbs from the level the envelope had,
// from every stage and at the Sustain ends, where setParameters() would first
// end the stage (a release with Sustain 0 drops to silence, a decay towards
// Sustain 1 jumps to it).
TEST (Envelope, aNoteStartedWithParametersCarriesTheLevelOnFromAnyStage)
{
    struct Case { const char* stage; float sustain; int samples; bool released; };
    const Case cases[] {
        { "attack", 0.0f, 100, false },  { "decay", 0.0f, 1000, false }, { "sustain", 0.0f, 5000, false },
        { "release", 0.0f, 1000, true }, { "attack", 1.0f, 100, false }, { "sustain", 1.0f, 5000, false },
        { "release", 1.0f, 1000, true }, { "decay", 0.5f, 1000, false }, { "release", 0.5f, 1000, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.stage) + ", sustain " + std::to_string (c.sustain));
        Envelope e;
        e.setSampleRate (48000.0);
        e.setParameters ({ 0.003f, 0.05f, c.sustain, 0.15f });
        e.noteOn();
        for (int i = 0; i < c.samples; ++i)
            e.getNextSample();
        if (c.released)
        {
            e.noteOff();
            for (int i = 0; i < 500; ++i)
                e.getNextSample();
        }

        const float before = e.getLevel();
        ASSERT_EQ (before > 0.0f, c.sustain > 0.0f || std::string (c.stage) != "sustain");
        e.noteOn ({ 0.003f, 0.05f, c.sustain, 0.15f });
        EXPECT_EQ (e.getLevel(), before);
        const float next = e.getNextSample();
        EXPECT_GT (next, before - 1.0e-6f);
        EXPECT_LE (next, before + 1.0f / 144.0f + 1.0e-6f);   // one step of a 3 ms attack at most
    }
}
