// Listening, by measurement: bass lines played with every factory preset in
// every mode, checked as a producer would hear them: no clicks, nothing but
// finite samples, one note at a time in the solo modes, no stuck notes.
#include "processor/PluginProcessor.h"
#include "presets/Presets.h"
#include "ProcessorHarness.h"
#include "processor/VoroSynth.h"
#include "processor/VoroVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using harness::NoteEvent;
using M = juce::MidiMessage;
using Mode = VoroSynth::Mode;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;   // a live buffer

int at (double seconds) { return (int) std::lround (seconds * rate); }

struct Line
{
    const char* name;
    std::vector<NoteEvent> events;
    bool longNotes = false;   // notes held long enough to look at their spectrum
};

void note (std::vector<NoteEvent>& events, int key, double from, double to, float velocity = 1.0f)
{
    events.push_back ({ at (from), M::noteOn (1, key, velocity) });
    events.push_back ({ at (to), M::noteOff (1, key) });
}

std::vector<Line> bassLines()
{
    std::vector<Line> lines;

    // Sixteenths at 120 bpm, each overlapping the next by 15 ms, keys repeated.
    Line sixteenths { "fast overlapping 16ths", {} };
    const int keys[] { 28, 28, 40, 28, 31, 31, 33, 28, 28, 35, 28, 40, 38, 28, 28, 31 };
    for (int k = 0; k < 16; ++k)
        note (sixteenths.events, keys[k], 0.125 * k, 0.125 * k + 0.14, k % 2 == 0 ? 1.0f : 0.7f);
    lines.push_back (sixteenths);

    // Whole seconds, each note overlapping the next by 50 ms; the keys lie at
    // least 7.8 Hz apart, so that a spectrum over 0.6 s tells them apart.
    Line slow { "slow legato", {}, true };
    const int slowKeys[] { 28, 35, 31, 40 };
    for (int k = 0; k < 4; ++k)
        note (slow.events, slowKeys[k], 1.0 * k, 1.0 * k + 1.05, 0.9f);
    lines.push_back (slow);

    // Octave jumps, the wheel swept up and down while notes sound.
    Line octaves { "octave jumps with pitch bend", {} };
    for (int k = 0; k < 4; ++k)
        note (octaves.events, k % 2 == 0 ? 28 : 40, 0.5 * k, 0.5 * k + 0.4, 0.85f);
    for (int s = 0; s <= 20; ++s)
    {
        octaves.events.push_back ({ at (0.6 + 0.01 * s), M::pitchWheel (1, 8192 + s * 8191 / 20) });
        octaves.events.push_back ({ at (1.1 + 0.01 * s), M::pitchWheel (1, 16383 - s * 16383 / 20) });
    }
    octaves.events.push_back ({ at (1.7), M::pitchWheel (1, 8192) });
    lines.push_back (octaves);

    // Staccato keys under the sustain pedal, then one note without it.
    Line pedal { "sustain pedal", { { 0, M::controllerEvent (1, 64, 127) } } };
    const int pedalKeys[] { 28, 31, 33, 28 };
    for (int k = 0; k < 4; ++k)
        note (pedal.events, pedalKeys[k], 0.25 * k, 0.25 * k + 0.1);
    pedal.events.push_back ({ at (1.0), M::controllerEvent (1, 64, 0) });
    note (pedal.events, 35, 1.2, 1.5);
    lines.push_back (pedal);

    // A trap 808 line: held notes that the next one overlaps (a slide in the
    // solo modes), a roll of 32nds falling in velocity, an octave leap and a
    // slide back down.
    Line trap { "trap 808 with slides and a roll", {} };
    note (trap.events, 33, 0.0, 0.6);
    note (trap.events, 36, 0.5, 0.9, 0.8f);
    note (trap.events, 31, 0.85, 1.2);
    for (int k = 0; k < 6; ++k)
        note (trap.events, 33, 1.25 + 0.0625 * k, 1.25 + 0.0625 * k + 0.05, 1.0f - 0.09f * (float) k);
    note (trap.events, 45, 1.7, 1.95, 0.9f);
    note (trap.events, 33, 1.85, 2.3);
    lines.push_back (trap);

    for (auto& line : lines)
        std::stable_sort (line.events.begin(), line.events.end(), [] (auto& a, auto& b) { return a.sample < b.sample; });
    return lines;
}

// The power at `hz` over x[from, to), through a Blackman window (its side
// lobes stay below -58 dB, so notes four bins apart do not leak into each other).
double powerAt (const std::vector<float>& x, int from, int to, double hz)
{
    const int n = to - from;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / (n - 1);
        const double w = 0.42 - 0.5 * std::cos (2 * juce::MathConstants<double>::pi * t)
                         + 0.08 * std::cos (4 * juce::MathConstants<double>::pi * t);
        const double a = 2 * juce::MathConstants<double>::pi * hz * i / rate;
        re += w * x[(size_t) (from + i)] * std::cos (a);
        im += w * x[(size_t) (from + i)] * std::sin (a);
    }
    return re * re + im * im;
}

