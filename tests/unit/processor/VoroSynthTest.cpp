// The play modes, measured from rendered audio and from the solo voice.
#include "processor/PluginProcessor.h"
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
constexpr int blockSize = 256;

int at (double seconds) { return (int) std::lround (seconds * rate); }

const char* name (Mode m) { return m == Mode::poly ? "Poly" : m == Mode::mono ? "Mono" : "Legato"; }

// A prepared processor in `mode`, with a pure sine (no punch, harmonic or
// drive) unless the case says otherwise.
void prepare (VoroProcessor& p, Mode mode, float glide = 0.6f)
{
    harness::prepare (p, rate, blockSize);
    harness::setParam (p, "mode", (float) mode);
    harness::setParam (p, "glide", glide);
    harness::setParam (p, "punch", 0.0f);
    harness::setParam (p, "harm", 0.0f);
    harness::setParam (p, "drive", 0.0f);
}

VoroVoice& voice (VoroProcessor& p, int index = 0) { return dynamic_cast<VoroVoice&> (*p.synth.getVoice (index)); }

int activeVoices (VoroProcessor& p)
{
    int n = 0;
    for (int i = 0; i < p.synth.getNumVoices(); ++i)
        n += p.synth.getVoice (i)->isVoiceActive() ? 1 : 0;
    return n;
}

// The glide as the voice runs it: the distance to the target shrinks by the
// same factor every sample.
struct Glide
{
    explicit Glide (float glide)
    {
        const float tauMs = glide * glide * 300.0f;
        keep = std::exp (-1.0 / (tauMs * 0.001 * rate));
    }

    double after (double from, double target, double samples) const { return target + (from - target) * std::pow (keep, samples); }

    double keep;
};

// Upward zero crossings of `x` in [from, to), at fractional sample positions.
std::vector<double> upwardCrossings (const std::vector<float>& x, int from, int to)
{
    std::vector<double> t;
    for (int n = std::max (1, from); n < to; ++n)
        if (x[(size_t) n - 1] < 0.0f && x[(size_t) n] >= 0.0f)
            t.push_back (n - 1 + x[(size_t) n - 1] / (x[(size_t) n - 1] - x[(size_t) n]));
    return t;
}
} // namespace

// The bass line of the report: notes 48 55 48 60 48 55 43 48, 208 ms each,
// a new one every 250 ms, Glide 60 %. In Poly each voice glides from the
// pitch it played last, and the release tails make the notes alternate
// between two voices; Mono glides from the pitch sounding when the note
// starts; Legato glides only where notes overlap. Measured as the mean
// frequency over whole cycles 120 to 200 ms into each note (the other Poly
// voice's tail has died by then), against the glide formula from each
// mode's start pitch.
TEST (PlayModes, bassLinePitchFollowsEachModesGlide)
{
    const int line[] = { 48, 55, 48, 60, 48, 55, 43, 48 };
    constexpr double period = 0.25, release = 0.15;

    struct Case { Mode mode; double noteLength; };
    for (auto c : { Case { Mode::poly, 0.208 }, Case { Mode::mono, 0.208 }, Case { Mode::legato, 0.208 },
                    Case { Mode::legato, 0.26 }, Case { Mode::mono, 0.26 } })
    {
        SCOPED_TRACE (juce::String (name (c.mode)) + " notes of " + juce::String (c.noteLength));
        VoroProcessor p;
        prepare (p, c.mode);

        std::vector<NoteEvent> events;
        for (int k = 0; k < 8; ++k)
        {
            events.push_back ({ at (k * period), M::noteOn (1, line[k], 1.0f) });
            events.push_back ({ at (k * period + c.noteLength), M::noteOff (1, line[k]) });
        }
        std::sort (events.begin(), events.end(), [] (auto& a, auto& b) { return a.sample < b.sample; });
        const auto out = harness::render (p, at (8 * period), blockSize, events);

        const Glide glide (0.6f);
        const bool overlapping = c.noteLength > period;
        std::vector<double> start (8);

        for (int k = 0; k < 8; ++k)
        {
            const double own = VoroVoice::noteFrequency (line[k]);
            const auto previous = [&] (int j, double samples)
            { return glide.after (start[(size_t) j], VoroVoice::noteFrequency (line[j]), samples); };

            if (c.mode == Mode::poly)           // the voice of two notes before, where its glide stopped with its tail
                start[(size_t) k] = k < 2 ? own : previous (k - 2, at (c.noteLength + release));
            else if (c.mode == Mode::mono || overlapping)   // the one voice, gliding on through the gap or overlap
                start[(size_t) k] = k < 1 ? own : previous (k - 1, at (period));
            else
                start[(size_t) k] = own;

            const auto t = upwardCrossings (out, at (k * period + 0.12), at (k * period + 0.2));
            ASSERT_GE (t.size(), 8u) << k;
            const double measured = (double) (t.size() - 1) / (t.back() - t.front()) * rate;

            double expected = 0.0;
            const int first = (int) std::ceil (t.front()), last = (int) std::floor (t.back());
            for (int n = first; n <= last; ++n)
                expected += glide.after (start[(size_t) k], own, n - at (k * period) + 1);
            expected /= (last - first + 1);

            EXPECT_NEAR (measured, expected, 0.3) << "note " << k + 1 << " (" << line[k] << ")";
        }
    }
}

