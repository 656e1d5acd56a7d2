#include "ProcessorHarness.h"
#include "processor/VoroVoice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double sr = 48000.0;
constexpr double twoPi = 6.283185307179586;

// One voice on parameter values the test owns.
struct VoiceFixture : ::testing::Test
{
    std::atomic<float> punch { 0.0f }, harm { 0.0f }, attack { 0.001f }, decay { 0.001f },
                       sustain { 1.0f }, release { 0.15f }, glide { 0.0f }, transpose { 0.0f }, fine { 0.0f },
                       bendRange { 2.0f }, sensitivity { 0.7f }, punchTime { 15.0f };
    VoiceParams params { &punch, &harm, &attack, &decay, &sustain, &release, &glide, &transpose, &fine, &bendRange, &sensitivity, &punchTime };
    VoroVoice voice { params };
    VoroSound sound;

    VoiceFixture()
    {
        voice.setCurrentPlaybackSampleRate (sr);
        voice.adsr.setSampleRate (sr);
    }

    void start (int note, float velocity = 1.0f, int wheel = 8192)
    {
        voice.startNote (note, velocity, &sound, wheel);
    }

    std::vector<float> render (int numSamples, int numChannels = 1)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();
        voice.renderNextBlock (buffer, 0, numSamples);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples };
    }

    // Amplitude of sin(2π·m·phase) in `x`, projected on the voice's own phase
    // sequence (which the test reconstructs from a constant frequency).
    static double partial (const std::vector<float>& x, double startPhase, double cyclesPerSample, int m)
    {
        double sum = 0.0, norm = 0.0;
        for (size_t n = 0; n < x.size(); ++n)
        {
            const double basis = std::sin (twoPi * m * (startPhase + (double) (n + 1) * cyclesPerSample));
            sum += x[n] * basis;
            norm += basis * basis;
        }
        return sum / norm;
    }

    static float localPeak (const std::vector<float>& x, size_t at, size_t width = 120)
    {
        float m = 0.0f;
        for (size_t i = at; i < std::min (x.size(), at + width); ++i)
            m = std::max (m, std::abs (x[i]));
        return m;
    }
};
} // namespace

TEST_F (VoiceFixture, firstNoteStartsAtItsOwnPitchWhateverTheGlide)
{
    glide = 1.0f;
    start (69);
    EXPECT_DOUBLE_EQ (voice.currentFreq, 440.0);
    EXPECT_DOUBLE_EQ (voice.targetFreq, 440.0);
}

TEST_F (VoiceFixture, glideTimeConstantIsGlideSquaredTimes300ms)
{
    struct Case { float glide; double tauSeconds; };
    for (auto c : { Case { 1.0f, 0.3 }, Case { 0.5f, 0.075 }, Case { 0.2f, 0.012 } })
    {
        glide = 0.0f;
        start (57);                                   // 220 Hz: the pitch the next note glides from
        render (100);
        voice.stopNote (0.0f, false);
        glide = c.glide;
        start (69);
        EXPECT_DOUBLE_EQ (voice.currentFreq, 220.0) << c.glide;

        const int n = (int) std::lround (c.tauSeconds * sr);
        render (n);
        // After one time constant the remaining distance is 1/e of the start.
        EXPECT_NEAR ((440.0 - voice.currentFreq) / 220.0, std::exp (-1.0), 2.0e-4) << c.glide;
        voice.stopNote (0.0f, false);
    }
}

TEST_F (VoiceFixture, tinyGlideReachesTheTargetAtOnceAndNoGlideStartsThere)
{
    glide = 0.018f;                                   // τ below 0.1 ms
    start (57);
    render (10);
    start (69);
    EXPECT_DOUBLE_EQ (voice.currentFreq, 220.0);
    render (1);
    EXPECT_DOUBLE_EQ (voice.currentFreq, 440.0);

    glide = 0.00005f;
    start (57);
    EXPECT_DOUBLE_EQ (voice.currentFreq, 220.0);
}

TEST_F (VoiceFixture, punchRaisesTheFirstStepAndFallsBack)
{
    struct Case { float punch; double firstStepFactor; };
    for (auto c : { Case { 1.0f, 3.0 }, Case { 0.3f, 1.6 }, Case { 0.0f, 1.0 } })
    {
        punch = c.punch;
        start (69);
        render (1);
        EXPECT_NEAR (voice.phase, c.firstStepFactor * 440.0 / sr, 1.0e-9) << c.punch;

        // 15 ms time constant: the step factor falls back towards 1.
        render ((int) (0.015 * sr) - 1);
        const double before = voice.phase;
        render (1);
        double step = voice.phase - before;
        if (step < 0.0)
            step += 1.0;
        EXPECT_NEAR (step / (440.0 / sr), 1.0 + 2.0 * c.punch * std::exp (-1.0), 1.0e-3) << c.punch;
        voice.stopNote (0.0f, false);
    }
}

