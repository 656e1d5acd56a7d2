// Punch Time, Tone and Clip in the rendered sound: the punch's pitch falls
// with the set time constant; the Tone's low-pass shapes a driven note's
// harmonics as its formula says, sweeps without zipper noise, runs at every
// rate and leaves the signal whole when set back to Open; the Clip keeps every
// preset under full scale at full Drive and +6 dB and does nothing below its
// knee; a sound saved before the three existed plays as it did.
#include "ProcessorHarness.h"

#include "dsp/SoftClip.h"
#include "dsp/ToneFilter.h"
#include "presets/Presets.h"
#include "processor/VoroVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using M = juce::MidiMessage;
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

int at (double seconds) { return (int) std::lround (seconds * rate); }

// A plain sine note: no harmonic, no drive, no glide, held at full level.
void plainNote (VoroProcessor& p)
{
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "punch", 0.0f }, { "harm", 0.0f }, { "drive", 0.0f }, { "attack", 0.001f }, { "sustain", 1.0f },
             { "glide", 0.0f }, { "volume", 0.0f } })
        harness::setParam (p, id, value);
}

// Renders in 64-frame blocks, calling `beforeBlock` with each block's first
// frame, the note on at frame 0.
std::vector<float> renderWith (VoroProcessor& p, int key, int frames, const std::function<void (int)>& beforeBlock)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int start = 0; start < frames; start += 64)
    {
        beforeBlock (start);
        midi.clear();
        if (start == 0)
            midi.addEvent (M::noteOn (1, key, 0.8f), 0);
        buffer.clear();
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 64);
    }
    return out;
}

// The amplitude of frequency f over [from, to), Blackman-windowed.
double amplitudeAt (const std::vector<float>& x, int from, int to, double f)
{
    double re = 0.0, im = 0.0, sum = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double t = (double) (i - from) / (to - from - 1);
        const double w = 0.42 - 0.5 * std::cos (2 * pi * t) + 0.08 * std::cos (4 * pi * t);
        re += w * x[(size_t) i] * std::cos (2 * pi * f * i / rate);
        im += w * x[(size_t) i] * std::sin (2 * pi * f * i / rate);
        sum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / sum;
}

double decibels (double g) { return 20.0 * std::log10 (g); }
} // namespace

// With Punch at 100 % the pitch starts at three times the note's and falls
// back as 1 + 2·e^(−t/τ). The time constant that best fits the periods
// between the note's zero crossings, over its first 4τ, is the one set,
// within 3 %, at 2, 15 and 150 ms (each on a note high enough for a dozen
// periods in that time).
TEST (PunchTime, thePitchFallsWithTheSetTimeConstant)
{
    struct Case { float ms; int key; };
    for (const auto c : { Case { 2.0f, 96 }, Case { 15.0f, 72 }, Case { 150.0f, 45 } })
    {
        SCOPED_TRACE (c.ms);
        VoroProcessor p;
        harness::prepare (p, rate, 64);
        plainNote (p);
        harness::setParam (p, "punch", 1.0f);
        harness::setParam (p, "punchtime", c.ms);
        const double tau = c.ms / 1000.0, f0 = VoroVoice::noteFrequency (c.key);
        const auto out = renderWith (p, c.key, at (8.0 * tau + 0.05), [] (int) {});

        std::vector<double> crossings;   // upward, in seconds from the note
        for (size_t i = 1; i < out.size(); ++i)
            if (out[i - 1] < 0.0f && out[i] >= 0.0f)
                crossings.push_back ((i - 1 + out[i - 1] / (out[i - 1] - out[i])) / rate);
        ASSERT_GT (crossings.size(), 12u);

        // The mean of 1 + 2·e^(−t/τ) over a period, against the period's own.
        const auto misfit = [&] (double t)
        {
            double e = 0.0;
            for (size_t k = 1; k < crossings.size() && crossings[k] < 4.0 * tau; ++k)
            {
                const double a = crossings[k - 1], b = crossings[k];
                const double predicted = f0 * (1.0 + 2.0 * t * (std::exp (-a / t) - std::exp (-b / t)) / (b - a));
                e += std::pow (1.0 / (b - a) - predicted, 2.0);
            }
            return e;
        };
        double best = tau, least = misfit (tau);
        for (double t = 0.5 * tau; t < 2.0 * tau; t *= 1.001)
            if (misfit (t) < least)
                least = misfit (t), best = t;
        EXPECT_NEAR (best / tau, 1.0, 0.03) << "fitted " << best * 1000.0 << " ms";

        // And after 8τ (2·e^−8 = 0.07 %), the note's own pitch.
        const double last = crossings.back() - crossings[crossings.size() - 2];
        EXPECT_NEAR (1.0 / last, f0, f0 * 0.002);
    }
}

