// The envelope against the framework's juce::ADSR, sample for sample and bit
// for bit: the voices' sound is defined by that envelope's arithmetic.
#include "Envelope.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Parameters = juce::ADSR::Parameters;

// Applies the same action to both envelopes.
struct Pair
{
    juce::ADSR framework;
    Envelope own;

    explicit Pair (double rate)
    {
        framework.setSampleRate (rate);
        own.setSampleRate (rate);
    }

    void set (Parameters p) { framework.setParameters (p); own.setParameters (p); }
    void on() { framework.noteOn(); own.noteOn(); }
    void off() { framework.noteOff(); own.noteOff(); }
    void reset() { framework.reset(); own.reset(); }

    // Runs n samples; false at the first that differs.
    ::testing::AssertionResult run (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float expected = framework.getNextSample();
            const float actual = own.getNextSample();
            // Comparing bytes is stricter than ==, which would let 0 and -0 pass as equal. The
            // active flags must also change on the same sample, since they tell when a note has
            // ended.
            if (std::memcmp (&expected, &actual, sizeof (float)) != 0 || framework.isActive() != own.isActive())
                return ::testing::AssertionFailure() << "sample " << i << ": " << actual << " instead of " << expected;
        }
        return ::testing::AssertionSuccess();
    }
};

// A named sequence of actions; the name appears in the trace of a failure.
struct Script
{
    const char* what;
    std::function<void (Pair&)> play;
};
} // namespace