TEST_F (VoiceFixture, harmonicAddsTheSecondPartialAtHalfItsValue)
{
    for (float h : { 0.0f, 0.5f, 1.0f })
    {
        harm = h;
        start (69);
        render (4800);                                // past attack and decay, sustain 1
        const double startPhase = voice.phase;
        const auto x = render (48000);
        const double step = 440.0 / sr;

        EXPECT_NEAR (partial (x, startPhase, step, 1), 1.0, 1.0e-4) << h;
        EXPECT_NEAR (partial (x, startPhase, step, 2), 0.5 * h, 1.0e-4) << h;
        EXPECT_NEAR (partial (x, startPhase, step, 3), 0.0, 1.0e-4) << h;
        voice.stopNote (0.0f, false);
    }
}

// The level a note sustains at is 1 − s + s × velocity for sensitivity s;
// at the default 70 %, 0.7 × velocity + 0.3.
TEST_F (VoiceFixture, velocityTable)
{
    struct Velocity { float sensitivity, velocity, gain; };
    const Velocity cases[] = {
        { 0.0f, 0.0f, 1.0f },  { 0.0f, 0.5f, 1.0f },   { 0.0f, 1.0f, 1.0f },
        { 0.7f, 0.0f, 0.3f },  { 0.7f, 0.5f, 0.65f },  { 0.7f, 1.0f, 1.0f },  { 0.7f, 1.0f / 127.0f, 0.3055f },
        { 1.0f, 0.0f, 0.0f },  { 1.0f, 0.5f, 0.5f },   { 1.0f, 1.0f, 1.0f },
    };

    for (auto c : cases)
    {
        sensitivity = c.sensitivity;
        start (69, c.velocity);
        render (4800);                                     // past attack and decay, sustain 1
        const auto x = render (480);                       // 4.4 cycles of 440 Hz: the crest is sampled within 0.05 %
        EXPECT_NEAR (*std::max_element (x.begin(), x.end()), c.gain, 1.0e-3) << c.sensitivity << " " << c.velocity;
        voice.stopNote (0.0f, false);
        voice.forget();
    }
}

TEST_F (VoiceFixture, wheelTable)
{
    struct Wheel { int value; double semitones; };
    for (auto c : { Wheel { 8192, 0.0 }, Wheel { 0, -2.0 }, Wheel { 16383, 2.0 * 8191.0 / 8192.0 } })
    {
        start (69, 1.0f, c.value);
        EXPECT_DOUBLE_EQ (voice.bendSemitones(), c.semitones);
        render (1);
        EXPECT_NEAR (voice.phase, 440.0 * std::pow (2.0, c.semitones / 12.0) / sr, 1.0e-12);

        // A wheel move reaches the pitch from the next render call.
        voice.pitchWheelMoved (8192);
        const double before = voice.phase;
        render (1);
        EXPECT_NEAR (voice.phase - before, 440.0 / sr, 1.0e-12);
    }
}

TEST_F (VoiceFixture, writesChannelsZeroAndOneOnly)
{
    start (69);
    juce::AudioBuffer<float> buffer (3, 256);
    buffer.clear();
    voice.renderNextBlock (buffer, 0, 256);
    EXPECT_GT (buffer.getMagnitude (0, 0, 256), 0.5f);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
    EXPECT_EQ (buffer.getMagnitude (2, 0, 256), 0.0f);

    // A one-channel buffer gets channel 0 alone (and nothing is written past it).
    const auto mono = render (256, 1);
    EXPECT_GT (localPeak (mono, 0, 256), 0.5f);
}