// A driven note's harmonics through the Tone at 100 Hz, 300 Hz and 1 kHz,
// against the same note with Tone open: each harmonic that stands 70 dB
// clear is lowered by 1 / √(1 + Ω⁴), within 0.5 dB.
TEST (Tone, aDrivenNotesHarmonicsFollowTheFilter)
{
    constexpr int key = 33;   // 55 Hz
    const double f0 = VoroVoice::noteFrequency (key);
    const auto play = [&] (float tone)
    {
        VoroProcessor p;
        harness::prepare (p, rate, 64);
        plainNote (p);
        harness::setParam (p, "harm", 0.5f);
        harness::setParam (p, "drive", 0.6f);
        harness::setParam (p, "volume", -12.0f);
        harness::setParam (p, "tone", tone);
        return renderWith (p, key, at (1.5), [] (int) {});
    };

    const auto open = play (20000.0f);
    const double fundamental = amplitudeAt (open, at (0.5), at (1.5), f0);
    for (const float cutoff : { 100.0f, 300.0f, 1000.0f })
    {
        const auto toned = play (cutoff);
        int compared = 0;
        for (int h = 1; h * f0 < 8000.0; ++h)
        {
            const double a = amplitudeAt (open, at (0.5), at (1.5), h * f0);
            const double expected = ToneFilter::magnitudeAt (h * f0, cutoff, rate);
            if (decibels (a / fundamental) < -70.0 || decibels (a * expected / fundamental) < -70.0)
                continue;
            const double b = amplitudeAt (toned, at (0.5), at (1.5), h * f0);
            EXPECT_NEAR (decibels (b / a), decibels (expected), 0.5) << "harmonic " << h << " at cutoff " << cutoff;
            ++compared;
        }
        EXPECT_GE (compared, 4) << cutoff;
    }
}

// The cutoff swept by a host from Open to 60 Hz over a second, one value a
// 64-frame block: the sound above the note's band (its third difference,
// which passes 5 kHz at −11 dB and the 55 Hz note at −128 dB) stays below
// the open note's, where moving the filter block by block in steps would
// add clicks there.
TEST (Tone, aSweepMakesNoZipperNoise)
{
    const auto play = [] (bool sweep)
    {
        VoroProcessor p;
        harness::prepare (p, rate, 64);
        plainNote (p);
        harness::setParam (p, "volume", -6.0f);
        return renderWith (p, 33, at (1.2), [&] (int start)
        {
            if (sweep && start >= at (0.1))
                harness::setParam (p, "tone", (float) (20000.0 * std::pow (60.0 / 20000.0, std::min (1.0, (start - at (0.1)) / rate))));
        });
    };
    const auto highs = [] (const std::vector<float>& x)
    {
        double e = 0.0;
        for (size_t i = (size_t) at (0.1); i < x.size(); ++i)
            e += std::pow ((double) x[i] - 3.0 * x[i - 1] + 3.0 * x[i - 2] - x[i - 3], 2.0);
        return e;
    };
    const double open = highs (play (false)), swept = highs (play (true));
    EXPECT_LT (swept, open) << decibels (std::sqrt (swept / open)) << " dB against the open note";
}