namespace
{
// One step of a key sequence: its MIDI at the start of a 10 ms block, then
// what the solo voice does at the end of the block.
struct Step
{
    std::vector<M> midi;
    int sounding;      // the note the voice holds; -1: released
    bool restarted;    // punch (and with it the envelope) started again in this step
    bool gliding;      // the pitch is still on its way to the note
};

constexpr int stepLength = 480;

void runSteps (Mode mode, const std::vector<Step>& steps)
{
    VoroProcessor p;
    prepare (p, mode);
    harness::setParam (p, "punch", 0.3f);
    const auto restartedPunch = std::pow ((double) (float) std::exp (-1.0 / (0.015 * rate)), stepLength);

    juce::AudioBuffer<float> buffer (2, stepLength);
    juce::MidiBuffer midi;

    for (size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE (juce::String (name (mode)) + " step " + juce::String ((int) i + 1));
        const auto& s = steps[i];
        midi.clear();
        for (const auto& m : s.midi)
            midi.addEvent (m, 0);
        p.processBlock (buffer, midi);

        auto& v = voice (p);
        for (int other = 1; other < p.synth.getNumVoices(); ++other)
            EXPECT_FALSE (p.synth.getVoice (other)->isVoiceActive()) << "voice " << other;

        if (s.sounding < 0)
        {
            EXPECT_FALSE (v.isKeyDown());
            continue;
        }

        EXPECT_TRUE (v.isVoiceActive() && v.isKeyDown());
        EXPECT_EQ (v.getCurrentlyPlayingNote(), s.sounding);
        EXPECT_DOUBLE_EQ (v.targetFreq, VoroVoice::noteFrequency (s.sounding));
        if (s.restarted)
            EXPECT_NEAR (v.punchEnv, restartedPunch, 1.0e-4);
        else
            EXPECT_LT (v.punchEnv, 0.9 * restartedPunch);
        EXPECT_EQ (std::abs (v.currentFreq - v.targetFreq) > 0.1, s.gliding);
    }
}

M on (int note, float velocity = 0.8f) { return M::noteOn (1, note, velocity); }
M off (int note) { return M::noteOff (1, note); }
M sustain (bool down) { return M::controllerEvent (1, 64, down ? 127 : 0); }
M sostenuto (bool down) { return M::controllerEvent (1, 66, down ? 127 : 0); }
} // namespace

// One voice, last note priority; letting go of the sounding key returns to the
// most recent one held (the sustain pedal holds too), gliding, without a
// restart; letting go of the last one releases.
TEST (PlayModes, heldKeyStackWithSustainAndSostenutoPedals)
{
    runSteps (Mode::mono, {
        { { on (48) },               48, true,  false },   // the first note starts at its own pitch
        { { on (55) },               55, true,  true },    // takes over, gliding from 48
        { { sustain (true) },        55, false, true },
        { { off (55), off (48) },    55, false, true },    // both held by the pedal
        { { on (60) },               60, true,  true },
        { { off (60) },              60, false, true },
        { { sustain (false) },       -1, false, false },   // the pedal let them all go
        { { on (43) },               43, true,  true },    // glides from where 60 had got to
        { { on (48), on (55) },      55, true,  true },
        { { off (55) },              48, false, true },    // back to 48, no restart
        { { off (43) },              48, false, true },    // an older key: nothing changes
        { { sustain (true), off (48), on (36) }, 36, true, true },
        { { sustain (false) },       36, false, true },    // 48 was held by the pedal only; 36 is still down
        { { off (36) },              -1, false, false },
        { { on (40), sostenuto (true), on (45) }, 45, true, true },
        { { off (40), off (45) },    40, false, true },    // 40 caught by the sostenuto pedal, 45 was not
        { { sostenuto (false) },     -1, false, false },
    });

    runSteps (Mode::legato, {
        { { on (48) },               48, true,  false },
        { { on (55) },               55, false, true },    // overlaps: glides only
        { { off (55) },              48, false, true },
        { { off (48) },              -1, false, false },
        { { on (43) },               43, true,  false },   // after all keys were up: own pitch, restarted
        { { sustain (true), off (43) }, 43, false, false },
        { { on (50) },               50, false, true },    // the pedal holds 43: this overlaps it
        { { sustain (false) },       50, false, true },
        { { off (50) },              -1, false, false },
    });
}