// A released note falls from the level it had at note-off to zero over the
// release time, whatever the sustain level, and knob moves no longer reach it.
TEST_F (VoiceFixture, releaseFallsFromTheNoteOffLevelOverTheReleaseTime)
{
    for (float sus : { 0.0f, 0.8f })
    {
        sustain = sus;
        decay = 1.5f;
        release = 0.2f;
        start (69);
        render (4800);                                // 0.1 s into a 1.5 s decay
        const auto atNoteOff = render (480);
        const float level = localPeak (atNoteOff, 360);
        EXPECT_GT (level, sus < 0.5f ? 0.9f : 0.95f);

        voice.stopNote (0.0f, true);
        release = 2.0f;                               // moves after note-off don't bend the fall
        sustain = 1.0f;

        const auto tail = render ((int) (0.25 * sr));
        EXPECT_FALSE (voice.adsr.isActive());
        EXPECT_NEAR (localPeak (tail, 0), level, 0.02f) << sus;
        EXPECT_NEAR (localPeak (tail, (size_t) (0.1 * sr)), level * 0.5f, 0.02f) << sus;
        EXPECT_EQ (localPeak (tail, (size_t) (0.2 * sr) + 10, 2000), 0.0f) << sus;
        release = 0.15f;
    }
}

TEST_F (VoiceFixture, envelopeMovesReachAHeldNoteFromTheNextCall)
{
    sustain = 1.0f;
    start (69);
    render (4800);
    sustain = 0.25f;
    const auto x = render (4800);
    EXPECT_NEAR (localPeak (x, 4600), 0.25f, 0.01f);
}

TEST_F (VoiceFixture, stopWithoutTailFreesAtOnceAndPlaysOnlyVoroSounds)
{
    start (69);
    voice.stopNote (0.0f, false);
    EXPECT_FALSE (voice.adsr.isActive());
    EXPECT_EQ (voice.getCurrentlyPlayingNote(), -1);
    EXPECT_EQ (localPeak (render (256), 0, 256), 0.0f);

    struct OtherSound : juce::SynthesiserSound
    {
        bool appliesToNote (int) override { return true; }
        bool appliesToChannel (int) override { return true; }
    } other;
    EXPECT_TRUE (voice.canPlaySound (&sound));
    EXPECT_FALSE (voice.canPlaySound (&other));
    EXPECT_FALSE (voice.canPlaySound (nullptr));
}

// A stolen note fades out along (1 + cos(πk/N)) / 2 over N = 2 ms of samples
// (k = 1 .. N) while the new note starts on time; without the synthesiser's
// word that the voice is stolen, a stop without tail-off is silent at once,
// as before. Either way the new note is exactly what a free voice plays.
TEST_F (VoiceFixture, stealFadesTheOldNoteOutWhileTheNewOneStarts)
{
    for (bool stolen : { true, false })
    {
        SCOPED_TRACE (stolen ? "steal" : "hard stop");
        sustain = 1.0f;
        start (57, 0.5f);                             // 220 Hz at velocity gain 0.65
        render (4817);
        const double oldPhase = voice.phase;

        if (stolen)
            voice.setHandover (VoroVoice::Handover::fadeOut);
        voice.stopNote (0.0f, false);
        start (69);
        const auto x = render (300);

        VoroVoice free { params };
        free.setCurrentPlaybackSampleRate (sr);
        free.adsr.setSampleRate (sr);
        free.startNote (69, 1.0f, &sound, 8192);
        juce::AudioBuffer<float> alone (1, 300);
        alone.clear();
        free.renderNextBlock (alone, 0, 300);

        constexpr int n = 96;                         // 2 ms at 48 kHz
        for (int k = 1; k <= 300; ++k)
        {
            const double shape = stolen && k <= n ? 0.5 * (1.0 + std::cos (3.14159265358979 * k / n)) : 0.0;
            const double fade = 0.65 * shape * std::sin (twoPi * (oldPhase + k * 220.0 / sr));
            ASSERT_NEAR (x[(size_t) k - 1] - alone.getSample (0, k - 1), fade, 2.0e-6) << k;
        }
        voice.stopNote (0.0f, false);
    }
}

// The click the fade mends, by the measure of the play-mode tests: cutting a
// note near the crest of its waveform steps by its whole level.
TEST_F (VoiceFixture, aStealWithoutTheFadeClicks)
{
    attack = 0.003f;
    for (bool stolen : { true, false })
    {
        sustain = 1.0f;
        start (55);                                   // 196 Hz
        const int quarterCycle = (int) (sr / 196.0 / 4.0);
        auto x = render (4800 + quarterCycle);        // ends near a crest

        if (stolen)
            voice.setHandover (VoroVoice::Handover::fadeOut);
        voice.stopNote (0.0f, false);
        start (48);
        const auto after = render (480);
        x.insert (x.end(), after.begin(), after.end());

        const float ratio = harness::clickRatio (x, x.size() - after.size(), sr);
        if (stolen)
            EXPECT_LE (ratio, harness::clickBound);
        else
            EXPECT_GT (ratio, 10.0f * harness::clickBound);
        voice.stopNote (0.0f, false);
    }
}
