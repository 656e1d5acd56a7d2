/*
 * Drives a whole VoroProcessor block by block and checks what comes out: the samples, the output
 * meter and the number of sounding voices. Each test prepares its own processor, then renders
 * stretches of audio with MIDI events placed by sample position within the stretch. Voices, pedal
 * and wheel carry over from one render to the next on the same processor, so the order of the
 * renders is part of each test.
 */
#include "processor/PluginProcessor.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

using harness::NoteEvent;

namespace
{
// A JUCE voice stays active until its current note is cleared, so one that is still releasing or
// held by the pedal counts too.
int activeVoices (VoroProcessor& p)
{
    int n = 0;
    for (int i = 0; i < p.synth.getNumVoices(); ++i)
        n += p.synth.getVoice (i)->isVoiceActive() ? 1 : 0;
    return n;
}
} // namespace

TEST (BlockProcessing, hostAudioIsDiscardedAndSilenceIsExactFromTheFirstSample)
{
    VoroProcessor p;
    harness::prepare (p, 48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, 0.5f);
    juce::MidiBuffer midi;
    // Starting the meter at 1 proves that the silent block itself writes the zero expected below.
    p.meterLevels.output = 1.0f;
    p.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << ch << " " << i;
    EXPECT_EQ (p.meterLevels.output.load(), 0.0f);
}

TEST (BlockProcessing, aReleasedNoteDecaysToExactSilence)
{
    VoroProcessor p;
    harness::prepare (p, 48000.0, 512);

    // Held for 9600 samples: 18 blocks of 512, then one of 384.
    std::vector<float> right;
    const auto held = harness::render (p, 9600, 512, { { 0, juce::MidiMessage::noteOn (1, 40, 1.0f) } }, &right);
    EXPECT_GT (harness::peak (held), 0.3f);

    // The meter shows the peak of the last block, over both channels.
    const auto lastBlockPeak = std::max (harness::peak (held, 9216), harness::peak (right, 9216));
    // Guards the exact comparison that follows: two silent readings would also be equal.
    EXPECT_GT (lastBlockPeak, 0.1f);
    EXPECT_EQ (p.meterLevels.output.load(), lastBlockPeak);

    // The remaining 38400 samples, 0.8 s, give the release time to finish before silence is
    // demanded.
    harness::render (p, 48000 - 9600, 512, { { 0, juce::MidiMessage::noteOff (1, 40) } });

    const auto later = harness::render (p, 4096, 512);
    EXPECT_EQ (harness::peak (later), 0.0f);
    EXPECT_EQ (p.meterLevels.output.load(), 0.0f);
    EXPECT_EQ (activeVoices (p), 0);
}

TEST (BlockProcessing, onScreenKeyboardNoteSoundsInTheNextBlock)
{
    VoroProcessor p;
    harness::prepare (p, 48000.0, 256);
    // One block without notes comes first, so the key is queued between blocks of a processor
    // already running.
    harness::render (p, 256, 256);

    p.keyboardQueue.noteOn (1, 45, 0.8f);
    const auto out = harness::render (p, 256, 256);
    // 256 samples are about 5.3 ms, little more than half a cycle of note 45 (110 Hz), hence the
    // low threshold.
    EXPECT_GT (harness::peak (out), 0.01f);
    EXPECT_GT (p.meterLevels.output.load(), 0.01f);
    EXPECT_EQ (activeVoices (p), 1);
}

TEST (BlockProcessing, aNinthNoteStealsOneVoice)
{
    VoroProcessor p;
    harness::prepare (p, 48000.0, 512);
    std::vector<NoteEvent> events;
    // Notes 36 to 44 start 100 samples apart and none is released, so the last, at sample 800,
    // finds all eight voices busy.
    for (int i = 0; i < 9; ++i)
        events.push_back ({ i * 100, juce::MidiMessage::noteOn (1, 36 + i, 1.0f) });
    harness::render (p, 2048, 512, events);

    EXPECT_EQ (activeVoices (p), 8);
    std::set<int> playing;
    for (int i = 0; i < 8; ++i)
        playing.insert (p.synth.getVoice (i)->getCurrentlyPlayingNote());
    EXPECT_EQ (playing.count (44), 1u);
    // Eight different notes mean that no note holds two voices. Which of the older notes gave way
    // is left open.
    EXPECT_EQ (playing.size(), 8u);
}