const char* name (Mode m) { return m == Mode::poly ? "Poly" : m == Mode::mono ? "Mono" : "Legato"; }
} // namespace

TEST (Listening, everyPresetInEveryModePlaysBassLinesCleanly)
{
    const auto lines = bassLines();
    const int numPresets = (int) Presets::getFactoryPresets().size();

    for (int preset = 0; preset < numPresets; ++preset)
        for (auto mode : { Mode::poly, Mode::mono, Mode::legato })
            for (const auto& line : lines)
            {
                SCOPED_TRACE (Presets::getFactoryPresets()[(size_t) preset].name + ", " + name (mode) + ", " + line.name);
                VoroProcessor p;
                harness::prepare (p, rate, blockSize);
                p.setCurrentProgram (preset);
                harness::setParam (p, "mode", (float) mode);

                const double release = harness::getParam (p, "release");
                const int lastEvent = line.events.back().sample;
                const auto out = harness::render (p, lastEvent + at (release + 0.3), blockSize, line.events);

                ASSERT_TRUE (std::all_of (out.begin(), out.end(), [] (float x) { return std::isfinite (x); }));

                // Clicks: every note and pedal event, measured against four
                // cycles before it of the lowest pitch the line reaches (the
                // wheel at its bottom included: the steepest edge of a chord
                // driven into the shaper's rails comes round only every few
                // cycles) and, for a note started at the event or within one of
                // its cycles before, that note's first cycle played alone: a
                // note may climb as steeply as its own attack, from whatever
                // phase the solo voice's waveform runs on at.
                const double lowest = VoroVoice::noteFrequency (28) * std::pow (2.0, -harness::getParam (p, "bendrange") / 12.0);
                const double before = 4.0 / lowest;

                int wheel = 8192;
                for (const auto& e : line.events)
                {
                    const auto& m = e.message;
                    if (m.isPitchWheel())
                        wheel = m.getPitchWheelValue();
                    if (e.sample == 0 || m.isPitchWheel())
                        continue;
                    float allowance = 0.0f;
                    for (const auto& started : line.events)
                    {
                        const auto& n = started.message;
                        const double cycle = n.isNoteOn() ? 1.0 / VoroVoice::noteFrequency (n.getNoteNumber()) : 0.0;
                        if (n.isNoteOn() && started.sample <= e.sample && e.sample - started.sample <= at (cycle))
                            allowance = std::max (allowance, harness::attackStep (p, n.getNoteNumber(), n.getFloatVelocity(), wheel, cycle));
                    }

                    EXPECT_LE (harness::clickRatio (out, (size_t) e.sample, rate, allowance, before), harness::clickBound)
                        << "at " << e.sample / rate << " s: " << m.getDescription();
                }

                // No stuck note: below -90 dBFS once the release after the
                // last key (or the pedal) is up has run, and 50 ms more.
                EXPECT_LT (harness::peak (out, (size_t) (lastEvent + at (release + 0.05))), std::pow (10.0f, -90.0f / 20.0f));

                // One note at a time in the solo modes: while a note of the
                // slow line holds, none of the line's other notes sounds
                // within 40 dB of it. (A Legato line with Sustain 0 decays to
                // silence under its slides: silent and dying notes are passed
                // over.)
                if (mode == Mode::poly || ! line.longNotes)
                    continue;

                std::vector<std::pair<int, int>> notes;   // key, start
                for (const auto& e : line.events)
                    if (e.message.isNoteOn())
                        notes.push_back ({ e.message.getNoteNumber(), e.sample });

                // Nor under a punch still falling through the window: its
                // pitch sweeps over the other notes' (a long Punch Time, 808
                // Boing's). 2·punch·e^(−t/τ) below 1 % by 0.15 s, or passed over.
                const double punch = harness::getParam (p, "punch"), punchTime = harness::getParam (p, "punchtime") / 1000.0;
                if (punch > 0.0 && punchTime * std::log (200.0 * punch) > 0.15)
                    continue;

                for (size_t k = 0; k + 1 < notes.size(); ++k)
                {
                    const int from = notes[k].second + at (0.15), to = from + at (0.6);
                    if (harness::peak (out, (size_t) from, (size_t) to) < 1.0e-3f)
                        continue;

                    // Nor can a spectrum tell notes apart under one that dies
                    // away inside the window (Sustain 0 and a short Decay): its
                    // own fall spreads it over its neighbours.
                    if (harness::peak (out, (size_t) (to - at (0.1)), (size_t) to) < 0.1f * harness::peak (out, (size_t) from, (size_t) (from + at (0.1))))
                        continue;
                    const double own = VoroVoice::noteFrequency (notes[k].first);
                    const double ownPower = powerAt (out, from, to, own);

                    for (const auto& other : notes)
                    {
                        const double hz = VoroVoice::noteFrequency (other.first);
                        const double harmonic = hz / own;
                        if (std::abs (harmonic - std::round (harmonic)) < 0.03 * harmonic)
                            continue;
                        EXPECT_LT (powerAt (out, from, to, hz), ownPower * 1.0e-4)
                            << "note " << other.first << " under note " << notes[k].first;
                    }
                }
            }
}
