// The envelope against the framework's juce::ADSR, sample for sample and bit
// for bit: the voices' sound is defined by that envelope's arithmetic.
#include "dsp/Envelope.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
using Parameters = juce::ADSR::Parameters;

// Applies the same action to both envelopes.
struct Pair
{
    juce::ADSR framework;
    Envelope own;

    // The rate goes in before any parameters, because juce::ADSR turns times in seconds into steps
    // per sample when the parameters are set.
    explicit Pair (double rate)
    {
        framework.setSampleRate (rate);
        own.setSampleRate (rate);
    }

    // The braces match Envelope's parameters by position, so the order attack, decay, sustain,
    // release has to hold on both sides.
    void set (Parameters p) { framework.setParameters (p); own.setParameters ({ p.attack, p.decay, p.sustain, p.release }); }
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
            // Comparing bytes tells even 0.0 from -0.0, which == would call equal. The activity
            // flags are compared after each sample, so both envelopes must go idle on the same
            // one.
            if (std::memcmp (&expected, &actual, sizeof (float)) != 0 || framework.isActive() != own.isActive())
                return ::testing::AssertionFailure() << "sample " << i << ": " << actual << " instead of " << expected;
        }
        return ::testing::AssertionSuccess();
    }
};

// One sequence of calls, played on a new Pair for each rate, so no level or stage carries over
// from the script before.
struct Script
{
    const char* what;
    std::function<void (Pair&)> play;
};
} // namespace

TEST (AdsrParity, theEnvelopeStepsExactlyAsTheFrameworksEnvelope)
{
    const Parameters standard { 0.003f, 0.4f, 0.8f, 0.15f };

    // At 48000 Hz the standard attack lasts 144 samples, the decay 19200 and a release from the
    // sustain 7200, so 30000 held samples reach the sustain and 10000 more finish the release.
    const Script scripts[] = {
        { "a whole note: attack, decay, sustain, release to the end",
          [&] (Pair& e) { e.set (standard); e.on(); EXPECT_TRUE (e.run (30000)); e.off(); EXPECT_TRUE (e.run (10000)); } },
        { "released during the attack, then struck again during the release (climbs from its level)",
          [&] (Pair& e) { e.set (standard); e.on(); EXPECT_TRUE (e.run (50)); e.off(); EXPECT_TRUE (e.run (300));
                          e.on(); EXPECT_TRUE (e.run (3000)); } },
        { "sustain 1 (no decay) and sustain 0 (decay to silence, still active)",
          [&] (Pair& e) { e.set ({ 0.01f, 0.2f, 1.0f, 0.05f }); e.on(); EXPECT_TRUE (e.run (2000));
                          // The reset makes the second half climb from zero. At 48000 Hz its decay
                          // ends after about 2450 samples, leaving over 5500 at level zero in
                          // which the activity flags still have to agree.
                          e.reset(); e.set ({ 0.001f, 0.05f, 0.0f, 0.05f }); e.on(); EXPECT_TRUE (e.run (8000)); } },
        { "knobs moved every 64 samples through attack, decay and sustain",
          [&] (Pair& e) { e.on();
                          for (int k = 0; k < 200; ++k)
                          {
                              const float t = (float) k / 200.0f;
                              e.set ({ 0.001f + 0.05f * t, 0.3f - 0.29f * t, 0.9f - 0.8f * t, 0.1f });
                              EXPECT_TRUE (e.run (64));
                          } } },
        { "sustain raised above the level mid-decay, lowered again, then a release reset by new parameters",
          [&] (Pair& e) { e.set (standard); e.on(); EXPECT_TRUE (e.run (2000)); e.set ({ 0.003f, 0.4f, 0.95f, 0.15f });
                          EXPECT_TRUE (e.run (100)); e.set ({ 0.003f, 0.4f, 0.2f, 0.15f }); EXPECT_TRUE (e.run (100));
                          e.off(); EXPECT_TRUE (e.run (100)); e.set ({ 0.003f, 0.4f, 0.5f, 0.02f }); EXPECT_TRUE (e.run (3000)); } },
        { "the shortest and longest times",
          [&] (Pair& e) { e.set ({ 0.001f, 0.001f, 0.5f, 0.001f }); e.on(); EXPECT_TRUE (e.run (500)); e.off(); EXPECT_TRUE (e.run (500));
                          // The 1 ms release takes at most 192 samples, at 192000 Hz, so the 500
                          // before this finish it and the long attack starts from zero.
                          e.set ({ 2.0f, 5.0f, 0.3f, 5.0f }); e.on(); EXPECT_TRUE (e.run (100000)); e.off(); EXPECT_TRUE (e.run (30000)); } },
        { "the same parameters again and again, through every stage and the release (which they set back to the "
          "sustain's slope)",
          [&] (Pair& e) { e.set (standard); e.on();
                          for (int k = 0; k < 100; ++k) { e.set (standard); EXPECT_TRUE (e.run (64)); }
                          // Note-off takes its slope from the current level, about 0.93 here at
                          // 48000 Hz, while setting parameters recomputes it from the sustain,
                          // 0.8. The run before the next set covers the first slope.
                          e.off(); EXPECT_TRUE (e.run (64));
                          for (int k = 0; k < 40; ++k) { e.set (standard); EXPECT_TRUE (e.run (64)); } } },
        { "note-off while idle, and with release 0",
          [&] (Pair& e) { e.off(); EXPECT_TRUE (e.run (10)); e.set ({ 0.001f, 0.1f, 0.5f, 0.0f }); e.on(); EXPECT_TRUE (e.run (100));
                          // With release 0, note-off ends the note at once instead of starting a
                          // ramp.
                          e.off(); EXPECT_TRUE (e.run (10)); } },
    };

    for (double rate : { 8000.0, 44100.0, 48000.0, 192000.0 })
    {
        for (const auto& script : scripts)
        {
            SCOPED_TRACE (std::string (script.what) + " at " + std::to_string ((int) rate) + " Hz");
            Pair pair (rate);
            script.play (pair);
        }
    }
}