// Retriggers, returns to a held key, steals and a change of mode, each 300 ms
// into a pure sine (no punch, harmonic or drive, so that only the events
// change the slope), by the measure of harness::clickRatio.
TEST (PlayModes, eventsDoNotClick)
{
    struct Case
    {
        const char* what;
        Mode mode;
        std::vector<NoteEvent> events;
        double eventSeconds;
        bool switchToMono = false;
    };

    const std::vector<NoteEvent> chord {
        { 0, on (40) }, { 0, on (43) }, { 0, on (47) }, { 0, on (50) },
        { 0, on (52) }, { 0, on (55) }, { 0, on (59) }, { 0, on (62) },
    };
    auto plus = [] (std::vector<NoteEvent> a, std::vector<NoteEvent> b) { a.insert (a.end(), b.begin(), b.end()); return a; };

    const Case cases[] = {
        { "mono retrigger over a held note", Mode::mono, { { 0, on (55) }, { at (0.3), on (48) } }, 0.3 },
        { "mono retrigger over a tail", Mode::mono, { { 0, on (55) }, { at (0.25), off (55) }, { at (0.3), on (48) } }, 0.3 },
        { "mono retrigger, softer", Mode::mono, { { 0, on (55, 1.0f) }, { at (0.3), on (48, 0.3f) } }, 0.3 },
        { "mono return to a held key", Mode::mono, { { 0, on (48) }, { at (0.1), on (55) }, { at (0.3), off (55) } }, 0.3 },
        { "legato overlap", Mode::legato, { { 0, on (55) }, { at (0.3), on (48) } }, 0.3 },
        { "legato after all keys up", Mode::legato, { { 0, on (55) }, { at (0.25), off (55) }, { at (0.3), on (48) } }, 0.3 },
        { "legato return to a held key", Mode::legato, { { 0, on (48) }, { at (0.1), on (55) }, { at (0.3), off (55) } }, 0.3 },
        { "poly steal", Mode::poly, plus (chord, { { at (0.3), on (45) } }), 0.3 },
        { "poly steal of a tail", Mode::poly, plus (chord, { { at (0.2), off (43) }, { at (0.3), on (45) } }), 0.3 },
        { "switch to mono", Mode::poly, chord, blockSize * std::ceil (0.3 * rate / blockSize) / rate, true },
    };

    for (const auto& c : cases)
    {
        VoroProcessor p;
        prepare (p, c.mode);
        const int event = at (c.eventSeconds);

        auto out = harness::render (p, event, blockSize, c.events);
        if (c.switchToMono)
            harness::setParam (p, "mode", (float) Mode::mono);
        std::vector<NoteEvent> later;
        for (auto e : c.events)
            if (e.sample >= event)
                later.push_back ({ e.sample - event, e.message });
        const auto rest = harness::render (p, at (0.1), blockSize, later);
        out.insert (out.end(), rest.begin(), rest.end());

        EXPECT_LE (harness::clickRatio (out, (size_t) event, rate), harness::clickBound) << c.what;
    }
}