TEST (BlockProcessing, sustainPedalHoldsReleasedNotes)
{
    VoroProcessor p;
    harness::prepare (p, 48000.0, 512);
    // The pedal goes down before the note-off, or the note would simply release. The rest of the
    // second is longer than the release needs, so a voice still active is one the pedal holds.
    harness::render (p, 48000, 512,
                     { { 0, juce::MidiMessage::noteOn (1, 40, 1.0f) },
                       { 100, juce::MidiMessage::controllerEvent (1, 64, 127) },
                       { 200, juce::MidiMessage::noteOff (1, 40) } });
    EXPECT_EQ (activeVoices (p), 1);
    EXPECT_GT (p.meterLevels.output.load(), 0.1f);

    harness::render (p, 24000, 512, { { 0, juce::MidiMessage::controllerEvent (1, 64, 0) } });
    EXPECT_EQ (activeVoices (p), 0);
}

TEST (BlockProcessing, monoLayoutWritesAndMetersChannelZero)
{
    VoroProcessor p;
    harness::prepare (p, 44100.0, 128, 1);
    ASSERT_EQ (p.getTotalNumOutputChannels(), 1);
    const auto out = harness::render (p, 4410, 128, { { 0, juce::MidiMessage::noteOn (1, 40, 1.0f) } });
    EXPECT_GT (harness::peak (out), 0.3f);
    // 4352 is 34 blocks of 128, so the peak is taken over the final, shorter block of 58 samples,
    // the one the meter saw last.
    EXPECT_NEAR (p.meterLevels.output.load(), harness::peak (out, 4352), 1.0e-6);
}

// A value that is not a finite number reaching a parameter behind the hosts'
// backs (stored straight into its live value) never reaches the output, in
// any mode; once the value is finite again, new notes sound as before.
TEST (BlockProcessing, nonFiniteParameterValuesNeverReachTheOutputNorStick)
{
    const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity() };
    // Each identifier must exist in the layout, because the pointer looked up from it below is
    // used without a null check.
    const char* ids[] { "punch", "harm", "attack", "decay", "sustain", "release", "glide", "drive", "volume", "mode",
                        "transpose", "fine", "bendrange", "velocity" };
    const auto finite = [] (const std::vector<float>& x) { return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); }); };

    for (const char* id : ids)
        for (float value : bad)
            for (float mode : { 0.0f, 1.0f })
            {
                SCOPED_TRACE (juce::String (id) + " = " + juce::String (value) + ", mode " + juce::String (mode));
                VoroProcessor p;
                harness::prepare (p, 48000.0, 256);
                harness::setParam (p, "mode", mode);
                // A note is already sounding when the value goes bad, so running voices meet it as
                // well as the note started afterwards.
                harness::render (p, 4800, 256, { { 0, juce::MidiMessage::noteOn (1, 40, 1.0f) } });

                auto* live = p.apvts.getRawParameterValue (id);
                const float before = live->load();
                // Storing into the atomic bypasses the parameter's own range handling. For "mode"
                // this replaces the mode chosen above.
                live->store (value);
                const auto during = harness::render (p, 9600, 256, { { 100, juce::MidiMessage::noteOn (1, 47, 1.0f) },
                                                                      { 3000, juce::MidiMessage::pitchWheel (1, 12000) } });
                EXPECT_TRUE (finite (during));
                EXPECT_TRUE (std::isfinite (p.meterLevels.output.load()));

                live->store (before);
                // The wheel returns to its centre, 8192, and the old notes are let go, so that the
                // new note is judged by itself.
                const auto after = harness::render (p, 9600, 256, { { 0, juce::MidiMessage::allNotesOff (1) },
                                                                     { 10, juce::MidiMessage::pitchWheel (1, 8192) },
                                                                     { 100, juce::MidiMessage::noteOn (1, 45, 1.0f) } });
                EXPECT_TRUE (finite (after));
                // Only the second half is measured, so a burst at the start of the note cannot
                // pass for a sustained sound.
                EXPECT_GT (harness::peak (after, 4800), 0.05f) << "sounds again";
            }
}