TEST (Envelope, stepsExactlyAsTheFrameworksEnvelope)
{
    const Parameters standard { 0.003f, 0.4f, 0.8f, 0.15f };

    const Script scripts[] = {
        { "a whole note: attack, decay, sustain, release to the end",
          [&] (Pair& e) { e.set (standard); e.on(); EXPECT_TRUE (e.run (30000)); e.off(); EXPECT_TRUE (e.run (10000)); } },
        { "released during the attack, then struck again during the release (climbs from its level)",
          [&] (Pair& e) { e.set (standard); e.on(); EXPECT_TRUE (e.run (50)); e.off(); EXPECT_TRUE (e.run (300));
                          // At 48 kHz the 50 samples cover about a third of the 144-sample attack.
                          // The 150 ms release is still running after 300 samples, so the second
                          // note starts above silence.
                          e.on(); EXPECT_TRUE (e.run (3000)); } },
        { "sustain 1 (no decay) and sustain 0 (decay to silence, still active)",
          [&] (Pair& e) { e.set ({ 0.01f, 0.2f, 1.0f, 0.05f }); e.on(); EXPECT_TRUE (e.run (2000));
                          // The reset drops the level to zero, so the second half is a note of its
                          // own. At 48 kHz its attack and decay take 48 + 2400 samples, and the
                          // rest holds at zero.
                          e.reset(); e.set ({ 0.001f, 0.05f, 0.0f, 0.05f }); e.on(); EXPECT_TRUE (e.run (8000)); } },
        { "knobs moved every 64 samples through attack, decay and sustain",
          [&] (Pair& e) { e.on();
                          // The first new parameters arrive right after noteOn(), before any
                          // sample has run.
                          for (int k = 0; k < 200; ++k)
                          {
                              // Over the 12800 samples the attack lengthens from 1 to about 51 ms,
                              // while the decay shrinks from 0.3 to about 0.01 s and the sustain
                              // falls from 0.9 to about 0.1.
                              const float t = (float) k / 200.0f;
                              e.set ({ 0.001f + 0.05f * t, 0.3f - 0.29f * t, 0.9f - 0.8f * t, 0.1f });
                              EXPECT_TRUE (e.run (64));
                          } } },
        { "sustain raised above the level mid-decay, lowered again, then a release reset by new parameters",
          [&] (Pair& e) { e.set (standard); e.on(); EXPECT_TRUE (e.run (2000)); e.set ({ 0.003f, 0.4f, 0.95f, 0.15f });
                          EXPECT_TRUE (e.run (100)); e.set ({ 0.003f, 0.4f, 0.2f, 0.15f }); EXPECT_TRUE (e.run (100));
                          // The release is 100 samples old when its time drops from 150 to 20 ms
                          // and the sustain rises from 0.2 to 0.5; both envelopes must respond
                          // alike.
                          e.off(); EXPECT_TRUE (e.run (100)); e.set ({ 0.003f, 0.4f, 0.5f, 0.02f }); EXPECT_TRUE (e.run (3000)); } },
        { "the shortest and longest times",
          [&] (Pair& e) { e.set ({ 0.001f, 0.001f, 0.5f, 0.001f }); e.on(); EXPECT_TRUE (e.run (500)); e.off(); EXPECT_TRUE (e.run (500));
                          // At 48 kHz the 2 s attack takes 96000 samples, so the release begins
                          // shortly after the decay has started.
                          e.set ({ 2.0f, 5.0f, 0.3f, 5.0f }); e.on(); EXPECT_TRUE (e.run (100000)); e.off(); EXPECT_TRUE (e.run (30000)); } },
        { "note-off while idle, and with release 0",
          [&] (Pair& e) { e.off(); EXPECT_TRUE (e.run (10)); e.set ({ 0.001f, 0.1f, 0.5f, 0.0f }); e.on(); EXPECT_TRUE (e.run (100));
                          // With release 0 the note-off ends the note at once, with no release
                          // stage to step through.
                          e.off(); EXPECT_TRUE (e.run (10)); } },
    };

    for (double rate : { 8000.0, 44100.0, 48000.0, 192000.0 })
    {
        for (const auto& script : scripts)
        {
            SCOPED_TRACE (std::string (script.what) + " at " + std::to_string ((int) rate) + " Hz");
            // A fresh pair for each script and rate, so no level or stage carries over.
            Pair pair (rate);
            script.play (pair);
        }
    }
}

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

    // Passes through every stage: the attack ends after 144 samples and the decay after about 2400
    // more, the note-off at 4000 falls in the sustain, and the 960-sample release is over well
    // before 6000.
    for (int i = 0; i < 6000; ++i)
    {
        if (i == 4000)
        {
            stepped.noteOff();
            reference.noteOff();
        }

        const auto s = stepped.step();
        float level = stepped.getLevel() * s.multiplier + s.offset;
        // Reaching either bound ends the stage. The level is stored before endStage() and read
        // back afterwards, because the sample is whatever level the envelope holds once the stage
        // has ended.
        if (level >= s.high || level <= s.low)
        {
            stepped.setLevel (level);
            stepped.endStage();
            level = stepped.getLevel();
        }
        stepped.setLevel (level);

        // Stops at the first mismatch, as each level is computed from the one before.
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
    // The sample counts pick the stage at 48 kHz, where the attack takes 144 samples and the decay
    // 2400: 100 is in the attack, 1000 in the decay and 5000 in the sustain.
    const Case cases[] {
        { "attack", 0.0f, 100, false },  { "decay", 0.0f, 1000, false }, { "sustain", 0.0f, 5000, false },
        { "release", 0.0f, 1000, true }, { "attack", 1.0f, 100, false }, { "sustain", 1.0f, 5000, false },
        { "release", 1.0f, 1000, true }, { "decay", 0.5f, 1000, false }, { "release", 0.5f, 1000, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.stage) + ", sustain " + juce::String (c.sustain));
        Envelope e;
        e.setSampleRate (48000.0);
        e.setParameters ({ 0.003f, 0.05f, c.sustain, 0.15f });
        e.noteOn();
        for (int i = 0; i < c.samples; ++i)
            e.getNextSample();
        if (c.released)
        {
            // 500 samples into a release of 7200, so the level is still above zero.
            e.noteOff();
            for (int i = 0; i < 500; ++i)
                e.getNextSample();
        }

        const float before = e.getLevel();
        // Checks the set-up: only a sustain at 0 may have reached silence, while every other case
        // must have a level to carry on.
        ASSERT_EQ (before > 0.0f, c.sustain > 0.0f || juce::String (c.stage) != "sustain");
        e.noteOn ({ 0.003f, 0.05f, c.sustain, 0.15f });
        // Starting the note must not move the level by itself; only the next sample may.
        EXPECT_EQ (e.getLevel(), before);
        const float next = e.getNextSample();
        // A level already at 1 cannot climb, so staying level is allowed, with a little room for
        // rounding.
        EXPECT_GT (next, before - 1.0e-6f);
        EXPECT_LE (next, before + 1.0f / 144.0f + 1.0e-6f);   // one step of a 3 ms attack at most
    }
}
