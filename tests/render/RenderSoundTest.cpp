// Presets and parameter settings reach the sound.
#include "RenderTestSupport.h"

#include <cmath>
#include <cstring>

using namespace rendertest;

namespace
{
// Runs one command and reads its WAV back. The name becomes the file name, so two renders in a
// test need different names or the second replaces the first file. On failure the test is marked
// as failed but goes on with an empty Wav, since a gtest ASSERT cannot be used in a function that
// returns a value.
Wav render (const juce::String& name, juce::StringArray args)
{
    const auto out = testFolder().getChildFile (name + ".wav");
    args.addArray ({ "--float", "--out", out.getFullPathName() });
    const auto result = run (args);
    EXPECT_EQ (result.exitStatus, 0) << result.err;
    auto wav = readWav (out);
    EXPECT_TRUE (wav.has_value());
    return wav ? std::move (*wav) : Wav {};
}

// Compares bit patterns, so even 0.0 and -0.0 count as different. The dimensions go first because
// memcmp reads both buffers by the size of a. The sample rate is not compared.
bool identical (const Wav& a, const Wav& b)
{
    if (a.numFrames() != b.numFrames() || a.numChannels != b.numChannels)
        return false;
    for (int ch = 0; ch < a.numChannels; ++ch)
        if (std::memcmp (a.samples.getReadPointer (ch), b.samples.getReadPointer (ch), sizeof (float) * (size_t) a.numFrames()) != 0)
            return false;
    return true;
}

// One note held from 0 to 3 s.
juce::File heldNote()
{
    // At 480 ticks per beat, 2880 ticks are six beats, or 3 s at the default 120 bpm.
    return writeMidiFile (testFolder().getChildFile ("held.mid"),
                          { { { 0, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100) },
                              { 2880, juce::MidiMessage::noteOff (1, 36) } } });
}

TEST (RenderSettings, VolumeScalesThePeakByItsGain)
{
    const auto atZero = render ("zero", { "--demo", "--length", "3", "--set", "volume=0" });
    const auto atMinus60 = render ("minus60", { "--demo", "--length", "3", "--set", "volume=-60 dB" });

    // Asserted because this peak is the divisor in the next check.
    ASSERT_GT (atZero.peak(), 0.1f);
    // -60 dB is a gain of 10^(-60/20) = 0.001; the ratio may be off by half a percent of that.
    EXPECT_NEAR (atMinus60.peak() / atZero.peak(), 0.001f, 0.001f * 0.005f);
}

TEST (RenderSettings, PresetSetsTheSoundAndSettingsComeAfterIt)
{
    const auto midi = heldNote().getFullPathName();

    // The defaults sustain at 80 %; "808 Long" decays to silence within 1.5 s.
    const auto defaults = render ("defaults", { "--midi", midi });
    const auto long808 = render ("808", { "--midi", midi, "--preset", "808 Long" });
    // The lower-case name shows that case does not matter, and the sustain setting must win over
    // the preset's own value.
    const auto lifted = render ("808-sustain", { "--midi", midi, "--preset", "808 long", "--set", "sustain=50 %" });

    EXPECT_GT (defaults.peakBetween (2.0, 2.9), 0.1f);
    EXPECT_GT (long808.peakBetween (0.0, 0.5), 0.1f);
    // The note is held until 3 s, so silence in this window comes from the preset's decay and not
    // from the release.
    EXPECT_LT (long808.peakBetween (2.0, 2.9), silence);
    EXPECT_GT (lifted.peakBetween (2.0, 2.9), 0.1f);
}

TEST (RenderSettings, FirstPresetIsAppliedToo)
{
    // A fresh instance already reports the first program as current.
    const auto midi = heldNote().getFullPathName();
    const auto defaults = render ("defaults", { "--midi", midi, "--length", "1" });
    const auto cleanSub = render ("clean", { "--midi", midi, "--length", "1", "--preset", "Clean Sub" });
    const auto byHand = render ("by-hand", { "--midi", midi, "--length", "1", "--set", "punch=0.1", "--set", "harm=0.1",
                                             "--set", "drive=0.15" });

    // If selecting the current program did nothing, cleanSub would equal the defaults. This check
    // catches that, and the next one shows that the preset's values are the ones applied.
    EXPECT_FALSE (identical (defaults, cleanSub));
    EXPECT_TRUE (identical (cleanSub, byHand));
}