// Keys held across changes of mode, the sustain pedal down in between: once
// every key and the pedal are up, the instrument is silent within the release
// time and 10 ms, with no voice left playing.
TEST (PlayModes, switchingModeWhileNotesSoundLeavesNoStuckNote)
{
    struct Change { double seconds; Mode mode; };
    const std::vector<std::vector<Change>> orders {
        { { 0.3, Mode::mono }, { 0.6, Mode::legato }, { 0.8, Mode::poly } },
        { { 0.3, Mode::legato }, { 0.6, Mode::poly }, { 0.8, Mode::mono } },
        { { 0.3, Mode::mono }, { 0.6, Mode::poly } },
    };

    for (const auto& order : orders)
    {
        VoroProcessor p;
        prepare (p, Mode::poly, 0.3f);
        harness::setParam (p, "release", 0.25f);

        const std::vector<NoteEvent> events {
            { at (0.0), on (40) },  { at (0.05), on (47) }, { at (0.1), on (52) },
            { at (0.35), on (43) }, { at (0.4), sustain (true) }, { at (0.45), on (50) }, { at (0.5), off (43) },
            { at (0.65), on (36) }, { at (0.7), on (55) },
            { at (0.85), on (38) }, { at (0.9), on (45) },
            { at (1.0), off (40) }, { at (1.0), off (47) }, { at (1.0), off (52) }, { at (1.0), off (50) },
            { at (1.0), off (36) }, { at (1.0), off (55) }, { at (1.0), off (38) }, { at (1.0), off (45) },
            { at (1.0), sustain (false) },
        };

        std::vector<float> out;
        int done = 0;
        for (const auto& change : order)
        {
            const int until = (at (change.seconds) / blockSize) * blockSize;
            std::vector<NoteEvent> now;
            for (const auto& e : events)
                if (e.sample >= done && e.sample < until)
                    now.push_back ({ e.sample - done, e.message });
            const auto part = harness::render (p, until - done, blockSize, now);
            out.insert (out.end(), part.begin(), part.end());
            harness::setParam (p, "mode", (float) change.mode);
            done = until;
        }

        std::vector<NoteEvent> now;
        for (const auto& e : events)
            if (e.sample >= done)
                now.push_back ({ e.sample - done, e.message });
        const auto part = harness::render (p, at (1.6) - done, blockSize, now);
        out.insert (out.end(), part.begin(), part.end());

        EXPECT_GT (harness::peak (out, (size_t) at (0.9), (size_t) at (1.0)), 0.1f);
        EXPECT_LT (harness::peak (out, (size_t) at (1.0 + 0.25 + 0.01)), 1.0e-5f) << name (order.back().mode);
        EXPECT_EQ (activeVoices (p), 0);
    }
}

// In every mode: the on-screen keyboard plays, the pitch wheel bends the
// sounding note, the sustain pedal holds it after its key is up, and
// all-notes-off ends what sounds.
TEST (PlayModes, wheelPedalsKeyboardAndAllNotesOffWorkInEveryMode)
{
    for (auto mode : { Mode::poly, Mode::mono, Mode::legato })
    {
        SCOPED_TRACE (name (mode));
        VoroProcessor p;
        prepare (p, mode, 0.0f);
        const auto sounding = [&p] (int note)
        {
            for (int i = 0; i < p.synth.getNumVoices(); ++i)
                if (auto& v = voice (p, i); v.isVoiceActive() && v.getCurrentlyPlayingNote() == note && ! v.isPlayingButReleased())
                    return &v;
            return (VoroVoice*) nullptr;
        };

        p.keyboardQueue.noteOn (1, 45, 0.9f);
        harness::render (p, 2 * blockSize, blockSize, { { 0, M::pitchWheel (1, 16383) } });
        ASSERT_NE (sounding (45), nullptr);
        EXPECT_NEAR (sounding (45)->bendSemitones(), 2.0, 1.0e-3);

        harness::render (p, blockSize, blockSize, { { 0, sustain (true) } });
        p.keyboardQueue.noteOff (1, 45, 0.0f);
        harness::render (p, 2 * blockSize, blockSize);
        EXPECT_NE (sounding (45), nullptr) << "held by the pedal";

        harness::render (p, blockSize, blockSize, { { 0, sustain (false) }, { 10, on (40) }, { 20, on (52) } });
        EXPECT_EQ (sounding (45), nullptr);
        EXPECT_NE (sounding (52), nullptr);

        harness::render (p, blockSize, blockSize, { { 0, M::allNotesOff (1) } });
        const auto tail = harness::render (p, at (0.2), blockSize);
        EXPECT_GT (harness::peak (tail, 0, 100), 0.01f) << "released with its tail";
        EXPECT_LT (harness::peak (tail, (size_t) at (0.16)), 1.0e-5f);
        EXPECT_EQ (activeVoices (p), 0);
    }
}