// At every rate from 22.05 to 192 kHz, a note through the Tone at its lowest
// and just below Open is finite and sounding, and once it is released the
// filter's tail ends: the output stage comes to rest, so the instance idles.
// Set back to Open, the filter leaves the signal: once its ramp is over the
// output is the one of an instance whose Tone never moved, sample for sample.
TEST (Tone, runsAtEveryRateAndLeavesTheSignalWhenOpen)
{
    for (const double r : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (const float tone : { 60.0f, 19999.0f })
        {
            SCOPED_TRACE (testing::Message() << r << " Hz, Tone " << tone);
            VoroProcessor p;
            harness::prepare (p, r, 256);
            harness::setParam (p, "tone", tone);
            harness::setParam (p, "release", 0.05f);
            const int n = (int) (r * 0.5);
            const auto out = harness::render (p, n, 256, { { 0, M::noteOn (1, 33, 0.8f) }, { n / 4, M::noteOff (1, 33) } });
            ASSERT_TRUE (std::all_of (out.begin(), out.end(), [] (float x) { return std::isfinite (x); }));
            EXPECT_GT (harness::peak (out, 0, (size_t) n / 4), 0.05f);
            EXPECT_TRUE (p.outputStage.atRest());
        }

    const auto play = [] (bool moved)
    {
        VoroProcessor p;
        harness::prepare (p, rate, 64);
        return renderWith (p, 33, at (0.6), [&] (int start)
        {
            if (moved)
                harness::setParam (p, "tone", start < at (0.2) ? 200.0f : 20000.0f);
        });
    };
    const auto still = play (false), moved = play (true);
    EXPECT_GT (std::abs (moved[(size_t) at (0.15)] - still[(size_t) at (0.15)]), 1.0e-3f) << "the filter did not act";
    for (int i = at (0.25); i < (int) still.size(); ++i)
        ASSERT_EQ (moved[(size_t) i], still[(size_t) i]) << "at " << i / rate << " s";
}

// Every factory preset in every mode, at full Drive and +6 dB with Clip on,
// through a line of low notes, a chord and a bend: no sample beyond ±1.0,
// and the meter's reduction says by how much the Clip acted. Below its knee
// the Clip changes nothing: the default sound at −10 dB, sample for sample.
TEST (Clip, keepsEveryPresetUnderFullScaleAndLeavesQuietSoundAlone)
{
    const std::vector<harness::NoteEvent> line {
        { 0, M::noteOn (1, 28, 1.0f) },        { at (0.3), M::noteOff (1, 28) },   { at (0.3), M::noteOn (1, 40, 0.6f) },
        { at (0.5), M::noteOn (1, 47, 1.0f) }, { at (0.5), M::noteOn (1, 52, 1.0f) }, { at (0.7), M::pitchWheel (1, 0) },
        { at (0.9), M::pitchWheel (1, 16383) }, { at (1.1), M::allNotesOff (1) } };

    for (int preset = 0; preset < (int) Presets::getFactoryPresets().size(); ++preset)
        for (const float mode : { 0.0f, 1.0f, 2.0f })
        {
            SCOPED_TRACE (Presets::getFactoryPresets()[(size_t) preset].name + " " + juce::String (mode));
            VoroProcessor p;
            harness::prepare (p, rate, 64);
            p.setCurrentProgram (preset);
            harness::setParam (p, "mode", mode);
            harness::setParam (p, "drive", 1.0f);
            harness::setParam (p, "volume", 6.0f);
            harness::setParam (p, "clip", 1.0f);
            float reduction = 0.0f;
            std::vector<float> out;
            for (int start = 0; start < at (1.3); start += 64)
            {
                std::vector<harness::NoteEvent> events;
                for (const auto& e : line)
                    if (e.sample >= start && e.sample < start + 64)
                        events.push_back ({ e.sample - start, e.message });
                const auto block = harness::render (p, 64, 64, events);
                out.insert (out.end(), block.begin(), block.end());
                reduction = std::max (reduction, p.meterLevels.reduction.load());
            }
            const float loudest = harness::peak (out);
            EXPECT_LE (loudest, 1.0f);
            EXPECT_GT (loudest, SoftClip::knee) << "the line never reached the Clip";
            EXPECT_GT (reduction, 0.1f);
        }

    const auto quiet = [] (float clip, float* reduction)
    {
        VoroProcessor p;
        harness::prepare (p, rate, 64);
        harness::setParam (p, "volume", -10.0f);
        harness::setParam (p, "clip", clip);
        // (After the gain's first ramp from 0 dB.)
        auto out = harness::render (p, at (1.0), 64, { { at (0.1), M::noteOn (1, 33, 1.0f) }, { at (0.5), M::noteOff (1, 33) } });
        *reduction = p.meterLevels.reduction.load();
        return out;
    };
    float off = 0.0f, on = 0.0f;
    const auto plain = quiet (0.0f, &off), clipped = quiet (1.0f, &on);
    ASSERT_GT (harness::peak (plain), 0.2f);
    ASSERT_LT (harness::peak (plain), SoftClip::knee);
    EXPECT_EQ (plain, clipped);
    EXPECT_EQ (on, 0.0f);
}

// What was saved before the three controls existed plays as it did, whatever
// they hold when it is restored: version 1.0.0's state (its LV2 saved the
// processor's state as the VST3 does) and a user preset file of 1.0.0 (the
// fourteen parameters) bring Punch Time to 15 ms, Tone to Open and Clip to
// Off; the rest as saved.
TEST (ShapingControls, soundsSavedBeforeThemRestoreThemToHowTheyPlayed)
{
    const auto moved = [] (VoroProcessor& p)
    {
        harness::setParam (p, "punchtime", 120.0f);
        harness::setParam (p, "tone", 300.0f);
        harness::setParam (p, "clip", 1.0f);
    };
    const auto expectAsBefore = [] (VoroProcessor& p)
    {
        EXPECT_FLOAT_EQ (harness::getParam (p, "punchtime"), 15.0f);
        EXPECT_FLOAT_EQ (harness::getParam (p, "tone"), 20000.0f);
        EXPECT_FLOAT_EQ (harness::getParam (p, "clip"), 0.0f);
    };

    {
        SCOPED_TRACE ("the state of 1.0.0");
        const auto text = juce::File (KELO_SOURCE_DIR "/tests/fixtures/lv2/state-1.0.0.StateString").loadFileAsString();
        juce::MemoryBlock state;
        ASSERT_TRUE (state.fromBase64Encoding (text.trimCharactersAtEnd (juce::String::charToString (0))));
        VoroProcessor p;
        moved (p);
        p.setStateInformation (state.getData(), (int) state.getSize());
        expectAsBefore (p);
        EXPECT_NEAR (harness::getParam (p, "drive"), 0.7f, 1.0e-4f);   // as saved
    }
    {
        SCOPED_TRACE ("a user preset file of 1.0.0");
        PresetFile::Contents old { "Old Sub", {} };
        for (const auto* id : { "punch", "harm", "attack", "decay", "sustain", "release", "glide", "drive", "volume", "mode",
                                "transpose", "fine", "bendrange", "velocity" })
            old.values[id] = parameters::table[parameters::indexOf (id)].defaultValue;
        old.values["drive"] = 0.8f;
        const auto read = PresetFile::fromText (PresetFile::toText (old));
        ASSERT_TRUE (read.ok()) << read.error;
        VoroProcessor p;
        moved (p);
        p.loadUserPreset (read.contents);
        expectAsBefore (p);
        EXPECT_NEAR (harness::getParam (p, "drive"), 0.8f, 1.0e-4f);
    }
}