TEST (RenderSettings, UnitTextsMeanTheSameAsPlainValues)
{
    // Both halves of a pair give one value, first as a plain number and then as text: 0.25 s is
    // 250 ms, and 0.4 is 40 %. "Decay" and "Harmonic" also show that a parameter may be named in
    // another case or by its displayed name.
    const std::vector<std::pair<const char*, const char*>> pairs {
        { "attack=0.25", "attack=250 ms" }, { "decay=1.5", "Decay=1.5 s" }, { "drive=0.4", "drive=40%" },
        { "volume=-3", "volume=-3 dB" },    { "harm=0.5", "Harmonic=50 %" },
    };

    const auto defaults = render ("defaults", { "--demo", "--length", "2" });

    for (size_t i = 0; i < pairs.size(); ++i)
    {
        const auto plain = render ("plain" + juce::String ((int) i), { "--demo", "--length", "2", "--set", pairs[i].first });
        const auto text = render ("text" + juce::String ((int) i), { "--demo", "--length", "2", "--set", pairs[i].second });
        EXPECT_TRUE (identical (plain, text)) << pairs[i].first << " vs " << pairs[i].second;
        // A setting ignored in both spellings would pass the check above, so each must also change
        // the sound.
        EXPECT_FALSE (identical (plain, defaults)) << pairs[i].first << " changed nothing";
    }
}
} // namespace

namespace
{
// The mean frequency between the first and the last upward zero crossing in
// [from, to) seconds of the first channel.
double frequencyBetween (const Wav& wav, double from, double to)
{
    const auto* x = wav.samples.getReadPointer (0);
    double first = -1.0, last = -1.0;
    // Starts at -1 because the first crossing only opens the measurement: five crossings enclose
    // four cycles.
    int cycles = -1;

    // Starts at frame 1 at the earliest, as each step reads the frame before it. The range must
    // lie inside the file.
    for (auto n = std::max<juce::int64> (1, (juce::int64) (from * wav.sampleRate)); n < (juce::int64) (to * wav.sampleRate); ++n)
        if (x[n - 1] < 0.0f && x[n] >= 0.0f)
        {
            // Places the crossing between two frames by a straight line: from -0.1 to 0.3 it falls
            // a quarter of the way, at n - 0.75.
            last = (double) (n - 1) + x[n - 1] / (x[n - 1] - x[n]);
            first = first < 0.0 ? last : first;
            ++cycles;
        }

    // Fewer than two crossings give no full cycle, and the result is 0.
    return cycles > 0 ? cycles * wav.sampleRate / (last - first) : 0.0;
}
} // namespace

// Transpose and Fine set from the command line tune the note, and the wheel
// at its top with Bend Range 12 plays an octave up (to the 8191/8192 of the
// range that MIDI's wheel reaches).
TEST (RenderSettings, TranspositionFineTuningAndBendRangeTuneTheNote)
{
    using M = juce::MidiMessage;
    const auto note33 = writeMidiFile (testFolder().getChildFile ("a1.mid"),
                                       { { { 0, M::noteOn (1, 33, (juce::uint8) 100) }, { 1920, M::noteOff (1, 33) } } });
    // The wheel event precedes the note at the same tick, so the bend is in place when the note
    // starts. 16383 is the wheel's top, 8191 steps above its centre of 8192.
    const auto bent = writeMidiFile (testFolder().getChildFile ("bent.mid"),
                                     { { { 0, M::pitchWheel (1, 16383) }, { 0, M::noteOn (1, 33, (juce::uint8) 100) },
                                         { 1920, M::noteOff (1, 33) } } });
    // The frequency count needs a steady pitch with one upward crossing per cycle, so these
    // settings are put at zero.
    const juce::StringArray plain { "--set", "punch=0", "--set", "glide=0", "--set", "harm=0", "--set", "drive=0" };

    struct Case { const char* name; juce::File midi; juce::StringArray settings; double semitones; };
    // In the second case the three escaped bytes are the Unicode minus sign. The literal is split
    // before the 7, which would otherwise be read as another digit of the last hex escape.
    const Case cases[] = {
        { "tuned", note33, { "--set", "transpose=5", "--set", "fine=-20" }, 5.0 - 0.2 },
        { "texts", note33, { "--set", juce::String (juce::CharPointer_UTF8 ("transpose=\xe2\x88\x92" "7 st")), "--set", "fine=+15 ct" }, -7.0 + 0.15 },
        { "octave", bent, { "--set", "bendrange=12" }, 12.0 * 8191.0 / 8192.0 },
    };

    for (const auto& c : cases)
    {
        auto args = plain;
        args.addArray ({ "--midi", c.midi.getFullPathName() });
        args.addArray (c.settings);
        const auto wav = render (c.name, args);
        // Note 33 is 55 Hz, so 4.8 semitones up is about 72.6 Hz.
        const double expected = 55.0 * std::pow (2.0, c.semitones / 12.0);
        // The error is in cents and must stay within 0.1. The wheel's missing 1/8192 of twelve
        // semitones is about 0.15 cents, so leaving it out of the table would fail the octave
        // case.
        EXPECT_NEAR (1200.0 * std::log2 (frequencyBetween (wav, 0.2, 1.8) / expected), 0.0, 0.1) << c.name;
    }
}