// Every hand-over at every envelope setting: each note-on, note-off and pedal
// event of five patterns, in each mode, at Sustain 0, 0.5 and 1, Attack 1 ms,
// 3 ms and 1 s, Decay 50 ms and 3 s, on a pure sine. No event may make the
// waveform steeper than the sound before it plus the attack of the note it
// starts (harness::clickRatio; a note from silence climbs as its own attack
// does). Once every key and the pedal are up, nothing sounds after the
// release time and 10 ms, and no voice is left playing.
TEST (PlayModes, handoversAreSmoothAtEveryEnvelopeSetting)
{
    struct Pattern
    {
        const char* what;
        std::vector<NoteEvent> events;
    };

    const int inBlock = 12 * blockSize + 100;   // events inside a block, not at its start
    const Pattern patterns[] {
        { "overlap", { { 0, on (48) }, { inBlock, on (55, 1.0f) }, { inBlock + at (0.05), off (48) },
                       { inBlock + at (0.15), on (43, 0.5f) }, { inBlock + at (0.2), off (43) }, { inBlock + at (0.3), off (55) } } },
        { "note during release", { { 0, on (48) }, { inBlock, off (48) }, { inBlock + at (0.05), on (55) },
                                   { inBlock + at (0.15), off (55) }, { inBlock + at (0.16), on (60, 0.4f) }, { inBlock + at (0.3), off (60) } } },
        { "same key twice", { { 0, on (48) }, { inBlock, on (48, 1.0f) }, { inBlock + at (0.1), on (48, 0.5f) },
                              { inBlock + at (0.2), off (48) }, { inBlock + at (0.25), off (48) } } },
        { "key up and down in one block", { { 0, on (48) }, { inBlock, off (48) }, { inBlock + 60, on (55) },
                                            { inBlock + at (0.1), off (55) }, { inBlock + at (0.1) + 1, on (48) },
                                            { inBlock + at (0.25), off (48) } } },
        { "sustain pedal held across notes", { { 0, sustain (true) }, { 0, on (48) }, { inBlock, off (48) },
                                               { inBlock + at (0.05), on (55) }, { inBlock + at (0.1), off (55) },
                                               { inBlock + at (0.15), on (43) }, { inBlock + at (0.2), off (43) },
                                               { inBlock + at (0.3), sustain (false) } } },
    };

    const float release = 0.15f;
    for (auto mode : { Mode::poly, Mode::mono, Mode::legato })
        for (float sustainLevel : { 0.0f, 0.5f, 1.0f })
            for (float attack : { 0.001f, 0.003f, 1.0f })
                for (float decay : { 0.05f, 3.0f })
                    for (const auto& pattern : patterns)
                    {
                        SCOPED_TRACE (juce::String (name (mode)) + ", sustain " + juce::String (sustainLevel)
                                      + ", attack " + juce::String (attack) + ", decay " + juce::String (decay) + ", "
                                      + pattern.what);
                        VoroProcessor p;
                        prepare (p, mode);
                        harness::setParam (p, "sustain", sustainLevel);
                        harness::setParam (p, "attack", attack);
                        harness::setParam (p, "decay", decay);
                        harness::setParam (p, "release", release);

                        const int lastEvent = pattern.events.back().sample;
                        const auto out = harness::render (p, lastEvent + at (release + 0.1), blockSize, pattern.events);

                        for (const auto& e : pattern.events)
                        {
                            if (e.sample == 0)
                                continue;
                            // The notes that start within the millisecond looked at.
                            float allowance = 0.0f;
                            for (const auto& n : pattern.events)
                                if (n.message.isNoteOn() && n.sample >= e.sample && n.sample < e.sample + at (0.001))
                                    allowance += harness::attackStep (p, n.message.getNoteNumber(), n.message.getFloatVelocity());
                            EXPECT_LE (harness::clickRatio (out, (size_t) e.sample, rate, allowance), harness::clickBound)
                                << "at " << e.sample << ": " << e.message.getDescription();
                        }

                        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float x) { return std::isfinite (x); }));
                        EXPECT_LT (harness::peak (out, (size_t) (lastEvent + at (release + 0.01))), 1.0e-5f);
                        EXPECT_EQ (activeVoices (p), 0);
                    }
}
