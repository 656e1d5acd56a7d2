// MIDI files: tracks merged, the tempo map honoured, held notes released.
#include "RenderTestSupport.h"

using namespace rendertest;

namespace
{
juce::MidiMessage tempo (double bpm)
{
    return juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm));
}

// Short notes with an instant attack and release, so that each one starts
// exactly at its first non-zero sample and silence returns before the next.
// The arguments that render `midi` that way into the float WAV `out`.
juce::StringArray crispRender (const juce::File& midi, const juce::File& out)
{
    return { "--midi", midi.getFullPathName(), "--out", out.getFullPathName(), "--float",
             "--set", "attack=0.001", "--set", "release=0.001", "--set", "glide=0" };
}

TEST (RenderMidi, NotesLandOnTheirSamplesThroughTheTempoMap)
{
    // 480 ticks per beat: 120 bpm for the first two beats (1 s), then 60 bpm.
    // The notes are in their own tracks; the tempo map is in the first.
    const auto midi = writeMidiFile (testFolder().getChildFile ("tempo.mid"),
        { { { 0, tempo (120.0) }, { 960, tempo (60.0) } },
          { { 480, juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100) }, { 540, juce::MidiMessage::noteOff (1, 40) } },
          { { 1440, juce::MidiMessage::noteOn (2, 45, (juce::uint8) 100) }, { 1500, juce::MidiMessage::noteOff (2, 45) } } });

    for (const double rate : { 48000.0, 44100.0 })
    {
        const auto out = testFolder().getChildFile ("tempo" + juce::String ((int) rate) + ".wav");
        auto args = crispRender (midi, out);
        args.addArray ({ "--sample-rate", juce::String ((int) rate), "--block-size", "100" });

        const auto result = run (args);
        ASSERT_EQ (result.exitStatus, 0) << result.err;
        const auto wav = readWav (out);
        ASSERT_TRUE (wav.has_value());

        // Beat 1 at 0.5 s; beat 3 falls 1 s after the tempo change: 2 s.
        const auto first = wav->firstSoundFrom (0);
        EXPECT_EQ (first, (juce::int64) (0.5 * rate)) << rate;

        const auto second = wav->firstSoundFrom ((juce::int64) (1.0 * rate));
        EXPECT_EQ (second, (juce::int64) (2.0 * rate)) << rate;

        // Silence in between: the first note (62.5 ms) has ended.
        EXPECT_LT (wav->peakBetween (0.7, 1.99), silence);
    }
}

TEST (RenderMidi, NotesHeldAtTheEndAreReleased)
{
    // No note-off: the renderer releases the note at the end of the track.
    const auto midi = writeMidiFile (testFolder().getChildFile ("held.mid"),
        { { { 0, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100) }, { 960, juce::MidiMessage::endOfTrack() } } });
    const auto out = testFolder().getChildFile ("held.wav");

    const auto result = run (crispRender (midi, out));
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    const auto wav = readWav (out);
    ASSERT_TRUE (wav.has_value());

    // Two beats at the default 120 bpm: the note sounds for 1 s, then stops.
    EXPECT_GT (wav->peakBetween (0.9, 0.99), 0.1f);
    const auto last = (double) wav->lastSound() / wav->sampleRate;
    EXPECT_GT (last, 0.99);
    EXPECT_LT (last, 1.01);
}
} // namespace
